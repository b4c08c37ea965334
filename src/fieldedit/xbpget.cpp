#include "fieldedit/xbpget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "platform/xbase/amount_text.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

// "2 знаков", "1 знака": after «не более».
std::string PlacesText(int n) { return std::to_string(n) + (n % 10 == 1 && n % 100 != 11 ? " знака" : " знаков"); }

// Whether the buffer's figure is `value` to its last place.
bool HoldsFigure(const InvisibleGet& g, double value) {
  return std::fabs(g.unTransform().num() - value) < 0.5 * std::pow(10.0, -g.decimals());
}

}  // namespace

std::string TypedFigureText(std::string_view keys) {
  std::string rest;
  bool negative = false;
  for (char c : keys) {
    if (c == '-') negative = !negative;
    else rest += c;
  }
  return (negative ? "-" : "") + rest;
}

void XbpGet::TellTooWide(bool negative) {
  // As the recalculation tells a total too wide for its column: the figure is not taken.
  gui::Ui().Message("Число не помещается в графу: " + std::string(negative ? "не менее " : "не более ") +
                    get_->widest(negative) + ". Лишняя цифра не принята.");
}


namespace {
bool g_insertMode = false;

constexpr int kShiftRight = 0x30027;
constexpr int kShiftLeft = 0x30025;
constexpr int kShiftEnd = 0x30023;
constexpr int kShiftHome = 0x30024;
constexpr int kCtrlU = 21;
constexpr int kCtrlLeft = 0x90025;
constexpr int kCtrlRight = 0x90027;
constexpr int kIns = 0x1002D;
constexpr int kCtrlIns = 0x9002D;
constexpr int kShiftIns = 0x3002D;
constexpr int kDel = 0x1002E;
constexpr int kShiftDel = 0x3002E;
constexpr int kCtrlT = 20;
constexpr int kCtrlY = 25;
constexpr int kCtrlBackspace = 0x8007F;
constexpr int kCtrlV = 22;
constexpr int kCtrlX = 24;
constexpr int kCtrlZ = 26;

std::string ClipboardText() {
  if (!QGuiApplication::instance()) return {};
  QClipboard* cb = QGuiApplication::clipboard();
  return cb ? cb->text().toStdString() : std::string();
}

std::shared_ptr<gui::Menu>& MenuHolder() {
  static std::shared_ptr<gui::Menu> menu;
  return menu;
}
}  // namespace

bool InsertMode() { return g_insertMode; }
void SetInsertMode(bool on) { g_insertMode = on; }

const char* const XbpGet::kLockedMessage =
    "Запись занята другим пользователем. Изменение не записано.";

XbpGet::XbpGet(gui::Part* parent, gui::Part* owner, gui::Point pos, gui::Size size, bool visible)
    : gui::Sle(parent, owner, pos, size, visible) {
  tabStop = true;
  get_ = std::make_unique<InvisibleGet>();
}

XbpGet::~XbpGet() { *alive_ = false; }

void XbpGet::setPicture(std::optional<std::string> picture) {
  picture_ = std::move(picture);
  if (get_) {
    get_->setPicture(picture_);
    get_->reset();
  }
}

bool XbpGet::create() {
  value = dataLink ? dataLink(std::nullopt) : Value();
  original_ = value;
  get_ = std::make_unique<InvisibleGet>();
  get_->init(0, 0,
             [this](const std::optional<Value>& x) {
               if (x) value = *x;
               return value;
             },
             "", picture_);
  get_->setFocus();
  bufferLength = get_->length();
  get_->killFocus();
  get_->reset();
  if (!gui::Sle::create()) return false;
  // The field's menu is its own ("XbpGet Popup", on the right button's release): the edit's
  // standard one would paste, cut and undo past the buffer, in the text shown only.
  if (QWidget* w = widget()) w->setContextMenuPolicy(Qt::PreventContextMenu);
  return true;
}

std::string XbpGet::shownBufferText() const {
  return get_->type() == 'N' ? RTrim(get_->buffer()) : get_->buffer();
}

