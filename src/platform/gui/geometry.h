#pragma once
// Positions and sizes in the toolkit's convention: a part's lower-left corner measured
// from the lower-left corner of its parent's drawing area, y growing upward.
#include <QRect>

namespace tamrel::gui {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// {x1, y1, x2, y2}: lower-left and upper-right corners, y upward.
struct Rect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool operator==(const Rect&) const = default;
};

// Lower-left position in a parent of the given height -> Qt's top-left rectangle.
QRect ToQtRect(Point pos, Size size, int parentHeight);
// Qt's rectangle inside a parent of the given height -> lower-left position.
Point FromQtRect(const QRect& rect, int parentHeight);

// The screen layout: dialogs are designed for 1020 x 760; a desktop 800 pixels wide or less
// scales every designed size and position by 0.78125 and gets an 800 x 600 main window.
struct ScreenLayout {
  static constexpr int kDesignWidth = 1020;
  static constexpr int kDesignHeight = 760;
  static constexpr double kSmallFactor = 0.78125;

  double factor = 1.0;   // kxx and kyy
  Size mainWindow;       // xxmax, yymax

  static ScreenLayout ForDesktop(Size desktop);
};

// The desktop's size (the primary screen's available geometry; 1280 x 1024 when there is none).
Size DesktopSize();

}  // namespace tamrel::gui
