/*
 * Turns a value into a fixed-length text under a picture, lets keys change that text at a caret,
 * and turns the text back into a value. The layout step derives type, template and number sizes
 * from the current value and the picture; rendering and editing depend on that result, so it runs
 * first. Text, dates and logicals are edited cell by cell, while a number is parsed from the
 * buffer, changed as digit strings and rendered again right-aligned. Template and buffer are meant
 * to have the same length, and caret positions count from 1 while indices count from 0. Nothing
 * reaches the edited value until it is assigned through the block.
 */
#include "fieldedit/invisibleget.h"

#include <QChar>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text/codepage.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// A QChar holds one 16-bit unit, so code points from 0x10000 up are turned away before the cast
// could cut them.
bool IsLetter(char32_t c) { return c < 0x10000 && QChar(static_cast<char16_t>(c)).isLetter(); }
// These characters mark places the user can fill. In text and date templates any other character
// is a literal that the caret skips and the buffer shows as it stands.
bool IsTemplateChar(char32_t t) {
  return t == U'9' || t == U'#' || t == U'A' || t == U'N' || t == U'X' || t == U'!' ||
         t == U'L' || t == U'Y';
}
// Logical input: yes-letters and no-letters, Latin and Cyrillic.
std::optional<bool> LogicalFromChar(char32_t c) {
  // Folding to upper case first lets one case label serve both cases of a letter. An empty result
  // means the key is no logical letter, which differs from a "no".
  switch (text::ToUpperChar(c)) {
    case U'T': case U'Y': case U'Д': return true;
    case U'F': case U'N': case U'Н': return false;
    default: return std::nullopt;
  }
}

}  // namespace

// The block and the picture must be stored before layout, which reads both; render and
// firstEditable then need the template layout made. The original text and the clear flag are set
// by reset, so editing starts with setFocus.
void InvisibleGet::init(int, int, ValueBlock bVarBlock, std::string cVarName,
                        std::optional<std::string> cPicture, std::string, CheckBlock,
                        CheckBlock) {
  block_ = std::move(bVarBlock);
  name_ = std::move(cVarName);
  picture_ = std::move(cPicture);
  hasFocus_ = false;
  layout(current());
  buf_ = render(current());
  pos_ = firstEditable();
}

// Passing no value is the block's read form; assign uses the same block with a value to store.
Value InvisibleGet::current() const { return block_ ? block_(std::nullopt) : Value(); }

// Rebuilds the template and sizes only. The text follows at the next reset or updateBuffer, which
// render it anew.
void InvisibleGet::setPicture(std::optional<std::string> picture) {
  picture_ = std::move(picture);
  layout(current());
}

// ---------------------------------------------------------------- layout and formatting

void InvisibleGet::layout(const Value& v) {
  functions_.clear();
  std::u32string pic = picture_ ? text::ToU32(*picture_) : std::u32string();
  if (!pic.empty() && pic[0] == U'@') {
    // The functions run from "@" to the first blank and the template follows it: "@R 99-99" gives
    // functions "R" and template "99-99". Without a blank the template stays empty and the type's
    // default applies.
    std::size_t sp = pic.find(U' ');
    std::u32string f = pic.substr(1, sp == std::u32string::npos ? std::u32string::npos : sp - 1);
    // Upper case lets later searches for 'R', 'K' or '!' ignore how the picture was typed; a
    // character outside ASCII has no place in a byte string and becomes '?'.
    for (char32_t c : f) functions_ += static_cast<char>(c < 128 ? text::ToUpperChar(c) : '?');
    pic = sp == std::u32string::npos ? std::u32string() : pic.substr(sp + 1);
  }
  switch (v.type()) {
    case Value::Type::Numeric: type_ = 'N'; break;
    case Value::Type::Date: type_ = 'D'; break;
    case Value::Type::Logical: type_ = 'L'; break;
    default: type_ = 'C'; break;
  }
  tmpl_ = pic;
  if (type_ == 'N') {
    if (tmpl_.empty()) {
      // Without a template the value's own width and decimals decide. If it carries neither, 12.5
      // gets 2 decimals and width 10 + 3 = 13, hence ten integer places, a point and two decimals.
      int d = v.decimals() >= 0 ? v.decimals() : (v.num() == std::floor(v.num()) ? 0 : 2);
      int w = v.width() > 0 ? v.width() : 10 + (d > 0 ? d + 1 : 0);
      int intLen = d > 0 ? w - d - 1 : w;
      // A width too small for its decimals still leaves one integer place: width 3 with 2 decimals
      // gives "9.99".
      if (intLen < 1) intLen = 1;
      tmpl_ = std::u32string(intLen, U'9');
      if (d > 0) tmpl_ += U'.' + std::u32string(d, U'9');
    }
    // For "999,999.99" the point is at index 7, so intLen_ is 7, separators included, and
    // decimals_ is 2. Without a point the integer part is the whole template.
    std::size_t dot = tmpl_.find(U'.');
    intLen_ = static_cast<int>(dot == std::u32string::npos ? tmpl_.size() : dot);
    decimals_ = dot == std::u32string::npos ? 0 : static_cast<int>(tmpl_.size() - dot - 1);
    // Only digit places, separators and the point have a meaning in a number.
    for (int i = 0; i < static_cast<int>(tmpl_.size()); ++i) {
      // Index intLen_ is the point; in a template without one the loop ends before reaching it.
      if (i == intLen_) continue;
      if (tmpl_[i] != U',') tmpl_[i] = U'9';
    }
    width_ = static_cast<int>(tmpl_.size());
  } else if (type_ == 'D') {
    if (tmpl_.empty()) tmpl_ = U"99/99/9999";
  } else if (type_ == 'L') {
    // A logical field is a single cell: 'Y' shows Y or N, and 'L', which also replaces any other
    // template, shows T or F.
    if (tmpl_.empty() || (tmpl_[0] != U'Y' && tmpl_[0] != U'L')) tmpl_ = U"L";
    tmpl_.resize(1);
  } else {
    std::u32string s = v.IsChar() ? text::ToU32(v.str()) : std::u32string();
    // Kept so that unTransform can hand back a string of the length it came with.
    valueLen_ = static_cast<int>(s.size());
    if (tmpl_.empty()) {
      // One free place per character of the value. An empty value thus yields an empty template
      // with no place to type in.
      tmpl_ = std::u32string(s.size(), U'X');
    } else if (functions_.find('R') == std::string::npos && tmpl_.size() < s.size()) {
      // A short template edits the start of the value; the rest stays as it is.
    }
  }
}