void XbpGet::SetData() {
  SetData(dataLink ? dataLink(std::nullopt) : Value());
}

void XbpGet::SetData(const Value& xData) {
  DropTyped();
  value = xData;
  original_ = value;
  changed = false;
  SetEditBuffer(get_->format(value));
  if (get_->hasFocus()) {
    get_->updateBuffer();
    markFromCaret();
  }
}

bool XbpGet::writeLink(const Value& v, Value* result, bool tell) {
  if (!dataLink) return false;
  table::WorkArea* wa = table::Areas().Current();
  if (!wa) {  // no table open: a memory variable or array element
    *result = dataLink(v);
    return true;
  }
  const long rec = wa->RecNo();
  const bool heldByCaller = wa->IsLocked(rec);
  if (!heldByCaller && !wa->RLock(rec)) {
    if (tell) gui::Ui().Message(kLockedMessage);
    return false;
  }
  *result = dataLink(v);
  // A lock the caller held stays held.
  if (!heldByCaller) wa->Unlock(rec);
  return true;
}

Value XbpGet::GetData(bool lSetOriginal) {
  if (get_->hasFocus()) {
    if (typed_) {
      SettleTyped();
      syncAfterEdit();
    }
    get_->assign();
    get_->setPos(queryMarked().first);
  }
  Value result;
  if (writeLink(value, &result)) value = result;
  if (lSetOriginal) {
    original_ = value;
    changed = false;
  }
  return value;
}

XbpGet& XbpGet::Undo() {
  DropTyped();
  value = original_;
  changed = false;
  if (get_->hasFocus()) {
    get_->reset();
    SetEditBuffer(shownBufferText());
  } else {
    SetEditBuffer(get_->format(value));
  }
  return *this;
}

XbpGet& XbpGet::SetEditBuffer(const std::string& text) {
  const bool keep = changed;  // showing a text is not an edit
  gui::Sle::setData(text);
  changed = keep;
  return *this;
}

bool XbpGet::Clear() {
  DropTyped();
  get_->setClear(true);
  const bool keep = changed;
  gui::Sle::setData(std::string());
  changed = keep;
  return true;
}

XbpGet& XbpGet::home() {
  const bool clear = get_->clear();
  if (get_->hasFocus()) get_->home();
  else get_->setPos(1);
  get_->setClear(clear);
  setFirstChar(get_->pos());
  markFromCaret();
  return *this;
}

bool XbpGet::hasInputFocus() const { return gui::AppFocus() == this; }

void XbpGet::SetInputFocus(const Value& mp1, const Value& mp2) {
  const bool enter = controller ? controller->preValidate(this) : true;
  if (enter) {
    get_->setFocus();
    gui::Sle::SetInputFocus(mp1, mp2);
    get_->setBuffer(editBuffer());
    if (controller && controller->setHome()) {
      home();
      controller->setSetHome(false);
    } else {
      get_->setPos(queryMarked().first);
    }
  }
  changed = !(value == original_);
}

void XbpGet::KillInputFocus(const Value& mp1, const Value& mp2) {
  if (typed_ && get_->hasFocus()) {
    SettleTyped();
    syncAfterEdit();
  }
  // With no controller to send the focus back, the field keeps its date by itself.
  const bool leave = controller ? controller->postValidate(this) : !badDate() || (postValidate(), true);
  if (leave) {
    if (get_->hasFocus()) {
      if (get_->type() == 'N') {
        get_->toDecPos(true);  // the figure is finished: a zero loses its sign
        SetEditBuffer(RTrim(get_->buffer()));
      }
      get_->killFocus();
    }
    gui::Sle::KillInputFocus(mp1, mp2);
  } else {
    home();
    setMarked(1, Len(editBuffer()) + 1);
  }
}

bool XbpGet::preValidate() { return preBlock ? preBlock(*this) : true; }

