#pragma once
// Choosing a subset of a list of texts: the available items on the left, the chosen ones on
// the right, four transfer buttons between them; and a resizable dialog around such a panel.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/parts.h"
#include "ui/groupmanager.h"

namespace tamrel {

class XbpPickList : public gui::Static {
 public:
  XbpPickList(gui::Part* oParent, gui::Part* oOwner = nullptr, gui::Point aPos = {},
              gui::Size aSize = {}, bool lVisible = true);

  // Optional: called without a value gives the items for setData(); called with the chosen
  // values gives what getData() returns.
  gui::DataLink dataLink;

  std::unique_ptr<GroupManager> groupMgr;
  std::shared_ptr<gui::Static> leftText;
  std::shared_ptr<gui::Static> rightText;
  std::shared_ptr<gui::ListBox> leftListBox;
  std::shared_ptr<gui::ListBox> rightListBox;

  bool create() override;
  XbpPickList& setSize(gui::Size aSize, bool lPaint);
  void setSize(gui::Size aSize) override { setSize(aSize, true); }
  gui::Size minSize() const;
  XbpPickList& checkButtonState();
  // Moves the marked items (all items when lAll) from oSender to oReceiver, after the
  // receiver's last marked item or at its top.
  XbpPickList& transferItems(gui::ListBox* oSender = nullptr, gui::ListBox* oReceiver = nullptr,
                             bool lAll = false);
  void setData(const std::vector<std::string>& aArray);
  void setData();  // from the data link
  std::vector<std::string> getData() const;

  // The values kept beside a list box's items (in its cargo), in item order.
  static std::vector<std::string>& Values(gui::ListBox& box);

  // The exact layout of the last setSize (tests and the half pixel of odd widths).
  double listWidth() const { return lbW_; }

 private:
  double lbW_ = 0;
};

class XbpPicklistDialog : public gui::Dialog {
 public:
  // Defaults: parent the desktop, owner the application window, size 400 x 300 at 30, 30.
  XbpPicklistDialog(gui::Part* oParent = nullptr, gui::Part* oOwner = nullptr,
                    gui::Point aPos = {30, 30}, gui::Size aSize = {400, 300}, bool lVisible = true);

  std::string helpLink;  // a "Help" button is made when set before create

  XbpPickList* pickList() const { return pickList_.get(); }
  std::vector<std::string> selectedItems;

  bool create() override;
  XbpPicklistDialog& resize();
  void Resize(const Value& mp1, const Value& mp2) override;

  // The smallest outer size the user may resize the dialog to.
  gui::Size minSize() const { return minSize_; }
  GroupManager* buttonRow() const { return groupMgr_.get(); }

 private:
  std::unique_ptr<GroupManager> groupMgr_;
  std::shared_ptr<XbpPickList> pickList_;
  gui::Size minSize_;
};

// Runs a pick-list dialog: items on the left, the chosen values (in the right list's order) on
// "Ok", {} otherwise. When an answerer is set (a run without a screen), it is asked instead.
// `place` positions the dialog before it is shown (default: centred on its owner); `hook`
// runs, beside the tests' own, just before the dialog's event loop.
std::vector<std::string> RunPicklistDialog(const std::vector<std::string>& items,
                                           const std::string& title, gui::Size size,
                                           const std::string& leftCaption = "",
                                           const std::string& rightCaption = "",
                                           gui::Part* owner = nullptr,
                                           const std::function<void(XbpPicklistDialog&)>& place = {},
                                           const std::function<void(XbpPicklistDialog&)>& hook = {});

}  // namespace tamrel

namespace tamrel {
// Answers pick lists without a dialog (tools/runaction): the 1-based rows chosen, in order
// (none: cancelled); nothing lets the dialog be shown. An empty function removes it.
using PicklistAnswerer =
    std::function<std::optional<std::vector<int>>(const std::string& title, const std::vector<std::string>& items)>;
void SetPicklistAnswerer(PicklistAnswerer answerer);
bool HasPicklistAnswerer();
}  // namespace tamrel
