#pragma once
// Key codes and event numbers as the system numbers them.
class QKeyEvent;

namespace tamrel::gui {

// A key that yields a character gives its character code (Backspace 8, Tab 9, Return 13,
// Esc 27, printable characters from 32, Ctrl with a letter 1..26; Cyrillic letters and every
// other text character give their Unicode code point, so they are printable keys too). Any
// other key is 65536 plus the Windows virtual-key code; Shift adds 131072, Alt 262144 and
// Ctrl 524288.
namespace key {
inline constexpr int kVirtual = 65536;
inline constexpr int kShift = 131072;
inline constexpr int kAlt = 262144;
inline constexpr int kCtrl = 524288;

inline constexpr int Backspace = 8;
inline constexpr int Tab = 9;
inline constexpr int Return = 13;
inline constexpr int Esc = 27;
inline constexpr int Space = 32;

inline constexpr int PageUp = kVirtual + 0x21;    // 65569
inline constexpr int PageDown = kVirtual + 0x22;  // 65570
inline constexpr int End = kVirtual + 0x23;       // 65571
inline constexpr int Home = kVirtual + 0x24;      // 65572
inline constexpr int Left = kVirtual + 0x25;      // 65573
inline constexpr int Up = kVirtual + 0x26;        // 65574
inline constexpr int Right = kVirtual + 0x27;     // 65575
inline constexpr int Down = kVirtual + 0x28;      // 65576
inline constexpr int Insert = kVirtual + 0x2D;    // 65581
inline constexpr int Delete = kVirtual + 0x2E;    // 65582
inline constexpr int F1 = kVirtual + 0x70;        // F2..F12 follow
inline constexpr int F(int n) { return F1 + n - 1; }

inline constexpr int ShiftTab = kShift + Tab;                 // 131081
inline constexpr int AltF4 = kAlt + F1 + 3;                   // 327795
inline constexpr int CtrlHome = kCtrl + Home;                 // 589860
inline constexpr int CtrlEnd = kCtrl + End;                   // 589859
inline constexpr int CtrlPageUp = kCtrl + PageUp;
inline constexpr int CtrlPageDown = kCtrl + PageDown;
inline constexpr int CtrlLeft = kCtrl + Left;
inline constexpr int CtrlRight = kCtrl + Right;
inline constexpr int CtrlBackspace = kCtrl + 127;             // 0x8007F
inline constexpr int Ctrl(char letter) { return letter - 'A' + 1; }  // Ctrl+A = 1 … Ctrl+Z = 26

// True for a key code that stands for a character to insert (from 32, not a virtual key).
bool IsPrintable(int code);
}  // namespace key

// The key code for a Qt key event (0 for a bare modifier key or a key the system has no code for).
int KeyCodeFromQt(const QKeyEvent& event);
// The reverse, for sending a system key code to a Qt widget: fills Qt key, modifiers and text.
struct QtKey {
  int key = 0;
  int modifiers = 0;  // Qt::KeyboardModifiers as int
  char32_t text = 0;  // 0 when the key carries no character
};
QtKey QtKeyFromCode(int code);

// Event numbers of the application event queue.
namespace ev {
inline constexpr int None = 0;
inline constexpr int kBase = 1048576;
inline constexpr int Keyboard = kBase + 4;  // mp1: key code
inline constexpr int Motion = kBase + 1;    // mp1: {x, y}
inline constexpr int LbDown = kBase + 10;   // mp1: {x, y} in the part, lower-left
inline constexpr int LbUp = kBase + 11;
inline constexpr int LbClick = kBase + 12;
inline constexpr int LbDblClick = kBase + 13;
inline constexpr int RbDown = kBase + 14;
inline constexpr int RbUp = kBase + 15;
inline constexpr int RbClick = kBase + 16;
inline constexpr int Help = kBase + 32;
inline constexpr int Activate = kBase + 33;        // push button pressed, menu item chosen (mp1: item index)
inline constexpr int ItemSelected = kBase + 34;    // list/combo/tree/browse item chosen (Return, double click)
inline constexpr int ItemMarked = kBase + 35;      // list/combo/tree/browse item marked (cursor moved onto it)
inline constexpr int TabActivate = kBase + 36;     // a tab page's tab was clicked
inline constexpr int Scroll = kBase + 37;          // scroll bar moved, mp1: {position, command}
inline constexpr int SetInputFocus = kBase + 40;
inline constexpr int KillInputFocus = kBase + 41;
inline constexpr int SetDisplayFocus = kBase + 42;
inline constexpr int KillDisplayFocus = kBase + 43;
inline constexpr int Resize = kBase + 44;          // mp1: old size, mp2: new size
inline constexpr int Paint = kBase + 45;
inline constexpr int Move = kBase + 46;
inline constexpr int RowChange = kBase + 47;       // browse: the cursor is about to leave the current row
inline constexpr int Close = kBase + 56;
inline constexpr int Quit = kBase + 57;
inline constexpr int User = 134217728;             // the program's own events: User + n
}  // namespace ev

}  // namespace tamrel::gui
