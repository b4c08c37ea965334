#pragma once
// A picture file shown inside a frame, scaled to the drawing surface with its aspect ratio
// kept (or at its own size) and centred along each axis on which it is smaller.
#include <QImage>
#include <memory>
#include <optional>
#include <string>

#include "platform/gui/parts.h"
#include "ui/groupmanager.h"

namespace tamrel {

// Where a picture of xSize x ySize lands on a canvas of Wc x Hc: {x1, y1, x2, y2}, exact.
ExactRect ImageTargetRect(double Wc, double Hc, double xSize, double ySize, bool autoScale);

class ImageView : public gui::Static {
 public:
  ImageView(gui::Part* oParent, gui::Part* oOwner = nullptr, gui::Point aPos = {},
            gui::Size aSize = {}, bool lVisible = true);

  bool autoScale = true;
  std::optional<std::string> file;  // nothing until a load of an existing file begins

  bool create() override;
  // True when the picture was loaded; it is drawn at the next display or repaint.
  bool load(const std::string& cFile);
  // Draws the canvas inside aClip (canvas coordinates); the whole canvas without it.
  void display(std::optional<ExactRect> aClip = std::nullopt);

  int mode() const { return nMode_; }  // 0 nothing, 1 bitmap, 2 metafile
  gui::Static* frame() const { return oFrame_.get(); }
  gui::Static* canvas() const { return oCanvas_.get(); }
  // The target rectangle of the last display of a picture (tests).
  std::optional<ExactRect> lastTarget() const { return lastTarget_; }
  ExactRect lastClip() const { return clip_; }

 private:
  void paintCanvas(gui::Canvas& canvas);

  std::shared_ptr<gui::Static> oFrame_;
  std::shared_ptr<gui::Static> oCanvas_;
  std::unique_ptr<QImage> oBitmap_;
  int nMode_ = 0;
  ExactRect clip_;
  std::optional<ExactRect> lastTarget_;
};

}  // namespace tamrel
