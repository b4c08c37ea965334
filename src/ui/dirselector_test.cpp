/*
 * Exercises the folder selector and its modal dialog against a real folder tree in a temporary
 * place. The fixture replaces the list of drive candidates, makes a main window the application
 * window and catches messages and tones in a scripted UI. Tests act as the user by posting events
 * to the tree, the list or a button and then dispatching the queue, after which they read the
 * selector's state. Tests of the dialog do the same from a hook, because the dialog call itself
 * comes back only when a button or the close box ends it.
 */
#include "ui/dirselector.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <filesystem>
#include <fstream>

#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "ui/actions.h"
#include "ui/test_app.h"
#include "ui/testing.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

class FolderSelectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    // Trailing slashes go so that root_ + "/A" has a single slash and compares equal to the paths
    // the selector builds. The size test keeps a root of just "/" from becoming empty.
    root_ = tamrel::testing::TempFolder("dirsel");
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    // Each folder serves a case: A and B have subfolders, E has nothing in it, and .hidden must
    // not be listed. The two files below must not show up in the tree either.
    for (const char* d : {"A/A1", "A/A2", "B/B1", "E", ".hidden"}) fs::create_directories(root_ + "/" + d);
    std::ofstream(root_ + "/file.txt") << "x";
    std::ofstream(root_ + "/B/B1/only-a-file.txt") << "x";
    // Just one of the two candidates exists, so the drive list holds one entry and root_ stands at
    // position 1.
    SetDriveCandidatesForTests(std::vector<std::string>{root_, "/nonexistent-tamrel-place"});
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
    main_->create();
    gui::SetAppWindow(main_.get());
    RootWindow(main_.get());
  }
  void TearDown() override {
    // The candidates and the hook are global, so they are reset here or they would leak into the
    // next test. Both window pointers are cleared before main_ is destroyed, so that neither
    // refers to a dead window.
    SetDriveCandidatesForTests(std::nullopt);
    SetFolderDialogHookForTests({});
    RootWindow(nullptr);
    gui::SetAppWindow(nullptr);
    main_->destroy();
    gui::ResetEventQueue();
    tamrel::os::RemoveFolderTree(root_);
  }
  // Captions of the direct children of one item, in tree order. Parent 0 stands for the top level,
  // where the drive item hangs.
  std::vector<std::string> Captions(DirSelector& s, int parent) {
    std::vector<std::string> c;
    for (int id : s.dirTree->children(parent)) c.push_back(s.dirTree->item(id)->caption);
    return c;
  }
  // Empties the event queue and keeps the paths of the marked events. Other events are taken out
  // and dropped without being dispatched, so call it only when nothing still waiting is needed.
  std::vector<std::string> MarkedEvents() {
    std::vector<std::string> paths;
    Value mp1, mp2;
    gui::PartPtr part;
    while (gui::WaitingAppEvents() > 0) {
      int ev = gui::AppEvent(mp1, mp2, part, 1);
      if (ev == kFolderMarkedEvent) paths.push_back(mp1.str());
    }
    return paths;
  }
  // startDir is set before create(), since creation already opens the tree at that folder and
  // queues the marked event for it.
  std::shared_ptr<DirSelector> Selector(const std::string& start) {
    auto s = gui::New<DirSelector>(main_->drawingArea(), nullptr, gui::Point{10, 44}, gui::Size{335, 281});
    s->startDir = start;
    s->create();
    return s;
  }
  std::string root_;
  std::shared_ptr<gui::Dialog> main_;
  // Declared before scoped_, which refers to it: members are destroyed in reverse order, so the
  // scope ends while ui_ still exists.
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

TEST_F(FolderSelectTest, PlacesAreProbed) {
  // The result is 0 for a readable folder, -2 for one that does not exist and -1 for one that
  // exists but cannot be listed.
  EXPECT_EQ(IsDriveReady(root_), 0);
  EXPECT_EQ(IsDriveReady("/nonexistent-tamrel-place"), -2);
  EXPECT_EQ(AvailDrives1(), (std::vector<std::string>{root_}));

  fs::create_directories(root_ + "/locked");
  fs::permissions(root_ + "/locked", fs::perms::none);
  std::error_code ec;
  // The overload with an error code does not throw, so the probe can find out whether permissions
  // bind this user at all.
  fs::directory_iterator probe(root_ + "/locked", ec);
  if (ec) { EXPECT_EQ(IsDriveReady(root_ + "/locked"), -1); }  // not when the tests run as root
  // Access is given back so that TearDown can remove the tree.
  fs::permissions(root_ + "/locked", fs::perms::owner_all);

  std::vector<std::string> drives;
  // An unreadable place still enters the list, while error 2 leaves "/y" out.
  DriveError(kFolderNotReadable, "/x", drives);
  DriveError(2, "/y", drives);
  EXPECT_EQ(drives, (std::vector<std::string>{"/x"}));
}