std::u32string InvisibleGet::FormatNumber(double v, int decimals, bool* neg) {
  // The sign is taken after rounding, so a tiny negative that rounds to zero shows no minus. The
  // digits come from the absolute value because renderNum places the sign itself.
  double r = Round(v, decimals);
  *neg = r < 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(r));
  return text::ToU32(buf);
}

// The result has exactly the template's length in each branch, which the index arithmetic of the
// editing methods relies on. A value that does not match the type leaves its places blank.
std::u32string InvisibleGet::render(const Value& v) const {
  const std::size_t n = tmpl_.size();
  std::u32string out(n, U' ');
  switch (type_) {
    case 'N': {
      if (!v.IsNum()) return out;
      bool neg = false;
      std::u32string s = FormatNumber(v.num(), decimals_, &neg);
      Numeric num;
      num.neg = neg;
      std::size_t dot = s.find(U'.');
      num.digits = s.substr(0, dot);
      num.decs = dot == std::u32string::npos ? std::u32string() : s.substr(dot + 1);
      auto r = renderNum(num);
      if (!r) {  // too wide: asterisks, as the display does
        std::u32string stars(n, U'*');
        // The point keeps its column: three integer places and two decimals give "***.**".
        if (decimals_ > 0) stars[intLen_] = U'.';
        return stars;
      }
      return *r;
    }
    case 'D': {
      Date d = v.date();
      std::u32string digits;
      if (!d.IsEmpty()) {
        char buf[16];
        // Day, month, year is the order unTransform and badDate read back. 5 March 2024 becomes
        // "05032024" and, under 99/99/9999, "05/03/2024"; an empty date leaves only the slashes.
        std::snprintf(buf, sizeof buf, "%02d%02d%04d", d.Day(), d.Month(), d.Year());
        digits = text::ToU32(buf);
      }
      std::size_t k = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (IsTemplateChar(tmpl_[i])) out[i] = k < digits.size() ? digits[k++] : U' ';
        else out[i] = tmpl_[i];
      }
      return out;
    }
    case 'L': {
      bool b = v.logical();
      if (v.IsLogical()) out[0] = tmpl_[0] == U'Y' ? (b ? U'Y' : U'N') : (b ? U'T' : U'F');
      return out;
    }
    default: {
      std::u32string s = v.IsChar() ? text::ToU32(v.str()) : std::u32string();
      const bool rMode = functions_.find('R') != std::string::npos;
      const bool upper = functions_.find('!') != std::string::npos;
      std::size_t k = 0;
      for (std::size_t i = 0; i < n; ++i) {
        char32_t t = tmpl_[i];
        if (IsTemplateChar(t)) {
          // With 'R' literals are extra and use up no character of the value; without it a literal
          // covers the character at its own index. Value "12345" under "99-99" shows "12-34" with
          // 'R' and "12-45" without.
          char32_t c = rMode ? (k < s.size() ? s[k++] : U' ') : (i < s.size() ? s[i] : U' ');
          if (upper || t == U'!') c = text::ToUpperChar(c);
          out[i] = c;
        } else {
          out[i] = t;
        }
      }
      return out;
    }
  }
}

