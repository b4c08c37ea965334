#pragma once
// The hidden picture edit buffer of an edit field: it holds the text being edited, applies
// the picture, converts between text and value and checks dates. It never paints; the edit
// field shows its text. The rules of pictures and of each type are in docs/edit-buffer.md.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/xbase/date.h"
#include "platform/xbase/value.h"

namespace tamrel {

class InvisibleGet {
 public:
  // Called without a value it returns the edited value; with one it stores it.
  using ValueBlock = std::function<Value(const std::optional<Value>&)>;
  using CheckBlock = std::function<bool()>;

  InvisibleGet() = default;
  // Only the editing state is taken; row, column and colour have no meaning here.
  void init(int nRow, int nCol, ValueBlock bVarBlock, std::string cVarName,
            std::optional<std::string> cPicture, std::string cColor = {},
            CheckBlock bValid = {}, CheckBlock bWhen = {});
  InvisibleGet& display() { return *this; }

  // ---- editing state
  void setFocus();   // start editing: buffer built from the value and the picture
  void killFocus();  // end editing
  bool hasFocus() const { return hasFocus_; }
  void reset();         // buffer from the value, caret at the first editable position
  void updateBuffer();  // buffer from the value, caret kept
  void assign();        // buffer converted to the value's type, stored through the block

  std::string buffer() const;
  void setBuffer(const std::string& text);  // the shown text (a short text is padded)
  int pos() const { return pos_; }
  void setPos(int pos);  // clipped to 1 .. length + 1
  const std::optional<std::string>& picture() const { return picture_; }
  void setPicture(std::optional<std::string> picture);
  char type() const { return type_; }  // 'C', 'N', 'D' or 'L'
  bool typeOut() const { return typeOut_; }
  bool clear() const { return clear_; }
  void setClear(bool on) { clear_ = on; }
  int length() const { return static_cast<int>(buf_.size()); }
  const std::string& name() const { return name_; }

  // ---- caret
  void condClear();
  void home();
  void end();  // `_End`: onto the last character of the content
  void left();
  void right();
  // Settles the integer part and puts the caret on the first decimal place. The sign of a zero
  // goes only once the figure is `finished` (the field is left): at the decimal key the places
  // are still to come, and "-0," is the start of -0.05.
  void toDecPos(bool finished = false);

  // ---- entry and deletion; false when the picture refuses the character
  bool insert(char32_t c);
  bool overStrike(char32_t c);
  void backSpace();
  void del();  // `delete`
  // Deletes exactly the characters at positions from .. to - 1 (either order), the caret where
  // they stood. A number keeps its point: marked integer digits go, marked places give way to
  // the places after them.
  void deleteRange(int from, int to);
  void delWordLeft();
  void delWordRight();
  void delEnd();

  bool badDate() const;
  // The last digit or sign key was refused because the number would not fit the field's
  // integer places; `widest` is the largest figure of that sign the field holds, as a user
  // writes it ("999 999 999 999,99", "-99 999 999 999,99").
  bool tooWide() const { return tooWide_; }
  // The last digit key was refused because the places after the point were all taken.
  bool tooManyPlaces() const { return tooManyPlaces_; }
  std::string widest(bool negative) const;
  int decimals() const { return decimals_; }
  // Numeric buffer: the digit places before the point (a minus sign takes one of them).
  int integerPlaces() const;
  // Numeric buffer: holds this figure whole (digits without separators), the caret after its
  // integer part as typing leaves it. False, the buffer unchanged, when it does not fit.
  bool setNumber(bool negative, const std::string& digits, const std::string& decimals);

  // Date buffer: holds this date whole, the caret at the first place.
  void setDate(const Date& d);

  // The text of a value under this buffer's picture (the field shows it without focus).
  std::string format(const Value& v) const;
  // The value the buffer's text stands for.
  Value unTransform() const;

 private:
  struct Numeric {
    bool neg = false;
    std::u32string digits;  // integer part, no separators
    std::u32string decs;    // exactly decimals_ characters
  };

  Value current() const;
  void layout(const Value& v);  // type, template and positions from the value and picture
  std::u32string render(const Value& v) const;
  bool isEditable(int pos) const;
  int firstEditable() const;
  int nextEditable(int pos) const;  // 0 when none
  int prevEditable(int pos) const;  // 0 when none
  std::optional<char32_t> accept(char32_t c, int pos) const;
  bool enterChar(char32_t c, bool insertMode);

  // numeric helpers
  Numeric parseNum() const;
  std::optional<std::u32string> renderNum(const Numeric& n) const;
  bool storeNum(const Numeric& n, int digitsRight);  // digitsRight: caret in the integer part
  bool storeNumAt(const Numeric& n, int pos);
  int intDigitsRight() const;  // integer digits at or right of the caret
  bool inDecimals() const { return decimals_ > 0 && pos_ > intLen_ + 1; }
  bool enterNum(char32_t c, bool insertMode);
  static std::u32string FormatNumber(double v, int decimals, bool* neg);

  ValueBlock block_;
  std::string name_;
  std::optional<std::string> picture_;
  std::string functions_;   // picture functions, upper case, without "@"
  std::u32string tmpl_;     // template, one character per buffer position
  std::u32string buf_;
  char type_ = 'C';
  int width_ = 0;           // numeric: total width
  int decimals_ = 0;
  int intLen_ = 0;          // numeric: characters before the decimal point
  int valueLen_ = 0;        // character: length of the value (kept on assign)
  std::u32string origText_; // character: the value's text when the buffer was built
  bool hasFocus_ = false;
  bool clear_ = false;
  bool typeOut_ = false;
  bool tooWide_ = false;
  bool tooManyPlaces_ = false;
  int pos_ = 1;
};

}  // namespace tamrel