TEST_F(FolderSelectTest, TreeShowsThePathToTheStartFolder) {
  auto s = Selector(root_ + "/A");
  EXPECT_EQ(s->oLabel->caption, root_ + "/A");
  EXPECT_EQ(s->oLabel->currentPos(), (gui::Point{4, 256}));
  EXPECT_EQ(s->dirTree->currentPos(), (gui::Point{4, 30}));
  // The tree leaves 4 on either side: 335 - 2 * 4 = 327. It spans 30 to 248 vertically, and the
  // label starts 8 further on, at 256.
  EXPECT_EQ(s->dirTree->currentSize(), (gui::Size{327, 218}));
  EXPECT_EQ(s->driveList->getData(), 1);
  ASSERT_EQ(s->dirTree->children(0).size(), 1u);
  const int drive = s->dirTree->children(0)[0];
  EXPECT_EQ(s->dirTree->item(drive)->caption, root_);
  EXPECT_EQ(Captions(*s, drive), (std::vector<std::string>{"A", "B", "E"}));  // no hidden, no files
  const int a = s->findItem(root_ + "/A");
  EXPECT_EQ(Captions(*s, a), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_TRUE(s->dirTree->item(a)->expanded);
  EXPECT_EQ(s->dirTree->current(), a);
  EXPECT_EQ(s->curDir(), root_ + "/A");
  EXPECT_EQ(s->cMarked, root_ + "/A");
  // Creation queues exactly one marked event, for the start folder.
  EXPECT_EQ(MarkedEvents(), (std::vector<std::string>{root_ + "/A"}));
}

TEST_F(FolderSelectTest, ChoosingRebuildsMarkingRecordsAndEmptyFoldersSound) {
  auto s = Selector(root_);
  // Drops the event queued by creation, so that the dispatch below handles just what the test
  // posts.
  MarkedEvents();
  const int drive = s->dirTree->children(0)[0];
  EXPECT_EQ(s->dirTree->current(), drive);

  gui::PostAppEvent(gui::ev::ItemSelected, Value(s->findItem(root_ + "/B")), Value(), s->dirTree.get());
  gui::DispatchWaitingEvents();
  // Looked up by path again, because choosing rebuilds the tree and an id taken earlier may no
  // longer fit.
  const int b = s->findItem(root_ + "/B");
  EXPECT_EQ(s->dirTree->current(), b);
  EXPECT_EQ(Captions(*s, b), (std::vector<std::string>{"B1"}));
  EXPECT_EQ(Captions(*s, s->dirTree->children(0)[0]), (std::vector<std::string>{"A", "B", "E"}));

  // Marking, unlike choosing, is checked for the recorded path and the label alone.
  gui::PostAppEvent(gui::ev::ItemMarked, Value(s->findItem(root_ + "/B/B1")), Value(), s->dirTree.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(s->cMarked, root_ + "/B/B1");
  EXPECT_EQ(s->oLabel->caption, root_ + "/B/B1");

  // A folder with nothing in it: a tone, the tree stays.
  ui_.clear();
  s->show();
  const int before = s->dirTree->current();
  gui::PostAppEvent(gui::ev::ItemSelected, Value(s->findItem(root_ + "/E")), Value(), s->dirTree.get());
  gui::DispatchWaitingEvents();
  ASSERT_EQ(ui_.log.size(), 1u);
  EXPECT_EQ(ui_.log[0].kind, "tone");
  EXPECT_EQ(ui_.log[0].number, 1000);
  EXPECT_EQ(s->dirTree->current(), before);
}

// The dialog's tree takes the keyboard at once; Right opens a folder whose subfolders are not
// listed yet, and does nothing more on one without subfolders.
TEST_F(FolderSelectTest, KeyboardOpensFoldersInTheDialog) {
  std::vector<std::string> seen;
  // The hook runs while the dialog is up. Its last post, Activate on the OK button, lets
  // MyDlgFolderSelect return, so the list in seen can be checked afterwards.
  SetFolderDialogHookForTests([&](FolderDialogParts& p) {
    DirSelector* s = p.selector;
    EXPECT_EQ(gui::AppFocus(), s->dirTree.get());
    const int a = s->findItem(root_ + "/A");
    // The dialog starts at root_, so A is listed but its own subfolders are not yet. That is the
    // state in which Right has something to open.
    EXPECT_TRUE(s->dirTree->children(a).empty());
    s->dirTree->setCurrent(a);
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Right), Value(), s->dirTree.get());
    gui::DispatchWaitingEvents();
    const int opened = s->findItem(root_ + "/A");
    for (int id : s->dirTree->children(opened)) seen.push_back(s->dirTree->item(id)->caption);
    EXPECT_EQ(s->dirTree->current(), opened);
    // A folder without subfolders stays as it is.
    const int a1 = s->findItem(root_ + "/A/A1");
    s->dirTree->setCurrent(a1);
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Right), Value(), s->dirTree.get());
    gui::DispatchWaitingEvents();
    // A1 keeping its id is the sign that the key changed nothing.
    EXPECT_EQ(s->findItem(root_ + "/A/A1"), a1);
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.ok);
  });
  MyDlgFolderSelect(root_, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "A2"}));
}

