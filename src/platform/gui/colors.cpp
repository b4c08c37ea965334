/*
 * Turns a toolkit colour number into a QColor: RGB values are unpacked from their bytes, other
 * numbers are looked up in a fixed palette.
 */
#include "platform/gui/colors.h"

namespace tamrel::gui {

QColor ToQColor(int color) {
  // Red sits in the low byte: MakeRgb(255, 128, 0) is 0x10080FF and unpacks to 255, 128, 0, the
  // last mask dropping the marker bit.
  if (IsRgb(color)) return QColor(color & 255, (color >> 8) & 255, (color >> 16) & 255);
  switch (color) {
    case clr::Background: return QColor(240, 240, 240);
    case clr::White: return QColor(255, 255, 255);
    case clr::Black: return QColor(0, 0, 0);
    case 0: return QColor(240, 240, 240);
    case clr::Blue: return QColor(0, 0, 255);
    case clr::Red: return QColor(255, 0, 0);
    case clr::Pink: return QColor(255, 0, 255);
    case clr::Green: return QColor(0, 255, 0);
    case clr::Cyan: return QColor(0, 255, 255);
    case clr::Yellow: return QColor(255, 255, 0);
    case clr::Neutral: return QColor(128, 128, 128);
    case clr::DarkGray: return QColor(128, 128, 128);
    case clr::DarkBlue: return QColor(0, 0, 128);
    case clr::DarkRed: return QColor(128, 0, 0);
    case clr::DarkPink: return QColor(128, 0, 128);
    case clr::DarkGreen: return QColor(0, 128, 0);
    case clr::DarkCyan: return QColor(0, 128, 128);
    case clr::Brown: return QColor(128, 128, 0);
    case clr::PaleGray: return QColor(204, 204, 204);
    // clr::None and unlisted numbers end here; isValid() tells them from real colours.
    default: return QColor();
  }
}

}  // namespace tamrel::gui