// Works on a separate object because layout overwrites template and type, and the text being
// edited here must not change. That object has no block and receives the value directly.
std::string InvisibleGet::format(const Value& v) const {
  if (v.IsNil()) return {};
  InvisibleGet copy;
  copy.picture_ = picture_;
  copy.layout(v);
  return text::FromU32(copy.render(v));
}

Value InvisibleGet::unTransform() const {
  switch (type_) {
    case 'N': {
      Numeric num = parseNum();
      // An emptied integer part counts as 0, so ".50" still converts to a half.
      std::string s = text::FromU32(num.digits.empty() ? U"0" : num.digits);
      if (decimals_ > 0) s += "." + text::FromU32(num.decs);
      double v = Val(s);
      if (num.neg) v = -v;
      if (v == 0) v = 0;  // no negative zero
      // The number keeps the width the stored value declares; only when it declares none does the
      // template's width stand in.
      Value old = current();
      return Value::Number(v, old.width() > 0 ? old.width() : width_, decimals_);
    }
    case 'D': {
      std::string digits;
      for (std::size_t i = 0; i < buf_.size(); ++i)
        if (IsTemplateChar(tmpl_[i]) && IsDigit(buf_[i])) digits += static_cast<char>(buf_[i]);
      // Anything short of eight digits yields an empty date, so a half-typed date is lost here;
      // badDate tells the two cases apart beforehand.
      if (digits.size() != 8) return Value(Date());
      int d = std::stoi(digits.substr(0, 2)), m = std::stoi(digits.substr(2, 2));
      int y = std::stoi(digits.substr(4, 4));
      return Value(Date::FromYmd(y, m, d));
    }
    // A blank cell, or one with no logical letter, reads as false.
    case 'L': return Value(buf_.empty() ? false : LogicalFromChar(buf_[0]).value_or(false));
    default: {
      const bool rMode = functions_.find('R') != std::string::npos;
      std::u32string s;
      // With 'R' the literals are left out again, mirroring render; without it they become part of
      // the value.
      for (std::size_t i = 0; i < buf_.size(); ++i)
        if (!rMode || IsTemplateChar(tmpl_[i])) s += buf_[i];
      // For "12345" shown as "12-34" under 'R', four characters come back and the fifth, "5", is
      // taken from the original text.
      if (static_cast<int>(s.size()) < valueLen_ && origText_.size() > s.size())
        s += origText_.substr(s.size());  // the part a short template does not show
      if (static_cast<int>(s.size()) < valueLen_) s.append(valueLen_ - s.size(), U' ');
      // A result longer than the value was is cut to the old length. A value that was empty sets
      // no limit.
      if (static_cast<int>(s.size()) > valueLen_ && valueLen_ > 0) s.resize(valueLen_);
      return Value(text::FromU32(s));
    }
  }
}

// ---------------------------------------------------------------- state

void InvisibleGet::setFocus() {
  hasFocus_ = true;
  reset();
}

// Only the editing flags are dropped; the text is not stored, which takes a separate assign.
void InvisibleGet::killFocus() {
  hasFocus_ = false;
  clear_ = false;
  typeOut_ = false;
}

void InvisibleGet::reset() {
  Value v = current();
  layout(v);
  origText_ = v.IsChar() ? text::ToU32(v.str()) : std::u32string();
  buf_ = render(v);
  pos_ = firstEditable();
  typeOut_ = false;
  // While clear_ is on, the first accepted character replaces the whole content. Numbers start
  // that way, other types only with function 'K'; moving the caret or deleting turns it off.
  clear_ = type_ == 'N' || functions_.find('K') != std::string::npos;
}

void InvisibleGet::updateBuffer() {
  Value v = current();
  layout(v);
  origText_ = v.IsChar() ? text::ToU32(v.str()) : std::u32string();
  buf_ = render(v);
  // The new template may be shorter than the old one, so the kept caret is clipped again.
  setPos(pos_);
}

void InvisibleGet::assign() {
  if (block_) block_(unTransform());
}

std::string InvisibleGet::buffer() const { return text::FromU32(buf_); }

void InvisibleGet::setBuffer(const std::string& t) {
  std::u32string s = text::ToU32(t);
  // Pads a short text and cuts a long one, so the buffer keeps the template's length.
  s.resize(tmpl_.size(), U' ');
  if (type_ == 'N') {
    // A numeric text is right-aligned; the field shows it without trailing blanks.
    std::u32string trimmed = s;
    while (!trimmed.empty() && trimmed.back() == U' ') trimmed.pop_back();
    // In a template of five places "12" becomes "   12", so the digits line up with the integer
    // places parseNum reads.
    s = std::u32string(tmpl_.size() - trimmed.size(), U' ') + trimmed;
  }
  buf_ = s;
  setPos(pos_);
}

