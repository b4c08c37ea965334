#pragma once
// Ties the input parts of one dialog window into one group: collects its edit and focus
// controls, hooks the window's and the controls' callback slots (and puts them back on
// destroy), moves the focus through the group, runs the fields' WHEN and VALID checks and
// runs a modal read until the window closes with valid data.
#include <optional>
#include <vector>

#include "fieldedit/xbpget.h"

namespace tamrel {

class XbpGetController : public EditController {
 public:
  // Slot numbers of the hooked callback slots.
  enum SlotNo { kClose = 1, kSetInputFocus, kSetDisplayFocus, kKillDisplayFocus, kKeyboard, kTabActivate };

  explicit XbpGetController(gui::Part* oWindow);  // new + init
  ~XbpGetController() override = default;
  XbpGetController(const XbpGetController&) = delete;
  XbpGetController& operator=(const XbpGetController&) = delete;

  XbpGetController& create(gui::Part* oWindow = nullptr);
  XbpGetController& destroy();

  // Window and tab-page handlers (reached through the hooks; arguments ignored but the tab page).
  void setDisplayFocus(const Value& mp1 = {}, const Value& mp2 = {}, gui::Part* oXbp = nullptr);
  void killDisplayFocus(const Value& mp1 = {}, const Value& mp2 = {}, gui::Part* oXbp = nullptr);
  void setInputFocus(const Value& mp1 = {}, const Value& mp2 = {}, gui::Part* oXbp = nullptr);
  XbpGetController& close(const Value& mp1 = {}, const Value& mp2 = {}, gui::Part* oXbp = nullptr);
  XbpGetController& tabActivate(const Value& mp1, const Value& mp2, gui::Part* oTab);

  XbpGetController& addEditControl(gui::Part* oXbp);
  XbpGetController& addFocusControl(gui::Part* oXbp);

  bool keyboard(int nKey, const Value& mp2, gui::Part* oXbp);
  gui::Part* first();
  gui::Part* last();
  gui::Part* up();
  gui::Part* down();
  bool preValidate(gui::Part* oXbp = nullptr) override;
  bool postValidate(gui::Part* oXbp = nullptr) override;
  XbpGetController& clearEventLoop();
  XbpGetController& read(int nPos = 1, bool lModal = true);
  XbpGetController& killRead();
  gui::Part* getActive(gui::Part* oXbp = nullptr);
  std::vector<gui::Part*> getList() const { return aGetList_; }
  XbpGetController& setData();
  XbpGetController& getData();

  // The edit field's side of the protocol.
  bool keyboard(int nKey) override { return keyboard(nKey, Value(), nullptr); }
  bool setHome() const override { return setHome_; }
  void setSetHome(bool on) override { setHome_ = on; }

  bool doPostValidate = true;
  std::optional<int> exitState() const { return exitState_; }

  // For tests and callers that look inside.
  const std::vector<gui::Part*>& controls() const { return aControls_; }
  int current() const { return nCurrent_; }
  gui::Part* window() const { return oWindow_; }
  gui::Part* thisXbp() const { return thisXbp_; }
  gui::Part* lastXbp() const { return lastXbp_; }
  bool readExit() const { return readExit_; }

 private:
  struct SavedCallback {
    int slot;
    gui::Part* part;
    gui::Slot previous;
    std::weak_ptr<gui::Part> alive;  // a part freed meanwhile is not touched
    bool tracked;
  };
  static bool Live(gui::Part* p, const std::weak_ptr<gui::Part>& alive, bool tracked) {
    return p && (!tracked || !alive.expired());
  }
  static gui::Slot gui::Part::*SlotMember(int slot);

  XbpGetController& collect(gui::Part* oXbp);
  XbpGetController& saveCallBack(gui::Part* oXbp, int slot, gui::Slot bNew);
  gui::Slot getCallback(gui::Part* oXbp, int slot) const;
  XbpGetController& restCallBack();
  gui::Part* activate();
  // The next visible focus control from nCurrent in a direction (wrapping); 0 when none.
  int visibleFrom(int start, int step) const;
  int controlPos(gui::Part* p) const;
  void appendGet(gui::Part* p);  // 1-based position in aControls, 0 when absent
  void runPrevious(int slot, gui::Part* part, const Value& mp1 = {}, const Value& mp2 = {});

  std::vector<gui::Part*> aControls_;
  std::vector<gui::Part*> aGetList_;
  std::vector<std::pair<std::weak_ptr<gui::Part>, bool>> getListAlive_;
  std::vector<SavedCallback> aCallback_;
  std::vector<gui::Slot> aNewCB_;  // index = slot number - 1
  bool hooksMade_ = false;
  int nCurrent_ = 1;
  gui::Part* oWindow_ = nullptr;
  gui::Part* thisXbp_ = nullptr;
  gui::Part* lastXbp_ = nullptr;
  bool readExit_ = false;
  std::optional<int> exitState_;
  bool setHome_ = false;
};

}  // namespace tamrel
