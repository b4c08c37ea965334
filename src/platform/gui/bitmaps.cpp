/*
 * Draws the program's bitmaps from a table of number, size, label and motif name, so a picture is
 * made when it is first asked for. LoadBitmap looks in its cache, finds the table entry and passes
 * it to Draw, which picks a full-size scene, a bare motif or a button face with a label. DrawMotif
 * is shared by these and works in fractions of a square, so a motif fits whatever box it gets. The
 * caches are plain statics without a lock, and QPixmap belongs to the GUI thread, so calls must
 * come from there.
 */
#include "platform/gui/bitmaps.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

#include "platform/gui/fonts.h"

namespace tamrel::gui {

namespace {

// The pictures (resources/bitmaps.tsv): `picture` names the motif drawn beside the label.
const std::vector<BitmapInfo> kTable = {
#include "bitmap_table.inc"
};

const QColor kInk(30, 40, 90);

// Draws a motif into the square `r`.
void DrawMotif(QPainter& p, const QRectF& box, const std::string& motif) {
  // Motifs are drawn in the largest square centred in the box.
  const double side = std::min(box.width(), box.height());
  // A box of 100 x 40 gives a square of 40 starting at x = 30, so a motif is not stretched.
  const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  // Pen, brush, font and antialiasing changed below are undone at the end; the callers go on to
  // draw their labels with the same painter.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double s = std::min(r.width(), r.height());
  const QPointF c = r.center();
  // The line grows with the square but never gets thinner than 1.5: a side of 48 gives 4, a side
  // of 12 gives 1.5 and not 1.
  QPen pen(kInk, std::max(1.5, s / 12));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  // Turns fractions of the square into a point, with (0, 0) at the top left and (1, 1) at the
  // bottom right.
  auto at = [&](double fx, double fy) { return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height()); };
  // The name's last character must be a digit: it tells how many quarters of the globe are filled,
  // so "globe2" fills half.
  if (motif.rfind("globe", 0) == 0) {
    int quarters = motif.back() - '0';
    QRectF g(c.x() - s * 0.4, c.y() - s * 0.4, s * 0.8, s * 0.8);
    p.setBrush(QColor(200, 225, 255));
    p.drawEllipse(g);
    p.setBrush(QColor(40, 120, 200));
    if (quarters >= 4) p.drawEllipse(g);
    else p.drawPie(g, 90 * 16, -quarters * 90 * 16);
    // Without this the meridian's ellipse below would paint over the filled quarters.
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(g.left(), c.y()), QPointF(g.right(), c.y()));
    p.drawEllipse(QRectF(c.x() - s * 0.15, g.top(), s * 0.3, g.height()));
  } else if (motif == "tick" || motif == "check") {
    p.setPen(QPen(QColor(0, 130, 0), s / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (motif == "tick") p.drawEllipse(QRectF(c.x() - s * 0.42, c.y() - s * 0.42, s * 0.84, s * 0.84));
    p.drawPolyline(QPolygonF({at(0.25, 0.5), at(0.45, 0.72), at(0.78, 0.28)}));
  } else if (motif == "tickbox") {
    p.drawRect(QRectF(c.x() - s * 0.35, c.y() - s * 0.35, s * 0.7, s * 0.7));
    p.setPen(QPen(QColor(0, 130, 0), s / 7, Qt::SolidLine, Qt::RoundCap));
    p.drawPolyline(QPolygonF({at(0.25, 0.5), at(0.45, 0.72), at(0.8, 0.22)}));
  } else if (motif == "cross") {
    p.setPen(QPen(QColor(190, 0, 0), s / 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
    p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
  } else if (motif == "plus") {
    p.setPen(QPen(QColor(0, 120, 0), s / 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
    p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
  } else if (motif == "search") {
    p.drawEllipse(QRectF(r.left() + s * 0.15, r.top() + s * 0.15, s * 0.45, s * 0.45));
    p.drawLine(at(0.55, 0.55), at(0.85, 0.85));
  } else if (motif == "sort") {
    p.drawLine(at(0.3, 0.15), at(0.3, 0.85));
    p.drawPolyline(QPolygonF({at(0.15, 0.7), at(0.3, 0.85), at(0.45, 0.7)}));
    p.drawLine(at(0.6, 0.25), at(0.9, 0.25));
    p.drawLine(at(0.6, 0.5), at(0.8, 0.5));
    p.drawLine(at(0.6, 0.75), at(0.7, 0.75));
  } else if (motif == "printer" || motif == "page") {
    if (motif == "printer") {
      p.setBrush(QColor(220, 220, 220));
      p.drawRect(QRectF(at(0.1, 0.4), at(0.9, 0.75)));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(at(0.25, 0.15), at(0.75, 0.4)));
      p.drawRect(QRectF(at(0.25, 0.65), at(0.75, 0.9)));
    } else {
      p.setBrush(Qt::white);
      p.drawRect(QRectF(at(0.2, 0.1), at(0.8, 0.9)));
      for (double y : {0.3, 0.45, 0.6, 0.75}) p.drawLine(at(0.3, y), at(0.7, y));
    }
  } else if (motif == "question") {
    QFont f("DejaVu Sans");
    f.setPixelSize(static_cast<int>(s * 0.8));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 90, 180));
    p.drawText(r, Qt::AlignCenter, "?");
  } else if (motif == "recalc") {
    // Starts at 30 degrees, close to the arrow head's point at (0.8, 0.3), and runs 270 degrees
    // counterclockwise, which leaves a gap of 90.
    p.drawArc(QRectF(c.x() - s * 0.35, c.y() - s * 0.35, s * 0.7, s * 0.7), 30 * 16, 270 * 16);
    p.drawPolyline(QPolygonF({at(0.62, 0.15), at(0.8, 0.3), at(0.6, 0.42)}));
  } else if (motif == "balance") {
    p.drawLine(at(0.5, 0.15), at(0.5, 0.85));
    p.drawLine(at(0.15, 0.3), at(0.85, 0.3));
    // From 180 degrees over another 180 is the lower half of the ellipse, so each arc hangs like a
    // pan under its end of the beam.
    p.drawArc(QRectF(at(0.05, 0.35), at(0.35, 0.65)), 180 * 16, 180 * 16);
    p.drawArc(QRectF(at(0.65, 0.35), at(0.95, 0.65)), 180 * 16, 180 * 16);
  } else if (motif == "fill") {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        p.setBrush((i + j) % 2 ? QColor(255, 230, 150) : Qt::white);
        // Cells start 0.24 apart and are 0.22 wide, which leaves a gap of 0.02; the third ends at
        // 0.15 + 0.48 + 0.22 = 0.85, so the grid has equal margins.
        p.drawRect(QRectF(at(0.15 + i * 0.24, 0.15 + j * 0.24), QSizeF(r.width() * 0.22, r.height() * 0.22)));
      }
  } else if (motif == "links") {
    p.drawRect(QRectF(at(0.1, 0.1), at(0.4, 0.4)));
    p.drawRect(QRectF(at(0.6, 0.6), at(0.9, 0.9)));
    p.drawLine(at(0.4, 0.4), at(0.6, 0.6));
  } else if (motif == "import") {
    p.drawRect(QRectF(at(0.45, 0.15), at(0.9, 0.85)));
    p.drawLine(at(0.1, 0.5), at(0.6, 0.5));
    p.drawPolyline(QPolygonF({at(0.45, 0.35), at(0.6, 0.5), at(0.45, 0.65)}));
  } else if (motif == "arrow") {
    p.drawLine(at(0.15, 0.5), at(0.85, 0.5));
    p.drawPolyline(QPolygonF({at(0.6, 0.25), at(0.85, 0.5), at(0.6, 0.75)}));
  } else if (motif == "at" || motif == "xml" || motif == "treasury" || motif == "web") {
    QFont f("DejaVu Sans");
    // The single sign can fill the square; the texts of two or three letters need a smaller size
    // to fit its width.
    f.setPixelSize(static_cast<int>(s * (motif == "at" ? 0.7 : 0.32)));
    f.setBold(true);
    p.setFont(f);
    p.setPen(motif == "treasury" ? QColor(150, 0, 0) : QColor(0, 90, 180));
    const char* t = motif == "at" ? "@" : motif == "xml" ? "XML" : motif == "treasury" ? "ФК" : "www";
    p.drawText(r, Qt::AlignCenter, QString::fromUtf8(t));
  } else if (motif == "envelope") {
    p.setBrush(Qt::white);
    p.drawRect(QRectF(at(0.1, 0.25), at(0.9, 0.75)));
    p.drawPolyline(QPolygonF({at(0.1, 0.25), at(0.5, 0.55), at(0.9, 0.25)}));
  } else if (motif == "building") {
    p.setBrush(QColor(230, 210, 180));
    p.drawRect(QRectF(at(0.3, 0.3), at(0.7, 0.85)));
    for (double x : {0.38, 0.55})
      for (double y : {0.4, 0.6}) p.drawRect(QRectF(at(x, y), QSizeF(r.width() * 0.08, r.height() * 0.1)));
    p.setBrush(QColor(60, 150, 60));
    p.drawEllipse(QRectF(at(0.03, 0.45), at(0.25, 0.75)));
    p.drawEllipse(QRectF(at(0.75, 0.45), at(0.97, 0.75)));
  } else if (motif == "drive") {
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(at(0.1, 0.35), at(0.9, 0.75)));
  } else if (motif == "folder" || motif == "folder-open") {
    p.setPen(QPen(QColor(150, 110, 0), 1));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(QRectF(at(0.05, 0.3), at(0.95, 0.85)));
    p.drawRect(QRectF(at(0.05, 0.2), at(0.45, 0.3)));
    if (motif == "folder-open") {
      p.setBrush(QColor(255, 225, 120));
      p.drawPolygon(QPolygonF({at(0.2, 0.45), at(1.0, 0.45), at(0.85, 0.85), at(0.05, 0.85)}));
    }
  } else if (motif == "program") {
    p.setBrush(QColor(40, 120, 200));
    p.drawRect(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
    p.setPen(Qt::white);
    QFont f("DejaVu Sans");
    f.setPixelSize(static_cast<int>(s * 0.45));
    f.setBold(true);
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, "Т");
  }
  // A name that matches no branch has drawn nothing, so the picture keeps just its background.
  p.restore();
}

// A button face: light panel, motif on the left (or top), label wrapped beside it.
void DrawButtonFace(QPainter& p, const BitmapInfo& b) {
  const QRectF all(0, 0, b.size.width, b.size.height);
  QLinearGradient grad(all.topLeft(), all.bottomLeft());
  grad.setColorAt(0, QColor(250, 250, 252));
  grad.setColorAt(1, QColor(215, 222, 235));
  p.fillRect(all, grad);
  // Without a label the motif gets the whole face less 4 pixels on each side.
  if (b.label.empty()) {
    DrawMotif(p, all.adjusted(4, 4, -4, -4), b.picture);
    return;
  }
  QString label = QString::fromStdString(b.label);
  QFont f("DejaVu Sans");
  // The largest pixel size (from `from` down to `to`) at which the label fits its box; 0 if none.
  auto fit = [&](const QRectF& box, int from, int to) {
    // Goes down one pixel at a time, so the first size that fits is the largest. The lambda
    // changes f as it goes, which is why the chosen size is set again before the label is drawn.
    for (int px = from; px >= to; --px) {
      f.setPixelSize(px);
      QFontMetrics fm(f);
      QRect need = fm.boundingRect(box.toRect(), Qt::AlignCenter | Qt::TextWordWrap, label);
      bool wordsFit = true;
      // Lines are broken between words only, so a single word wider than the box is measured on
      // its own and rules the size out.
      for (const QString& word : label.split(' '))
        if (fm.horizontalAdvance(word) > box.width()) wordsFit = false;
      if (wordsFit && need.width() <= box.width() && need.height() <= box.height()) return px;
    }
    return 0;
  };
  // Nearly square faces are treated as toolbar tiles: 60 x 50 is one, since 60 <= 62, while 120 x
  // 30 is not.
  const bool square = b.size.width <= b.size.height + 12;
  QRectF motif, text;
  int px = 0;
  if (!square) {
    // Motif on the left, label beside it.
    double m = b.size.height - 14;
    // At a height of 40 the motif is 26 wide and ends at x = 30; the label starts at 34 and stops
    // 2 pixels before the right edge.
    motif = QRectF(4, 7, m, m);
    text = QRectF(m + 8, 2, b.size.width - m - 10, b.size.height - 4);
    // A result of 0 sends a long label on to the stacked layout below, with the boxes worked out
    // anew.
    px = fit(text, 13, 9);
  }
  if (px == 0) {
    // Motif above, label below (toolbar tiles, and long labels).
    double labelH = b.size.height * (square ? 0.42 : 0.5);
    // A square tile 50 high gives the label 21 pixels and the motif 27, from y = 2 to y = 29,
    // where the label's box begins.
    motif = QRectF(0, 2, b.size.width, b.size.height - labelH - 2);
    text = QRectF(1, b.size.height - labelH, b.size.width - 2, labelH - 1);
    px = fit(text, 12, 7);
    // Nothing fitted, but a font needs a size above zero, so the smallest one is used all the
    // same.
    if (px == 0) px = 7;
  }
  DrawMotif(p, motif, b.picture);
  f.setPixelSize(px);
  p.setFont(f);
  p.setPen(kInk);
  p.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, label);
}

