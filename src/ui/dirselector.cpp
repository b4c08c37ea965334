/*
 * Lets the user pick a folder from a tree that is filled in only along the path to one target
 * folder. The places to start from come from a candidate list that tests can replace, and
 * DirSelector::create selects the one holding startDir before the first fillTree. Opening a tree
 * item or choosing another place runs fillTree again, which deletes the old items, so ids taken
 * before a rebuild no longer stand for them. Marking an item records its path in cMarked, and
 * MyDlgFolderSelect, with its own event loop, returns that path when OK was pressed.
 */
#include "ui/dirselector.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/testing.h"
#include "ui/windows.h"

namespace tamrel {

namespace fs = std::filesystem;

namespace {

// Unset means the real places of the machine. A list that is set but empty is a different case:
// AvailDrives1 then offers just "/".
std::optional<std::vector<std::string>>& Candidates() {
  static std::optional<std::vector<std::string>> c;
  return c;
}
std::function<void(FolderDialogParts&)>& FolderHook() {
  static std::function<void(FolderDialogParts&)> hook;
  return hook;
}

// The size check keeps the root itself: "/home/u//" becomes "/home/u", while "/" stays "/".
std::string NoTrailingSeparator(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The root already ends in a separator, so "/" and "usr" must give "/usr" and not "//usr".
std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The character after the prefix must be a separator; otherwise "/home/user2" would count as lying
// in "/home/user".
bool Within(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path.front() == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

// The subfolders of a folder in name order, hidden ones left out; nothing when unreadable.
std::vector<std::string> Subfolders(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    // A separate error code, because the loop stops on ec: an entry that cannot be examined is
    // left out without ending the listing.
    std::error_code e2;
    if (it->is_directory(e2)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Files count here too, unlike in Subfolders, so a folder holding only files is not empty. An
// unreadable folder gives false.
bool HasVisibleEntries(const std::string& dir) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() != '.') return true;
  }
  return false;
}

std::vector<std::string> DefaultCandidates() {
  std::vector<std::string> c{NoTrailingSeparator(os::HomeFolder()), "/"};
  // The last part of the home path serves as the user name: with "/home/u", the mounts are looked
  // for under "/media/u" and "/run/media/u".
  const std::string user = os::FileNameOf(c.front());
  for (const char* base : {"/media", "/run/media"})
    for (const std::string& sub : Subfolders(base)) {
      if (sub == user)
        for (const std::string& mount : Subfolders(Join(base, sub)))
          c.push_back(Join(Join(base, sub), mount));
    }
  const std::string media = NoTrailingSeparator(os::MediaFolder());
  // This may repeat a mount found above; AvailDrives1 drops the duplicates.
  if (!media.empty()) c.push_back(media);
  return c;
}

std::string CurrentDrive() {
  auto c = Candidates() ? *Candidates() : DefaultCandidates();
  return c.empty() ? "/" : NoTrailingSeparator(c.front());
}

// The place a path lies in: the longest place that holds it (0 when none, from 1).
int DriveOf(const std::string& path, const std::vector<std::string>& drives) {
  // Places can nest, so the longest match wins: with "/home/u" and "/" in the list, "/home/u/docs"
  // lies in both and gives 1, while "/etc" gives 2.
  int best = 0;
  std::size_t bestLen = 0;
  for (std::size_t i = 0; i < drives.size(); ++i)
    if (Within(path, drives[i]) && (best == 0 || drives[i].size() > bestLen)) {
      best = static_cast<int>(i + 1);
      bestLen = drives[i].size();
    }
  return best;
}

// The folder tree: Right on a folder whose subfolders are not listed yet opens it, as choosing
// it does (the tree is built on demand, so a folder shows no children before it is opened).
class FolderTree : public gui::TreeView {
 public:
  using gui::TreeView::TreeView;
  std::function<bool(int)> openFolder;  // true when it took the key
  // openFolder rebuilds the tree when it returns true, so the key must not reach the base class as
  // well. On false the tree handles Right as usual.
  void Keyboard(int key) override {
    if (key == gui::key::Right && openFolder && current() != 0 && children(current()).empty() && openFolder(current()))
      return;
    gui::TreeView::Keyboard(key);
  }
};

}  // namespace

void SetDriveCandidatesForTests(std::optional<std::vector<std::string>> candidates) {
  Candidates() = std::move(candidates);
}
void SetFolderDialogHookForTests(std::function<void(FolderDialogParts&)> hook) {
  FolderHook() = std::move(hook);
}

// Opening the folder is the whole probe, so an empty folder is ready. A missing path and a path
// that is not a folder both give -2.
int IsDriveReady(const std::string& cDrive) {
  std::error_code ec;
  fs::directory_iterator it(cDrive, ec);
  if (!ec) return 0;
  if (ec == std::errc::permission_denied) return -1;
  return -2;
}

void DriveError(int osCode, const std::string& cDrive, std::vector<std::string>& aDrives) {
  if (osCode == kFolderNotReadable) aDrives.push_back(cDrive);
}

std::vector<std::string> AvailDrives1() {
  std::vector<std::string> c = Candidates() ? *Candidates() : DefaultCandidates();
  std::vector<std::string> list;
  if (c.empty()) return {"/"};
  // The first place goes in without a probe, so the list is never empty, and create can fall back
  // on entry 1. Later ones must be readable and new: "/home/u/", "/", "/" gives "/home/u", "/".
  list.push_back(NoTrailingSeparator(c.front()));
  for (std::size_t i = 1; i < c.size(); ++i) {
    const std::string d = NoTrailingSeparator(c[i]);
    if (IsDriveReady(d) == 0 && std::find(list.begin(), list.end(), d) == list.end())
      list.push_back(d);
  }
  return list;
}

// ---------------------------------------------------------------- selector

DirSelector::DirSelector(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos, gui::Size aSize,
                         bool lVisible)
    : gui::Static(oParent, oOwner, aPos, aSize, lVisible) {
  type = gui::stat::RaisedRect;
  auto tree = gui::New<FolderTree>(this, nullptr, gui::Point{}, gui::Size{});
  tree->openFolder = [this](int itemId) {
    // With no subfolders there is nothing to open, and false leaves the key to the tree.
    if (Subfolders(itemPath(itemId)).empty()) return false;
    fillTree(itemId);
    return true;
  };
  dirTree = tree;
  dirTree->tabStop = true;
  dirTree->hasLines = true;
  dirTree->hasButtons = true;
  driveList = gui::New<gui::ComboBox>(this, nullptr, gui::Point{}, gui::Size{});
  driveList->tabStop = true;
  driveList->type = gui::combo::DropDownList;
  startDir = CurrentDrive();
  cMarked = startDir;
}

// Item 0 stands for the folder the selector started at. The type check comes before the cast
// because any_cast throws on a mismatch; an item without a path gives an empty string.
std::string DirSelector::itemPath(int itemId) {
  if (itemId == 0) return rootData_;
  gui::TreeView::Item* it = dirTree->item(itemId);
  if (!it || !it->cargo.has_value() || it->cargo.type() != typeid(std::string)) return "";
  return std::any_cast<std::string>(it->cargo);
}

int DirSelector::findItem(const std::string& path) {
  // A breadth-first walk over the items built so far. The list grows while it is read, so it is
  // walked by index; a push_back could invalidate iterators.
  std::vector<int> todo = dirTree->children(0);
  for (std::size_t k = 0; k < todo.size(); ++k) {
    if (itemPath(todo[k]) == path) return todo[k];
    for (int c : dirTree->children(todo[k])) todo.push_back(c);
  }
  return 0;
}

bool DirSelector::create() {
  if (!gui::Static::create()) return false;
  const gui::Size s = currentSize();
  const int W = s.width, H = s.height;
  oLabel = gui::New<gui::Static>(this, nullptr, gui::Point{4, H - 25}, gui::Size{W - 8, 24});
  oLabel->caption = startDir;
  oLabel->clipSiblings = true;
  oLabel->options = gui::textopt::VCenter;
  oLabel->create();
  // OK without marking anything gives back the folder the dialog started at.
  cMarked = startDir;

  dirTree->setPosAndSize({4, 30}, {W - 8, H - 63});
  dirTree->create();
  dirTree->itemSelected = [this](const Value& mp1, const Value&, gui::Part*) {
    fillTree(static_cast<int>(mp1.num()));
  };
  dirTree->itemMarked = [this](const Value& mp1, const Value&, gui::Part*) {
    const std::string path = itemPath(static_cast<int>(mp1.num()));
    gui::PostAppEvent(kFolderMarkedEvent, Value(path), Value(), gui::AppWindow());
    cMarked = path;
    oLabel->setCaption(path);
  };

  // Only the part before the first semicolon is used as the start: "/a;/b" becomes "/a".
  if (auto semi = startDir.find(';'); semi != std::string::npos) startDir.erase(semi);
  startDir = NoTrailingSeparator(startDir);
  rootData_ = startDir;

  // The list's box stands below the tree (its drop-down opens over it).
  driveList->setPosAndSize({4, 2}, {W - 8, 24});
  driveList->create();
  aDrives_ = AvailDrives1();
  for (const std::string& d : aDrives_) driveList->addItem(d);
  int nDrive = DriveOf(startDir, aDrives_);
  // No offered place holds the start folder, so the first candidate takes over. List entries count
  // from 1, hence the last fallback to 1.
  if (nDrive == 0) {
    gui::Ui().Message("Выбранный Вами диск не существует");
    startDir = CurrentDrive();
    rootData_ = startDir;
    nDrive = DriveOf(startDir, aDrives_);
    if (nDrive == 0) nDrive = 1;
  }
  driveList->setData(nDrive);
  // Attached after the initial setData, so presetting the list cannot start a build through it.
  // The first build is the call below, where item 0 leads to rootData_ and not to the top of the
  // place.
  driveList->itemSelected = [this](const Value&, const Value&, gui::Part*) { fillTree(); };
  fillTree(0);
  return true;
}

DirSelector& DirSelector::fillTree(std::optional<int> itemId) {
  const std::vector<int> kept = dirTree->children(0);
  std::string cDrive = AllTrim(driveList->text());
  if (cDrive.empty() && driveList->getData() > 0) cDrive = driveList->getItem(driveList->getData());
  // The target path must be read before the old items are deleted, because it is kept in the item.
  std::string target = itemId ? itemPath(*itemId) : cDrive;

  // Choosing an empty folder changes nothing.
  if (itemId && *itemId != 0 && isVisible() && !HasVisibleEntries(target)) {
    // Nothing has been deleted yet, so returning here leaves the tree as it was.
    gui::Ui().Tone(1000);
    return *this;
  }
  // A target outside the chosen place cannot hang below its root item, so the place itself becomes
  // the target.
  if (!Within(target, cDrive)) target = cDrive;
  for (int id : kept) dirTree->delItem(id);

  std::string cDir = cDrive;
  int parent = dirTree->addItem(0, cDrive, cDrive);
  oItem_ = target;

  std::vector<std::string> parts;
  {
    // What follows the place is cut at the separators, and empty pieces are dropped. Place
    // "/home/u" with target "/home/u/a/b" leaves "/a/b", and place "/" with target "/a/b" leaves
    // "a/b"; both give "a", "b".
    std::string rest = target.substr(std::min(target.size(), cDrive.size()));
    std::size_t pos = 0;
    while (pos <= rest.size()) {
      std::size_t next = rest.find('/', pos);
      if (next == std::string::npos) next = rest.size();
      if (next > pos) parts.push_back(rest.substr(pos, next - pos));
      pos = next + 1;
    }
  }
  for (const std::string& cTemp : parts) {
    const std::string wanted = Join(cDir, cTemp);
    int next = 0;
    // All the siblings are added on the way down, but only the one on the path to the target
    // becomes the parent of the next level.
    for (const std::string& sub : Subfolders(cDir)) {
      const std::string path = Join(cDir, sub);
      const int id = dirTree->addItem(parent, sub, path);
      if (path == wanted) next = id;  // names are case-sensitive here
    }
    cDir = wanted;
    dirTree->expand(parent, true);
    if (next) parent = next;
  }
  // The target gets one level of children. Their own subfolders are not looked up, which is why
  // FolderTree handles Right on a childless item.
  for (const std::string& sub : Subfolders(cDir)) dirTree->addItem(parent, sub, Join(cDir, sub));
  dirTree->expand(parent, true);
  dirTree->setCurrent(parent);
  dirTree->invalidate();
  gui::PostAppEvent(kFolderMarkedEvent, Value(itemPath(parent)), Value(), gui::AppWindow());
  return *this;
}

// ---------------------------------------------------------------- dialog

std::string MyDlgFolderSelect(const std::string& cDir, gui::Part* oDlgRoot) {
  // Kept because the dialog becomes the application window below; it is put back at the end when
  // there is no oDlgRoot to return to.
  gui::Part* previousWindow = gui::AppWindow();
  if (oDlgRoot) oDlgRoot->hide();
  gui::Part* main = RootWindow();
  const gui::Size size{360, 360};
  const gui::Size ref = main ? main->currentSize() : gui::DesktopSize();
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), main, CenterPos(size, ref), size, false);
  dlg->taskList = true;
  dlg->maxButton = false;
  dlg->border = gui::border::Sizeable;
  dlg->title = "Укажите путь";
  gui::Dialog* raw = dlg.get();
  dlg->close = [raw](const Value&, const Value&, gui::Part*) { raw->destroy(); };
  dlg->create();
  dlg->setModalState(gui::modal::Application);
  dlg->alwaysOnTop = true;
  dlg->configure();
  dlg->show();
  gui::SetAppFocus(raw);
  gui::SetAppWindow(raw);

