/*
 * Runs the program's information windows, its help, a scrolling banner and the commands that start
 * outside programs. The fixed windows are built part by part and handed to RunInfoWindow, whose
 * own event loop returns only once the window is closed and destroyed. NEW_YEAR instead returns at
 * once and lives on a timer. The mailing command first checks a table and a settings file, and
 * starts the mailer only if both hold what it needs.
 */
#include <QFontMetrics>
#include <QString>
#include <QTimer>
#include <algorithm>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/settings.h"
#include "catalog/tables.h"
#include "platform/gui/canvas.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "shell/help.h"
#include "ui/actions.h"
#include "platform/gui/fonts.h"
#include "ui/windows.h"

namespace tamrel {

namespace {

// The modal run of the information windows: the close box, the button, or Enter/Esc on the
// focused button end it.
void RunInfoWindow(gui::Dialog& dlg, gui::PushButton& button) {
  // The handlers only raise this flag. The window is destroyed after the loop, never from inside
  // one of its own handlers.
  bool done = false;
  dlg.close = [&done](const Value&, const Value&, gui::Part*) { done = true; };
  button.activate = [&done](const Value&, const Value&, gui::Part*) { done = true; };
  button.keyboard = [&done](const Value& mp1, const Value&, gui::Part*) {
    const int key = static_cast<int>(mp1.num());
    if (key == gui::key::Return || key == gui::key::Esc) done = true;
  };
  dlg.setModalState(gui::modal::Application);
  // The part that had the focus is remembered here and gets it back once the dialog is gone; with
  // none before, the focus is left alone.
  gui::Part* previousFocus = gui::SetAppFocus(&button);
  // Handlers, modal state and focus are set by now, so whoever is notified can already press the
  // button. If that raises the flag, the loop below is not entered at all.
  NotifyDialogShown(dlg.name, dlg);
  gui::PartPtr part;
  Value mp1, mp2;
  while (!done) {
    const int event = gui::AppEvent(mp1, mp2, part);
    if (part) part->handleEvent(event, mp1, mp2);
  }
  dlg.setModalState(gui::modal::None);
  dlg.destroy();
  if (previousFocus) gui::SetAppFocus(previousFocus);
}

// Type, caption and options are in place before create. A bitmap number is not among them: callers
// set it on the returned part and then call configure.
std::shared_ptr<gui::Static> AddStatic(gui::Part* parent, int type, gui::Point pos, gui::Size size,
                                       const std::string& caption = "", int options = 0) {
  auto s = std::make_shared<gui::Static>(parent, nullptr, pos, size);
  s->type = type;
  s->caption = caption;
  s->options = options;
  s->create();
  return s;
}

}  // namespace

// Moves a part by an offset from where it stands now; a null part is ignored.
void ChangePos(gui::Part* oXbp, int dx, int dy) {
  if (!oXbp) return;
  const gui::Point p = oXbp->currentPos();
  oXbp->setPos({p.x + dx, p.y + dy});
}

// Shows a modal window with the program's name, version and notes, sized to its text. With
// withBitmap it is first laid out without the picture, then widened and its parts pushed right to
// make room.
void AboutBox(const std::string& cTitle, const std::string& cProgram, const std::string& cVersion,
              const std::string& cMisc, bool withBitmap) {
  const gui::Size desk = gui::AppDesktop()->currentSize();
  // As wide as the longest line of the program's name needs: no line of it is cut off.
  int textWidth = 216;
  {
    QFontMetrics bold(gui::FontFromCompoundName("12.Helv.bold"));
    QFontMetrics plain(gui::FontFromCompoundName(""));
    // The texts separate their lines with a carriage return, so each line is measured by itself,
    // without the spaces at its ends and with 8 to spare.
    for (const QString& line : QString::fromStdString(cProgram).split('\r'))
      textWidth = std::max(textWidth, bold.horizontalAdvance(line.trimmed()) + 8);
    for (const QString& line : QString::fromStdString(cMisc).split('\r'))
      textWidth = std::max(textWidth, plain.horizontalAdvance(line.trimmed()) + 8);
    // The cap comes last and so wins over both the longest line and the 216 minimum: on a desktop
    // 1920 wide the text gets 960 at most.
    textWidth = std::min(textWidth, desk.width / 2);
  }
  // The texts start at 16, so the added 34 leave 18 to their right. At the least text width, 216,
  // the dialog is 250 by 280.
  const gui::Size size{textWidth + 34, 280};
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), gui::AppWindow(), CenterPos(size, desk), size, false);
  dlg->taskList = false;
  dlg->minButton = dlg->maxButton = false;
  dlg->border = gui::border::Sizeable;
  dlg->title = cTitle;
  dlg->name = "AboutBox";
  dlg->create();
  auto* area = dlg->drawingArea();
  auto program = AddStatic(area, gui::stat::Text, {16, 150}, {textWidth, 80}, cProgram, 21);
  program->setFontCompoundName("12.Helv.bold");
  program->name = "program";
  AddStatic(area, gui::stat::Text, {16, 132}, {textWidth, 16}, cVersion, 5)->name = "version";
  AddStatic(area, gui::stat::RaisedLine, {16, 120}, {textWidth, 2});
  AddStatic(area, gui::stat::Text, {16, 60}, {textWidth, 52}, cMisc, 17)->name = "misc";
  auto ok = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{(textWidth + 34) / 2 - 39, 12}, gui::Size{67, 24});
  ok->caption = "Ok";
  ok->name = "ok";
  ok->create();
  if (withBitmap) {
    const int top = 150 + 80;
    // Taken before the frame is added, so that the shift below moves the texts and the button but
    // not the frame.
    std::vector<gui::Part*> parts = area->childList();
    auto frame = AddStatic(area, gui::stat::RaisedBox, {0, 0}, {10, 10});
    frame->name = "logoframe";
    auto logo = AddStatic(frame.get(), gui::stat::Bitmap, {2, 2}, {154, 170});
    logo->bitmap = 4242;
    logo->configure();
    // The size is read after configure and then capped. A logo of 154 by 170 gives dx = 166: the
    // window grows by 170 and moves left by 83, which keeps it nearly centred, and the texts go
    // from x = 16 to 182. The frame, 158 wide from x = 12, ends at 170, clear of them.
    const int w = std::min(logo->currentSize().width, 200);
    const int h = std::min(logo->currentSize().height, 240);
    const int dx = w + 12;
    const gui::Size ws = dlg->currentSize();
    const gui::Point wp = dlg->currentPos();
    dlg->setSize({ws.width + dx + 4, ws.height});
    dlg->setPos({wp.x - dx / 2, wp.y});
    for (gui::Part* p : parts) ChangePos(p, dx, 0);
    frame->setSize({w + 4, h + 4});
    // Positions count from the bottom, so the frame's height is taken off to line its top up with
    // the top of the program's name: 230 - 174 = 56 for a logo 170 high.
    frame->setPos({12, top - (h + 4)});
  }
  // Shown only now, when the size and place no longer change.
  dlg->show();
  RunInfoWindow(*dlg, *ok);
}