bool XbpGet::postValidate() {
  if (badDate()) {
    TellBadDate();
    Undo();
    return false;
  }
  // The link's value before the write, so that a value the VALID block refuses does not stay
  // written.
  const Value before = dataLink ? dataLink(std::nullopt) : Value();
  const Value edited = (GetData(false), value);
  if (!postBlock) return true;
  const bool ok = postBlock(*this);
  if (!ok && dataLink && !(before == edited)) {
    Value ignored;
    writeLink(before, &ignored, false);
  }
  return ok;
}

bool XbpGet::badDate() const {
  if (get_->type() != 'D') return false;
  if (get_->hasFocus()) return get_->badDate() || get_->buffer() != editBuffer();
  return !(value == original_) && value.IsDate() && value.date().IsEmpty();
}

// ---------------------------------------------------------------- keys

void XbpGet::syncAfterEdit() {
  if (editBuffer() == get_->buffer()) return;
  SetEditBuffer(shownBufferText());
  get_->assign();
  changed = !(value == original_);
}

void XbpGet::markFromCaret() {
  const int p = get_->pos();
  if (InsertMode()) setMarked(p, p);
  else setMarked(p, p + 1);
}

// What one key does, as the field's key table reads: the marking when the key came, whether the
// marking from the caret follows, whether the field took the key.
struct XbpGet::KeyState {
  int start = 0, end = 0;
  bool setMarking = true;
  bool handled = true;
};

void XbpGet::Keyboard(int nKey) {
  if (!get_->hasFocus()) {
    const bool taken = controller && controller->keyboard(nKey);
    // Escape that nothing took closes the dialog, as it does from a field being edited;
    // swallowed here it left the dialog's loop waiting for ever.
    if (!taken && nKey == gui::key::Esc) gui::CloseOnEscape(this);
    return;
  }
  if (typed_ && !gui::key::IsPrintable(nKey) && nKey != gui::key::Backspace) {
    // Cancelled, or replaced whole by a paste: no verdict on what was typed. Any other key ends
    // the typing, and the figure is judged before the key acts (Return writes the verdict's).
    if (nKey == gui::key::Esc || nKey == kCtrlU || nKey == kCtrlZ || nKey == kShiftIns || nKey == kCtrlV) {
      DropTyped();
    } else {
      SettleTyped();
      syncAfterEdit();
    }
  }
  KeyState k;
  std::tie(k.start, k.end) = queryMarked();
  if (!MarkingKey(nKey, k) && !CaretKey(nKey, k)) EditKey(nKey, k);
  syncAfterEdit();
  if (k.setMarking) markFromCaret();
  if (!k.handled) PassToEdit(nKey);
}

bool XbpGet::MarkingKey(int nKey, KeyState& k) {
  InvisibleGet& g = *get_;
  const int len = bufferLength;
  auto markAndPlace = [&]() {
    setMarked(k.start, k.end);
    g.setPos(k.end < k.start ? k.end : k.end - 1);
    k.setMarking = false;
  };
  if (nKey == kShiftRight) {
    k.end = std::min(k.end + 1, len + 1);
    if (!InsertMode() && k.start == k.end) {
      k.start -= 1;
      k.end = std::min(k.end + 1, len + 1);
    }
    markAndPlace();
  } else if (nKey == kShiftLeft) {
    k.end = std::max(k.end - 1, 1);
    if (!InsertMode() && k.start == k.end) {
      k.start += 1;
      k.end = std::max(k.end - 1, 1);
    }
    markAndPlace();
  } else if (nKey == kShiftEnd) {
    if (g.type() == 'N') g.toDecPos();
    g.end();
    k.end = len + 1;
    g.setPos(len);
    setMarked(k.start, k.end);
    k.setMarking = false;
  } else if (nKey == kShiftHome) {
    if (k.end - k.start == 1) k.start = k.end;
    home();
    k.end = g.pos();
    setMarked(k.start, k.end);
    k.setMarking = false;
  } else {
    return false;
  }
  return true;
}