void InvisibleGet::setPos(int pos) {
  // One position past the last character is allowed: the caret then stands behind the text.
  pos_ = std::clamp(pos, 1, static_cast<int>(buf_.size()) + 1);
}

bool InvisibleGet::isEditable(int pos) const {
  if (pos < 1 || pos > static_cast<int>(tmpl_.size())) return false;
  // In a number the point at intLen_ + 1 and the separators cannot be edited; every other place
  // can, even while blank.
  if (type_ == 'N') return pos != intLen_ + 1 && tmpl_[pos - 1] != U',';
  return IsTemplateChar(tmpl_[pos - 1]);
}

int InvisibleGet::firstEditable() const {
  for (int p = 1; p <= static_cast<int>(tmpl_.size()); ++p)
    if (isEditable(p)) return p;
  // Falls back to 1 rather than 0, so that the result can be used as a caret position directly.
  return 1;
}

int InvisibleGet::nextEditable(int pos) const {
  for (int p = pos + 1; p <= static_cast<int>(tmpl_.size()); ++p)
    if (isEditable(p)) return p;
  return 0;
}

int InvisibleGet::prevEditable(int pos) const {
  for (int p = std::min(pos - 1, static_cast<int>(tmpl_.size())); p >= 1; --p)
    if (isEditable(p)) return p;
  return 0;
}

// ---------------------------------------------------------------- caret

void InvisibleGet::condClear() {
  // Works once per flag: it is lowered before the wipe, so the second character typed adds to the
  // first.
  if (!clear_) return;
  clear_ = false;
  if (type_ == 'N') {
    Numeric n;
    n.decs = std::u32string(decimals_, U'0');
    // Leaves no integer digits and zero decimals, for example "   .00", with the caret before the
    // point.
    storeNum(n, 0);
    return;
  }
  for (std::size_t i = 0; i < buf_.size(); ++i)
    if (isEditable(static_cast<int>(i) + 1)) buf_[i] = U' ';
  pos_ = firstEditable();
}

void InvisibleGet::home() {
  typeOut_ = false;
  clear_ = false;
  pos_ = firstEditable();
}

void InvisibleGet::end() {
  typeOut_ = false;
  clear_ = false;
  int last = 0;
  for (int p = 1; p <= static_cast<int>(buf_.size()); ++p)
    if (isEditable(p) && buf_[p - 1] != U' ') last = p;
  // The caret lands on the last filled place, not behind it; an all-blank field sends it to the
  // first place.
  pos_ = last ? last : firstEditable();
}

void InvisibleGet::left() {
  typeOut_ = false;
  clear_ = false;
  // The cell of the point is not editable, so prevEditable would jump over this stop and land on
  // the last integer digit.
  if (type_ == 'N' && pos_ == intLen_ + 2 && decimals_ > 0) {  // first decimal -> end of integer part
    pos_ = intLen_ + 1;
    return;
  }
  int p = prevEditable(pos_);
  if (p) pos_ = p;
  else typeOut_ = true;
}

void InvisibleGet::right() {
  typeOut_ = false;
  clear_ = false;
  if (type_ == 'N' && pos_ <= intLen_) {
    // Inside the integer part the caret may stand at its end (before the point).
    int p = nextEditable(pos_);
    // With three integer places and two decimals, position 3 leads to 4, the stop before the
    // point, although the next editable place is 5.
    pos_ = (p && p <= intLen_) ? p : intLen_ + 1;
    if (decimals_ == 0 && pos_ > intLen_) pos_ = intLen_ + 1;
    return;
  }
  if (type_ == 'N' && pos_ == intLen_ + 1) {
    if (decimals_ > 0) pos_ = intLen_ + 2;
    else typeOut_ = true;
    return;
  }
  int p = nextEditable(pos_);
  if (p) pos_ = p;
  else typeOut_ = true;
}

void InvisibleGet::toDecPos(bool finished) {
  if (type_ != 'N') return;
  clear_ = false;
  typeOut_ = false;
  Numeric n = parseNum();
  // Settle: leading zeros go, an empty integer part shows 0; a finished zero has no sign.
  std::size_t nz = n.digits.find_first_not_of(U'0');
  // "007" becomes "7", and "000" or an empty part becomes "0".
  n.digits = nz == std::u32string::npos ? U"0" : n.digits.substr(nz);
  bool zero = n.digits == U"0" && n.decs.find_first_not_of(U'0') == std::u32string::npos;
  if (zero && finished) n.neg = false;
  // The added 0 may leave no room for a minus; the buffer then stays as it was.
  if (auto r = renderNum(n)) buf_ = *r;
  pos_ = decimals_ > 0 ? intLen_ + 2 : intLen_ + 1;
}

// ---------------------------------------------------------------- numbers

