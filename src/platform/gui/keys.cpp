/*
 * Translates key codes both ways between Qt and the system's numbering. A code is a sum of
 * separate bits: the low 16 hold a character or virtual key, and the bits above hold the virtual,
 * Shift, Alt and Ctrl flags. One table serves both directions for keys without a character;
 * function keys, letters and digits are computed.
 */
#include "platform/gui/keys.h"

#include <QKeyEvent>

namespace tamrel::gui {

namespace {
struct KeyMap {
  int qt;
  int vk;  // Windows virtual-key code
};
// Keys without a character: Qt key → virtual-key code.
constexpr KeyMap kVirtualKeys[] = {
    {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22}, {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},   {Qt::Key_Left, 0x25},     {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},  {Qt::Key_Down, 0x28},     {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E}, {Qt::Key_Pause, 0x13},    {Qt::Key_Print, 0x2C},
    {Qt::Key_CapsLock, 0x14}, {Qt::Key_NumLock, 0x90}, {Qt::Key_ScrollLock, 0x91},
    {Qt::Key_Menu, 0x5D},
};
}  // namespace

bool key::IsPrintable(int code) { return code >= 32 && code < kVirtual && code != 127; }

int KeyCodeFromQt(const QKeyEvent& event) {
  const int k = event.key();
  const Qt::KeyboardModifiers mods = event.modifiers();
  const bool shift = mods & Qt::ShiftModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  int modAdd = (shift ? key::kShift : 0) + (alt ? key::kAlt : 0) + (ctrl ? key::kCtrl : 0);

  switch (k) {
    case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta:
    case Qt::Key_AltGr: case Qt::Key_unknown:
      return 0;
    // Qt's Backtab already means Shift+Tab. Adding modAdd as well would count Shift twice, and
    // 131072 + 131072 is the Alt bit.
    case Qt::Key_Backtab: return key::kShift + key::Tab;
    case Qt::Key_Tab: return modAdd + key::Tab;
    case Qt::Key_Return: case Qt::Key_Enter: return modAdd + key::Return;
    case Qt::Key_Escape: return modAdd + key::Esc;
    case Qt::Key_Backspace: return ctrl ? key::CtrlBackspace : modAdd + key::Backspace;
    default: break;
  }
  // Alt+F4: 262144 + 65536 + 0x70 + 3 = 327795.
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return modAdd + key::F1 + (k - Qt::Key_F1);
  for (const auto& m : kVirtualKeys)
    if (m.qt == k) return modAdd + key::kVirtual + m.vk;

  // Ctrl with a letter gives 1..26 (Latin key positions, whatever the layout).
  if (ctrl && !alt && k >= Qt::Key_A && k <= Qt::Key_Z) return k - Qt::Key_A + 1;
  // Ctrl+letter without Alt has returned by now. Qt numbers A to Z and 0 to 9 like the virtual
  // keys, so k is added as it is: Alt+X gives 262144 + 65536 + 88 = 327768.
  if (alt || ctrl) {
    // Alt/Ctrl with another key: the key's virtual code with the modifiers.
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return modAdd + key::kVirtual + k;
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return modAdd + key::kVirtual + k;
  }
  // Text keys: the character itself (Cyrillic letters included).
  const QString text = event.text();
  if (!text.isEmpty()) {
    const QList<uint> ucs = text.toUcs4();
    if (!ucs.isEmpty() && ucs.front() >= 32 && ucs.front() != 127) return static_cast<int>(ucs.front());
  }
  // Without text a letter comes out in upper case, as Qt names the key. The upper bound keeps out
  // Qt's special keys, which start far above 0xFFFF.
  if (k >= 32 && k < 0x10000 && k != 127) return k;  // offscreen events may come without text
  return 0;
}

QtKey QtKeyFromCode(int code) {
  QtKey out;
  // The flags move down to bits 0 to 3: 1 virtual, 2 Shift, 4 Alt, 8 Ctrl.
  const int hi = code >> 16;
  const int lo = code & 0xFFFF;
  int mods = 0;
  if (hi & 2) mods |= Qt::ShiftModifier;
  if (hi & 4) mods |= Qt::AltModifier;
  if (hi & 8) mods |= Qt::ControlModifier;
  out.modifiers = mods;
  if (hi & 1) {  // a virtual key
    if (lo >= 0x70 && lo <= 0x87) {
      out.key = Qt::Key_F1 + (lo - 0x70);
      return out;
    }
    for (const auto& m : kVirtualKeys)
      if (m.vk == lo) {
        out.key = m.qt;
        return out;
      }
    if ((lo >= 'A' && lo <= 'Z') || (lo >= '0' && lo <= '9')) out.key = lo;
    return out;
  }
  switch (lo) {
    case key::Tab: out.key = (mods & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab; return out;
    case key::Return: out.key = Qt::Key_Return; return out;
    case key::Esc: out.key = Qt::Key_Escape; return out;
    case key::Backspace: case 127: out.key = Qt::Key_Backspace; return out;
    default: break;
  }
  if (lo >= 1 && lo <= 26) {
    out.key = Qt::Key_A + lo - 1;
    out.modifiers |= Qt::ControlModifier;
    return out;
  }
  // The text keeps the case and the key is the capital: 'x' gives text 120 and key 88.
  if (lo >= 32) {
    out.text = static_cast<char32_t>(lo);
    out.key = QChar(lo).toUpper().unicode();
  }
  return out;
}

}  // namespace tamrel::gui
