/*
 * Builds the installer's main window and hands back callbacks through which the installation shows
 * its step, the share done and its news. BuildMainForm makes the parts on the hidden window, shows
 * it, registers it with RootWindow and then fills form.view. The view's lambdas hold plain
 * pointers to the parts, so they may be called only while those parts live; each changes its part
 * and then lets Qt process events. AppQuit, the close handler, takes the window back out of
 * RootWindow before destroying it.
 */
#include "installer/mainform.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#include "installer/library.h"
#include "installer/windows.h"
#include "platform/gui/escape.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"

namespace tamrel::installer {

namespace {
constexpr gui::Size kSize{600, 400};
constexpr int kBarSteps = 1000;
}

MainForm BuildMainForm() {
  MainForm form;
  const gui::Size desk = gui::AppDesktop()->currentSize();
  // Half of what the desktop leaves: 1024 x 768 gives (1024 - 600) / 2 = 212 and (768 - 400) / 2 =
  // 184.
  const gui::Point pos{(desk.width - kSize.width) / 2, (desk.height - kSize.height) / 2};
  form.window = DialogWindow(gui::AppDesktop(), nullptr, pos, kSize, "Тамрел: установка обновлений");
  gui::Dialog* window = form.window.get();
  // Hidden while its parts are made, then shown already drawn: no empty (black) first frame.
  window->hide();
  window->close = [](const Value&, const Value&, gui::Part*) { AppQuit(); };
  // The installer's main window: Escape does not end the program.
  gui::SetCloseOnEscape(window, false);
  window->setInputFocus = [window](const Value&, const Value&, gui::Part*) { gui::SetAppFocus(window); };
  gui::Part* area = window->drawingArea();
  area->setColorBG(gui::clr::Background);
  area->setFontCompoundName(InstallerFont());
  window->configure();

  const int inner = kSize.width - 40;
  // Positions count from the bottom: the news takes 20 to 300, this caption 300 to 340, the bar
  // 344 to 364.
  auto caption = gui::New<gui::Static>(area, nullptr, gui::Point{20, kSize.height - 100}, gui::Size{inner, 40});
  caption->name = "1001";
  caption->options = gui::textopt::WordBreak;
  caption->create();
  auto news = gui::New<gui::Mle>(area, nullptr, gui::Point{20, 20}, gui::Size{inner, 280});
  news->name = "1002";
  news->editable = false;
  news->horizScroll = false;
  news->create();
  // A value already there is kept and shown.
  if (!Memvars().Exists("C_STR_NEWS")) Memvars().DeclarePublic("C_STR_NEWS", Value(""));
  news->setData(Memvars().Get("C_STR_NEWS").str());

  // The bar fills through the steps and their pauses, so that the window is seen at work.
  form.bar = std::make_shared<ProgressBar>(area, nullptr, gui::Point{20, kSize.height - 56}, gui::Size{inner, 20}, true);
  form.bar->reportsToPort = false;
  form.bar->create();
  form.bar->setMinimum(0);
  form.bar->setMaximum(kBarSteps);

  window->show();
  if (QWidget* w = window->widget()) w->repaint();
  gui::ProcessPaintEvents();
  gui::SetAppFocus(window);
  RootWindow(window);
  form.caption = caption.get();
  form.news = news.get();
  // Copied out of form, since a lambda that referred to the local form would outlive it.
  gui::Static* c = form.caption;
  gui::Mle* n = form.news;
  form.view.caption = [c](const std::string& text) {
    c->setCaption(text);
    // Clicks and keys stay queued, so they cannot start anything in the middle of a step.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  ProgressBar* bar = form.bar.get();
  form.view.progress = [bar](double done) {
    // 0.5 becomes 500 of 1000; anything above 1 stays at 1000.
    bar->setCurrent(Value(std::clamp(done, 0.0, 1.0) * kBarSteps));
    bar->display();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  // The widget is watched: the area is empty once the window is gone.
  SetNewsArea([w = QPointer<QWidget>(n->widget())]() -> std::array<int, 4> {
    if (!w || !w->isVisible()) return {0, 0, 0, 0};
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return {at.x(), at.y(), w->width(), w->height()};
  });
  form.view.news = [n](const std::string& text) {
    Memvars().Set("C_STR_NEWS", Value(text));
    n->setData(text);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  return form;
}

void AppQuit() {
  if (!gui::Ui().Confirm("Вы хотите завершить работу?", "Выход")) return;
  if (gui::Part* root = RootWindow()) {
    // Cleared first, so that RootWindow no longer hands out a window being destroyed.
    RootWindow(nullptr);
    root->hide();
    root->destroy();
  }
  // std::exit does not unwind the stack, so the tables are closed explicitly.
  table::Areas().CloseAll();
  std::exit(0);
}

}  // namespace tamrel::installer