InvisibleGet::Numeric InvisibleGet::parseNum() const {
  Numeric n;
  // Blanks and separators drop out, so only the order of the digits counts. Decimals, by contrast,
  // are bound to their column, and a blank there reads as 0.
  for (int i = 0; i < intLen_ && i < static_cast<int>(buf_.size()); ++i) {
    if (IsDigit(buf_[i])) n.digits += buf_[i];
    else if (buf_[i] == U'-') n.neg = true;
  }
  for (int i = intLen_ + 1; i < static_cast<int>(buf_.size()); ++i)
    n.decs += IsDigit(buf_[i]) ? buf_[i] : U'0';
  n.decs.resize(decimals_, U'0');
  return n;
}

std::optional<std::u32string> InvisibleGet::renderNum(const Numeric& n) const {
  std::u32string out(tmpl_.size(), U' ');
  int di = static_cast<int>(n.digits.size()) - 1;
  int i = intLen_ - 1;
  // Fills from the right, stepping over separators: "1234" in "999,999" gives "  1,234". The loop
  // ends with i on the cell left of the number, where the sign goes; with "-123" that is the
  // separator's cell, giving "   -123".
  for (; i >= 0 && di >= 0; --i) {
    if (tmpl_[i] == U',') out[i] = U',';
    else out[i] = n.digits[di--];
  }
  // Digits left over mean the number does not fit. Callers get no text and keep the old buffer.
  if (di >= 0) return std::nullopt;
  if (n.neg) {
    if (i < 0) return std::nullopt;
    out[i] = U'-';
  }
  if (decimals_ > 0) {
    out[intLen_] = U'.';
    for (int k = 0; k < decimals_; ++k) out[intLen_ + 1 + k] = k < static_cast<int>(n.decs.size()) ? n.decs[k] : U'0';
  }
  return out;
}

int InvisibleGet::intDigitsRight() const {
  int r = 0;
  // Counting from the right gives a caret mark that survives re-rendering, since digits and
  // separators shift left as a number grows. In "  1,234" with the caret on the 2, the count is 3.
  for (int i = std::max(pos_ - 1, 0); i < intLen_ && i < static_cast<int>(buf_.size()); ++i)
    if (IsDigit(buf_[i])) ++r;
  return r;
}

bool InvisibleGet::storeNum(const Numeric& n, int digitsRight) {
  auto r = renderNum(n);
  // On failure neither the text nor the caret has changed, so a caller can simply pass the refusal
  // on.
  if (!r) return false;
  buf_ = *r;
  if (digitsRight <= 0) {
    pos_ = intLen_ + 1;
    return true;
  }
  int count = 0;
  for (int i = intLen_ - 1; i >= 0; --i) {
    // Walks left until the asked number of digits lies at or right of the caret; separators are
    // not counted.
    if (IsDigit(buf_[i]) && ++count == digitsRight) {
      pos_ = i + 1;
      return true;
    }
  }
  pos_ = firstEditable();
  return true;
}

// For edits among the decimals, whose columns do not shift, so a plain position is enough.
bool InvisibleGet::storeNumAt(const Numeric& n, int pos) {
  auto r = renderNum(n);
  if (!r) return false;
  buf_ = *r;
  setPos(pos);
  return true;
}

bool InvisibleGet::enterNum(char32_t c, bool insertMode) {
  // The flags are lowered first so that they speak of the latest key only.
  typeOut_ = false;
  tooWide_ = false;
  tooManyPlaces_ = false;
  if (!IsDigit(c) && c != U'-') return false;
  // Must precede parseNum: a key typed over a fresh number then starts from nothing instead of
  // joining the old digits.
  if (clear_) condClear();
  Numeric n = parseNum();
  if (c == U'-') {  // the minus key turns the sign over, wherever the caret is
    n.neg = !n.neg;
    const bool stored = inDecimals() ? storeNumAt(n, pos_) : storeNum(n, intDigitsRight());
    tooWide_ = !stored;
    return stored;
  }
  if (inDecimals()) {
    // Zero-based decimal place: with three integer places, position 5 is place 0.
    int j = pos_ - intLen_ - 2;
    if (j >= decimals_) {  // past the last place
      typeOut_ = true;
      tooManyPlaces_ = true;
      return false;
    }
    if (insertMode) {
      n.decs.insert(n.decs.begin() + j, c);
      // Inserting drops what runs past the last place: 1 before "25" gives "125", cut to "12".
      n.decs.resize(decimals_);
    } else {
      n.decs[j] = c;
    }
    storeNumAt(n, pos_ + 1);
    // After the last place is filled the caret rests on it instead of moving behind it, and
    // typeOut_ reports the end.
    if (pos_ > width_) {
      pos_ = width_;
      typeOut_ = true;
    }
    return true;
  }
  int r = intDigitsRight();
  const int len = static_cast<int>(n.digits.size());
  // Overwriting needs a digit under the caret. On a blank, a separator, the sign or the end of the
  // integer part, the key is inserted even in overstrike mode.
  const bool onDigit = pos_ <= intLen_ && IsDigit(buf_[pos_ - 1]);
  if (!insertMode && onDigit) {
    // len - r is the index of the digit at the caret: in "1234" with three digits at its right,
    // index 1, the 2. The caret then moves one digit on.
    n.digits[len - r] = c;
    return storeNum(n, r - 1);
  }
  if (n.digits == U"0" && r == 0) n.digits.clear();  // a lone zero gives way to the first digit
  // With "1234" and two digits right of the caret, typing 9 gives "12934", the caret still before
  // the 3.
  n.digits.insert(n.digits.begin() + (static_cast<int>(n.digits.size()) - r), c);
  // Filled from the right: the caret stays before the same digits. A digit with no place left
  // is refused, and the field says so rather than drop it unseen.
  const bool stored = storeNum(n, r);
  tooWide_ = !stored;
  return stored;
}