  gui::DrawingArea* area = dlg->drawingArea();
  auto selector = gui::New<DirSelector>(area, nullptr, gui::Point{10, 44}, gui::Size{335, 281});
  selector->tabStop = true;
  const std::string start = NoTrailingSeparator(cDir);
  // This has to precede create, which chooses the place and builds the tree from startDir. When
  // cDir is empty, the constructor's default stays.
  if (!start.empty()) selector->startDir = start;
  selector->create();
  // OK without a marking returns exactly the folder passed in.
  if (!cDir.empty()) selector->cMarked = cDir;

  // Stays unset unless OK is pressed, which is how cancelling and closing the window end up
  // returning cDir.
  std::optional<std::string> result;
  DirSelector* sel = selector.get();
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{91, 10}, gui::Size{84, 24});
  ok->caption = "ОК";
  ok->activate = [&result, sel, raw](const Value&, const Value&, gui::Part*) {
    result = sel->cMarked;
    // Closing goes through the event queue, because the loop below ends only on a Close event for
    // this dialog.
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), raw);
  };
  ok->create();
  auto cancel = gui::New<gui::PushButton>(area, nullptr, gui::Point{185, 10}, gui::Size{84, 24});
  cancel->caption = "Отмена";
  cancel->activate = [raw](const Value&, const Value&, gui::Part*) {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), raw);
  };
  cancel->create();

  // The tree takes the keyboard at once: arrows, type-ahead, Right or Return open a folder,
  // Tab reaches "ОК" and "Отмена".
  ok->tabStop = true;
  cancel->tabStop = true;
  gui::SetAppFocus(sel->dirTree.get());

  // The hook runs once the dialog is complete and before the first event is read, so it can reach
  // the controls and queue input for the loop.
  FolderDialogParts parts{raw, sel, ok.get(), cancel.get()};
  if (FolderHook()) FolderHook()(parts);

  Value mp1, mp2;
  gui::PartPtr part;
  int event;
  do {
    event = gui::AppEvent(mp1, mp2, part);
    // The event is handled before the loop condition looks at it, so the dialog's close handler
    // has its turn on the Close event that ends the loop. A Close meant for another part does not
    // end it.
    if (part) part->handleEvent(event, mp1, mp2);
  } while (!(event == gui::ev::Close && part.get() == raw));
  // The close handler normally has destroyed the dialog by now; the status check avoids doing it
  // twice.
  if (dlg->status()) {
    dlg->setModalState(gui::modal::None);
    dlg->destroy();
  }

  if (oDlgRoot) {
    oDlgRoot->show();
    gui::SetAppFocus(oDlgRoot);
    gui::SetAppWindow(oDlgRoot);
  } else {
    gui::SetAppWindow(previousWindow);
  }
  // Without OK the caller gets cDir back unchanged, a trailing separator included.
  return result.value_or(cDir);
}

}  // namespace tamrel
