#pragma once
// Bitmap resources by number, drawn by the program from one table: no artwork is stored.
#include <QPixmap>
#include <string>
#include <vector>

#include "platform/gui/geometry.h"

namespace tamrel::gui {

struct BitmapInfo {
  int id = 0;
  Size size;            // pixels
  std::string label;    // the text the picture shows ("Пересчитать"), may be empty
  std::string picture;  // what is drawn beside the label (a short description)
};

// Every bitmap resource the program knows, in number order.
const std::vector<BitmapInfo>& BitmapTable();
// The entry of a resource number; nullptr when unknown.
const BitmapInfo* FindBitmap(int id);
// The drawn picture of a resource number (a grey placeholder with the number when unknown).
// Pictures are drawn once and cached.
QPixmap LoadBitmap(int id);
// The picture at another size: one drawn by the program is drawn anew at it (its shapes and
// texts keep their own sizes), the placeholder scaled. The last size asked is kept.
QPixmap LoadBitmap(int id, Size size);
// Icon resources (window icons) are drawn from the same table.
QPixmap LoadIcon(int id);

}  // namespace tamrel::gui
