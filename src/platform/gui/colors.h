#pragma once
// Colours as the toolkit numbers them: palette indices, or an RGB value made by MakeRgb.
#include <QColor>

namespace tamrel::gui {

namespace clr {
inline constexpr int None = -255;  // "not set": the part keeps the platform's colour
inline constexpr int Background = -3;
inline constexpr int White = -2;
inline constexpr int Black = -1;
inline constexpr int Blue = 1;
inline constexpr int Red = 2;
inline constexpr int Pink = 3;
inline constexpr int Green = 4;
inline constexpr int Cyan = 5;
inline constexpr int Yellow = 6;
inline constexpr int Neutral = 7;
inline constexpr int DarkGray = 8;
inline constexpr int DarkBlue = 9;
inline constexpr int DarkRed = 10;
inline constexpr int DarkPink = 11;
inline constexpr int DarkGreen = 12;
inline constexpr int DarkCyan = 13;
inline constexpr int Brown = 14;
inline constexpr int PaleGray = 15;
}  // namespace clr

// An RGB colour value (bit 24 marks it as RGB rather than a palette index).
constexpr int MakeRgb(int r, int g, int b) { return 0x1000000 | (r & 255) | ((g & 255) << 8) | ((b & 255) << 16); }
constexpr bool IsRgb(int color) { return color >= 0x1000000; }

// The Qt colour of a colour value (an invalid QColor for clr::None).
QColor ToQColor(int color);

}  // namespace tamrel::gui