TEST_F(FolderSelectTest, AnotherPlaceFromTheList) {
  // The last two candidates differ by a trailing slash and count as one place, so position 2 is B.
  SetDriveCandidatesForTests(std::vector<std::string>{root_, root_ + "/B", root_ + "/B/"});
  auto s = Selector(root_ + "/A");
  EXPECT_EQ(s->drives(), (std::vector<std::string>{root_, root_ + "/B"}));
  // setData changes the value of the list, and the posted event then tells the selector about the
  // choice.
  s->driveList->setData(2);
  gui::PostAppEvent(gui::ev::ItemSelected, Value(2), Value(), s->driveList.get());
  gui::DispatchWaitingEvents();
  // The new place replaces the old top item instead of joining it.
  ASSERT_EQ(s->dirTree->children(0).size(), 1u);
  const int drive = s->dirTree->children(0)[0];
  EXPECT_EQ(s->dirTree->item(drive)->caption, root_ + "/B");
  EXPECT_EQ(Captions(*s, drive), (std::vector<std::string>{"B1"}));
  EXPECT_EQ(s->dirTree->current(), drive);
}

TEST_F(FolderSelectTest, MissingFoldersStopAtTheDeepestExistingOneAndStrangePlacesAreRefused) {
  // Of a start string with several paths, the part before the semicolon counts. curDir() keeps the
  // whole missing path, while the current item is A, the last folder on it that exists.
  auto s = Selector(root_ + "/A/nope/deeper;" + root_ + "/B");
  EXPECT_EQ(s->curDir(), root_ + "/A/nope/deeper");
  EXPECT_EQ(s->dirTree->current(), s->findItem(root_ + "/A"));

  auto t = Selector("relative/folder");
  // One message for both selectors: the missing folders above raised none, and the relative path
  // raised this one before falling back to root_.
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Выбранный Вами диск не существует"}));
  EXPECT_EQ(t->curDir(), root_);
}

TEST_F(FolderSelectTest, DialogReturnsTheMarkedFolderOrItsStartFolder) {
  auto caller = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{300, 200});
  caller->create();
  const std::string start = root_ + "/A";

  SetFolderDialogHookForTests([&](FolderDialogParts& p) {
    EXPECT_EQ(p.dialog->title, "Укажите путь");
    EXPECT_FALSE(caller->isVisible());
    EXPECT_EQ(p.ok->caption, "ОК");
    EXPECT_EQ(p.ok->currentPos(), (gui::Point{91, 10}));
    EXPECT_EQ(p.cancel->currentPos(), (gui::Point{185, 10}));
    const int a2 = p.selector->findItem(start + "/A2");
    // The mark is queued ahead of the button, so A2 is already recorded when OK is handled.
    gui::PostAppEvent(gui::ev::ItemMarked, Value(a2), Value(), p.selector->dirTree.get());
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.ok);
  });
  EXPECT_EQ(MyDlgFolderSelect(start, caller.get()), start + "/A2");
  EXPECT_TRUE(caller->isVisible());
  EXPECT_EQ(gui::AppWindow(), caller.get());

  // Each way out must return the start folder exactly as it was passed, trailing slash included.
  // The cancel case first marks the drive item, a different path, so a mark that survived
  // cancelling would show in the result.
  struct Case {
    const char* name;
    std::function<void(FolderDialogParts&)> moves;
  } cases[] = {
      {"ok without marking", [](FolderDialogParts& p) {
         gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.ok);
       }},
      {"cancel after marking", [](FolderDialogParts& p) {
         gui::PostAppEvent(gui::ev::ItemMarked, Value(p.selector->dirTree->children(0)[0]), Value(),
                           p.selector->dirTree.get());
         gui::PostAppEvent(gui::ev::Activate, Value(), Value(), p.cancel);
       }},
      {"close box", [](FolderDialogParts& p) {
         gui::PostAppEvent(gui::ev::Close, Value(), Value(), p.dialog);
       }},
  };
  for (const auto& c : cases) {
    SetFolderDialogHookForTests(c.moves);
    EXPECT_EQ(MyDlgFolderSelect(start + "/", caller.get()), start + "/") << c.name;
  }
  caller->destroy();
}

}  // namespace
}  // namespace tamrel