void ABOUT_TR() {
  AboutBox("О программе ",
           "Тамрел\rдля подготовки и сдачи отчетов\rв автономных и бюджетных учреждениях ", "Версия 1.15t",
           "ООО «Трелвик Софт»\r© 2008–2021 Трелвик Софт\rдля 32-разрядных операционных систем", true);
}

// Shows the short instruction as one picture, centred by half of the fixed 800 by 600: on a 1920
// by 1080 desktop the corner is at 560, 240. The result is 0 however the window is closed.
int ABOUT2() {
  const gui::Size desk = gui::AppDesktop()->currentSize();
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), RootWindow(),
                                           gui::Point{desk.width / 2 - 400, desk.height / 2 - 300},
                                           gui::Size{800, 600});
  dlg->title = "Краткая инструкция по работе с программой";
  dlg->icon = 1004;
  dlg->taskList = true;
  dlg->minButton = dlg->maxButton = false;
  dlg->name = "ABOUT2";
  dlg->create();
  auto* area = dlg->drawingArea();
  area->setFontCompoundName(DialogFont());
  auto pic = AddStatic(area, gui::stat::Bitmap, {160, 70}, {480, 460});
  pic->bitmap = 4245;
  pic->configure();
  // 42 is half the button's width, which centres it: x = 358 in a window 800 wide.
  auto ok = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{dlg->currentSize().width / 2 - 42, 20},
                                              gui::Size{84, 44});
  ok->bitmap = 7001;
  ok->tabStop = true;
  ok->name = "ok";
  ok->create();
  RunInfoWindow(*dlg, *ok);
  return 0;
}