bool InvisibleGet::setNumber(bool negative, const std::string& digits, const std::string& decimals) {
  if (type_ != 'N') return false;
  Numeric n;
  n.neg = negative;
  n.digits = text::ToU32(digits);
  n.decs = text::ToU32(decimals);
  // Surplus decimals are refused rather than cut, since the caller asks for the figure to be held
  // whole.
  if (static_cast<int>(n.decs.size()) > decimals_) return false;
  n.decs.resize(decimals_, U'0');
  auto r = renderNum(n);
  if (!r) return false;
  buf_ = *r;
  clear_ = false;
  typeOut_ = false;
  tooWide_ = false;
  pos_ = intLen_ + 1;
  return true;
}

int InvisibleGet::integerPlaces() const {
  int places = 0;
  for (int i = 0; i < intLen_ && i < static_cast<int>(tmpl_.size()); ++i)
    if (tmpl_[i] != U',') ++places;
  return places;
}

void InvisibleGet::setDate(const Date& d) {
  if (type_ != 'D') return;
  buf_ = render(Value(d));
  // The date stands as entered content, so the next key edits it in place instead of wiping it.
  clear_ = false;
  typeOut_ = false;
  pos_ = firstEditable();
}

std::string InvisibleGet::widest(bool negative) const {
  int places = integerPlaces();
  if (negative) --places;  // the sign takes one
  std::string digits;
  for (int i = 0; i < places; ++i) {
    // No-break: a message box never breaks the figure across lines.
    if (i > 0 && (places - i) % 3 == 0) digits += "\u00A0";
    digits += '9';
  }
  // With a single place the sign takes it, so the integer part shows as 0.
  if (digits.empty()) digits = "0";
  if (decimals_ > 0) digits += "," + std::string(static_cast<std::size_t>(decimals_), '9');
  return (negative ? "-" : "") + digits;
}

// ---------------------------------------------------------------- entry

std::optional<char32_t> InvisibleGet::accept(char32_t c, int pos) const {
  // Returns the character as it would be stored, possibly changed, or nothing when the place
  // refuses it. Both typing and shifting go through this test.
  if (pos < 1 || pos > static_cast<int>(tmpl_.size())) return std::nullopt;
  const char32_t t = tmpl_[pos - 1];
  const bool upper = functions_.find('!') != std::string::npos;
  switch (t) {
    case U'9': return IsDigit(c) ? std::optional<char32_t>(c) : std::nullopt;
    case U'#': return (IsDigit(c) || c == U' ' || c == U'-' || c == U'+') ? std::optional<char32_t>(c) : std::nullopt;
    case U'A': if (!IsLetter(c)) return std::nullopt; break;
    case U'N': if (!IsLetter(c) && !IsDigit(c)) return std::nullopt; break;
    case U'!': return text::ToUpperChar(c);
    case U'L':
    case U'Y': {
      auto b = LogicalFromChar(c);
      if (!b) return std::nullopt;
      // Stores the letter the template shows, whichever alphabet was typed: a Cyrillic yes becomes
      // Y or T.
      return t == U'Y' ? (*b ? U'Y' : U'N') : (*b ? U'T' : U'F');
    }
    case U'X': break;
    default: return std::nullopt;
  }
  return upper ? text::ToUpperChar(c) : c;
}

