#pragma once
// The formatted, validated entry field of data-entry dialogs and in-place browse editing.
// The field edits its own `value` in a hidden picture buffer (InvisibleGet); the outside
// variable or table field is reached only through `dataLink`. Focus order, WHEN/VALID and the
// navigation keys belong to its controller (a dialog's XbpGetController or an XbpGetColumn).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fieldedit/invisibleget.h"
#include "platform/gui/parts.h"

namespace tamrel {

// What an edit field asks of its controller.
class EditController {
 public:
  virtual ~EditController() = default;
  virtual bool preValidate(gui::Part* oXbp) = 0;   // may the field be entered
  virtual bool postValidate(gui::Part* oXbp) = 0;  // may the field be left
  virtual bool keyboard(int nKey) = 0;             // a key the field passes on; true: handled
  virtual bool setHome() const = 0;
  virtual void setSetHome(bool on) = 0;
};

// A part bound to data through a data link (the controller collects such parts as edit
// controls), with the controller it answers to.
class EditControl {
 public:
  virtual ~EditControl() = default;
  gui::DataLink dataLink;
  EditController* controller = nullptr;
  virtual void SetData() = 0;               // fetch the value through the link
  virtual Value GetData(bool lSetOriginal = true) = 0;  // write it back through the link
  virtual bool preValidate() = 0;
  virtual bool postValidate() = 0;
};

// The insert/overwrite mode shared by every edit field (the runtime's setting 29).
bool InsertMode();
void SetInsertMode(bool on);

// The keys typed into a number field as the amount text they stand for: the minus key turns the
// sign over wherever the caret stands, so "0,05-" is "-0,05".
std::string TypedFigureText(std::string_view keys);

class XbpGet : public gui::Sle, public EditControl {
 public:
  // Init: the six usual arguments; the field is a tab stop.
  XbpGet(gui::Part* parent, gui::Part* owner, gui::Point pos, gui::Size size, bool visible = true);
  ~XbpGet() override;

  Value value;  // the current value, of the type the link delivers
  std::function<bool(XbpGet&)> preBlock;   // WHEN
  std::function<bool(XbpGet&)> postBlock;  // VALID

  const std::optional<std::string>& picture() const { return picture_; }
  void setPicture(std::optional<std::string> picture);

  // Create: loads value and original from the link (which must be set) and builds the buffer.
  bool create() override;
  bool Create() { return create(); }

  using EditControl::SetData;
  void SetData() override;            // reload from the link
  void SetData(const Value& xData);   // explicit value (NIL too)
  Value GetData(bool lSetOriginal = true) override;
  XbpGet& Undo();
  XbpGet& SetEditBuffer(const std::string& text);
  bool Clear();
  XbpGet& home();
  bool preValidate() override;
  bool postValidate() override;
  bool badDate() const;

  // Keyboard, mouse and clipboard.
  void Keyboard(int nKey) override;
  void LbUp(const Value& mp1, const Value& mp2) override;
  void RbDown(const Value& mp1, const Value& mp2) override;
  void RbUp(const Value& mp1, const Value& mp2) override;
  void SetInputFocus(const Value& mp1, const Value& mp2) override;
  void KillInputFocus(const Value& mp1, const Value& mp2) override;
  XbpGet& CutMarked();
  XbpGet& PasteMarked();
  XbpGet& DeleteMarked();
  XbpGet& itemSelected(int nItem);

  // The pop-up menu "XbpGet Popup", one for all fields; items' states for a field.
  static gui::Menu* ContextMenu();
  static void enableMenuItems(XbpGet& field);

  InvisibleGet& Get() { return *get_; }
  const InvisibleGet& Get() const { return *get_; }
  const Value& original() const { return original_; }
  bool hasInputFocus() const;

  // Message shown when the record of the current work area cannot be locked for a write.
  static const char* const kLockedMessage;

 private:
  // Keyboard in parts, by the rows of the field's key table: the markings, the caret moves and
  // the copy, then the edits and the keys handed on; a character typed; a key for the edit.
  struct KeyState;
  bool MarkingKey(int nKey, KeyState& k);
  bool CaretKey(int nKey, KeyState& k);
  void EditKey(int nKey, KeyState& k);
  void EnterCharacter(char32_t c, const KeyState& k);
  void PassToEdit(int nKey);
  void syncAfterEdit();
  // Tells that a digit or sign was refused: the figure would not fit the field.
  void TellTooWide(bool negative);
  // Paste into a numeric field: the clipboard's figure replaces the field's, or is refused by
  // name and the field keeps its figure.
  XbpGet& PasteFigure(const std::string& clip);
  // Paste into a date field: the clipboard's date replaces the field's whole, or is refused by
  // name and the field keeps its date.
  XbpGet& PasteDate(const std::string& clip);
  // Names the date the field shows and why it is no date.
  void TellBadDate();
  // A figure typed into a number field from the key that emptied it: the keys as typed, and the
  // buffer and the figure as they stood before. The buffer shows the keys by its rules; when the
  // typing ends (a key that is no character, the field left, the figure written) the one reader
  // of amount texts judges the keys, and the figure is its reading or is refused by name.
  struct Typed {
    std::u32string keys;
    InvisibleGet before;
    Value value;  // a cell opened by its first key shows nothing, but holds its figure still
  };
  // A character key of a number field while a figure is typed; false when no figure is typed
  // (the key then edits the figure in place).
  bool TypeFigureKey(char32_t c, const KeyState& k);
  void ReplayTyped();
  void EraseLastTyped();
  // The reader's verdict on the typed figure, told when refused (the figure before comes back).
  void SettleTyped();
  void DropTyped() { typed_.reset(); }
  void markFromCaret();
  std::string shownBufferText() const;
  // Evaluates the link with a value under a lock of the current record. False (and the user
  // told) when the record is locked elsewhere; `result` gets what the link returned.
  bool writeLink(const Value& v, Value* result, bool tell = true);

  std::unique_ptr<InvisibleGet> get_;
  std::optional<Typed> typed_;
  Value original_;
  std::optional<std::string> picture_;
  bool focusClick_ = false;  // the right button went down on the field without focus
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tamrel
