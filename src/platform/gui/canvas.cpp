/*
 * Draws text, boxes, lines and bitmaps through a QPainter that the caller owns and must keep
 * alive. Colours are only stored by their setters and reach the painter when something is drawn,
 * while a font goes to it at once, so set the font before measuring or drawing text.
 */
#include "platform/gui/canvas.h"

#include <QFontMetricsF>
#include <QPainter>

#include "platform/gui/bitmaps.h"
#include "platform/gui/colors.h"
#include "platform/gui/fonts.h"

namespace tamrel::gui {

Canvas::Canvas(QPainter& painter, int height, double unitPixels)
    : painter_(painter), height_(height), unit_(unitPixels), color_(clr::Black), areaColor_(clr::White) {}

double Canvas::toDeviceX(int x) const { return x * unit_; }
// With height 200 and 2 pixels per unit, y = 30 gives (200 - 30) * 2 = 340.
double Canvas::toDeviceY(int y) const { return (height_ - y) * unit_; }

void Canvas::setFont(const std::string& compoundName) {
  // On a printer (units of 0.1 mm) sizes are points; on a window, pixels at 96 dpi.
  painter_.setFont(unit_ == 1.0 ? FontFromCompoundName(compoundName) : PrinterFontFromCompoundName(compoundName));
}

void Canvas::setColor(int color) { color_ = color; }
void Canvas::setAreaColor(int color) { areaColor_ = color; }

void Canvas::stringAt(Point pos, const std::string& text) {
  painter_.setPen(ToQColor(color_));
  painter_.drawText(QPointF(toDeviceX(pos.x), toDeviceY(pos.y)), QString::fromStdString(text));
}

Size Canvas::textExtent(const std::string& text) const {
  // Measuring against the painter's own device keeps the metrics at the resolution the text is
  // drawn with.
  QFontMetricsF fm(painter_.font(), painter_.device());
  double w = fm.horizontalAdvance(QString::fromStdString(text)) / unit_;
  double h = (fm.ascent() + fm.descent()) / unit_;
  return {static_cast<int>(w + 0.5), static_cast<int>(h + 0.5)};
}

void Canvas::box(Point from, Point to, bool fill, bool outline) {
  // The corners may come in any order; the larger y becomes the top edge because device y grows
  // downward.
  QRectF r(QPointF(toDeviceX(std::min(from.x, to.x)), toDeviceY(std::max(from.y, to.y))),
           QPointF(toDeviceX(std::max(from.x, to.x)), toDeviceY(std::min(from.y, to.y))));
  if (fill) painter_.fillRect(r, ToQColor(areaColor_));
  // Outlined after the fill, which would otherwise cover the inner part of the line.
  if (outline) {
    painter_.setPen(ToQColor(color_));
    painter_.drawRect(r);
  }
}

void Canvas::line(Point from, Point to) {
  painter_.setPen(ToQColor(color_));
  painter_.drawLine(QPointF(toDeviceX(from.x), toDeviceY(from.y)), QPointF(toDeviceX(to.x), toDeviceY(to.y)));
}

void Canvas::bitmap(int resourceId, Point pos) {
  QPixmap pm = LoadBitmap(resourceId);
  bitmap(resourceId, pos, Size{static_cast<int>(pm.width() / unit_), static_cast<int>(pm.height() / unit_)});
}

void Canvas::bitmap(int resourceId, Point pos, Size size) {
  QPixmap pm = LoadBitmap(resourceId);
  // The target rectangle starts at its top edge, hence pos.y plus the height.
  QRectF target(toDeviceX(pos.x), toDeviceY(pos.y + size.height), size.width * unit_, size.height * unit_);
  painter_.drawPixmap(target, pm, QRectF(pm.rect()));
}

}  // namespace tamrel::gui
