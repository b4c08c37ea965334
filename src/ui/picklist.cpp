/*
 * Lets the user choose items by moving them between two lists, and returns those that end up on
 * the right. RunPicklistDialog first asks a registered answerer and opens the dialog only if that
 * gives no answer; it then runs its own event loop until the dialog is closed. Each list box shows
 * the strings, while a vector in its cargo holds the same strings in the same order; every move
 * has to change both. The dialog's parts exist only after create(), so captions and items are set
 * after it.
 */
#include "ui/picklist.h"

#include <algorithm>
#include <any>

#include <QWidget>

#include "platform/gui/events.h"
#include "ui/testing.h"

namespace tamrel {

namespace {
std::function<void(XbpPicklistDialog&)>& DialogHook() {
  static std::function<void(XbpPicklistDialog&)> hook;
  return hook;
}

PicklistAnswerer& Answerer() {
  static PicklistAnswerer answerer;
  return answerer;
}

// Positions count from 1. Anything outside the list, such as the 0 that results when a list has
// been emptied, just clears the marks.
void MarkOnly(gui::ListBox& box, int pos) {
  if (pos >= 1 && pos <= box.numItems()) {
    box.setData(std::vector<int>{pos});
    box.setCurrent(pos);
  } else {
    box.setData(std::vector<int>{});
  }
}
}  // namespace

// Setting an empty function takes the answerer away again, and RunPicklistDialog goes back to
// showing the dialog.
void SetPicklistAnswerer(PicklistAnswerer answerer) { Answerer() = std::move(answerer); }
bool HasPicklistAnswerer() { return static_cast<bool>(Answerer()); }

void SetPicklistDialogHookForTests(std::function<void(XbpPicklistDialog&)> hook) {
  DialogHook() = std::move(hook);
}

// Gives the strings behind a box, where element i belongs to item i + 1. A cargo of another type
// is replaced by an empty vector. The result refers into box.cargo, so it must not be kept across
// a new assignment to cargo.
std::vector<std::string>& XbpPickList::Values(gui::ListBox& box) {
  if (!box.cargo.has_value() || box.cargo.type() != typeid(std::vector<std::string>))
    box.cargo = std::vector<std::string>{};
  return std::any_cast<std::vector<std::string>&>(box.cargo);
}

XbpPickList::XbpPickList(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos, gui::Size aSize,
                         bool lVisible)
    : gui::Static(oParent, oOwner, aPos, aSize, lVisible) {
  type = gui::stat::RaisedBox;
  clipSiblings = true;
  groupMgr = std::make_unique<GroupManager>(this, this, ExactSize{28, 28});
  groupMgr->horizontal = false;
  leftText = gui::New<gui::Static>(this, nullptr, gui::Point{0, 0}, gui::Size{0, 16});
  leftText->type = gui::stat::Text;
  leftText->options = gui::textopt::VCenter;
  rightText = gui::New<gui::Static>(this, nullptr, gui::Point{0, 0}, gui::Size{0, 16});
  rightText->type = gui::stat::Text;
  rightText->options = gui::textopt::VCenter;
  rightText->caption = "Выбранные пункты";
  leftListBox = gui::New<gui::ListBox>(this, nullptr, gui::Point{}, gui::Size{});
  rightListBox = gui::New<gui::ListBox>(this, nullptr, gui::Point{}, gui::Size{});
  for (auto* box : {leftListBox.get(), rightListBox.get()}) {
    box->markMode = gui::mark::Extended;
    box->elideItems = true;
    box->tabStop = true;
    box->cargo = std::vector<std::string>{};
  }
}

bool XbpPickList::create() {
  if (!gui::Static::create()) return false;
  groupMgr->create();
  leftText->create();
  rightText->create();
  leftListBox->create();
  rightListBox->create();
  // checkButtonState finds the four buttons by number, so they must be created in this order: >,
  // >>, <, <<.
  groupMgr->createButton(">", [this](const Value&, const Value&, gui::Part*) {
    transferItems(leftListBox.get(), rightListBox.get(), false);
  }, false, false);
  groupMgr->createButton(">>", [this](const Value&, const Value&, gui::Part*) {
    transferItems(leftListBox.get(), rightListBox.get(), true);
  }, false, false);
  groupMgr->createButton("<", [this](const Value&, const Value&, gui::Part*) {
    transferItems(rightListBox.get(), leftListBox.get(), false);
  }, false, false);
  groupMgr->createButton("<<", [this](const Value&, const Value&, gui::Part*) {
    transferItems(rightListBox.get(), leftListBox.get(), true);
  }, false, false);
  // Comes last because setSize places the lists, captions and button group made above.
  setSize(currentSize(), true);
  return true;
}

// 2 margin, list, 12 gap, 28 buttons, 12 gap, list, 2 margin; the captions 16 high above.
XbpPickList& XbpPickList::setSize(gui::Size aSize, bool lPaint) {
  gui::Part::setSize(aSize);
  const double W = aSize.width;
  const double H = aSize.height;
  // The 56 is the two margins, two gaps and the buttons. At a width of 400 each list gets 172, the
  // buttons start at 186 and the right list runs from 226 to 398.
  lbW_ = (W - 56) / 2;
  const int lbW = static_cast<int>(lbW_);  // the half pixel of an odd width is dropped
  const int lbH = static_cast<int>(H) - 22;
  leftListBox->setPosAndSize({2, 2}, {lbW, lbH});
  leftText->setPosAndSize({2, lbH + 4}, {lbW, 16});
  groupMgr->setPos({lbW_ + 14, 2}, lPaint);
  groupMgr->center(H - 18, 2);
  const int rightX = static_cast<int>(lbW_ + 54);
  rightListBox->setPosAndSize({rightX, 2}, {lbW, lbH});
  rightText->setPosAndSize({rightX, lbH + 4}, {lbW, 16});
  return *this;
}

gui::Size XbpPickList::minSize() const {
  auto m = groupMgr->minSize().value_or(ExactSize{0, 0});
  return {static_cast<int>(m.width) + 108, static_cast<int>(m.height) + 20};
}

XbpPickList& XbpPickList::checkButtonState() {
  const int left = leftListBox->numItems();
  const int right = rightListBox->numItems();
  // In the order of the buttons. The "all" buttons need at least two items, since with one the
  // single-move button does the same once that item is marked.
  const bool on[4] = {left >= 1, left > 1, right >= 1, right > 1};
  for (int i = 0; i < 4; ++i)
    if (gui::Part* b = groupMgr->part(i + 1)) on[i] ? b->enable() : b->disable();
  return *this;
}

// Moves the marked items, or the whole list with lAll, and keeps their order. A null sender means
// the left list and a null receiver the right one. With nothing marked in the sender no item
// moves.
XbpPickList& XbpPickList::transferItems(gui::ListBox* oSender, gui::ListBox* oReceiver, bool lAll) {
  if (!oSender) oSender = leftListBox.get();
  if (!oReceiver) oReceiver = rightListBox.get();
  auto& from = Values(*oSender);
  auto& to = Values(*oReceiver);

  std::vector<std::string> buffer;
  if (lAll) {
    buffer = from;
    from.clear();
    oSender->clear();
  } else {
    std::vector<int> P = oSender->getData();
    std::sort(P.begin(), P.end());
    P.erase(std::unique(P.begin(), P.end()), P.end());
    if (!P.empty()) {
      for (int pos : P) buffer.push_back(from[pos - 1]);
      // Deletes from the end so that the positions still to be handled stay valid. With 2 and 4
      // marked out of five, 4 goes first, then 2; three items remain and MarkOnly marks position
      // 2, the former third item.
      for (auto k = P.size(); k-- > 0;) {
        oSender->delItem(P[k]);
        from.erase(from.begin() + (P[k] - 1));
      }
      MarkOnly(*oSender, std::min(P.front(), oSender->numItems()));
    }
  }

  std::vector<int> marked = oReceiver->getData();
  // Items go in behind the last marked one, or at the top if nothing is marked. With X marked in
  // X, Y, moving A and B gives X, A, B, Y; B is then marked, so the next transfer continues after
  // it.
  int p = marked.empty() ? 0 : *std::max_element(marked.begin(), marked.end());
  oReceiver->setData(std::vector<int>{});
  for (const auto& value : buffer) {
    ++p;
    if (p > oReceiver->numItems()) {
      oReceiver->addItem(value);
      to.push_back(value);
    } else {
      oReceiver->insItem(p, value);
      to.insert(to.begin() + (p - 1), value);
    }
  }
  MarkOnly(*oReceiver, p);
  checkButtonState();
  return *this;
}

// Starts the choice afresh: all items go to the left list and whatever was on the right is
// dropped.
void XbpPickList::setData(const std::vector<std::string>& aArray) {
  leftListBox->clear();
  Values(*leftListBox) = aArray;
  for (const auto& s : aArray) leftListBox->addItem(s);
  rightListBox->clear();
  Values(*rightListBox).clear();
  leftListBox->setData(std::vector<int>{});
  rightListBox->setData(std::vector<int>{});
  checkButtonState();
}

void XbpPickList::setData() {
  std::vector<std::string> items;
  if (dataLink) {
    // An empty argument asks the link for its value; getData passes an array to store one. Without
    // a link, or with an answer that is not an array, the list is empty.
    Value v = dataLink(std::nullopt);
    if (v.IsArray())
      for (const Value& e : v.arr()) items.push_back(e.str());
  }
  setData(items);
}

std::vector<std::string> XbpPickList::getData() const {
  std::vector<std::string> result = Values(*rightListBox);
  if (dataLink) {
    ValueArray arr;
    for (const auto& s : result) arr.emplace_back(s);
    // Reading the choice also hands it to the link, and the link's answer is what the caller gets;
    // an answer that is not an array gives an empty result.
    Value v = dataLink(Value::Array(arr));
    result.clear();
    if (v.IsArray())
      for (const Value& e : v.arr()) result.push_back(e.str());
  }
  return result;
}

// ---------------------------------------------------------------- dialog

XbpPicklistDialog::XbpPicklistDialog(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos,
                                     gui::Size aSize, bool lVisible)
    : gui::Dialog(oParent ? oParent : gui::AppDesktop(), oOwner ? oOwner : gui::AppWindow(), aPos,
                  aSize, lVisible) {
  // The drawing area exists only once the dialog is created; the parts are made then.
}

bool XbpPicklistDialog::create() {
  if (!gui::Dialog::create()) return false;
  gui::DrawingArea* area = drawingArea();
  area->setFontCompoundName("10.Helv");
  pickList_ = gui::New<XbpPickList>(area, nullptr, gui::Point{}, gui::Size{});
  groupMgr_ = std::make_unique<GroupManager>(area, nullptr, ExactSize{72, 24});
  groupMgr_->create();
  pickList_->create();
  groupMgr_->createButton("Ok", [this](const Value&, const Value&, gui::Part*) {
    // The choice is taken before Close is posted, because RunPicklistDialog reads selectedItems as
    // soon as its loop has seen that event.
    selectedItems = pickList_->getData();
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), this);
  });
  groupMgr_->createButton("Отмена", [this](const Value&, const Value&, gui::Part*) {
    selectedItems.clear();
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), this);
  });
  // helpLink is looked at only here, so it has to be set before create() for the button to appear.
  if (!helpLink.empty())
    groupMgr_->createButton("Help", [this](const Value&, const Value&, gui::Part*) {
      gui::PostAppEvent(gui::ev::Help, Value(), Value(), this);
    });
  groupMgr_->setPos({12, 12});
  // 12 below the buttons, 24 for their height and 12 above them. With 12 left at the top this
  // makes the 60 used for the height here and in resize().
  pickList_->setPos({12, 48});

  gui::Size a = pickList_->minSize();
  a.width += 24;
  a.height += 60;
  auto b = groupMgr_->minSize().value_or(ExactSize{0, 0});
  a = {std::max(a.width, static_cast<int>(b.width)), std::max(a.height, static_cast<int>(b.height))};
  // minSize_ covers the whole window with frame and title, whereas the widget's minimum below is
  // for the inside only, as Qt counts it.
  minSize_ = {a.width + 2 * frameWidth(), a.height + 2 * frameWidth() + titleHeight()};
  if (widget() && widget()->isWindow()) widget()->setMinimumSize(a.width, a.height);
  resize();
  return true;
}

