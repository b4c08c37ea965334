#include "ui/imageview.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/os/paths.h"
#include "ui/test_app.h"

namespace tamrel {
namespace {

TEST(ImageTargetRect, ScalesAndCentresAsComputed) {
  struct Case {
    double w, h;
    bool autoScale;
    ExactRect t;
  } cases[] = {
      {400, 200, true, {1, 76, 300, 225}},    // landscape: the canvas width
      {100, 200, true, {76, 1, 225, 300}},    // portrait: the canvas height
      {100, 50, false, {101, 126, 200, 175}}, // own size, centred
      {50, 50, true, {1, 1, 300, 300}},       // square: the height
      {600, 400, false, {1, 1, 600, 400}},    // larger than the canvas: not centred, cut
  };
  for (const auto& c : cases) EXPECT_EQ(ImageTargetRect(302, 302, c.w, c.h, c.autoScale), c.t) << c.w;
  // A square picture in a canvas taller than wide is cut at the right.
  EXPECT_EQ(ImageTargetRect(202, 402, 10, 10, true), (ExactRect{1, 1, 400, 400}));
  // A landscape picture in a flatter canvas: the width, cut at the top.
  EXPECT_EQ(ImageTargetRect(402, 102, 200, 100, true), (ExactRect{1, 1, 400, 200}));
}

class ImageViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    gui::ResetEventQueue();
    dir_ = tamrel::testing::TempFolder("imgview");
    dlg_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{500, 500});
    dlg_->create();
    view_ = gui::New<ImageView>(dlg_->drawingArea(), nullptr, gui::Point{10, 10}, gui::Size{312, 312});
    view_->create();
  }
  void TearDown() override {
    dlg_->destroy();
    gui::ResetEventQueue();
    tamrel::os::RemoveFolderTree(dir_);
  }
  std::string Picture(const std::string& name, int w, int h, const char* format) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(img.save(QString::fromStdString(path), format));
    return path;
  }
  std::string dir_;
  std::shared_ptr<gui::Dialog> dlg_;
  std::shared_ptr<ImageView> view_;
};

TEST_F(ImageViewTest, FrameAndCanvasStandInsideTheView) {
  EXPECT_EQ(view_->frame()->currentPos(), (gui::Point{4, 4}));
  EXPECT_EQ(view_->frame()->currentSize(), (gui::Size{304, 304}));
  EXPECT_EQ(view_->canvas()->currentPos(), (gui::Point{1, 1}));
  EXPECT_EQ(view_->canvas()->currentSize(), (gui::Size{302, 302}));
  EXPECT_TRUE(view_->autoScale);
  EXPECT_EQ(view_->mode(), 0);
  view_->display();  // before any load: cleared, nothing drawn
  EXPECT_FALSE(view_->lastTarget().has_value());
  EXPECT_EQ(view_->lastClip(), (ExactRect{1, 1, 301, 301}));
}

TEST_F(ImageViewTest, LoadsByNameAndPlacesThePicture) {
  const std::string bmp = Picture("wide.bmp", 400, 200, "BMP");
  EXPECT_TRUE(view_->load(bmp));
  EXPECT_EQ(view_->mode(), 1);
  EXPECT_EQ(view_->file, bmp);
  view_->display();
  EXPECT_EQ(view_->lastTarget(), (ExactRect{1, 76, 300, 225}));

  const std::string png = Picture("tall.PNG", 100, 200, "PNG");
  EXPECT_TRUE(view_->load(png));
  view_->display();
  EXPECT_EQ(view_->lastTarget(), (ExactRect{76, 1, 225, 300}));

  view_->autoScale = false;
  EXPECT_TRUE(view_->load(Picture("small.jpg", 100, 50, "JPG")));
  view_->display();
  EXPECT_EQ(view_->lastTarget(), (ExactRect{101, 126, 200, 175}));
  // The paint callback draws the same.
  QImage shot = view_->canvas()->widget()->grab().toImage();
  EXPECT_GT(shot.pixelColor(150, 150).red(), 200);  // a JPEG is nearly red
  EXPECT_LT(shot.pixelColor(150, 150).green(), 60);
  EXPECT_EQ(shot.pixelColor(20, 20), QColor(Qt::white));
}

TEST_F(ImageViewTest, MissingAndUnknownFiles) {
  const std::string bmp = Picture("a.bmp", 40, 20, "BMP");
  ASSERT_TRUE(view_->load(bmp));
  EXPECT_FALSE(view_->load(dir_ + "/missing.bmp"));  // the picture stays
  EXPECT_EQ(view_->mode(), 1);
  EXPECT_EQ(view_->file, bmp);

  const std::string jpeg = Picture("photo.jpeg", 40, 20, "JPG");
  EXPECT_FALSE(view_->load(jpeg));  // ".JPG" is not contained in ".jpeg"
  EXPECT_EQ(view_->mode(), 0);
  EXPECT_EQ(view_->file, "");

  // A ".BMP" anywhere in the name makes it a bitmap, before the metafile test.
  std::filesystem::create_directories(dir_ + "/x.bmp.d");
  const std::string odd = Picture("x.bmp.d/p.emf", 10, 10, "PNG");
  EXPECT_TRUE(view_->load(odd));
  EXPECT_EQ(view_->mode(), 1);

  std::ofstream(dir_ + "/pic.emf") << "not drawn";
  EXPECT_FALSE(view_->load(dir_ + "/pic.emf"));  // metafiles are not drawn
  EXPECT_EQ(view_->mode(), 0);
}

}  // namespace
}  // namespace tamrel