void DrawBackground(QPainter& p, const BitmapInfo& b) {
  const QRectF all(0, 0, b.size.width, b.size.height);
  QLinearGradient grad(all.topLeft(), all.bottomRight());
  grad.setColorAt(0, QColor(225, 235, 250));
  grad.setColorAt(1, QColor(150, 180, 220));
  p.fillRect(all, grad);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Seven translucent white ellipses, with radii from 120 to 480 and opacity from 40 to 88. They
  // share one centre, so they overlap most there and the background is lightest in the middle.
  for (int i = 0; i < 7; ++i) {
    p.setBrush(QColor(255, 255, 255, 40 + i * 8));
    double r = 120 + i * 60;
    p.drawEllipse(QPointF(b.size.width * 0.75, b.size.height * 0.55), r, r * 0.6);
  }
  QFont f("DejaVu Sans");
  f.setPixelSize(40);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(30, 50, 110));
  p.drawText(QRectF(0, b.size.height * 0.6, b.size.width - 40, 60), Qt::AlignRight, "Тамрель");
  f.setPixelSize(18);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRectF(0, b.size.height * 0.6 + 60, b.size.width - 40, 30), Qt::AlignRight,
             QString::fromUtf8("Бюджетная отчетность учреждений · Трелвик Софт"));
}