XbpPicklistDialog& XbpPicklistDialog::resize() {
  // Nothing can be laid out until create() has made the parts; create() calls this itself once
  // they are there.
  if (!pickList_) return *this;
  gui::Size s = drawingArea()->currentSize();
  groupMgr_->center(s.width - 24, 12);
  pickList_->setSize({s.width - 24, s.height - 60}, false);
  drawingArea()->invalidate();
  return *this;
}

void XbpPicklistDialog::Resize(const Value& mp1, const Value& mp2) {
  gui::Dialog::Resize(mp1, mp2);
  resize();
}

std::vector<std::string> RunPicklistDialog(const std::vector<std::string>& items,
                                           const std::string& title, gui::Size size,
                                           const std::string& leftCaption,
                                           const std::string& rightCaption, gui::Part* owner,
                                           const std::function<void(XbpPicklistDialog&)>& place,
                                           const std::function<void(XbpPicklistDialog&)>& hook) {
  // An empty list of rows is an answer too: it returns an empty choice without a dialog. Only
  // nullopt leads on to the window.
  if (std::optional<std::vector<int>> rows = Answerer() ? Answerer()(title, items) : std::nullopt) {
    std::vector<std::string> chosen;
    // Rows count from 1; those outside the list are skipped, and the answerer's order is kept.
    for (int row : *rows)
      if (row >= 1 && row <= static_cast<int>(items.size())) chosen.push_back(items[row - 1]);
    return chosen;
  }
  gui::Part* focus = gui::AppFocus();
  auto dlg = gui::New<XbpPicklistDialog>(gui::AppDesktop(), owner ? owner : gui::AppWindow(),
                                         gui::Point{}, size, false);
  dlg->title = title;
  dlg->taskList = false;
  dlg->create();
  if (!leftCaption.empty()) dlg->pickList()->leftText->setCaption(leftCaption);
  if (!rightCaption.empty()) dlg->pickList()->rightText->setCaption(rightCaption);
  dlg->pickList()->setData(items);
  if (place) {
    place(*dlg);
  } else if (gui::Part* o = dlg->owner(); o && o != gui::AppDesktop()) {
    gui::Size os = o->currentSize();
    gui::Point op = o->currentPos();
    // Centres over the owner: with an owner 1000 wide at x = 100 and a dialog 600 wide, x becomes
    // 300.
    dlg->setPos({op.x + (os.width - size.width) / 2, op.y + (os.height - size.height) / 2});
  }
  dlg->show();
  dlg->setModalState(gui::modal::Application);
  gui::SetAppFocus(dlg->pickList()->leftListBox.get());
  // Both hooks run with the dialog filled and shown but before the loop, so events they post are
  // picked up by it.
  if (DialogHook()) DialogHook()(*dlg);
  if (hook) hook(*dlg);

  Value mp1, mp2;
  gui::PartPtr part;
  int event = gui::ev::None;
  do {
    event = gui::AppEvent(mp1, mp2, part);
    // The part handles the event before the loop tests it. A Close meant for another part does not
    // end the loop, only one for the dialog itself.
    if (part) part->handleEvent(event, mp1, mp2);
  } while (!(event == gui::ev::Close && part.get() == dlg.get()));

  // Copied while the dialog still exists, as it is destroyed before the return.
  std::vector<std::string> result = dlg->selectedItems;
  dlg->setModalState(gui::modal::None);
  dlg->hide();
  // The part that had the focus may have gone while the list was open.
  if (focus && focus->status()) gui::SetAppFocus(focus);
  dlg->destroy();
  return result;
}

}  // namespace tamrel
