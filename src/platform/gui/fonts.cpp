/*
 * Turns a compound name into a QFont: an optional point size is cut off the front, the next piece
 * is looked up in a fixed face table, and the remaining pieces switch styles. Both public
 * functions share one parser and differ in the unit of the size. Text that can't be read falls
 * back to a default or is passed over.
 */
#include "platform/gui/fonts.h"

#include <QString>
#include <QStringList>

namespace tamrel::gui {

namespace {
struct FaceEntry {
  const char* face;  // lower case
  const char* family;
};
// One table for the whole program: the system's face names → installed families.
constexpr FaceEntry kFaces[] = {
    {"helv", "DejaVu Sans"},          {"helvetica", "DejaVu Sans"},
    {"arial", "DejaVu Sans"},         {"arial cyr", "DejaVu Sans"},
    {"ms sans serif", "DejaVu Sans"}, {"tahoma", "DejaVu Sans"},
    {"system vio", "DejaVu Sans Mono"},
    {"courier", "DejaVu Sans Mono"},  {"courier new", "DejaVu Sans Mono"},
    {"courier new cyr", "DejaVu Sans Mono"}, {"lucida console", "DejaVu Sans Mono"},
    {"times new roman", "DejaVu Serif"}, {"times new roman cyr", "DejaVu Serif"},
    {"tms rmn", "DejaVu Serif"},
};
}  // namespace

QString FamilyForFace(const std::string& face) {
  // The whole name must match after trimming and lower-casing, so a new table entry in upper case
  // would never be found.
  QString f = QString::fromStdString(face).trimmed().toLower();
  for (const auto& e : kFaces)
    if (f == QLatin1String(e.face)) return QString::fromLatin1(e.family);
  return QStringLiteral("DejaVu Sans");
}

namespace {
QFont ParseCompound(const std::string& compoundName, bool printer) {
  QString name = QString::fromStdString(compoundName).trimmed();
  int points = kDefaultPointSize;
  int dot = name.indexOf('.');
  if (dot > 0) {
    bool ok = false;
    int p = name.left(dot).toInt(&ok);
    // A first piece that is no number belongs to the face: "Helv.bold" keeps its full text and the
    // default size, while "0.Helv" loses the 0 and gets 10 points.
    if (ok) {
      points = p > 0 ? p : kDefaultPointSize;
      name = name.mid(dot + 1);
    }
  }
  // Style words follow the face after further dots: "30.Helv.normal", "12.Arial.bold".
  QStringList parts = name.split('.');
  QString face = parts.isEmpty() ? QString() : parts.takeFirst();
  QFont font(FamilyForFace(face.toStdString()));
  // 8 points become 10.67, rounded to 11 pixels; 30 points become 40.
  if (printer)
    font.setPointSize(points);
  else
    font.setPixelSize(qRound(points * 96.0 / 72.0));
  font.setStyleStrategy(QFont::PreferAntialias);
  // Words apply in order and "normal" clears bold alone, so "12.Arial.italic.normal" stays italic.
  for (const QString& word : parts) {
    QString w = word.trimmed().toLower();
    if (w == "bold") font.setBold(true);
    else if (w == "italic") font.setItalic(true);
    else if (w == "underline" || w == "underscore") font.setUnderline(true);
    else if (w == "normal") font.setBold(false);
  }
  return font;
}
}  // namespace

QFont FontFromCompoundName(const std::string& compoundName) { return ParseCompound(compoundName, false); }
QFont PrinterFontFromCompoundName(const std::string& compoundName) { return ParseCompound(compoundName, true); }

}  // namespace tamrel::gui
