/*
 * Loads a picture file and paints it, scaled and centred, on a canvas nested in a frame inside the
 * view. Loading only fills the bitmap and sets the mode; display works out the target and
 * invalidates the canvas, which later calls paintCanvas back. The clip rectangle set by display
 * serves one paint and then returns to the whole canvas. Rectangles count y from the bottom, so
 * painting turns them over for Qt.
 */
#include "ui/imageview.h"

#include <QPainter>
#include <QRectF>
#include <algorithm>

#include "platform/gui/canvas.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"

namespace tamrel {

ExactRect ImageTargetRect(double Wc, double Hc, double xSize, double ySize, bool autoScale) {
  ExactRect t{1, 1, Wc - 2, Hc - 2};
  if (autoScale) {
    // Until the centring below, x2 and y2 hold the drawn width and height. Only the longer side is
    // fitted and the other follows from the ratio: 400 x 200 on a 302 x 302 canvas gives 300 x
    // 150, and half of the free 150 moves y to 76..225.
    const double a = ySize != 0 ? xSize / ySize : 1;
    if (a > 1)
      t.y2 = t.x2 / a;
    else
      t.x2 = t.y2 * a;
  } else {
    t.x2 = xSize;
    t.y2 = ySize;
  }
  if (t.x2 < Wc - 2) {
    const double d = (Wc - 2 - t.x2) / 2;
    t.x1 += d;
    t.x2 += d;
  }
  if (t.y2 < Hc - 2) {
    const double d = (Hc - 2 - t.y2) / 2;
    t.y1 += d;
    t.y2 += d;
  }
  return t;
}

ImageView::ImageView(gui::Part* oParent, gui::Part* oOwner, gui::Point aPos, gui::Size aSize,
                     bool lVisible)
    : gui::Static(oParent, oOwner, aPos, aSize, lVisible) {
  type = gui::stat::RaisedRect;
  oFrame_ = gui::New<gui::Static>(this, nullptr, gui::Point{}, gui::Size{});
  oFrame_->type = gui::stat::RecessedRect;
  oCanvas_ = gui::New<gui::Static>(oFrame_.get(), nullptr, gui::Point{}, gui::Size{});
  oCanvas_->type = gui::stat::BgndRect;
}

bool ImageView::create() {
  if (!gui::Static::create()) return false;
  gui::Size s = currentSize();
  s = {s.width - 8, s.height - 8};
  oFrame_->setPosAndSize({4, 4}, s);
  oFrame_->create();
  s = {s.width - 2, s.height - 2};
  oCanvas_->setParent(oFrame_.get());
  oCanvas_->setPosAndSize({1, 1}, s);
  oCanvas_->create();
  gui::Size c = oCanvas_->currentSize();
  clip_ = {1, 1, c.width - 1.0, c.height - 1.0};
  // The callback holds a bare pointer to the view, so it must not run once the view is gone.
  oCanvas_->draw = [this](gui::Canvas& canvas) { paintCanvas(canvas); };
  return true;
}

// The kind is found by a containment test on the upper-cased name, bitmaps first, as the
// picture folders have always been named.
bool ImageView::load(const std::string& cFile) {
  // This returns before any state changes, so the picture already loaded stays. Past this point it
  // is given up, even if the new file cannot be read.
  if (cFile.empty() || !os::FileExists(cFile)) return false;
  nMode_ = 0;
  file = "";
  const std::string u = Upper(cFile);
  for (const char* ext : {".BMP", ".GIF", ".JPG", ".PNG"}) {
    if (u.find(ext) == std::string::npos) continue;
    if (!oBitmap_) oBitmap_ = std::make_unique<QImage>();
    const std::string path = os::ResolveOrSame(cFile);
    const bool ok = oBitmap_->load(QString::fromStdString(path)) && !oBitmap_->isNull();
    if (ok) {
      nMode_ = 1;
      file = cFile;
    }
    return ok;
  }
  // Metafiles (.EMF, .MET) are not drawn: no picture of the program is one.
  return false;
}

void ImageView::display(std::optional<ExactRect> aClip) {
  gui::Size c = oCanvas_->currentSize();
  clip_ = aClip.value_or(ExactRect{1, 1, c.width - 1.0, c.height - 1.0});
  if (nMode_ == 1 && oBitmap_)
    lastTarget_ = ImageTargetRect(c.width, c.height, oBitmap_->width(), oBitmap_->height(), autoScale);
  oCanvas_->invalidate();
}

void ImageView::paintCanvas(gui::Canvas& canvas) {
  QPainter& p = canvas.painter();
  const double Hc = canvas.height();
  gui::Size c = oCanvas_->currentSize();
  // Clip to the asked rectangle widened by one pixel, clear it to white.
  const ExactRect& k = clip_;
  // The upper edge y2 becomes the top in Qt at Hc - (y2 + 1). On a 302 pixel canvas the default
  // clip 1..301 widens to 0..302 and covers it entirely.
  QRectF clip(k.x1 - 1, Hc - (k.y2 + 1), (k.x2 + 1) - (k.x1 - 1), (k.y2 + 1) - (k.y1 - 1));
  p.save();
  p.setClipRect(clip);
  p.fillRect(QRectF(0, 0, c.width, c.height), Qt::white);
  if (nMode_ == 1 && oBitmap_ && !oBitmap_->isNull()) {
    ExactRect t = ImageTargetRect(c.width, c.height, oBitmap_->width(), oBitmap_->height(), autoScale);
    lastTarget_ = t;
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(t.x1, Hc - t.y2, t.x2 - t.x1, t.y2 - t.y1), *oBitmap_,
                QRectF(0, 0, oBitmap_->width(), oBitmap_->height()));
  }
  p.restore();
  // The next repaint of the window draws the whole canvas again.
  clip_ = {1, 1, c.width - 1.0, c.height - 1.0};
}

}  // namespace tamrel