bool XbpGet::CaretKey(int nKey, KeyState& k) {
  InvisibleGet& g = *get_;
  // Word moves over the shown text: blanks separate words.
  auto wordLeft = [&]() {
    std::u32string t = text::ToU32(editBuffer());
    int p = g.pos() - 1;
    while (p > 0 && t[p - 1] == U' ') --p;
    while (p > 0 && t[p - 1] != U' ') --p;
    g.setPos(p + 1);
  };
  auto wordRight = [&]() {
    std::u32string t = text::ToU32(editBuffer());
    int p = g.pos() - 1, n = static_cast<int>(t.size());
    while (p < n && t[p] != U' ') ++p;
    while (p < n && t[p] == U' ') ++p;
    g.setPos(p + 1);
  };
  if (nKey == kCtrlU) {
    Undo();
  } else if (nKey == kCtrlLeft) {
    setMarked(g.pos(), g.pos());
    wordLeft();
  } else if (nKey == kCtrlRight) {
    wordRight();
  } else if (nKey == gui::key::Left) {
    if (k.end > k.start) g.setPos(std::min(g.pos(), k.start));
    g.left();
  } else if (nKey == gui::key::Right) {
    if (k.start > k.end) g.setPos(std::max(g.pos(), k.start - 1));
    g.right();
    if (g.typeOut() && g.type() != 'L') g.setPos(g.pos() + 1);
  } else if (nKey == gui::key::Home) {
    home();
  } else if (nKey == gui::key::End) {
    if (g.type() == 'N') g.toDecPos();
    g.end();
    setFirstChar(Len(g.buffer()));
    if (InsertMode()) g.setPos(g.pos() + 1);
  } else if (nKey == kIns) {
    SetInsertMode(!InsertMode());
  } else if (nKey == kCtrlIns) {
    copyMarked();
    k.setMarking = false;
  } else {
    return false;
  }
  return true;
}

void XbpGet::EditKey(int nKey, KeyState& k) {
  InvisibleGet& g = *get_;
  if (!editable) {
    k.handled = controller ? controller->keyboard(nKey) : false;
  } else if (nKey == gui::key::Esc) {
    // Escape cancels: what was typed in the field is dropped before the dialog closes.
    k.handled = controller ? controller->keyboard(nKey) : false;
    if (!k.handled) Undo();
  } else if (nKey == kShiftIns) {
    PasteMarked();
  } else if (nKey == gui::key::Backspace) {
    // A marking goes as Del takes it; a bare caret (or overwrite's block cursor) backspaces.
    if (typed_ && !typed_->keys.empty()) EraseLastTyped();
    else if (InsertMode() ? k.start != k.end : std::abs(k.start - k.end) > 1) DeleteMarked();
    else g.backSpace();
  } else if (nKey == kDel) {
    if (InsertMode() && k.start == k.end) setMarked(k.start, k.start + 1);
    DeleteMarked();
  } else if (nKey == kShiftDel) {
    CutMarked();
  } else if (nKey == kCtrlT) {
    g.delWordRight();
  } else if (nKey == kCtrlY) {
    g.delEnd();
  } else if (nKey == kCtrlBackspace) {
    g.delWordLeft();
  } else if (gui::key::IsPrintable(nKey)) {
    EnterCharacter(static_cast<char32_t>(nKey), k);
  } else {
    k.handled = controller ? controller->keyboard(nKey) : false;
    // Ctrl+V, Ctrl+X and Ctrl+Z that the controller leaves paste, cut and undo through the
    // buffer, as Shift+Ins, Shift+Del and the menu's Undo do: the edit's own would change the
    // text shown and not the value, and Enter would then store the old figure under the new
    // one's digits.
    if (!k.handled && nKey == kCtrlV) {
      PasteMarked();
      k.handled = true;
    } else if (!k.handled && nKey == kCtrlX) {
      CutMarked();
      k.handled = true;
    } else if (!k.handled && nKey == kCtrlZ) {
      Undo();
      k.handled = true;
    }
  }
}

