#pragma once
// Drawing on a presentation space: a window part (units: pixels) or a printer page
// (units: 0.1 mm). The origin is the lower-left corner and y grows upward.
#include <string>

#include "platform/gui/geometry.h"

class QPainter;

namespace tamrel::gui {

class Canvas {
 public:
  // `height` is the height of the drawing surface in canvas units; `unitPixels` how many
  // device pixels one unit is.
  Canvas(QPainter& painter, int height, double unitPixels = 1.0);

  int height() const { return height_; }
  void setFont(const std::string& compoundName);
  void setColor(int color);      // text and lines
  void setAreaColor(int color);  // fills
  // Text with its baseline starting at pos.
  void stringAt(Point pos, const std::string& text);
  // Width and height (ascent + descent) of a text in the current font, in canvas units.
  Size textExtent(const std::string& text) const;
  // A box from corner to corner; filled with the area colour and/or outlined.
  void box(Point from, Point to, bool fill = true, bool outline = false);
  void line(Point from, Point to);
  void bitmap(int resourceId, Point pos);         // lower-left corner, bitmap's own size
  void bitmap(int resourceId, Point pos, Size size);

  QPainter& painter() { return painter_; }
  // Canvas units → device pixels, y flipped.
  double toDeviceX(int x) const;
  double toDeviceY(int y) const;

 private:
  QPainter& painter_;
  int height_;
  double unit_;
  int color_;
  int areaColor_;
};

}  // namespace tamrel::gui