bool InvisibleGet::enterChar(char32_t c, bool insertMode) {
  if (type_ == 'N') return enterNum(c, insertMode);
  typeOut_ = false;
  // A caret on a literal moves on to the next free place, so at position 3 of 99/99/9999 the key
  // goes to 4.
  int p = isEditable(pos_) ? pos_ : nextEditable(pos_);
  if (!p) {
    typeOut_ = true;
    return false;
  }
  if (type_ == 'L') {
    auto a = accept(c, 1);
    if (!a) return false;
    buf_[0] = *a;
    pos_ = 1;
    typeOut_ = true;
    clear_ = false;
    return true;
  }
  if (clear_) {
    // Clear only for a character the picture takes at the first place.
    if (!accept(c, firstEditable())) return false;
    condClear();
    // condClear moved the caret to the first place, so the target is read anew.
    p = pos_;
  }
  auto a = accept(c, p);
  if (!a) return false;
  if (insertMode) {
    std::vector<int> places;
    // Only editable places take part in the shift, so literals stay put: typing 0 before "12/  /
    // " gives "01/2 /    ".
    for (int q = p; q; q = nextEditable(q)) places.push_back(q);
    // Nothing typed is pushed out of the end: a full field takes no insertion.
    if (buf_[places.back() - 1] != U' ') return false;
    // Runs from the right so that each character is read before its place is overwritten.
    for (std::size_t k = places.size() - 1; k > 0; --k) {
      // The neighbouring place may follow another rule, so each character is tested again; one
      // that is refused turns into a blank.
      auto moved = accept(buf_[places[k - 1] - 1], places[k]);
      buf_[places[k] - 1] = moved ? *moved : U' ';
    }
  }
  buf_[p - 1] = *a;
  int next = nextEditable(p);
  if (next) pos_ = next;
  else {
    pos_ = p;
    typeOut_ = true;
  }
  return true;
}

bool InvisibleGet::insert(char32_t c) { return enterChar(c, true); }
bool InvisibleGet::overStrike(char32_t c) { return enterChar(c, false); }

void InvisibleGet::del() {
  typeOut_ = false;
  clear_ = false;
  if (type_ == 'N') {
    Numeric n = parseNum();
    if (inDecimals()) {
      int j = pos_ - intLen_ - 2;
      if (j >= decimals_) return;
      n.decs.erase(j, 1);
      // The places after the deleted one move up and a 0 fills the end: "25" without its 2 becomes
      // "50".
      n.decs += U'0';
      storeNumAt(n, pos_);
      return;
    }
    // Before the point there is nothing to delete; deletion does not reach across it into the
    // decimals.
    if (pos_ > intLen_) return;
    if (buf_[pos_ - 1] == U'-') {
      n.neg = false;
      storeNum(n, intDigitsRight());
      return;
    }
    if (!IsDigit(buf_[pos_ - 1])) return;
    int r = intDigitsRight();
    n.digits.erase(n.digits.size() - r, 1);
    // The deleted digit was one of the r at the right, so r - 1 keeps the caret before the digit
    // that followed it.
    storeNum(n, r - 1);
    return;
  }
  if (!isEditable(pos_)) return;
  std::vector<int> places;
  for (int q = pos_; q; q = nextEditable(q)) places.push_back(q);
  for (std::size_t k = 0; k + 1 < places.size(); ++k) {
    auto moved = accept(buf_[places[k + 1] - 1], places[k]);
    buf_[places[k] - 1] = moved ? *moved : U' ';
  }
  buf_[places.back() - 1] = U' ';
}

void InvisibleGet::deleteRange(int from, int to) {
  if (from > to) std::swap(from, to);
  from = std::max(from, 1);
  to = std::min(to, static_cast<int>(buf_.size()) + 1);
  // The end is exclusive and was clipped to the buffer, so an empty range returns with the flags
  // untouched.
  if (from >= to) return;
  typeOut_ = false;
  clear_ = false;
  auto marked = [&](int p) { return p >= from && p < to; };
  if (type_ == 'N') {
    Numeric n;
    int keptRight = 0;  // integer digits kept right of the marking
    for (int p = 1; p <= intLen_ && p <= static_cast<int>(buf_.size()); ++p) {
      const char32_t c = buf_[p - 1];
      if (marked(p)) continue;
      if (IsDigit(c)) {
        n.digits += c;
        if (p >= to) ++keptRight;
      } else if (c == U'-') {
        n.neg = true;
      }
    }
    for (int k = 0; k < decimals_; ++k) {
      const int p = intLen_ + 2 + k;
      // Unmarked places close up to the left. Deleting positions 2 to 6 of "1234.56" keeps "1" and
      // "6" and gives "   1.60".
      if (!marked(p)) n.decs += p <= static_cast<int>(buf_.size()) && IsDigit(buf_[p - 1]) ? buf_[p - 1] : U'0';
    }
    n.decs.resize(decimals_, U'0');
    if (from > intLen_ + 1) storeNumAt(n, from);
    else storeNum(n, keptRight);
    return;
  }
  // From the right, so that what each deletion shifts is never marked.
  for (int p = to - 1; p >= from; --p) {
    if (!isEditable(p)) continue;
    // del works at the caret, so the caret is moved to each place in turn.
    pos_ = p;
    del();
  }
  pos_ = from;
  if (!isEditable(pos_))
    if (const int q = nextEditable(pos_)) pos_ = q;
}

