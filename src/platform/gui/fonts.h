#pragma once
// Fonts by compound name: "10.Helv", "8.Helv", "30.Helv.normal", "12.Arial Cyr.bold",
// "Courier New" (point size, a dot, face name, optional style words). One table maps the
// system's face names to installed families, so tests and the program measure alike.
#include <QFont>
#include <string>

namespace tamrel::gui {

// The Qt font for a compound name; an empty or unknown face gives the sans family.
// Screen fonts are sized in pixels for 96 dots per inch (10 points = 13 pixels), so windows
// measure alike whatever the screen reports.
QFont FontFromCompoundName(const std::string& compoundName);
// The same font sized in points, for printers.
QFont PrinterFontFromCompoundName(const std::string& compoundName);
// The installed family that a face name of the system stands for
// ("Helv", "Arial", "Arial Cyr", "Times New Roman" → sans or serif; "Courier", "Courier New" → mono).
QString FamilyForFace(const std::string& face);
// The point size used when the compound name gives none.
inline constexpr int kDefaultPointSize = 10;

}  // namespace tamrel::gui
