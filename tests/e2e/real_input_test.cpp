// The program's own main loop on a real window system (run under under_x.sh: Xvfb, openbox, the
// platform's default event dispatcher), driven where it matters by real input from xdotool:
// waits on a server that takes the connection and never answers are stopped by a click on
// "Прервать", by Escape and by the window manager's close key: the update download, the receive and
// the send from the toolbar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "catalog/dialogs.h"
#include "catalog/settings.h"
#include "exchange/settings.h"
#include "network_wait_fixture.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "support/silent_server.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

bool OnRealScreen() { return QGuiApplication::platformName() == "xcb"; }

// xdotool run to its end: the input is with the X server then, in order, and reaches the
// program when its loop reads it.
void Xdotool(const QStringList& args) {
  QProcess x;
  x.start("xdotool", args);
  ASSERT_TRUE(x.waitForFinished(os::HangGuardMs()) && x.exitCode() == 0) << args.join(' ').toStdString();
}

enum class How { Click, Escape, CloseKey };

// Per wait and way of stopping it: the program it runs, its log, the menu item, the window's
// title and what the program says once stopped.
TEST_F(NetworkWait, RealInputStopsTheWait) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  struct Case {
    const char* program;
    const char* log;
    int menu;
    const char* item;
    int role;
    const char* title;
    const char* says;
    How how;
    int button = 0;  // a toolbar button in place of the menu item
  };
  const char* pulvarSays = "Загрузка обновления прервана.\r\rОбновление не установлено.";
  const char* morvitSays = "Прием отчетов из интернета прерван.\r\rОтчеты не загружены, формы подразделений не изменены.";
  const char* halvitSays = "Отправка отчетов прервана.";
  const std::vector<Case> cases = {
      {TAMREL_PULVAR, "PulvarReport.log", 6, "Обновление программы по интернету ", 2, "Установка обновлений с сервера",
       pulvarSays, How::Click},
      {TAMREL_PULVAR, "PulvarReport.log", 6, "Обновление программы по интернету ", 2, "Установка обновлений с сервера",
       pulvarSays, How::Escape},
      {TAMREL_MORVIT, "FTPReportReceiver.log", 2, "Прием отчетов из интернета", 1, "Прием отчетов из интернета",
       morvitSays, How::Click},
      {TAMREL_MORVIT, "FTPReportReceiver.log", 2, "Прием отчетов из интернета", 1, "Прием отчетов из интернета",
       morvitSays, How::Escape},
      {TAMREL_MORVIT, "FTPReportReceiver.log", 2, "Прием отчетов из интернета", 1, "Прием отчетов из интернета",
       morvitSays, How::CloseKey},
      {TAMREL_HALVIT, "FTPReportSender.log", 0, "", 2, "Передача отчетов через интернет", halvitSays, How::Click, 5009},
      {TAMREL_HALVIT, "FTPReportSender.log", 0, "", 2, "Передача отчетов через интернет", halvitSays, How::Escape, 5009},
  };
  SilentServer silent;
  ASSERT_GT(silent.port, 0);
  const std::string program = os::WithSeparator(program_);
  ServeSilently(silent.port);
  ReadyToSend();
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.button ? k.title : k.item) + (k.how == How::Click ? " / click" : k.how == How::Escape ? " / Escape" : " / Alt+F4"));
    const std::string name = os::FileNameOf(k.program);
    if (!os::FileExists(program + name)) { ASSERT_TRUE(QFile::copy(k.program, QString::fromStdString(program + name))); }
    os::EraseFile(program + k.log);
    const std::map<std::string, std::string> forms = Forms();
    ui_.clear();
    ResetQuitForTests();

    int step = 0;
    QTimer idle;
    for (const std::string& zip : os::ListFolder(root_ + "/EXPORT/", "*.zip", os::ListKind::Files))
      os::EraseFile(root_ + "/EXPORT/" + zip);  // what an earlier send left
    if (k.button) WaitSteps(idle, step, k.role, [b = k.button] { Post(gui::ev::Activate, ToolbarButton(b)); });
    else WaitSteps(idle, step, k.role, k.menu, k.item);
    // Once the wait's window is up, active and the program connected: the real input, once.
    bool pressed = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      gui::Part* wait = gui::AppWindow();
      if (step != 2 || !wait || wait == RootWindow() || !os::FileExists(program + k.log)) return;
      QWidget* w = wait->widget() ? wait->widget()->window() : nullptr;
      if (!w || w->windowTitle() != QString::fromUtf8(k.title) || !w->isActiveWindow()) return;
      if (!w->windowHandle() || !w->windowHandle()->isExposed()) return;
      for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() != "Прервать" || !b->isVisible()) continue;
        watch.stop();
        pressed = true;
        const QPoint at = b->mapToGlobal(b->rect().center());
        switch (k.how) {
          case How::Click:
            Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            break;
          case How::Escape: Xdotool({"key", "Escape"}); break;
          case How::CloseKey: Xdotool({"key", "alt+F4"}); break;
        }
        return;
      }
    });
    watch.start();
    RunOnFirstInstitution(idle, watch);

    EXPECT_EQ(step, 3);
    EXPECT_TRUE(pressed);
    // Stopped by the input, not ended by the program's own time limit («нет соединения»).
    EXPECT_TRUE(ui_.anyTextContains(k.says)) << (ui_.texts("message").empty() ? "" : ui_.texts("message").back());
    const std::string log = os::ReadFile(program + k.log).value_or("");
    EXPECT_NE(log.find("Причина: передача прервана пользователем"), std::string::npos) << log;
    EXPECT_TRUE(os::ListFolder(root_ + "/ARH/", "*").empty());
    for (const auto& [f, bytes] : forms) EXPECT_EQ(os::ReadFile(root_ + "/DBF/D1/" + f).value_or(""), bytes) << f;
    EXPECT_FALSE(os::FileExists(program + "sevlan-started"));
    // A stopped send keeps its archive in the export folder for the next one.
    if (k.button) { EXPECT_EQ(os::ListFolder(root_ + "/EXPORT/", "*.zip", os::ListKind::Files).size(), 1u); }
    DestroyMainWindow();
    gui::ResetEventQueue();
    ws_.CloseAll();
  }
}