int PERVOE_DEISTVIE() {
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), RootWindow(), gui::Point{50, 100}, gui::Size{200, 400});
  dlg->title = "Начало работы с программой";
  dlg->icon = 1004;
  dlg->taskList = true;
  dlg->minButton = dlg->maxButton = false;
  dlg->name = "PERVOE_DEISTVIE";
  dlg->create();
  auto* area = dlg->drawingArea();
  area->setFontCompoundName(DialogFont());
  area->setColorBG(gui::MakeRgb(48, 195, 159));
  AddStatic(area, gui::stat::Text, {10, 320}, {200, 20}, "1. ВЫБОР ПЕРИОДА ")->setColorFG(gui::clr::Black);
  auto ok = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{40, 10}, gui::Size{84, 24});
  ok->caption = "Закрыть";
  ok->tabStop = true;
  ok->name = "ok";
  ok->create();
  RunInfoWindow(*dlg, *ok);
  return 0;
}

void Help_Tam() {
  const std::string file = DataRoot() + "tamrel.hlp";
  gui::Ui().Message(file);
  // No WinHelp here: the help file is a text shown in the program's own help window.
  std::vector<std::string> lines;
  // A file that can't be read leaves the list empty, and the help window still opens.
  if (auto text = os::ReadFile(os::ResolveOrSame(file))) lines = HelpLines(*text);
  DlgHelp(RootWindow(), "Windows RTF Help Demo", lines);
}

// Runs cText as a moving line, nChars characters wide, in a box on the main window. It returns at
// once, and the timer does the rest, so the event loop must be running. If the root window is not
// a Dialog, nothing is shown.
void NEW_YEAR(const std::string& cText, int x, int y, int w, int h, int nChars, int nFG, int nBG) {
  gui::Part* root = RootWindow();
  auto* main = dynamic_cast<gui::Dialog*>(root);
  if (!main) return;
  // The screen factors scale only the position; the box stays 520 by 40. With both at 1.5 it
  // stands at 330, 900.
  const double k = Ctx().kxx;
  auto box = std::make_shared<gui::Static>(main->drawingArea(), nullptr,
                                           gui::Point{static_cast<int>(220 * k), static_cast<int>(600 * Ctx().kyy)},
                                           gui::Size{520, 40});
  box->type = gui::stat::RaisedBox;
  box->create();
  struct State {
    int step = 0, offset = 0, start = 1;
    std::string piece;
  };
  // Shared by the drawing and the timer, both of which outlast this call. The drawing holds only
  // the state and not the box, so the box does not keep itself alive.
  auto state = std::make_shared<State>();
  state->offset = nChars;
  const int len = Len(cText);
  box->draw = [state, x, y, w, h, nFG, nBG](gui::Canvas& canvas) {
    canvas.setFont("16.Times New Roman");
    canvas.setAreaColor(nBG);
    canvas.box({x, y}, {x + w, y + h});
    canvas.setColor(nFG);
    canvas.stringAt({x + 2, y + (h - 16) / 2}, state->piece);
  };
  auto* timer = new QTimer();
  QObject::connect(timer, &QTimer::timeout, [timer, box, state, cText, nChars, len]() {
    // After 600 steps of 80 ms, about 48 seconds, the banner removes itself. The timer is still
    // running this handler, so deleteLater frees it afterwards, and with it the handler's hold on
    // the box and the state.
    if (state->step >= 600) {
      timer->stop();
      timer->deleteLater();
      box->destroy();
      return;
    }
    // While start is 1 the text enters from the right behind shrinking blanks; after that the
    // window slides along it. For "ABCDEFGH" and nChars 5 the pieces are five blanks, four blanks
    // and "A", and so on to "ABCDE", then "BCDEF".
    state->piece = state->start == 1 ? Space(state->offset) + Left(cText, nChars - state->offset)
                                     : SubStr(cText, state->start, nChars);
    box->invalidate();
    if (state->offset == 0) {
      // The round begins again when start reaches the text's length, so the last piece drawn
      // starts at the next to last character: "GH" in that example.
      if (++state->start == len) {
        state->offset = nChars;
        state->start = 1;
      }
    } else {
      --state->offset;
    }
    ++state->step;
  });
  timer->start(80);
}

