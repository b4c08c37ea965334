/*
 * Converts between lower-left and Qt's top-left coordinates, and picks the layout for a desktop
 * size. The two conversions undo each other when given the same parent height.
 */
#include "platform/gui/geometry.h"
#include "platform/gui/testing.h"

#include <QGuiApplication>
#include <QScreen>

namespace tamrel::gui {

namespace {
Size g_testDesktop;
}

QRect ToQtRect(Point pos, Size size, int parentHeight) {
  return QRect(pos.x, parentHeight - pos.y - size.height, size.width, size.height);
}

Point FromQtRect(const QRect& rect, int parentHeight) {
  return Point{rect.x(), parentHeight - rect.y() - rect.height()};
}

ScreenLayout ScreenLayout::ForDesktop(Size desktop) {
  ScreenLayout layout;
  // Width alone decides: 801 pixels already gives the full-size layout.
  if (desktop.width <= 800) {
    layout.factor = kSmallFactor;
    layout.mainWindow = {800, 600};
  } else {
    layout.factor = 1.0;
    layout.mainWindow = {desktop.width - 8, desktop.height - 50};
  }
  return layout;
}

Size DesktopSize() {
  // A test size counts while its width is above 0, so setting {0, 0} brings back the real screen.
  if (g_testDesktop.width > 0) return g_testDesktop;
  if (auto* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    if (r.width() > 0 && r.height() > 0) return {r.width(), r.height()};
  }
  return {1280, 1024};
}

void SetDesktopSizeForTests(Size size) { g_testDesktop = size; }

}  // namespace tamrel::gui
