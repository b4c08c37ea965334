#include "ui/checkerror_box.h"

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <algorithm>

#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/geometry.h"
#include "platform/gui/parts.h"
#include "ui/windows.h"

namespace tamrel {

namespace {
std::shared_ptr<gui::Static> Text(gui::Part* area, gui::Point pos, gui::Size size, const std::string& caption,
                                  int options, int color = gui::clr::None) {
  auto s = gui::New<gui::Static>(area, nullptr, pos, size);
  s->type = gui::stat::Text;
  s->options = options;
  s->caption = caption;
  if (color != gui::clr::None) s->setColorFG(color);
  s->create();
  return s;
}
}  // namespace

namespace {
// Pixels a word-wrapped text needs at the given width beyond its designed height, as far as
// the screen allows; the box grows by them so that no line of the text is cut off.
int WrappedExtraHeight(const std::string& text, int width, int designed, int room) {
  QString t = QString::fromStdString(text);
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  QFontMetrics fm(gui::FontFromCompoundName("10.Helv"));
  const int need = fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, t).height() + 4;
  return std::clamp(need - designed, 0, std::max(0, room));
}
}  // namespace

int MessageExtraHeight(const std::string& message, int width) {
  return WrappedExtraHeight(message, width, 84, gui::DesktopSize().height - 60 - 300);
}

int ShowCheckErrorBox(const gui::CheckErrorBox& b) {
  gui::Part* main = gui::AppWindow();
  const gui::Size ref = main ? main->currentSize() : gui::DesktopSize();
  const int extra = MessageExtraHeight(b.message, 500 - 8 - 90);
  // A long rule ("Валюта баланса: актив (стр.350) должен быть равен пассиву (стр.700)") wraps
  // onto further lines below its first one instead of running past the box's edge.
  const int ruleExtra =
      b.rule.empty() ? 0 : WrappedExtraHeight(b.rule, 500 - 8 - 40, 24, gui::DesktopSize().height - 60 - 300 - extra);
  const gui::Size boxSize{500, 300 + extra + ruleExtra};
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), main, CenterPos(boxSize, ref), boxSize);
  dlg->title = b.caption;
  dlg->icon = 1004;
  dlg->taskList = true;
  dlg->sysMenu = false;
  dlg->maxButton = false;
  dlg->minButton = false;
  int result = 0;
  // The box has no close box; Escape's close request answers as "Отмена" (or as the only button).
  const bool withCancel = b.withCancel;
  dlg->close = [&result, withCancel](const Value&, const Value&, gui::Part*) { result = withCancel ? 2 : 1; };
  dlg->create();
  gui::DrawingArea* area = dlg->drawingArea();
  area->setFontCompoundName("10.Helv");
  dlg->setModalState(gui::modal::Application);

  const gui::Size sz = area->currentSize();
  const int W = sz.width, H = sz.height;
  using namespace gui::textopt;
  Text(area, {20, H - 112 - extra}, {W - 90, 84 + extra}, b.message, Bottom | WordBreak);
  if (b.errorNumber > 0)
    Text(area, {W - 70, H - 112 - extra}, {50, 84 + extra}, "\r\r( " + std::to_string(b.errorNumber) + " )",
         Bottom | WordBreak, gui::clr::Red);
  Text(area, {20, H - 140 - extra}, {120, 24}, b.label1, Left | VCenter);
  Text(area, {160, H - 140 - extra}, {100, 24}, b.value1, Right | VCenter);
  Text(area, {20, H - 164 - extra}, {120, 24}, b.label2, Left | VCenter);
  Text(area, {160, H - 164 - extra}, {100, 24}, b.value2, Right | VCenter);
  Text(area, {20, H - 196 - extra - ruleExtra}, {W - 40, 24 + ruleExtra}, b.rule, Left | VCenter | WordBreak,
       gui::clr::Red);

  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{W / 2 - 40, 15}, gui::Size{80, 24});
  ok->caption = "OK";
  ok->tabStop = true;
  ok->activate = [&result](const Value&, const Value&, gui::Part*) { result = 1; };
  ok->keyboard = [&result](const Value& key, const Value&, gui::Part*) {
    if (key.num() == gui::key::Return) result = 1;
  };
  ok->create();
  std::shared_ptr<gui::PushButton> cancel;
  if (b.withCancel) {
    cancel = gui::New<gui::PushButton>(area, nullptr, gui::Point{W - 100, 15}, gui::Size{80, 24});
    cancel->caption = "Отмена";
    cancel->tabStop = true;
    cancel->activate = [&result](const Value&, const Value&, gui::Part*) { result = 2; };
    cancel->create();
  }
  dlg->show();
  gui::SetAppFocus(dlg.get());
  gui::SetAppFocus(ok.get());

  Value mp1, mp2;
  gui::PartPtr part;
  while (result == 0 && dlg->status()) {
    const int event = gui::AppEvent(mp1, mp2, part);
    if (part) part->handleEvent(event, mp1, mp2);
  }
  dlg->setModalState(gui::modal::None);
  dlg->destroy();
  return result == 2 ? 2 : 1;
}

}  // namespace tamrel