void XbpGet::EnterCharacter(char32_t c, const KeyState& k) {
  InvisibleGet& g = *get_;
  if (TypeFigureKey(c, k)) return;
  if (g.type() == 'N' && (c == U'.' || c == U',')) {
    g.condClear();
    g.toDecPos();
    return;
  }
  if (InsertMode()) {
    if (k.start != k.end) DeleteMarked();
    g.insert(c);
  } else if (std::abs(k.start - k.end) > 1) {
    DeleteMarked();
    g.insert(c);
  } else {
    g.overStrike(c);
  }
  if (g.typeOut() && g.type() != 'L') g.setPos(g.pos() + 1);
  if (g.tooWide()) TellTooWide(c == U'-' ? g.buffer().find('-') == std::string::npos : g.buffer().find('-') != std::string::npos);
  // A digit past the last place is told as a paste of too many places is: typed "1,234" would
  // otherwise store 1.23 without a word.
  if (g.tooManyPlaces())
    gui::Ui().Message("Число не помещается в графу: после запятой не более " + PlacesText(g.decimals()) +
                      ". Лишняя цифра не принята.");
}

bool XbpGet::TypeFigureKey(char32_t c, const KeyState& k) {
  InvisibleGet& g = *get_;
  if (g.type() != 'N') return false;
  if (!typed_) {
    // A figure is typed from the key that empties the field (the first after entry); a key
    // typed after a caret move, or over a marking, edits the figure in place.
    const bool overMarking = InsertMode() ? k.start != k.end : std::abs(k.start - k.end) > 1;
    if (!g.clear() || overMarking) return false;
    typed_ = Typed{{}, g, value};
  }
  typed_->keys += c;
  const AmountPlaces places{g.integerPlaces(), g.decimals()};
  const AmountReading r = ReadAmountText(TypedFigureText(text::FromU32(typed_->keys)), places);
  if (r.verdict == AmountVerdict::TooWide || r.verdict == AmountVerdict::TooManyDecimals) {
    // No key after this one makes the figure fit: this key is refused at once, and said so. The
    // typing ends there; the figure shown stays, and the keys after it edit it in place.
    typed_.reset();
    if (r.verdict == AmountVerdict::TooWide) {
      TellTooWide(r.negative);
    } else {
      gui::Ui().Message("Число не помещается в графу: " +
                        (places.decimals > 0 ? "после запятой не более " + PlacesText(places.decimals)
                                             : std::string("в графе только целые числа")) +
                        ". Лишняя цифра не принята.");
    }
    return true;
  }
  ReplayTyped();
  return true;
}

void XbpGet::ReplayTyped() {
  InvisibleGet& g = *get_;
  g = typed_->before;
  for (char32_t c : typed_->keys) {
    if (c == U'.' || c == U',') {
      g.condClear();
      g.toDecPos();
      continue;
    }
    if (InsertMode()) g.insert(c);
    else g.overStrike(c);
    if (g.typeOut()) g.setPos(g.pos() + 1);
  }
  // A figure the reader reads that the buffer's keys do not make ("1,234.56", "−5") shows as read.
  const AmountReading r =
      ReadAmountText(TypedFigureText(text::FromU32(typed_->keys)), AmountPlaces{g.integerPlaces(), g.decimals()});
  if (r.verdict == AmountVerdict::Figure && !HoldsFigure(g, r.value)) g.setNumber(r.negative, r.digits, r.decimals);
}

void XbpGet::EraseLastTyped() {
  typed_->keys.pop_back();
  if (!typed_->keys.empty()) return ReplayTyped();
  // Nothing typed is left: the figure as the first key emptied it.
  *get_ = typed_->before;
  get_->condClear();
}