void InvisibleGet::backSpace() {
  typeOut_ = false;
  clear_ = false;
  if (type_ == 'N') {
    if (inDecimals() && pos_ > intLen_ + 2) {
      Numeric n = parseNum();
      int j = pos_ - intLen_ - 2;  // the place left of the caret is j - 1
      if (j > decimals_) j = decimals_;
      n.decs.erase(j - 1, 1);
      n.decs += U'0';
      // The caret follows the shifted places: in "12.34" on the 4, the 3 goes and the caret moves
      // to the first decimal of "12.40".
      storeNumAt(n, intLen_ + 1 + j);
      return;
    }
    // From the first decimal the caret steps over the point, and the last integer digit is deleted
    // in the same stroke.
    if (inDecimals()) pos_ = intLen_ + 1;
    Numeric n = parseNum();
    int r = intDigitsRight();
    int len = static_cast<int>(n.digits.size());
    if (len - r > 0) {
      n.digits.erase(len - r - 1, 1);
      storeNum(n, r);
    } else if (n.neg) {
      // The sign goes only when no digit is left between it and the caret.
      n.neg = false;
      storeNum(n, r);
    }
    return;
  }
  int p = prevEditable(pos_);
  if (!p) return;
  pos_ = p;
  del();
}

void InvisibleGet::delEnd() {
  typeOut_ = false;
  clear_ = false;
  if (type_ == 'N') {
    Numeric n = parseNum();
    if (inDecimals()) {
      int j = std::min(pos_ - intLen_ - 2, decimals_);
      for (int k = j; k < decimals_; ++k) n.decs[k] = U'0';
      storeNumAt(n, pos_);
      return;
    }
    int r = intDigitsRight();
    n.digits.erase(n.digits.size() - r);
    // Everything right of the caret goes, decimals included: "1234.56" with the caret before the 3
    // becomes "12.00".
    n.decs = std::u32string(decimals_, U'0');
    storeNum(n, 0);
    return;
  }
  for (int p = pos_; p <= static_cast<int>(buf_.size()); ++p)
    if (isEditable(p)) buf_[p - 1] = U' ';
}

void InvisibleGet::delWordRight() {
  if (type_ == 'N') {
    delEnd();
    return;
  }
  typeOut_ = false;
  clear_ = false;
  if (!isEditable(pos_)) return;
  // The word at the caret and the blanks after it.
  int count = 0;
  int p = pos_;
  // The length is counted before anything is deleted, because each del pulls the following text
  // under the same caret. In "ab  cd" that is 2 + 2, leaving "cd".
  while (p && buf_[p - 1] != U' ') { ++count; p = nextEditable(p); }
  while (p && buf_[p - 1] == U' ') { ++count; p = nextEditable(p); }
  for (int k = 0; k < count; ++k) del();
}

void InvisibleGet::delWordLeft() {
  typeOut_ = false;
  clear_ = false;
  if (type_ == 'N') {
    Numeric n = parseNum();
    if (inDecimals()) {
      int j = std::min(pos_ - intLen_ - 2, decimals_);
      // The places left of the caret go and the rest moves up: "25" with the caret on the 5
      // becomes "50".
      n.decs = n.decs.substr(j) + std::u32string(j, U'0');
      storeNumAt(n, intLen_ + 2);
      return;
    }
    int r = intDigitsRight();
    n.digits = n.digits.substr(n.digits.size() - r);
    // The sign stands left of the caret, so it goes along with the digits there.
    n.neg = false;
    storeNum(n, r);
    return;
  }
  // The blanks left of the caret and the word before them.
  int count = 0;
  int p = prevEditable(pos_);
  while (p && buf_[p - 1] == U' ') { ++count; p = prevEditable(p); }
  while (p && buf_[p - 1] != U' ') { ++count; p = prevEditable(p); }
  // Counted first, since each backSpace moves both the caret and the text.
  for (int k = 0; k < count; ++k) backSpace();
}

bool InvisibleGet::badDate() const {
  if (type_ != 'D') return false;
  std::string digits;
  int places = 0;
  for (std::size_t i = 0; i < buf_.size(); ++i) {
    if (!IsTemplateChar(tmpl_[i])) continue;
    ++places;
    if (IsDigit(buf_[i])) digits += static_cast<char>(buf_[i]);
    else if (buf_[i] != U' ') return true;
  }
  if (digits.empty()) return false;  // a blank date is a date
  // A partly filled date is bad, and so is a filled one whose template does not have exactly eight
  // places. This also guarantees the substrings below their digits.
  if (static_cast<int>(digits.size()) != places || places != 8) return true;
  int d = std::stoi(digits.substr(0, 2)), m = std::stoi(digits.substr(2, 2));
  int y = std::stoi(digits.substr(4, 4));
  // Complete digits can still name no day: "30/02/2024" is split into 30, 2 and 2024 and then
  // checked against the calendar.
  return !Date::IsValidYmd(y, m, d);
}

}  // namespace tamrel