// The editable fields of a dialog in its Tab order.
void EditableFields(gui::Part* p, std::vector<gui::Sle*>& out) {
  for (gui::Part* c : p->childList()) {
    if (auto* f = dynamic_cast<gui::Sle*>(c); f && f->editable && f->tabStop && f->isVisible()) out.push_back(f);
    EditableFields(c, out);
  }
}

// Runs the program's events until `done` or the shared guard (far above any run).
bool PumpUntil(const std::function<bool()>& done, int guardMs = os::HangGuardMs()) {
  return os::WaitUntil(done, guardMs, [] { gui::DispatchNextEvent(5); });
}

// Dialogs drawn inside the main window, opened from the menu, take the keyboard at once: typed
// text goes into the first editable field, Tab and Shift+Tab move through the fields, Escape
// closes the dialog.
TEST_F(ProgramRunTest, InWindowDialogsTakeTheKeyboard) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  StartOnFirstInstitution();
  const char* const dialogs[] = {"CreateDlgParam", "ChangeParam2"};  // the archiver's settings, the XML's
  gui::Dialog* shown = nullptr;
  exchange::SetSettingsDialogHookForTests([&](gui::Dialog& d) { shown = &d; });
  SetDialogShownHookForTests([&](const std::string&, gui::Dialog& d) { shown = &d; });
  for (const char* action : dialogs) {
    SCOPED_TRACE(action);
    shown = nullptr;
    CallAction(action);
    ASSERT_NE(shown, nullptr);
    gui::Dialog* dlg = shown;
    std::vector<gui::Sle*> fields;
    EditableFields(dlg, fields);
    ASSERT_GE(fields.size(), 2u);
    QWidget* top = dlg->widget()->window();
    ASSERT_TRUE(PumpUntil([&] { return top->isActiveWindow() && top->windowHandle()->isExposed(); }));
    // Typed as a user types, each step waiting for the program to take it.
    const auto type = [&](const QStringList& keys, gui::Sle* into, const std::string& text) {
      Xdotool(keys);
      return PumpUntil([&] { return into->getData().find(text) != std::string::npos; });
    };
    // Tab and Shift+Tab: the keys go to the next field once the program has moved there.
    const auto moveTo = [&](const char* key, gui::Sle* field) {
      Xdotool({"key", key});
      return PumpUntil([&] { return gui::AppFocus() == field && field->widget()->hasFocus(); });
    };
    EXPECT_TRUE(type({"type", "--delay", "50", "q7"}, fields[0], "q7")) << "first: " << fields[0]->getData();
    EXPECT_TRUE(moveTo("Tab", fields[1]));
    EXPECT_TRUE(type({"type", "--delay", "50", "w8"}, fields[1], "w8")) << "second: " << fields[1]->getData();
    EXPECT_TRUE(moveTo("shift+Tab", fields[0]));
    EXPECT_TRUE(type({"type", "--delay", "50", "e9"}, fields[0], "e9")) << "first again: " << fields[0]->getData();
    std::weak_ptr<gui::Part> alive = dlg->weak_from_this();
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(PumpUntil([&] { return alive.expired() || !dlg->status(); }));
  }
  exchange::SetSettingsDialogHookForTests({});
  SetDialogShownHookForTests({});
}