void XbpGet::SettleTyped() {
  if (!typed_) return;
  const Typed t = std::move(*typed_);
  typed_.reset();
  InvisibleGet& g = *get_;
  const AmountPlaces places{g.integerPlaces(), g.decimals()};
  const std::string keys = text::FromU32(t.keys);
  const std::string asRead = TypedFigureText(keys);
  const AmountReading r = ReadAmountText(asRead, places);
  const std::string named = AmountTextForMessage(keys);
  if (r.verdict == AmountVerdict::Figure) {
    if (!HoldsFigure(g, r.value)) g.setNumber(r.negative, r.digits, r.decimals);
    return;
  }
  if (r.verdict == AmountVerdict::Empty && named.empty()) return;  // blanks only: the figure as it shows
  // Refused: the figure there was comes back, as a refused paste leaves it.
  value = t.value;
  g = t.before;
  g.updateBuffer();
  g.setClear(true);
  const char* const kept = " Введенное число не принято, число в графе не изменено.";
  switch (r.verdict) {
    case AmountVerdict::Ambiguous:
      gui::Ui().Message("Число " + AmountRefusal(r, asRead, places) + "." + kept +
                        " Введите его без разделителя тысяч (1234) или с копейками (1 234,00).");
      break;
    case AmountVerdict::TooManyDecimals:
    case AmountVerdict::TooWide:
      gui::Ui().Message("Число " + AmountRefusal(r, asRead, places) + "." + kept);
      break;
    default:
      gui::Ui().Message("В графу можно ввести только число (например, 1 500 000,50), а введено «" + named +
                        "». Число в графе не изменено.");
      break;
  }
}

void XbpGet::PassToEdit(int nKey) {
  std::weak_ptr<bool> alive = alive_;
  gui::Sle::Keyboard(nKey);
  // What the edit did with a key by itself (its own undo, say) is no edit of the value: the
  // field shows again what it holds, so that what is seen is what Enter stores.
  if (auto a = alive.lock(); a && *a && get_->hasFocus() && editBuffer() != get_->buffer()) {
    SetEditBuffer(shownBufferText());
    changed = !(value == original_);
  }
}

XbpGet& XbpGet::DeleteMarked() {
  // Exactly the marked characters: backspacing once per character took, at a number's point,
  // the digit before it as well.
  auto [start, end] = queryMarked();
  get_->deleteRange(start, end);
  return *this;
}

XbpGet& XbpGet::CutMarked() {
  copyMarked();
  return DeleteMarked();
}



XbpGet& XbpGet::PasteMarked() {
  DropTyped();  // the pasted figure replaces the typed one whole
  const std::string clip = ClipboardText();
  if (get_->type() == 'N') return PasteFigure(clip);
  if (get_->type() == 'D') return PasteDate(clip);
  auto [start, end] = queryMarked();
  const std::u32string text = text::ToU32(clip);
  if (text.empty()) {
    gui::Ui().Tone(1000);
    return *this;
  }
  DeleteMarked();
  get_->setPos(std::min(start, end));
  const int marked = std::abs(start - end);
  int n = static_cast<int>(text.size());
  if (marked > 1) n = std::min(n, marked);
  for (int i = 0; i < n; ++i) get_->insert(text[i]);
  if (InsertMode() && std::max(start, end) + n > bufferLength) get_->setPos(bufferLength + 1);
  return *this;
}

XbpGet& XbpGet::PasteFigure(const std::string& clip) {
  const std::string named = AmountTextForMessage(clip);
  // The pasted text is a figure whole: it takes the place of the field's figure wherever the
  // caret or the marking stands, since its digits set among others (a click, a double click
  // that marks "00", Home before the old figure) would store a figure nobody copied.
  const AmountPlaces places{get_->integerPlaces(), get_->decimals()};
  const AmountReading f = ReadAmountText(clip, places);
  const char* const kept = " Вставка не принята, число в графе не изменено.";
  switch (f.verdict) {
    case AmountVerdict::Empty:
      // Nothing to paste (blanks, a dash, «Х»): the program's tone, the figure stays.
      if (named.empty()) {
        gui::Ui().Tone(1000);
        return *this;
      }
      [[fallthrough]];
    case AmountVerdict::NotAFigure:
      gui::Ui().Message("Вставить в графу можно только число (например, 1 500 000,50), а в буфере обмена «" + named +
                        "». Число в графе не изменено.");
      return *this;
    case AmountVerdict::Ambiguous:
      gui::Ui().Message("Число " + AmountRefusal(f, clip, places) + "." + kept +
                        " Вставьте его без разделителя тысяч (1234) или с копейками (1 234,00).");
      return *this;
    case AmountVerdict::TooManyDecimals:
      gui::Ui().Message("Число «" + named + "» не помещается в графу: " +
                        (places.decimals > 0 ? "после запятой не более " + PlacesText(places.decimals) + "."
                                             : std::string("в графе только целые числа.")) +
                        kept);
      return *this;
    case AmountVerdict::TooWide:
    case AmountVerdict::Figure: break;
  }
  if (f.verdict == AmountVerdict::TooWide || !get_->setNumber(f.negative, f.digits, f.decimals)) {
    gui::Ui().Message("Число «" + named + "» не помещается в графу: " + (f.negative ? "не менее " : "не более ") +
                      get_->widest(f.negative) + "." + kept);
    return *this;
  }
  return *this;
}