void DrawLogo(QPainter& p, const BitmapInfo& b) {
  const QRectF all(0, 0, b.size.width, b.size.height);
  p.fillRect(all, Qt::white);
  // The position is fixed, not derived from the size: 27 + 100 + 27 centres the motif in a bitmap
  // 154 pixels wide.
  DrawMotif(p, QRectF(27, 8, 100, 100), "program");
  QFont f("DejaVu Sans");
  f.setPixelSize(14);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kInk);
  // The maker's name only: no real telephone number is known, and a made-up one would mislead.
  p.drawText(QRectF(0, 118, b.size.width, 40), Qt::AlignCenter, QString::fromUtf8("Трелвик Софт"));
}

void DrawInstructions(QPainter& p, const BitmapInfo& b) {
  p.fillRect(QRectF(0, 0, b.size.width, b.size.height), QColor(255, 255, 245));
  struct Step {
    const char* text;
    int bitmap;
  };
  const Step steps[] = {
      {"Выберите период", 5001},
      {"Настройки: введите реквизиты учреждения", 5005},
      {"Справочники: справочник учреждений, реквизиты в первой строке", 5005},
      {"Отчеты: выберите учреждение", 4244},
      {"Отчеты: ввод и корректировка данных", 5005},
      {"Отчеты: проверьте отчет — сообщений об ошибках не должно остаться", 5006},
      {"Печать отчетов через электронные таблицы", 5007},
      {"Передача отчетов: на носитель или через интернет", 5008},
  };
  // The 8 rows here, the bound of the loop and the entries of steps belong together; change them
  // as one.
  const double rowH = b.size.height / 8.0;
  QFont f("DejaVu Sans");
  f.setPixelSize(13);
  for (int i = 0; i < 8; ++i) {
    const double y = i * rowH;
    // Comes back into LoadBitmap while a picture is being drawn. A step must therefore not name a
    // bitmap whose picture is "instructions", or the drawing would call itself without end.
    QPixmap pm = LoadBitmap(steps[i].bitmap);
    double ph = rowH - 8;
    // The picture is scaled to a square whatever its own shape. With rows of 50 it is 42 high and
    // ends at x = 86, and the text starts at 94.
    p.drawPixmap(QRectF(44, y + 4, ph, ph), pm, QRectF(pm.rect()));
    f.setBold(true);
    p.setFont(f);
    p.setPen(kInk);
    p.drawText(QRectF(6, y, 34, rowH), Qt::AlignCenter, QString::number(i + 1));
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(52 + ph, y, b.size.width - 58 - ph, rowH), Qt::AlignVCenter | Qt::TextWordWrap,
               QString::fromUtf8(steps[i].text));
  }
}