// The window manager's stacking, bottom to top (_NET_CLIENT_LIST_STACKING of the root).
std::vector<WId> Stacking() {
  QProcess xprop;
  xprop.start("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
  if (!xprop.waitForFinished(os::HangGuardMs())) return {};
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
  std::vector<WId> ids;
  const int hash = out.indexOf('#');
  if (hash < 0) return ids;
  for (const QString& id : out.mid(hash + 1).split(',', Qt::SkipEmptyParts)) ids.push_back(id.trimmed().toULongLong(nullptr, 16));
  return ids;
}
long long PlaceIn(const std::vector<WId>& stacking, WId id) {
  for (std::size_t i = 0; i < stacking.size(); ++i)
    if (stacking[i] == id) return static_cast<long long>(i);
  return -1;
}

// The run window of the consolidation of all forms stands above the main window while it runs
// (not only at the summary), and its "Прервать" stops it by a real click.
TEST_F(ProgramRunTest, AllFormsRunWindowIsOnTopAndStops) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  setenv("TAMREL_CONSOLIDATION_PAUSE", "*:150", 1);  // slow enough to be seen and stopped
  StartOnFirstInstitution();
  ctx_.P_PRM_USER = 1;
  // The kind's pick list is left at once: kind 1, every institution.
  SetDialogShownHookForTests([](const std::string&, gui::Dialog& dlg) { Post(gui::ev::Close, &dlg); });
  // The two questions before the run and its summary are the program's real boxes, answered
  // by a click on "Да" and by Return.
  gui::QtUi boxes;
  gui::ScopedUi real(boxes);
  QPointer<QWidget> answered;
  std::string said;
  const WId main = RootWindow()->widget()->window()->winId();
  struct Seen {
    int samples = 0, onTop = 0;
    bool pressed = false;
    std::string stacking;
  } seen;
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      if (box != answered && box->isActiveWindow() && box->windowHandle() && box->windowHandle()->isExposed()) {
        answered = box;
        if (auto* m = qobject_cast<QMessageBox*>(box)) said += m->text().toStdString() + "\n";
        for (auto* t : box->findChildren<QPlainTextEdit*>()) said += t->toPlainText().toStdString() + "\n";
        for (auto* l : box->findChildren<QLabel*>()) said += l->text().toStdString() + "\n";
        QAbstractButton* yes = nullptr;
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
          if (b->text().remove('&') == "Да") yes = b;
        if (yes) {
          const QPoint at = yes->mapToGlobal(yes->rect().center());
          Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        } else {
          Xdotool({"key", "Return"});
        }
      }
      return;
    }
    gui::Part* run = gui::AppWindow();
    if (seen.pressed || !run || run == RootWindow() || !run->widget()) return;
    QWidget* w = run->widget()->window();
    if (w->windowTitle() != "Гл.распорядитель: свод по всем формам" || !w->windowHandle() ||
        !w->windowHandle()->isExposed())
      return;
    QAbstractButton* stop = nullptr;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (b->text() == "Прервать" && b->isVisible()) stop = b;
    if (!stop) return;
    const std::vector<WId> stacking = Stacking();
    const long long pr = PlaceIn(stacking, w->winId()), pm = PlaceIn(stacking, main);
    ++seen.samples;
    if (pr >= 0 && pm >= 0 && pr > pm) ++seen.onTop;
    seen.stacking = "run " + std::to_string(pr) + ", main " + std::to_string(pm);
    if (seen.samples < 5) return;  // looked at a few times while the forms are made
    seen.pressed = true;
    const QPoint at = stop->mapToGlobal(stop->rect().center());
    Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
  });
  watch.start();
  CallAction("MakeAllSvod");
  watch.stop();
  SetDialogShownHookForTests({});
  unsetenv("TAMREL_CONSOLIDATION_PAUSE");

  EXPECT_GE(seen.samples, 5);
  EXPECT_EQ(seen.onTop, seen.samples) << seen.stacking;
  EXPECT_TRUE(seen.pressed);
  EXPECT_NE(said.find("Формирование свода остановлено"), std::string::npos) << said;
}

}  // namespace
}  // namespace tamrel