namespace {
// "25/12/2026", "25.12.2026", "25-12-2026", "5.1.2026": day, month and a four-digit year with one
// kind of separator. Nothing when the text has another shape.
std::optional<std::array<int, 3>> DateParts(const std::string& text) {
  const std::u32string s = text::ToU32(AmountTextForMessage(text));
  std::array<int, 3> parts{};
  std::array<int, 3> widths{};
  int k = 0;
  char32_t sep = 0;
  for (char32_t c : s) {
    if (c >= U'0' && c <= U'9') {
      if (++widths[static_cast<std::size_t>(k)] > (k == 2 ? 4 : 2)) return std::nullopt;
      parts[static_cast<std::size_t>(k)] = parts[static_cast<std::size_t>(k)] * 10 + static_cast<int>(c - U'0');
    } else if ((c == U'/' || c == U'.' || c == U'-') && k < 2 && (sep == 0 || c == sep) &&
               widths[static_cast<std::size_t>(k)] > 0) {
      sep = c;
      ++k;
    } else {
      return std::nullopt;
    }
  }
  if (k != 2 || widths[2] != 4) return std::nullopt;
  return parts;
}
// Why a date field's text is no date, in the user's words: the month, the day or the missing
// digits it stumbles on first.
std::string WhyNoDate(const std::string& shown) {
  std::array<std::string, 3> groups;
  std::size_t k = 0;
  for (char c : shown) {
    if (c == '/' || c == '.' || c == '-') {
      if (++k > 2) break;
    } else {
      groups[k] += c;
    }
  }
  auto whole = [](const std::string& g, std::size_t width) {
    return g.size() == width && std::all_of(g.begin(), g.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const bool dayWhole = whole(groups[0], 2), monthWhole = whole(groups[1], 2), yearWhole = whole(groups[2], 4);
  if (monthWhole) {
    const int m = std::stoi(groups[1]);
    if (m < 1 || m > 12) return "месяца " + groups[1] + " нет";
  }
  if (!dayWhole || !monthWhole || !yearWhole) return "набраны не все цифры дня, месяца и года";
  const int d = std::stoi(groups[0]), m = std::stoi(groups[1]), y = std::stoi(groups[2]);
  if (d < 1 || d > DaysInMonth(y, m)) return "в месяце " + groups[1] + "/" + groups[2] + " нет числа " + groups[0];
  return "такой даты нет в календаре";
}
}  // namespace

void XbpGet::TellBadDate() {
  const std::string shown = RTrim(editBuffer());
  gui::Ui().Message("Дата «" + shown + "» не принята: " + WhyNoDate(editBuffer()) +
                    ". В графе снова прежняя дата, исправьте ее.");
}

XbpGet& XbpGet::PasteDate(const std::string& clip) {
  const std::string named = AmountTextForMessage(clip);
  if (named.empty()) {
    gui::Ui().Tone(1000);
    return *this;
  }
  // A date is pasted whole: its digits set among the old date's would make another date.
  const auto parts = DateParts(clip);
  if (!parts) {
    gui::Ui().Message("Вставить в графу можно только дату (например, 25/12/2026), а в буфере обмена «" + named +
                      "». Дата в графе не изменена.");
    return *this;
  }
  const auto [d, m, y] = *parts;
  if (!Date::IsValidYmd(y, m, d)) {
    gui::Ui().Message("Даты «" + named + "» нет в календаре. Вставка не принята, дата в графе не изменена.");
    return *this;
  }
  get_->setDate(Date::FromYmd(y, m, d));
  return *this;
}

void XbpGet::LbUp(const Value& mp1, const Value& mp2) {
  if (get_->type() == 'L') {
    gui::Sle::LbUp(mp1, mp2);
    home();
    return;
  }
  auto [start, end] = queryMarked();
  get_->setPos(start);
  if (!InsertMode() && end == start) setMarked(start, start + 1);
  gui::Sle::LbUp(mp1, mp2);
}

void XbpGet::RbDown(const Value& mp1, const Value& mp2) {
  if (!hasInputFocus()) {
    gui::SetAppFocus(this);
    focusClick_ = true;  // the release of this click opens no menu
    return;
  }
  focusClick_ = false;
  gui::Sle::RbDown(mp1, mp2);
}

void XbpGet::RbUp(const Value& mp1, const Value&) {
  if (!hasInputFocus() || focusClick_) {
    focusClick_ = false;
    return;
  }
  enableMenuItems(*this);
  gui::Menu* menu = ContextMenu();
  std::weak_ptr<bool> alive = alive_;
  menu->itemSelected = [this, alive](const Value& item, const Value&, gui::Part*) {
    if (auto a = alive.lock(); a && *a) itemSelected(static_cast<int>(item.num()));
  };
  gui::Point at{0, 0};
  if (mp1.IsArray() && mp1.arr().size() >= 2)
    at = {static_cast<int>(mp1.arr()[0].num()), static_cast<int>(mp1.arr()[1].num())};
  menu->popUp(this, at);
}

gui::Menu* XbpGet::ContextMenu() {
  auto& menu = MenuHolder();
  if (!menu) {
    menu = std::make_shared<gui::Menu>(gui::AppDesktop());
    menu->title = "XbpGet Popup";
    menu->create();
    menu->addItem("~Validate");
    menu->addItem("~Undo");
    menu->addSeparator();
    menu->addItem("Cu~t");
    menu->addItem("~Copy");
    menu->addItem("~Paste");
    menu->addItem("~Delete");
    menu->addSeparator();
    menu->addItem("Select ~All");
  }
  return menu.get();
}

void XbpGet::enableMenuItems(XbpGet& field) {
  gui::Menu* menu = ContextMenu();
  for (int i = 1; i <= menu->numItems(); ++i) menu->enableItem(i, true);
  auto [start, end] = field.queryMarked();
  const bool none = start == end;
  if (!field.postBlock && field.Get().type() != 'D') menu->enableItem(1, false);
  if (!field.changed) menu->enableItem(2, false);
  if (none) menu->enableItem(4, false);
  if (none) menu->enableItem(5, false);
  if (ClipboardText().empty()) menu->enableItem(6, false);
  if (none) menu->enableItem(7, false);
  if (std::abs(start - end) == Len(field.editBuffer())) menu->enableItem(9, false);
}

XbpGet& XbpGet::itemSelected(int nItem) {
  // The menu ends the typing as a key does: its undo and paste leave no typed figure to judge.
  if (nItem == 2 || nItem == 6) DropTyped();
  else if (typed_) {
    SettleTyped();
    syncAfterEdit();
  }
  switch (nItem) {
    case 1:
      if (const bool named = badDate(); !postValidate()) {
        if (!named) gui::Ui().Message("Illegal data");
        gui::SetAppFocus(this);
      }
      break;
    case 2: Undo(); break;
    case 4: CutMarked(); break;
    case 5: copyMarked(); break;
    case 6: PasteMarked(); break;
    case 7: DeleteMarked(); break;
    case 9: setMarked(1, Len(editBuffer()) + 1); break;
    default: break;
  }
  syncAfterEdit();
  return *this;
}

}  // namespace tamrel