// The three scene names are tested before the width, so they keep their look at any size. Other
// pictures up to 32 pixels wide are drawn as a motif alone and their label is left out.
QPixmap Draw(const BitmapInfo& b) {
  QPixmap pm(b.size.width, b.size.height);
  // A new QPixmap has undefined contents, and a bare motif does not cover all of it.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (b.picture == "background") DrawBackground(p, b);
  else if (b.picture == "logo") DrawLogo(p, b);
  else if (b.picture == "instructions") DrawInstructions(p, b);
  else if (b.size.width <= 32) DrawMotif(p, QRectF(0, 0, b.size.width, b.size.height), b.picture);
  else DrawButtonFace(p, b);
  return pm;
}

}  // namespace

const std::vector<BitmapInfo>& BitmapTable() { return kTable; }

// Searches from the start of the table, so the first of two entries with the same number would
// win.
const BitmapInfo* FindBitmap(int id) {
  for (const auto& b : kTable)
    if (b.id == id) return &b;
  return nullptr;
}

QPixmap LoadBitmap(int id) {
  // Entries stay until the program ends. Placeholders for unknown numbers are stored as well. A
  // nested call may insert entries while a picture is being drawn; that does no harm, because the
  // iterator is not used after the lookup.
  static QHash<int, QPixmap> cache;
  auto it = cache.find(id);
  if (it != cache.end()) return *it;
  QPixmap pm;
  if (const BitmapInfo* b = FindBitmap(id)) {
    pm = Draw(*b);
  } else {
    pm = QPixmap(32, 32);
    pm.fill(QColor(200, 200, 200));
    QPainter p(&pm);
    p.setPen(Qt::black);
    QFont f("DejaVu Sans");
    f.setPixelSize(9);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QString::number(id));
  }
  cache.insert(id, pm);
  return pm;
}

QPixmap LoadBitmap(int id, Size size) {
  // A size without area means the picture's own size.
  if (size.width <= 0 || size.height <= 0) return LoadBitmap(id);
  static int lastId = 0;
  static Size lastSize;
  static QPixmap last;
  // One picture is remembered, so asking for two sizes in turn draws again each time. The isNull
  // test matters for the first call, when number 0 could match the initial lastId with nothing
  // drawn yet.
  if (id == lastId && size == lastSize && !last.isNull()) return last;
  if (const BitmapInfo* b = FindBitmap(id)) {
    // Works on a copy, so the table keeps its own size. Draw chooses the layout by the new one: a
    // labelled button asked for at 32 x 32 comes out as a bare motif.
    BitmapInfo at = *b;
    at.size = size;
    last = Draw(at);
  } else {
    // Scales width and height separately, so the number in the placeholder may look stretched.
    last = LoadBitmap(id).scaled(size.width, size.height);
  }
  lastId = id;
  lastSize = size;
  return last;
}

QPixmap LoadIcon(int id) { return LoadBitmap(id); }

}  // namespace tamrel::gui