std::string MakerWebAddress() { return "https://www.trelvik.ru/"; }

void GoToTrelvikSoft() {
  // The desktop's opener starts the user's browser with the address as one argument.
  std::string error;
  if (!os::OpenWithDesktop(MakerWebAddress(), &error))
    gui::Ui().Message("Не удалось открыть страницу " + MakerWebAddress() + (error.empty() ? "" : "\r" + error));
}

void DunmereEmail() {
  // The mailing writes to every institution: the consolidating body's task, whatever button
  // or menu reaches it.
  if (Ctx().P_PRM_USER != 1) {
    gui::Ui().Message("Функция доступна только главному распорядителю");
    return;
  }
  // Both flags start as false, so a missing file counts as a failed check. A missing table leaves
  // schoolError empty and gets the same message as one without the field.
  bool hasEmail = false;
  bool settingsOk = false;
  std::string schoolError;
  const std::string school = GetDirSchool(true);
  if (!school.empty() && os::FileExists(school)) {
    {
      // The inner block ends the table's scope before CloseAll runs.
      ScopedTable t(os::ResolveOrSame(school), true);
      if (t) hasEmail = t->HasField("EMAIL");
      else schoolError = t.error();
    }
    table::Areas().CloseAll();
    table::Areas().Select(1);
  }
  const std::string params = GetDirParamIMPORT();
  if (os::FileExists(params)) {
    std::vector<NamedSetting> items = {{"EMAIL_MO", "", Value("")},
                                       {"EMAIL_PASSWORD", "", Value("")},
                                       {"SMTP", "", Value("")}};
    // The values are read into items; one that is blank after trimming fails the check just like a
    // failed read.
    settingsOk = ReadNamedSettings(os::ResolveOrSame(params), items) == SettingsStatus::Ok;
    for (const auto& it : items)
      if (AllTrim(it.value.str()).empty()) settingsOk = false;
    table::Areas().CloseAll();
    table::Areas().Select(1);
  }
  // A table that does not open is named as such, not taken for one without the field.
  if (!schoolError.empty())
    gui::Ui().Message("Не открывается справочник подразделений " + school + "\r" + schoolError);
  else if (!hasEmail)
    gui::Ui().Message("В справочнике подразделений нет поля с E-mail!");
  if (!settingsOk) gui::Ui().Message("В файле настроек нет нужных параметров!");
  const std::string mailer = os::FindProgram("Dunmere.exe");
  if (!mailer.empty() && hasEmail && settingsOk) {
    const os::ProcessResult r =
        os::RunProgram(mailer, {}, os::ProgramFolder(), 0, []() { gui::ProcessPaintEvents(); });
    if (!r.started) {
      gui::Ui().Message("Не удалось запустить программу рассылки " + mailer + "\r" + r.error);
      gui::Ui().Message("Рассылка не выполнена!");
    }
    // A start that was tried, successful or not, ends here, so the closing message below is left
    // for the cases where nothing was started.
    return;
  }
  if (mailer.empty())
    gui::Ui().Message("Не найдена программа, рассылающая напоминания: " + GetDirExe() + "Dunmere");
  gui::Ui().Message("Рассылка не выполнена!");
}

}  // namespace tamrel
