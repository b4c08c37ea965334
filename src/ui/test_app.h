#pragma once
// The Qt application the widget and printing tests need (offscreen).
#include <QApplication>
#include <cstdlib>

namespace tamrel::uitest {

inline void EnsureApp() {
  if (QApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace tamrel::uitest
