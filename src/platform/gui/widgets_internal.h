#pragma once
// Small Qt widgets the parts are drawn with.
#include <QWidget>
#include <functional>

class QPainter;

namespace tamrel::gui::detail {

// A widget that paints and resizes through hooks.
class HookWidget : public QWidget {
 public:
  explicit HookWidget(QWidget* parent) : QWidget(parent) {}
  std::function<void(QPainter&)> onPaint;
  std::function<void()> onResize;
  std::function<void()> onMove;
  std::function<void()> onShow;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
};

}  // namespace tamrel::gui::detail
