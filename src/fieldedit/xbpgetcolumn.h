#pragma once
// A browse column whose cells are edited in place: one XbpGet laid over the current cell,
// loaded from the column's data link and written back through it when the browse takes its
// highlight off a changed cell. Once a column edits, every cell of it that the browse
// highlights opens at once; Tab and Shift+Tab carry the editing into the next column. At most
// one column of the program edits at a time.
#include <memory>
#include <optional>
#include <stdexcept>

#include "fieldedit/xbpget.h"
#include "platform/gui/browse.h"

namespace tamrel {

// The run-time error of a column made outside any browse.
class IllegalParentError : public std::runtime_error {
 public:
  IllegalParentError(const std::string& description, std::string op)
      : std::runtime_error(description), operation(std::move(op)) {}
  std::string operation;
};

class XbpGetColumn : public gui::BrowseColumn, public EditController {
 public:
  XbpGetColumn(gui::Part* parent = nullptr, gui::Part* owner = nullptr, gui::Point pos = {},
               gui::Size size = {}, bool visible = true);
  ~XbpGetColumn() override;

  // Throws IllegalParentError when no browse is found among the parents.
  bool create() override;
  void destroy() override;
  void Resize(const Value& aOldSize, const Value& aNewSize) override;
  void hiliteRow(int nRowPos, bool lHilite, bool lRepaint = true, bool lFrame = false) override;
  XbpGetColumn& _LbDown(const Value& aPos);
  void handleEvent(int event, const Value& mp1, const Value& mp2) override;
  XbpGetColumn& read(std::optional<int> nRowPos = std::nullopt, std::optional<int> nFirstKey = std::nullopt);
  bool keyBoard(int nKey);
  XbpGetColumn& killRead();

  // The controller protocol: a cell has no WHEN or VALID step.
  bool preValidate(gui::Part*) override { return true; }
  bool postValidate(gui::Part*) override { return true; }
  bool keyboard(int nKey) override { return keyBoard(nKey); }
  bool setHome() const override { return setHome_; }
  void setSetHome(bool on) override { setHome_ = on; }

  bool active() const { return active_; }
  gui::Browse* browse() const { return browse_; }
  void setBrowse(gui::Browse* b) { browse_ = b; }
  XbpGet* xbpGet() const { return xbpGet_.get(); }
  std::optional<int> bufferLength;  // handed to the edit field before it is created
  // A column whose link keeps nothing typed (a caption, a code of the blank): no field opens on
  // its cells, so nothing typed or pasted there is dropped without a word.
  bool readOnly = false;

  // The column that edits now, in whichever browse (nullptr when none).
  static XbpGetColumn* ActiveColumn();

 private:
  void createXbp();
  XbpGetColumn& setPosAndSize(int nRowPos);

  std::shared_ptr<XbpGet> xbpGet_;
  bool setHome_ = true;
  bool active_ = false;
  gui::Browse* browse_ = nullptr;
};

// A key of a browse of edited columns: an open cell editor takes every key; otherwise Enter and
// a typed character open the current cell and the other keys move in the browse (Escape closes
// the dialog that holds it).
void EditedBrowseKey(gui::Browse& browse, int key);

}  // namespace tamrel
