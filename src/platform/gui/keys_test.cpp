/*
 * Checks the key translation and the coordinate and layout arithmetic with fixed numbers. One test
 * feeds Qt key events in and compares codes; another sends codes to Qt and back, so a change to
 * one direction alone shows up as a mismatch. The geometry tests use plain values and need no
 * window or screen.
 */
#include "platform/gui/keys.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include "platform/gui/geometry.h"

namespace tamrel::gui {
namespace {

// One Qt key event and the code it must give. The text matters: a text key takes its code from it,
// so the same Qt::Key_A gives 'a' or 'A'.
struct KeyCase {
  int qtKey;
  Qt::KeyboardModifiers mods;
  QString text;
  int code;
};

// Covers each way a code is formed: table keys, F keys, fixed codes, Ctrl with a letter, plain
// text, and 0 for a bare modifier.
TEST(KeysTest, QtKeysGiveTheSystemsCodes) {
  const KeyCase cases[] = {
      {Qt::Key_Up, Qt::NoModifier, "", 65574},
      {Qt::Key_Down, Qt::NoModifier, "", 65576},
      {Qt::Key_PageUp, Qt::NoModifier, "", 65569},
      {Qt::Key_PageDown, Qt::NoModifier, "", 65570},
      {Qt::Key_Home, Qt::NoModifier, "", 65572},
      {Qt::Key_End, Qt::NoModifier, "", 65571},
      {Qt::Key_Left, Qt::NoModifier, "", 65573},
      {Qt::Key_Right, Qt::NoModifier, "", 65575},
      {Qt::Key_Delete, Qt::NoModifier, "", 65582},
      {Qt::Key_Insert, Qt::NoModifier, "", 65581},
      {Qt::Key_Tab, Qt::NoModifier, "\t", 9},
      {Qt::Key_Backtab, Qt::ShiftModifier, "", 131081},
      {Qt::Key_F4, Qt::AltModifier, "", 327795},
      {Qt::Key_Home, Qt::ControlModifier, "", 589860},
      {Qt::Key_End, Qt::ControlModifier, "", 589859},
      {Qt::Key_Return, Qt::NoModifier, "\r", 13},
      {Qt::Key_Enter, Qt::KeypadModifier, "\r", 13},
      {Qt::Key_Escape, Qt::NoModifier, "", 27},
      {Qt::Key_Backspace, Qt::NoModifier, "", 8},
      {Qt::Key_Backspace, Qt::ControlModifier, "", 0x8007F},
      {Qt::Key_A, Qt::ControlModifier, "\x01", 1},
      {Qt::Key_Y, Qt::ControlModifier, "", 25},
      {Qt::Key_A, Qt::NoModifier, "a", 'a'},
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
      {Qt::Key_1, Qt::NoModifier, "1", '1'},
      {Qt::Key_Space, Qt::NoModifier, " ", 32},
      {0x436, Qt::NoModifier, QString::fromUtf8("ж"), 0x436},  // Cyrillic letters are printable
      {0x416, Qt::ShiftModifier, QString::fromUtf8("Ж"), 0x416},
      {Qt::Key_Shift, Qt::ShiftModifier, "", 0},
  };
  for (const auto& c : cases) {
    QKeyEvent e(QEvent::KeyPress, c.qtKey, c.mods, c.text);
    EXPECT_EQ(KeyCodeFromQt(e), c.code) << "Qt key " << c.qtKey;
  }
  EXPECT_TRUE(key::IsPrintable(0x436));
  EXPECT_TRUE(key::IsPrintable(' '));
  EXPECT_FALSE(key::IsPrintable(key::Up));
  EXPECT_FALSE(key::IsPrintable(key::Return));
}

// Each code listed must survive the trip unchanged. CtrlBackspace goes through the low part 127,
// which becomes Qt's Backspace with Ctrl and then 0x8007F again.
TEST(KeysTest, CodesTurnBackIntoQtKeys) {
  for (int code : {key::Up, key::Down, key::PageDown, key::Home, key::CtrlHome, key::AltF4, key::ShiftTab,
                   key::Tab, key::Return, key::Esc, key::Backspace, key::Delete, key::Ctrl('A'), int{'x'}, 0x436,
                   key::CtrlBackspace}) {
    QtKey k = QtKeyFromCode(code);
    QString text;
    // The event needs the text to come back right: for 'x' the Qt key is 88, and without text the
    // result would be 88 instead of 120.
    if (k.text) {
      char32_t t = k.text;
      text = QString::fromUcs4(&t, 1);
    }
    QKeyEvent e(QEvent::KeyPress, k.key, Qt::KeyboardModifiers(k.modifiers), text);
    EXPECT_EQ(KeyCodeFromQt(e), code) << code;
  }
}

TEST(GeometryTest, LowerLeftConvertsToQtAndBack) {
  // A 100 x 20 part at (10, 30) in a 200-high parent: its top is 200 - 30 - 20 = 150.
  QRect r = ToQtRect({10, 30}, {100, 20}, 200);
  EXPECT_EQ(r, QRect(10, 150, 100, 20));
  // Back again: 200 - 150 - 20 = 30.
  EXPECT_EQ(FromQtRect(r, 200), (Point{10, 30}));
}

TEST(GeometryTest, SmallDesktopsScaleTheDesign) {
  ScreenLayout small = ScreenLayout::ForDesktop({800, 600});
  EXPECT_DOUBLE_EQ(small.factor, 0.78125);
  EXPECT_EQ(small.mainWindow, (Size{800, 600}));
  ScreenLayout big = ScreenLayout::ForDesktop({1280, 1024});
  EXPECT_DOUBLE_EQ(big.factor, 1.0);
  EXPECT_EQ(big.mainWindow, (Size{1272, 974}));
  // 1020 * 0.78125 is 796.875, and the cast cuts off the fraction.
  EXPECT_EQ(static_cast<int>(1020 * small.factor), 796);
}

}  // namespace
}  // namespace tamrel::gui
