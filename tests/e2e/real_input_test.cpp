// The program's own main loop on a real window system (run under under_x.sh: Xvfb, openbox, the
// platform's default event dispatcher), driven where it matters by real input from xdotool:
// waits on a server that takes the connection and never answers are stopped by a click on
// "Прервать", by Escape and by the window manager's close key: the update download, the receive and
// the send from the toolbar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "catalog/dialogs.h"
#include "catalog/settings.h"
#include "exchange/exchange.h"
#include "exchange/settings.h"
#include "fieldedit/xbpget.h"
#include "fieldedit/xbpgetcolumn.h"
#include "forms/entry.h"
#include "network_wait_fixture.h"
#include "platform/gui/browse.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/parts.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/xbase/amount_spellings.h"
#include "platform/xbase/amount_text.h"
#include "platform/xbase/date.h"
#include "platform/xbase/memvars.h"
#include "support/silent_server.h"
#include "support/dbf_fixture.h"
#include "ui/dirselector.h"
#include "ui/runprogress.h"
#include "support/test_control.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

// On the virtual screen, with the window manager under_x.sh keeps up: without it nothing here is
// activated, stacked or closed by its key, so a missing one fails the test at once, by name.
bool OnRealScreen() {
  if (QGuiApplication::platformName() != "xcb") return false;
  // The root names the manager's check window, and that window still is (the root keeps the
  // name after a manager has gone).
  const auto check = [](const QStringList& of) {
    QProcess xprop;
    xprop.start("xprop", of + QStringList{"_NET_SUPPORTING_WM_CHECK"});
    if (!xprop.waitForFinished(os::HangGuardMs()) || xprop.exitCode() != 0) return QString();
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const int at = out.indexOf("window id # ");
    return at < 0 ? QString() : out.mid(at + 12).trimmed();
  };
  const bool managed = os::WaitUntil([&] {
    const QString id = check({"-root"});
    return !id.isEmpty() && !check({"-id", id}).isEmpty();
  }, os::HangGuardMs() / 10);
  if (!managed) ADD_FAILURE() << "no window manager on the virtual screen (tests/e2e/under_x.sh starts openbox)";
  return managed;
}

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
  // The kind's pick list is left at once by its OK: kind 1, every institution.
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    if (id == "Vib_NoRed") Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));
  });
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
    if (auto* box = qobject_cast<QDialog*>(gui::ActiveBox())) {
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

// The XML and the treasury export started from their toolbar pop-ups and answered by real keys:
// the pop-up walked with Down and Right to the item and taken with Return, the save dialog's
// proposed name taken with Return, the closing box left with Return. Each file lands in the
// folder the dialog showed, under the name it showed; nothing is written at the root.
TEST_F(ProgramRunTest, ToolbarExportsSaveInTheFolderTheDialogShows) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  StartOnFirstInstitution();
  gui::QtUi boxes;
  gui::ScopedUi real(boxes);
  struct Case {
    int button;
    std::vector<std::string> path;  // the pop-up's items, a part of each caption
    const char* folder;             // under the data root
  };
  const std::vector<Case> cases = {
      {5013, {"Баланс, 0503730"}, "XML_EXPORT"},
      {5018, {", 0503737", "(4)"}, "FK_EXPORT"},
  };
  // What stands at the root before: a file saved there would be new.
  const std::vector<std::string> atRoot = os::ListFolder("/", "*", os::ListKind::Files);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.folder);
    gui::PushButton* button = ToolbarButton(k.button);
    ASSERT_NE(button, nullptr);
    QWidget* main = RootWindow()->widget()->window();
    ASSERT_TRUE(PumpUntil([&] { return main->isActiveWindow() && main->windowHandle()->isExposed(); }));
    std::string shownFolder, shownName, said;
    std::size_t level = 0;
    QPointer<QAction> pressedOn;
    QPointer<QWidget> answered;
    bool saved = false, done = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        if (level >= k.path.size() || !menu->isVisible()) return;
        QAction* at = menu->activeAction();
        if (at && at == pressedOn) return;  // the last key not yet taken in
        const bool onTarget = at && at->text().remove('&').toStdString().find(k.path[level]) != std::string::npos;
        pressedOn = at;
        if (!onTarget) {
          Xdotool({"key", "Down"});
        } else if (at->menu()) {
          ++level;
          pressedOn = nullptr;
          Xdotool({"key", "Right"});
        } else {
          level = k.path.size();
          Xdotool({"key", "Return"});
        }
        return;
      }
      QWidget* modal = gui::ActiveBox();
      if (!modal || modal == answered || !modal->isActiveWindow() || !modal->windowHandle() ||
          !modal->windowHandle()->isExposed())
        return;
      answered = modal;
      if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
        shownFolder = fd->directory().absolutePath().toStdString();
        if (auto* edit = fd->findChild<QLineEdit*>("fileNameEdit")) shownName = edit->text().toStdString();
        saved = true;
      } else {
        if (auto* m = qobject_cast<QMessageBox*>(modal)) said += m->text().toStdString() + "\n";
        if (saved) done = true;
      }
      Xdotool({"key", "Return"});
    });
    watch.start();
    const QPoint at = button->widget()->mapToGlobal(button->widget()->rect().center());
    Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    EXPECT_TRUE(PumpUntil([&] { return done && !gui::ActiveBox(); }, 180000)) << said;
    watch.stop();

    ASSERT_FALSE(shownName.empty()) << said;
    EXPECT_EQ(shownName.find('/'), std::string::npos) << shownName;
    EXPECT_EQ(shownFolder.rfind(os::WithSeparator(std::filesystem::canonical(root_).string()) + k.folder + "/", 0), 0u)
        << shownFolder;
    EXPECT_TRUE(os::FileExists(shownFolder + "/" + shownName)) << shownFolder << "/" << shownName << "\n" << said;
    EXPECT_EQ(os::ListFolder("/", "*", os::ListKind::Files), atRoot) << "a file saved at the root";
    EXPECT_NE(said.find(shownFolder + "/" + shownName), std::string::npos) << said;
  }
}

// Steps of real input, each taken once the program shows it is ready for it; a hang guard far
// above any run ends the steps (the test then fails on what was not reached).
struct InputSteps {
  struct Step {
    const char* what;
    std::function<bool()> ready;
    std::function<void()> act;
  };
  std::vector<Step> steps;
  std::size_t next = 0;
  QTimer timer;
  long long started = 0;
  std::function<void()> giveUp;  // at the guard, in place of the two Escapes
  bool guardEachStep = false;    // the guard counts from the last step taken, not from the start
  void Start() {
    started = os::MonotonicMs();
    timer.setInterval(50);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (os::MonotonicMs() > started + os::HangGuardMs()) {
        timer.stop();
        // Nothing more will come: the dialogs are closed as a user would give up.
        if (giveUp) return giveUp();
        Xdotool({"key", "Escape"});
        Xdotool({"key", "Escape"});
        return;
      }
      if (next >= steps.size()) return;
      if (!steps[next].ready()) return;
      Step& s = steps[next++];
      if (guardEachStep) started = os::MonotonicMs();
      s.act();
    });
    timer.start();
  }
  std::string Reached() const { return next < steps.size() ? steps[next].what : "all"; }
};

// A step that presses `key` until the browse stands where `there` says: the key again only once
// the browse has moved for the one before (`movedFrom`, shared by a test's steps).
InputSteps::Step MoveStep(std::function<gui::Browse*()> browse, std::shared_ptr<std::pair<int, int>> movedFrom,
                          const char* what, const char* key, std::function<bool(gui::Browse*)> there) {
  return InputSteps::Step{what,
                          [=] {
                            gui::Browse* b = browse();
                            if (!b) return false;
                            if (there(b)) return true;
                            const std::pair<int, int> at{b->rowPos(), b->colPos()};
                            if (at == *movedFrom) return false;
                            *movedFrom = at;
                            Xdotool({"key", key});
                            return false;
                          },
                          [=] { *movedFrom = {-1, -1}; }};
}

// The top window of the program's current window when it has this title, is active and shown.
gui::Part* ActiveWindowTitled(const char* title) {
  gui::Part* w = gui::AppWindow();
  if (!w || !w->widget()) return nullptr;
  QWidget* top = w->widget()->window();
  if (top->windowTitle() != QString::fromUtf8(title) || !top->isActiveWindow() || !top->windowHandle() ||
      !top->windowHandle()->isExposed())
    return nullptr;
  return w;
}

gui::PushButton* ButtonOf(gui::Part* root, const std::string& caption) {
  if (!root) return nullptr;
  for (gui::Part* c : root->childList()) {
    if (auto* b = dynamic_cast<gui::PushButton*>(c); b && b->caption == caption) return b;
    if (gui::PushButton* b = ButtonOf(c, caption)) return b;
  }
  return nullptr;
}

template <class T>
T* PartOf(gui::Part* root) {
  if (!root) return nullptr;
  for (gui::Part* c : root->childList()) {
    if (auto* t = dynamic_cast<T*>(c)) return t;
    if (T* t = PartOf<T>(c)) return t;
  }
  return nullptr;
}

void ClickOn(gui::Part* part) {
  const QPoint at = part->widget()->mapToGlobal(part->widget()->rect().center());
  Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// A step that presses Tab until `target` holds the focus, one press at a time, each after the
// program has moved the focus.
InputSteps::Step TabTo(const char* what, std::function<gui::Part*()> target) {
  auto pressedFrom = std::make_shared<gui::Part*>(nullptr);
  auto pressed = std::make_shared<bool>(false);
  auto done = std::make_shared<bool>(false);
  return {what,
          [=] {
            gui::Part* t = target();
            if (!t) return false;
            if (*pressed && gui::AppFocus() == *pressedFrom) return false;  // not moved yet
            if (gui::AppFocus() == t && t->widget() && t->widget()->hasFocus()) return true;
            *pressedFrom = gui::AppFocus();
            *pressed = true;
            Xdotool({"key", "Tab"});
            return false;
          },
          [] {}};
}

// The window manager's active window (_NET_ACTIVE_WINDOW of the root), 0 when none.
WId ActiveWindow() {
  QProcess xprop;
  xprop.start("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
  if (!xprop.waitForFinished(os::HangGuardMs())) return 0;
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
  const int hash = out.indexOf('#');
  return hash < 0 ? 0 : out.mid(hash + 1).section(',', 0, 0).trimmed().toULongLong(nullptr, 16);
}

// Points of the main window a user clicks while another window is open, where that window
// does not cover them: its title bar and the «Печать» button of its toolbar.
std::vector<std::pair<std::string, QPoint>> UncoveredPointsOfMain(QWidget* main, gui::Part* print, QWidget* open) {
  const QRect frame = main->frameGeometry(), client = main->geometry();
  const QRect covered = open->frameGeometry().adjusted(-8, -8, 8, 8);
  std::vector<std::pair<std::string, QPoint>> points;
  for (int x = frame.left() + 40; x < frame.right() - 120; x += 40) {
    const QPoint title(x, (frame.top() + client.top()) / 2);
    if (!covered.contains(title)) {
      points.push_back({"the title bar", title});
      break;
    }
  }
  if (print && print->widget()) {
    const QPoint at = print->widget()->mapToGlobal(print->widget()->rect().center());
    if (!covered.contains(at)) points.push_back({"«Печать»", at});
  }
  return points;
}

// With each kind of window open — a dialog, a chooser, a form, a run window — a click on the
// main window (its title bar, a toolbar button) leaves the open window above it: the window
// manager keeps an owned window over its owner.
TEST_F(ProgramRunTest, ClickOnTheMainWindowLeavesTheOpenWindowAbove) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  setenv("TAMREL_CONSOLIDATION_PAUSE", "*:150", 1);  // the run window stays up to be clicked at
  StartOnFirstInstitution();
  ctx_.P_PRM_USER = 1;
  QWidget* main = RootWindow()->widget()->window();
  const WId mainId = main->winId();
  struct Case {
    const char* kind;
    std::function<void()> open;  // runs while the window is open
    std::function<gui::Part*()> window;
    std::function<void(gui::Part*)> close;
  };
  std::map<std::string, gui::Dialog*> shown;
  bool chooseReport = false;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    shown[id] = &dlg;
    if (id == "Vibor_OTHE" && chooseReport) ChooseFirst(dlg);
    if (id == "Vib_NoRed") Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));  // the kind on the cursor
  });
  const auto closeIt = [](gui::Part* w) { Post(gui::ev::Close, w); };
  const auto runWindow = []() -> gui::Part* {
    gui::Part* w = gui::AppWindow();
    return w && w != RootWindow() && w->widget() &&
                   w->widget()->window()->windowTitle() == "Гл.распорядитель: свод по всем формам" &&
                   ButtonOf(w, "Прервать")
               ? w
               : nullptr;
  };
  const std::vector<Case> cases = {
      {"a dialog (the working date)", [] { CallAction("VVOD_DAT2"); }, [&] { return shown["VVOD_DAT2"]; }, closeIt},
      {"a chooser («Выберите отчет»)", [] { CallAction("Vibor_OTHE", {Value(1), Value(1)}); },
       [&] { return shown["Vibor_OTHE"]; }, closeIt},
      {"a form",
       [&] {
         chooseReport = true;
         CallAction("Vibor_OTHE", {Value(1), Value(1)});
         chooseReport = false;
       },
       [&] { return shown["Vvod_korr"]; }, [](gui::Part* w) { CloseEntryAndFormList(*static_cast<gui::Dialog*>(w)); }},
      {"a run window (the consolidation of all forms)", [] { CallAction("MakeAllSvod"); }, runWindow,
       [](gui::Part* w) { Post(gui::ev::Activate, ButtonOf(w, "Прервать")); }},
  };
  std::size_t clicked = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind);
    shown.clear();
    struct Click {
      std::string where;
      long long open = -1, main = -1;
    };
    // The stacking the window manager made when it gave the main window the focus for the click.
    bool mainFocused = false;
    std::vector<WId> stackingAtClick;
    std::vector<Click> clicks;
    std::vector<std::pair<std::string, QPoint>> points;
    std::size_t next = 0;
    int phase = 0;  // 0 waiting for the window, 1 clicking, 2 waiting for the click's effect, 3 closed
    gui::Part* open = nullptr;
    const long long started = os::MonotonicMs();
    QTimer watch;
    watch.setInterval(50);
    const QMetaObject::Connection onFocus =
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [&](QWindow* now) {
          if (phase != 2 || mainFocused || now != main->windowHandle()) return;
          mainFocused = true;
          stackingAtClick = Stacking();
        });
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (os::MonotonicMs() > started + os::HangGuardMs()) {  // given up: the window is closed
        watch.stop();
        if (open) k.close(open);
        return;
      }
      if (phase == 0) {
        gui::Part* w = k.window();
        if (!w || !w->widget()) return;
        QWidget* top = w->widget()->window();
        if (!top->isVisible() || !top->windowHandle() || !top->windowHandle()->isExposed() || !top->isActiveWindow())
          return;
        open = w;
        points = UncoveredPointsOfMain(main, ToolbarButton(5007), top);
        phase = points.empty() ? 3 : 1;
        if (phase == 3) k.close(open);
        return;
      }
      QWidget* top = open->widget()->window();
      if (phase == 1) {
        // The open window active again (after a click before), then the click on the main window.
        Xdotool({"windowactivate", "--sync", QString::number(top->winId())});
        mainFocused = false;
        phase = 2;
        Xdotool({"mousemove", "--sync", QString::number(points[next].second.x()), QString::number(points[next].second.y()),
                 "click", "1"});
        return;
      }
      if (phase == 2) {
        // The window manager has taken the click once it gave the main window the focus (it
        // restacks before it tells that); then the keys come back to the open window, since the
        // main window takes none while it is open.
        if (!mainFocused || ActiveWindow() != top->winId()) return;
        clicks.push_back({points[next].first, PlaceIn(stackingAtClick, top->winId()), PlaceIn(stackingAtClick, mainId)});
        if (++next < points.size()) {
          phase = 1;
        } else {
          phase = 3;
          k.close(open);
        }
      }
    });
    watch.start();
    k.open();
    watch.stop();
    QObject::disconnect(onFocus);
    EXPECT_EQ(phase, 3) << "after a click on the main window the keys did not come back to the open window";
    // On a small screen a form covers the main window's title bar and its buttons: nothing of the
    // main window is left to click on, so that window can't be buried.
    EXPECT_TRUE(open && (!clicks.empty() || points.empty()));
    clicked += clicks.size();
    for (const Click& c : clicks) {
      EXPECT_GE(c.main, 0) << c.where;
      EXPECT_GT(c.open, c.main) << "after a click on " << c.where << " of the main window the open window is under it";
    }
    gui::DispatchWaitingEvents();
  }
  EXPECT_GT(clicked, 0u);
  SetDialogShownHookForTests({});
  unsetenv("TAMREL_CONSOLIDATION_PAUSE");
}

// The close box of a window's frame, as the window manager draws it: the rightmost square
// button of the title bar (read from the frame's window tree, so no theme's sizes are assumed).
std::optional<QPoint> CloseBoxOf(WId client) {
  const auto run = [](const QStringList& args) {
    QProcess p;
    p.start("xwininfo", args);
    return p.waitForFinished(os::HangGuardMs()) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
  };
  const QRegularExpression parentLine("Parent window id: (0x[0-9a-f]+)");
  const QRegularExpressionMatch parent = parentLine.match(run({"-tree", "-id", QString::number(client)}));
  if (!parent.hasMatch()) return std::nullopt;
  const QString frameTree = run({"-tree", "-id", parent.captured(1)});
  const QRegularExpression clientLine(QString("0x%1 .*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)")
                                          .arg(client, 0, 16));
  const QRegularExpressionMatch c = clientLine.match(frameTree);
  if (!c.hasMatch()) return std::nullopt;
  const int clientTop = c.captured(4).toInt();
  std::optional<QPoint> best;
  const QRegularExpression partLine("\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)");
  for (const QString& line : frameTree.split('\n')) {
    const QRegularExpressionMatch m = partLine.match(line);
    if (!m.hasMatch()) continue;
    const int w = m.captured(1).toInt(), h = m.captured(2).toInt(), x = m.captured(3).toInt(), y = m.captured(4).toInt();
    if (w != h || w < 8 || w > 40 || y + h > clientTop) continue;  // a button of the title bar
    if (!best || x + w / 2 > best->x()) best = QPoint(x + w / 2, y + h / 2);
  }
  return best;
}

// The balance sheet's entry form as the report list opens it (`chooseFirst` takes the list's
// first report), and that form's browse while its window is the active one.
struct BalanceEntry {
  gui::Dialog* form = nullptr;
  explicit BalanceEntry(void (*chooseFirst)(gui::Dialog&)) {
    SetDialogShownHookForTests([this, chooseFirst](const std::string& id, gui::Dialog& dlg) {
      if (id == "Vibor_OTHE" && !form) chooseFirst(dlg);
      if (id == "Vvod_korr") form = &dlg;
    });
  }
  gui::Browse* Browse() const {
    if (!form || !ActiveWindowTitled(form->title.c_str())) return nullptr;
    gui::Browse* b = EntryBrowse();
    return b && b->widget() && b->widget()->window()->isActiveWindow() ? b : nullptr;
  }
};

// The line code of the browse's current row.
std::string LineCodeAt(gui::Browse* b) { return AllTrim(b->getColumn(1)->rowText(b->rowPos())); }

// A figure typed by real keys into the balance sheet's line 050, column 4, and the form closed
// at once by a click on its close box: the figure and the row's total both reach the table.
TEST_F(ProgramRunTest, FigureTypedAndFormClosedByItsCloseBoxKeepsTheRowTotal) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  StartOnFirstInstitution();
  BalanceEntry entry(ChooseFirst);
  gui::Dialog*& form = entry.form;
  const auto browse = [&] { return entry.Browse(); };
  const auto lineCode = LineCodeAt;
  // A key pressed again only once the browse has moved for the one before.
  auto movedFrom = std::make_shared<std::pair<int, int>>(-1, -1);
  const auto moveTo = [&](const char* what, const char* key, std::function<bool(gui::Browse*)> there) {
    return MoveStep(browse, movedFrom, what, key, std::move(there));
  };
  const auto typed = [] {
    XbpGetColumn* col = XbpGetColumn::ActiveColumn();
    auto* edit = col && col->active() && col->xbpGet() ? qobject_cast<QLineEdit*>(col->xbpGet()->widget()) : nullptr;
    return edit && edit->text().contains("555");
  };
  std::optional<QPoint> closeBox;
  InputSteps in;
  in.steps = {
      moveTo("line 050", "Down", [&](gui::Browse* b) { return lineCode(b) == "050"; }),
      moveTo("column 4", "Right", [](gui::Browse* b) { return b->colPos() == 4; }),
      {"the figure typed", [&] { return browse() != nullptr; }, [] { Xdotool({"type", "--delay", "50", "555"}); }},
      {"the close box", [&] { return typed() && (closeBox = CloseBoxOf(form->widget()->window()->winId())); },
       [&] { Xdotool({"mousemove", "--sync", QString::number(closeBox->x()), QString::number(closeBox->y()), "click", "1"}); }},
      {"the report list again", [] { return OTHEWindow() && OTHEWindow()->isVisible() && gui::AppWindow() == OTHEWindow(); },
       [] { Post(gui::ev::Close, OTHEWindow()); }},
  };
  in.Start();
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  in.timer.stop();
  SetDialogShownHookForTests({});
  EXPECT_EQ(in.Reached(), "all");

  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  const table::Structure st = table::ReadStructure(table);
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < st.size(); ++i) at[st[i].name] = i;
  bool found = false;
  for (const auto& rec : testing::ReadDbf(table)) {
    if (AllTrim(rec[at["KODSTR"]].str()) != "050") continue;
    found = true;
    EXPECT_DOUBLE_EQ(rec[at["N2"]].num(), 555);
    EXPECT_NEAR(rec[at["N4"]].num(), rec[at["N1"]].num() + rec[at["N2"]].num() + rec[at["N3"]].num(), 1e-6)
        << "the row's total «итого» does not follow the figure";
  }
  EXPECT_TRUE(found);
}

// A spelling of the cell table (tests: platform/xbase/amount_spellings.h) with what a cell does
// with it, pasted or typed key by key, by the table's verdicts.
struct CellCase {
  std::string text;
  std::optional<double> figure;  // stored; none: refused, with a message naming `named`
  std::string named;
  double kept = 0;  // typed, too wide or of too many places: the figure shown before the key
  bool tooWide = false;
};
std::vector<CellCase> CellCases(bool typed) {
  std::vector<CellCase> out;
  for (const auto& cs : testing_amounts::CellSpellings()) {
    if (typed && !cs.typeable) continue;
    const auto sp = testing_amounts::SpellingOf(typed ? cs.AsTyped() : cs.text);
    CellCase c{cs.text, std::nullopt, "«" + AmountTextForMessage(cs.text) + "»", cs.typedKept, false};
    switch (sp.verdict) {
      case AmountVerdict::Figure: c.figure = sp.value; break;
      case AmountVerdict::Ambiguous: c.named += " читается двояко"; break;
      case AmountVerdict::TooWide:
      case AmountVerdict::TooManyDecimals: c.tooWide = typed; break;
      default: break;
    }
    out.push_back(c);
  }
  return out;
}

// The clipboard as another program holds it, as a spreadsheet does when a user copies a cell:
// xclip owns the selection until the next text is put there (it is stopped then, and at the
// end). Without xclip installed the program's own clipboard stands in.
struct OutsideClipboard {
  std::unique_ptr<QProcess> owner;
  const bool outside = !QStandardPaths::findExecutable("xclip").isEmpty();
  void Set(const QString& text) {
    Stop();
    if (!outside) {
      QGuiApplication::clipboard()->setText(text);
      return;
    }
    owner = std::make_unique<QProcess>();
    owner->start("xclip", {"-selection", "clipboard", "-quiet"});
    ASSERT_TRUE(owner->waitForStarted(os::HangGuardMs()));
    owner->write(text.toUtf8());
    owner->closeWriteChannel();
  }
  // What a paste would take now: the owner has the text and serves it.
  static bool Holds(const QString& text) { return QGuiApplication::clipboard()->text() == text; }
  void Stop() {
    if (!owner) return;
    owner->kill();
    owner->waitForFinished(os::HangGuardMs());
    owner.reset();
  }
  ~OutsideClipboard() { Stop(); }
};

// A figure pasted into a cell of the balance sheet (line 050, its second figure) by every way
// in, Shift+Insert, Ctrl+V and the cell's menu, after a click into the cell, a double click and
// Home, into an empty cell and over a figure, in every spelling a copied figure comes in: the
// table holds the pasted figure after Return, or the paste is refused by name and the table
// holds the figure there was. The clipboard holds what another program (xclip) copied there.
TEST_F(ProgramRunTest, FigurePastedIntoACellIsStoredOrRefusedByName) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  SetInsertMode(false);
  StartOnFirstInstitution();
  BalanceEntry entry(ChooseFirst);
  gui::Dialog*& form = entry.form;
  const auto browse = [&] { return entry.Browse(); };
  const auto lineCode = LineCodeAt;
  // The open cell's editor when it edits, holds the keys and stands on `line` of column 4.
  const auto openEdit = [&](const char* line) -> QLineEdit* {
    gui::Browse* b = browse();
    XbpGetColumn* col = XbpGetColumn::ActiveColumn();
    if (!b || !col || !col->active() || !col->xbpGet() || b->colPos() != 4 || lineCode(b) != line) return nullptr;
    XbpGet* f = col->xbpGet();
    auto* edit = qobject_cast<QLineEdit*>(f->widget());
    return f->isVisible() && f->Get().hasFocus() && edit && edit->hasFocus() ? edit : nullptr;
  };
  const auto idleOn050 = [&] {
    gui::Browse* b = browse();
    XbpGetColumn* col = XbpGetColumn::ActiveColumn();
    return b && (!col || !col->active()) && b->colPos() == 4 && lineCode(b) == "050" && b->widget()->hasFocus();
  };
  const auto cellCentre = [&]() {
    gui::Browse* b = browse();
    gui::BrowseArea* area = b->getColumn(4)->dataArea();
    const gui::Rect r = area->cellRect(b->rowPos());
    return area->widget()->mapToGlobal(QPoint((r.x1 + r.x2) / 2, area->currentSize().height - (r.y1 + r.y2) / 2));
  };
  // Clicks `dx` right of the cell's centre: clicks in a row each land away from the one before,
  // so that the window system makes no double click of two that are none.
  const auto clickCell = [&](int button, int times, int dx) {
    const QPoint at = cellCentre() + QPoint(dx, 0);
    QStringList args{"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click"};
    if (times > 1) args << "--repeat" << QString::number(times) << "--delay" << "80";
    Xdotool(args << QString::number(button));
  };
  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  const auto stored050 = [&]() -> std::optional<double> {
    const table::Structure st = table::ReadStructure(table);
    std::size_t kod = 0, n2 = 0;
    for (std::size_t i = 0; i < st.size(); ++i) {
      if (st[i].name == "KODSTR") kod = i;
      if (st[i].name == "N2") n2 = i;
    }
    for (const auto& rec : testing::ReadDbf(table))
      if (AllTrim(rec[kod].str()) == "050") return rec[n2].num();
    return std::nullopt;
  };

  // The cell spellings, with the table's verdicts.
  const std::vector<CellCase> spellings = CellCases(false);
  enum class Way { ShiftIns, CtrlV, Menu };
  enum class Place { Click, DoubleClick, Home };
  struct Case {
    const CellCase* spelling;
    Way way;
    Place place;
    const char* prior;  // typed first, with its value
    double priorValue;
    std::string Name() const {
      static const char* ways[] = {"Shift+Insert", "Ctrl+V", "the menu"};
      static const char* places[] = {"a click", "a double click", "Home"};
      return "«" + spelling->text + "» by " + ways[static_cast<int>(way)] + " after " +
             places[static_cast<int>(place)] + (priorValue == 0 ? " into an empty cell" : " over 500 000.00");
    }
  };
  // Each spelling by each way; for each way the places and the two cells all come.
  std::vector<Case> cases;
  int s = 0;
  for (const CellCase& sp : spellings) {
    for (int w = 0; w < 3; ++w) {
      const bool over = (s / 3) % 2 == 1;
      cases.push_back({&sp, static_cast<Way>(w), static_cast<Place>((s + w) % 3), over ? "500000" : "0",
                       over ? 500000.0 : 0.0});
    }
    ++s;
  }

  struct Outcome {
    std::optional<double> prior, stored;
    std::vector<std::string> said;
    std::string shownAfterPaste;
    bool insert = false;
  };
  std::vector<Outcome> outcomes(cases.size());
  auto insertBefore = std::make_shared<bool>(false);
  auto saidBefore = std::make_shared<std::size_t>(0);
  const auto said = [&] { return ui_.texts("message"); };
  OutsideClipboard clip;

  InputSteps in;
  in.guardEachStep = true;
  auto movedFrom = std::make_shared<std::pair<int, int>>(-1, -1);
  const auto moveTo = [&](const char* what, const char* key, std::function<bool(gui::Browse*)> there) {
    return MoveStep(browse, movedFrom, what, key, std::move(there));
  };
  in.steps = {
      moveTo("line 050", "Down", [&](gui::Browse* b) { return lineCode(b) == "050"; }),
      moveTo("column 4", "Right", [](gui::Browse* b) { return b->colPos() == 4; }),
      {"the cell opened", [&] { return idleOn050(); }, [] { Xdotool({"key", "Return"}); }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Outcome& out = outcomes[i];
    // The cell's figure before the paste, typed: the cell open on line 050 takes it, Return writes
    // it, Up opens the cell again and Escape leaves it with the figure stored.
    in.steps.push_back({"the prior figure typed", [=] { return openEdit("050") != nullptr; },
                        [p = c.prior] { Xdotool({"type", "--delay", "30", "--", p}); }});
    in.steps.push_back({"the prior figure written",
                        [=] { QLineEdit* e = openEdit("050"); return e && e->text().contains(c.prior); },
                        [] { Xdotool({"key", "Return"}); }});
    in.steps.push_back({"the cell below open", [=] { return browse() && lineCode(browse()) != "050" && openEdit(lineCode(browse()).c_str()); },
                        [] { Xdotool({"key", "Up"}); }});
    in.steps.push_back({"the cell left", [=] { return openEdit("050") != nullptr; },
                        [] { Xdotool({"key", "Escape"}); }});
    // The place: a click into the cell, a double click, or a click and Home.
    in.steps.push_back({"the text copied", [=] { return idleOn050(); },
                        [=, &out, &clip] {
                          out.prior = stored050();
                          clip.Set(QString::fromStdString(c.spelling->text));
                        }});
    in.steps.push_back({"the cell clicked", [=] { return OutsideClipboard::Holds(QString::fromStdString(c.spelling->text)); },
                        [=] { clickCell(1, 1, i % 2 ? -15 : -30); }});
    // The double click into the open cell: the edit marks the word under the pointer.
    if (c.place == Place::DoubleClick)
      in.steps.push_back({"the double click", [=] { return openEdit("050") != nullptr; }, [=] { clickCell(1, 2, i % 2 ? 15 : 30); }});
    if (c.place == Place::Home)
      in.steps.push_back({"Home", [=] { return openEdit("050") != nullptr; }, [] { Xdotool({"key", "Home"}); }});
    // The paste.
    auto ready = [=, &out] {
      QLineEdit* e = openEdit("050");
      if (!e) return false;
      *saidBefore = said().size();
      *insertBefore = InsertMode();
      out.insert = InsertMode();
      return true;
    };
    // Ins after the paste: it turns the insert mode over once the field has had the paste, so
    // that the test knows the paste is through, and the next case pastes in the other mode.
    const auto thenIns = [] { Xdotool({"key", "Insert"}); };
    if (c.way == Way::Menu) {
      in.steps.push_back({"the cell's menu", ready, [=] {
                            clickCell(3, 1, 0);
                          }});
      // Whichever menu the cell shows, its paste item.
      const auto pasteItem = []() -> std::pair<QMenu*, QAction*> {
        auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!m || !m->isVisible() || !m->windowHandle() || !m->windowHandle()->isExposed()) return {};
        for (QAction* a : m->actions()) {
          const QString caption = a->text().section('\t', 0, 0).remove('&');  // "&Paste\tCtrl+V"
          if (caption == "Paste" || caption.startsWith(QString::fromUtf8("Вставить"))) return {m, a};
        }
        return {};
      };
      in.steps.push_back({"the menu's Paste", [=] { return pasteItem().second != nullptr; },
                          [=] {
                            auto [m, paste] = pasteItem();
                            const QPoint at = m->mapToGlobal(m->actionGeometry(paste).center());
                            Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
                          }});
      // Ins once the menu is gone and the cell holds the keys again.
      in.steps.push_back({"the menu closed", [=] { return !QApplication::activePopupWidget() && openEdit("050"); },
                          thenIns});
    } else {
      in.steps.push_back({"the paste key", ready, [=, w = c.way] {
                            Xdotool({"key", w == Way::ShiftIns ? "shift+Insert" : "ctrl+v"});
                            thenIns();
                          }});
    }
    in.steps.push_back({"the paste taken",
                        [=, &out] {
                          QLineEdit* e = openEdit("050");
                          if (!e || InsertMode() == *insertBefore) return false;
                          out.shownAfterPaste = e->text().toStdString();
                          return true;
                        },
                        [] { Xdotool({"key", "Return"}); }});
    in.steps.push_back({"the figure written", [=, &out] {
                          gui::Browse* b = browse();
                          if (!b || lineCode(b) == "050" || !openEdit(lineCode(b).c_str())) return false;
                          out.stored = stored050();
                          const std::vector<std::string> now = said();
                          out.said.assign(now.begin() + static_cast<long>(*saidBefore), now.end());
                          return true;
                        },
                        [] { Xdotool({"key", "Up"}); }});
  }
  in.steps.push_back({"the form closed", [=] { return openEdit("050") != nullptr; }, [&] { Post(gui::ev::Close, form); }});
  in.steps.push_back({"the report list again",
                      [] { return OTHEWindow() && OTHEWindow()->isVisible() && gui::AppWindow() == OTHEWindow(); },
                      [] { Post(gui::ev::Close, OTHEWindow()); }});
  in.giveUp = [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    if (form && form->status()) Post(gui::ev::Close, form);
    QTimer::singleShot(500, [] {
      if (OTHEWindow()) Post(gui::ev::Close, OTHEWindow());
    });
  };
  in.Start();
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  in.timer.stop();
  SetDialogShownHookForTests({});
  EXPECT_EQ(in.Reached(), "all");
  SetInsertMode(false);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& out = outcomes[i];
    SCOPED_TRACE(c.Name() + (out.insert ? " in insert mode" : " in overwrite mode") + ", shown after the paste «" +
                 out.shownAfterPaste + "»");
    if (!out.stored) continue;  // not reached: the steps' failure above says where
    EXPECT_EQ(out.prior, c.priorValue) << "the prior figure was not typed in";
    EXPECT_EQ(*out.stored, c.spelling->figure.value_or(c.priorValue));
    if (c.spelling->figure) {
      EXPECT_TRUE(out.said.empty()) << out.said.front();
    } else {
      ASSERT_EQ(out.said.size(), 1u);
      EXPECT_NE(out.said[0].find(c.spelling->named), std::string::npos) << out.said[0];
      EXPECT_NE(out.said[0].find("не изменено"), std::string::npos) << out.said[0];
    }
  }
}

// The program on the demo root or on its state-owned root (demo/state), where the first report
// of the list is the balance of a government-owned institution, 0503130.
class TypedFigureRun : public ProgramRunTest, public ::testing::WithParamInterface<bool> {
 protected:
  std::string DemoSources() const override {
    return GetParam() ? std::string(TAMREL_DEMO_SOURCES) + "/state" : std::string(TAMREL_DEMO_SOURCES);
  }
  // The state-owned root's report list: its fourth report is the balance, 0503130 (the demo's
  // first is its balance, 0503730).
  static void ChooseFourth(gui::Dialog& dlg) {
    gui::Browse* list = ListOf(dlg);
    ASSERT_NE(list, nullptr);
    list->forceStable();
    for (int i = 0; i < 3; ++i) {
      list->down();
      list->forceStable();
    }
    ASSERT_EQ(list->rowPos(), 4);
    Post(gui::ev::ItemSelected, list);
  }
};

// The cell spellings typed by real keys into the balance sheet's line 050, its second figure
// (0503730 on the demo root, 0503130 on the state-owned one), each ended by Return, over an
// empty cell and over a negative figure, in both modes: the table holds the figure as the
// table of spellings reads it, or the typing is refused by name and the table holds the figure
// there was; a key that would not fit is refused at once and the figure shown before it stays.
TEST_P(TypedFigureRun, FigureTypedIntoACellIsStoredAsReadOrRefusedByName) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  SetInsertMode(false);
  StartOnFirstInstitution();
  BalanceEntry entry(GetParam() ? ChooseFourth : ChooseFirst);
  gui::Dialog*& form = entry.form;
  const auto browse = [&] { return entry.Browse(); };
  const auto lineCode = LineCodeAt;
  const auto openEdit = [&](const std::string& line) -> QLineEdit* {
    gui::Browse* b = browse();
    XbpGetColumn* col = XbpGetColumn::ActiveColumn();
    if (!b || !col || !col->active() || !col->xbpGet() || b->colPos() != 4 || lineCode(b) != line) return nullptr;
    XbpGet* f = col->xbpGet();
    auto* edit = qobject_cast<QLineEdit*>(f->widget());
    return f->isVisible() && f->Get().hasFocus() && edit && edit->hasFocus() ? edit : nullptr;
  };
  const auto idleOn050 = [&] {
    gui::Browse* b = browse();
    XbpGetColumn* col = XbpGetColumn::ActiveColumn();
    return b && (!col || !col->active()) && b->colPos() == 4 && lineCode(b) == "050" && b->widget()->hasFocus();
  };
  const auto belowOpen = [&] {
    gui::Browse* b = browse();
    return b && lineCode(b) != "050" && openEdit(lineCode(b)) != nullptr;
  };
  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  const auto stored050 = [&]() -> std::optional<double> {
    const table::Structure st = table::ReadStructure(table);
    std::size_t kod = 0, n2 = 0;
    for (std::size_t i = 0; i < st.size(); ++i) {
      if (st[i].name == "KODSTR") kod = i;
      if (st[i].name == "N2") n2 = i;
    }
    for (const auto& rec : testing::ReadDbf(table))
      if (AllTrim(rec[kod].str()) == "050") return rec[n2].num();
    return std::nullopt;
  };
  const auto said = [&] { return ui_.texts("message"); };

  struct Case {
    CellCase spelling;
    bool insert;
    const char* prior;
    double priorValue;
  };
  std::vector<Case> cases;
  int n = 0;
  for (const CellCase& c : CellCases(true)) {
    const bool negative = n % 2 == 1;
    cases.push_back({c, (n / 2) % 2 == 1, negative ? "-500000" : "0", negative ? -500000.0 : 0.0});
    ++n;
  }
  struct Outcome {
    std::optional<double> prior, stored;
    std::vector<std::string> said;
  };
  std::vector<Outcome> outcomes(cases.size());
  auto saidBefore = std::make_shared<std::size_t>(0);

  InputSteps in;
  in.guardEachStep = true;
  auto movedFrom = std::make_shared<std::pair<int, int>>(-1, -1);
  const auto moveTo = [&](const char* what, const char* key, std::function<bool(gui::Browse*)> there) {
    return MoveStep(browse, movedFrom, what, key, std::move(there));
  };
  in.steps = {
      moveTo("line 050", "Down", [&](gui::Browse* b) { return lineCode(b) == "050"; }),
      moveTo("column 4", "Right", [](gui::Browse* b) { return b->colPos() == 4; }),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Outcome& out = outcomes[i];
    // The cell's figure before: typed into the idle cell (its first key opens it), Return writes
    // it and opens the cell below, Up opens line 050 again and Escape leaves it.
    in.steps.push_back({"the prior figure typed", [=] { return idleOn050(); },
                        [p = c.prior] {
                          Xdotool({"type", "--delay", "30", "--", p});
                          Xdotool({"key", "Return"});
                        }});
    in.steps.push_back({"the cell below open", [=] { return belowOpen(); }, [] { Xdotool({"key", "Up"}); }});
    in.steps.push_back({"the cell left", [=] { return openEdit("050") != nullptr; }, [] { Xdotool({"key", "Escape"}); }});
    // The spelling typed into the idle cell, its first key opening it, and Return right behind.
    in.steps.push_back({"the spelling typed",
                        [=, &out] {
                          if (!idleOn050()) return false;
                          out.prior = stored050();
                          *saidBefore = said().size();
                          SetInsertMode(c.insert);
                          return true;
                        },
                        [=] {
                          Xdotool({"type", "--delay", "30", "--", QString::fromStdString(c.spelling.text)});
                          Xdotool({"key", "Return"});
                        }});
    in.steps.push_back({"the figure written", [=, &out] {
                          if (!belowOpen()) return false;
                          out.stored = stored050();
                          const std::vector<std::string> now = said();
                          out.said.assign(now.begin() + static_cast<long>(*saidBefore), now.end());
                          return true;
                        },
                        [] { Xdotool({"key", "Up"}); }});
    in.steps.push_back({"line 050 open again", [=] { return openEdit("050") != nullptr; },
                        [] { Xdotool({"key", "Escape"}); }});
  }
  in.steps.push_back({"the form closed", [=] { return idleOn050(); }, [&] { Post(gui::ev::Close, form); }});
  in.steps.push_back({"the report list again",
                      [] { return OTHEWindow() && OTHEWindow()->isVisible() && gui::AppWindow() == OTHEWindow(); },
                      [] { Post(gui::ev::Close, OTHEWindow()); }});
  in.giveUp = [&] {
    if (form && form->status()) Post(gui::ev::Close, form);
    QTimer::singleShot(500, [] {
      if (OTHEWindow()) Post(gui::ev::Close, OTHEWindow());
    });
  };
  in.Start();
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  in.timer.stop();
  SetDialogShownHookForTests({});
  EXPECT_EQ(in.Reached(), "all");
  SetInsertMode(false);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& out = outcomes[i];
    SCOPED_TRACE("«" + c.spelling.text + "» typed over " + c.prior + (c.insert ? " in insert mode" : " in overwrite mode"));
    if (!out.stored) continue;  // not reached: the steps' failure above says where
    EXPECT_EQ(out.prior, c.priorValue) << "the prior figure was not typed in";
    if (c.spelling.figure) {
      EXPECT_NEAR(*out.stored, *c.spelling.figure, 1e-9);
      EXPECT_TRUE(out.said.empty()) << out.said.front();
    } else if (c.spelling.tooWide) {
      EXPECT_NEAR(*out.stored, c.spelling.kept, 1e-9);
      ASSERT_FALSE(out.said.empty());
      for (const std::string& m : out.said) EXPECT_NE(m.find("Лишняя цифра не принята"), std::string::npos) << m;
    } else {
      EXPECT_EQ(*out.stored, c.priorValue);
      ASSERT_EQ(out.said.size(), 1u);
      EXPECT_NE(out.said[0].find(c.spelling.named), std::string::npos) << out.said[0];
      EXPECT_NE(out.said[0].find("не изменено"), std::string::npos) << out.said[0];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothRoots, TypedFigureRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "StateRoot" : "DemoRoot"; });

// Delete, Backspace and Ctrl+X by real keys on a marking made by real keys (End or Left, then
// Shift+Left) in the balance sheet's line 050, column 4, over 123456,78 typed: in the decimals, across
// the point, in the integer part, the whole figure. The table holds exactly the figure of the
// unmarked digits after Return (the places after the point moving up).
TEST_F(ProgramRunTest, DeletingAMarkingByRealKeysLeavesExactlyTheUnmarkedDigits) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  SetInsertMode(false);
  StartOnFirstInstitution();
  BalanceEntry entry(ChooseFirst);
  gui::Dialog*& form = entry.form;
  const auto browse = [&] { return entry.Browse(); };
  const auto lineCode = LineCodeAt;
  const auto openEdit = [&](const std::string& line) -> QLineEdit* {
    gui::Browse* b = browse();
    XbpGetColumn* col = XbpGetColumn::ActiveColumn();
    if (!b || !col || !col->active() || !col->xbpGet() || b->colPos() != 4 || lineCode(b) != line) return nullptr;
    XbpGet* f = col->xbpGet();
    auto* edit = qobject_cast<QLineEdit*>(f->widget());
    return f->isVisible() && f->Get().hasFocus() && edit && edit->hasFocus() ? edit : nullptr;
  };
  const std::string table = root_ + "/DBF/D1/F1263.DBF";
  const auto stored050 = [&]() -> std::optional<double> {
    const table::Structure st = table::ReadStructure(table);
    std::size_t kod = 0, n2 = 0;
    for (std::size_t i = 0; i < st.size(); ++i) {
      if (st[i].name == "KODSTR") kod = i;
      if (st[i].name == "N2") n2 = i;
    }
    for (const auto& rec : testing::ReadDbf(table))
      if (AllTrim(rec[kod].str()) == "050") return rec[n2].num();
    return std::nullopt;
  };
  struct Marking {
    const char* name;
    QStringList keys;  // after the figure is typed
    int shifts;        // Shift+Left presses: overwrite mode marks one character more
  };
  const auto lefts = [](int moves, int shifts) {
    QStringList k{"End"};
    for (int i = 0; i < moves; ++i) k << "Left";
    for (int i = 0; i < shifts; ++i) k << "shift+Left";
    return k;
  };
  const Marking markings[] = {
      {"the decimals", lefts(0, 1), 1},
      {"«6.78», across the point", lefts(0, 3), 3},
      {"«56.7», across the point", lefts(1, 3), 3},
      {"«345», in the integer part", lefts(3, 2), 2},
      {"«12», the integer part's start", lefts(7, 1), 1},
      {"the whole figure", lefts(0, 8), 8},
  };
  const char* const deletions[] = {"Delete", "BackSpace", "ctrl+x"};
  struct Case {
    const Marking* marking;
    const char* key;
    std::string shown, marked;
    double expected = -1;
    std::optional<double> stored;
  };
  std::vector<Case> cases;
  for (const char* key : deletions)
    for (const Marking& m : markings) cases.push_back({&m, key, {}, {}, -1, std::nullopt});

  InputSteps in;
  in.guardEachStep = true;
  auto movedFrom = std::make_shared<std::pair<int, int>>(-1, -1);
  const auto moveTo = [&](const char* what, const char* key, std::function<bool(gui::Browse*)> there) {
    return MoveStep(browse, movedFrom, what, key, std::move(there));
  };
  in.steps = {
      moveTo("line 050", "Down", [&](gui::Browse* b) { return lineCode(b) == "050"; }),
      moveTo("column 4", "Right", [](gui::Browse* b) { return b->colPos() == 4; }),
      {"the cell opened", [&] {
         gui::Browse* b = browse();
         XbpGetColumn* col = XbpGetColumn::ActiveColumn();
         return b && (!col || !col->active()) && b->colPos() == 4 && lineCode(b) == "050" && b->widget()->hasFocus();
       }, [] { Xdotool({"key", "Return"}); }},
  };
  for (Case& c : cases) {
    // Typed into the cell as it opens: the first digit empties it.
    in.steps.push_back({"the figure typed", [&] { return openEdit("050") != nullptr; },
                        [] { Xdotool({"type", "--delay", "30", "123456,78"}); }});
    in.steps.push_back({"the marking", [&] { QLineEdit* e = openEdit("050"); return e && e->text().contains("123456.78"); },
                        [&c] { Xdotool(QStringList{"key", "--delay", "30"} + c.marking->keys); }});
    in.steps.push_back({"the deletion",
                        [&] {
                          QLineEdit* e = openEdit("050");
                          if (!e || e->selectedText().size() != c.marking->shifts + 1) return false;
                          c.shown = e->text().toStdString();
                          c.marked = e->selectedText().toStdString();
                          // The figure of the unmarked digits.
                          const QString t = e->text();
                          const int from = e->selectionStart(), to = from + static_cast<int>(e->selectedText().size());
                          const int point = static_cast<int>(t.indexOf('.'));
                          QString whole, places;
                          for (int i = 0; i < t.size(); ++i) {
                            if ((i >= from && i < to) || !t[i].isDigit()) continue;
                            (i < point ? whole : places) += t[i];
                          }
                          places = (places + "00").left(2);
                          c.expected = (whole.isEmpty() ? QString("0") : whole).append('.').append(places).toDouble();
                          return true;
                        },
                        [&c] { Xdotool({"key", c.key}); }});
    // The key taken: the marking gone (a figure whose marked digits were zeros shows no change).
    in.steps.push_back({"the marking deleted", [&] {
                          QLineEdit* e = openEdit("050");
                          return e && e->selectedText().size() != c.marking->shifts + 1;
                        }, [] { Xdotool({"key", "Return"}); }});
    in.steps.push_back({"the figure written", [&] {
                          gui::Browse* b = browse();
                          if (!b || lineCode(b) == "050" || !openEdit(lineCode(b))) return false;
                          c.stored = stored050();
                          return true;
                        }, [] { Xdotool({"key", "Up"}); }});
  }
  in.steps.push_back({"the form closed", [&] { return openEdit("050") != nullptr; }, [&] { Post(gui::ev::Close, form); }});
  in.steps.push_back({"the report list again",
                      [] { return OTHEWindow() && OTHEWindow()->isVisible() && gui::AppWindow() == OTHEWindow(); },
                      [] { Post(gui::ev::Close, OTHEWindow()); }});
  in.giveUp = [&] {
    if (form && form->status()) Post(gui::ev::Close, form);
    QTimer::singleShot(500, [] {
      if (OTHEWindow()) Post(gui::ev::Close, OTHEWindow());
    });
  };
  in.Start();
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  in.timer.stop();
  SetDialogShownHookForTests({});
  EXPECT_EQ(in.Reached(), "all");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " on " + c.marking->name + ": «" + c.marked + "» of «" + c.shown + "»");
    if (!c.stored) continue;  // not reached: the steps' failure above says where
    EXPECT_DOUBLE_EQ(*c.stored, c.expected);
  }
  // «6.78» marked and deleted leaves 12345, never 1234.
  for (const Case& c : cases)
    if (c.marking == &markings[1] && c.stored) { EXPECT_DOUBLE_EQ(*c.stored, 12345) << c.key; }
}

// A date pasted by real keys from another program's clipboard into the working date's field
// («Установка даты») at every caret place (Home, then Right to each place, and End): a date
// replaces the field's whole date and stays when the field is left by Tab; a date the calendar
// has not, or a text that is no date, is refused by name and the field keeps its date.
TEST_F(ProgramRunTest, DatePastedAtEveryCaretPlaceReplacesTheWholeDateOrIsRefused) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  SetInsertMode(false);
  StartOnFirstInstitution();
  Memvars().Set("DASE", Value(Date::FromYmd(2026, 12, 25)));
  gui::Dialog* dlg = nullptr;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& d) {
    if (id == "VVOD_DAT2") dlg = &d;
  });
  const auto field = [&](const char* name) -> XbpGet* {
    if (!dlg || !ActiveWindowTitled(dlg->title.c_str())) return nullptr;
    std::function<XbpGet*(gui::Part*)> find = [&](gui::Part* p) -> XbpGet* {
      for (gui::Part* c : p->childList()) {
        if (auto* f = dynamic_cast<XbpGet*>(c); f && f->name == name) return f;
        if (XbpGet* f = find(c)) return f;
      }
      return nullptr;
    };
    return find(dlg);
  };
  const auto editOf = [&](const char* name) -> QLineEdit* {
    XbpGet* f = field(name);
    auto* e = f ? qobject_cast<QLineEdit*>(f->widget()) : nullptr;
    return e && e->hasFocus() && f->Get().hasFocus() ? e : nullptr;
  };
  struct Text {
    const char* text;
    const char* shown;    // empty: refused
    const char* refusal;  // part of the message
  };
  const Text texts[] = {
      {"01/10/2026", "01/10/2026", ""},
      {"31/02/2026", "", "Даты «31/02/2026» нет в календаре"},
      {"05.01.2027", "05/01/2027", ""},
      {"1 октября", "", "можно только дату"},
  };
  struct Case {
    const Text* text;
    int rights;  // -1: End
    bool ctrlV;
    std::string shownAfter, shownAfterTab;
    std::vector<std::string> said;
  };
  std::vector<Case> cases;
  int n = 0;
  for (const Text& t : texts)
    for (int r = -1; r <= 8; ++r) cases.push_back({&t, r, ++n % 2 == 0, {}, {}, {}});
  OutsideClipboard clip;
  auto saidBefore = std::make_shared<std::size_t>(0);
  const char* const old = "25/12/2026";

  InputSteps in;
  in.guardEachStep = true;
  // A click into the date field, as a user gives it the keys.
  in.steps.push_back({"the dialog", [&] { XbpGet* f = field("date"); return f && f->widget() && f->widget()->isVisible(); },
                      [&] {
                        QWidget* w = field("date")->widget();
                        const QPoint at = w->mapToGlobal(w->rect().center());
                        Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
                      }});
  for (Case& c : cases) {
    in.steps.push_back({"the old date", [&] { QLineEdit* e = editOf("date");
      return e && e->text() == old; },
                        [&] { clip.Set(QString::fromUtf8(c.text->text)); }});
    in.steps.push_back({"the caret placed", [&] { return OutsideClipboard::Holds(QString::fromUtf8(c.text->text)); },
                        [&c] {
                          QStringList keys{"key", "--delay", "30"};
                          if (c.rights < 0) keys << "End";
                          else keys << "Home";
                          for (int i = 0; i < c.rights; ++i) keys << "Right";
                          Xdotool(keys);
                        }});
    in.steps.push_back({"the paste", [&] {
                          *saidBefore = ui_.texts("message").size();
                          return editOf("date") != nullptr;
                        },
                        [&c] { Xdotool({"key", c.ctrlV ? "ctrl+v" : "shift+Insert"}); }});
    if (*c.text->shown) {
      in.steps.push_back({"the date pasted", [&] {
                            QLineEdit* e = editOf("date");
                            if (!e || e->text() == old) return false;
                            c.shownAfter = e->text().toStdString();
                            return true;
                          },
                          [] { Xdotool({"key", "Tab"}); }});
      in.steps.push_back({"the field left", [&] { return editOf("year") != nullptr; }, [&] {
                            XbpGet* f = field("date");
                            c.shownAfterTab = f ? f->editBuffer() : "";
                            const auto now = ui_.texts("message");
                            c.said.assign(now.begin() + static_cast<long>(*saidBefore), now.end());
                            Xdotool({"key", "shift+Tab"});
                          }});
      in.steps.push_back({"the field again", [&] { return editOf("date") != nullptr; },
                          [] { Xdotool({"key", "ctrl+u"}); }});
    } else {
      in.steps.push_back({"the paste refused", [&] { return ui_.texts("message").size() > *saidBefore && editOf("date"); },
                          [&] {
                            c.shownAfter = editOf("date")->text().toStdString();
                            const auto now = ui_.texts("message");
                            c.said.assign(now.begin() + static_cast<long>(*saidBefore), now.end());
                          }});
    }
  }
  in.steps.push_back({"the dialog closed", [&] { QLineEdit* e = editOf("date"); return e && e->text() == old; },
                      [] { Xdotool({"key", "Escape"}); }});
  in.giveUp = [&] {
    if (dlg && dlg->status()) Post(gui::ev::Close, dlg);
  };
  in.Start();
  CallAction("VVOD_DAT2");
  in.timer.stop();
  SetDialogShownHookForTests({});
  EXPECT_EQ(in.Reached(), "all");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("«") + c.text->text + "» at " + (c.rights < 0 ? "End" : "Home + Right ×" + std::to_string(c.rights)) +
                 (c.ctrlV ? " by Ctrl+V" : " by Shift+Insert"));
    if (c.shownAfter.empty()) continue;  // not reached: the steps' failure above says where
    if (*c.text->shown) {
      EXPECT_EQ(c.shownAfter, c.text->shown);
      EXPECT_EQ(c.shownAfterTab, c.text->shown) << "the date left by Tab";
      EXPECT_TRUE(c.said.empty()) << c.said.front();
    } else {
      EXPECT_EQ(c.shownAfter, old);
      ASSERT_EQ(c.said.size(), 1u);
      EXPECT_NE(c.said[0].find(c.text->refusal), std::string::npos) << c.said[0];
      EXPECT_NE(c.said[0].find("не изменена"), std::string::npos) << c.said[0];
    }
  }
}

// On a 1366×768 screen the balance sheet's columns are wider than its window: the horizontal
// scroll bar under them brings the last column («итого») whole into sight, its right arrow
// clicked as a user clicks it, and a click into that column's cell puts the cursor there.
TEST_F(ProgramRunTest, SmallScreenBalanceSheetsLastColumnIsReachedByItsScrollBar) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  gui::SetDesktopSizeForTests({0, 0});  // the screen's own size
  if (gui::DesktopSize().width != 1366) GTEST_SKIP() << "runs on a 1366×768 screen (x11_small_screen_tests)";
  StartOnFirstInstitution();
  BalanceEntry entry(ChooseFirst);
  gui::Dialog*& form = entry.form;
  const auto browse = [&] { return entry.Browse(); };
  const auto bar = [&]() -> QScrollBar* {
    gui::Browse* b = browse();
    auto* s = b && b->horizontalBarShown() ? qobject_cast<QScrollBar*>(b->horizontalBar()) : nullptr;
    return s && s->isVisible() ? s : nullptr;
  };
  // The last column whole in the browse and on the screen.
  const auto lastWhole = [](gui::Browse* b) {
    gui::BrowseColumn* last = b->getColumn(b->colCount());
    QWidget* w = last ? last->widget() : nullptr;
    if (b->columnX(b->colCount()) < 0 || !w || !w->isVisible() || w->width() != last->currentWidth()) return false;
    const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
    return w->screen()->geometry().contains(onScreen) &&
           QRect(b->widget()->mapToGlobal(QPoint(0, 0)), b->widget()->size()).contains(onScreen);
  };
  bool cutAtFirst = false;
  int clickedAt = -1;
  int columns = 0;
  InputSteps in;
  in.steps = {
      {"the form with its bar", [&] { return bar() != nullptr; },
       [&] {
         cutAtFirst = !lastWhole(browse());
         columns = browse()->colCount();
       }},
      {"the bar's right arrow, until the last column is whole",
       [&] {
         gui::Browse* b = browse();
         QScrollBar* s = bar();
         if (!b || !s) return false;
         if (lastWhole(b)) return true;
         if (s->value() == clickedAt) return false;  // the click before has not moved it yet
         clickedAt = s->value();
         const QPoint at = s->mapToGlobal(QPoint(s->width() - s->height() / 2, s->height() / 2));
         Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
         return false;
       },
       [] {}},
      {"a click into the last column's first cell", [&] { return browse() != nullptr; },
       [&] {
         gui::BrowseArea* area = browse()->getColumn(columns)->dataArea();
         const gui::Rect r = area->cellRect(1);
         const QPoint at = area->widget()->mapToGlobal(QPoint(r.x2 / 2, area->currentSize().height - (r.y1 + r.y2) / 2));
         Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
       }},
      {"the cursor in the last column", [&] { return browse() && browse()->colPos() == columns; },
       [&] { Post(gui::ev::Close, form); }},
      {"the report list again", [] { return OTHEWindow() && OTHEWindow()->isVisible() && gui::AppWindow() == OTHEWindow(); },
       [] { Post(gui::ev::Close, OTHEWindow()); }},
  };
  in.giveUp = [&] {
    if (form && form->status()) Post(gui::ev::Close, form);
    QTimer::singleShot(500, [] {
      if (OTHEWindow()) Post(gui::ev::Close, OTHEWindow());
    });
  };
  in.Start();
  CallAction("Vibor_OTHE", {Value(1), Value(1)});
  in.timer.stop();
  SetDialogShownHookForTests({});
  EXPECT_EQ(in.Reached(), "all");
  EXPECT_TRUE(cutAtFirst) << "the last column was in sight from the start: the bar was not needed";
  EXPECT_EQ(columns, 10);  // code, name and the balance sheet's eight figures, «итого» last
  EXPECT_GT(clickedAt, 0);
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[e.path().string()] = os::ReadFile(e.path().string()).value_or("");
  return files;
}

// The consolidation of all forms stopped by real input on its run window: Escape, and its close
// box; and the kind's list left by its close box starts no run: no table is rewritten.
TEST_F(ProgramRunTest, AllFormsRunStopsByEscapeAndByTheCloseBoxes) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  setenv("TAMREL_CONSOLIDATION_PAUSE", "*:150", 1);
  StartOnFirstInstitution();
  ctx_.P_PRM_USER = 1;
  enum class Way { Escape, RunCloseBox, KindCloseBox };
  const char* runTitle = "Гл.распорядитель: свод по всем формам";
  const char* kindTitle = "Выберите вид сводного отчета";
  for (Way way : {Way::Escape, Way::RunCloseBox, Way::KindCloseBox}) {
    SCOPED_TRACE(way == Way::Escape ? "Escape" : way == Way::RunCloseBox ? "the run window's close box" : "the kind's close box");
    ui_.clear();
    SetDialogShownHookForTests([way](const std::string& id, gui::Dialog& dlg) {
      if (id == "Vib_NoRed" && way != Way::KindCloseBox) Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));
    });
    const std::map<std::string, std::string> before = FilesUnder(root_ + "/DBF");
    std::optional<QPoint> box;
    const auto running = [&]() -> gui::Part* {
      gui::Part* w = ActiveWindowTitled(runTitle);
      return w && ButtonOf(w, "Прервать") ? w : nullptr;
    };
    InputSteps in;
    if (way == Way::KindCloseBox) {
      in.steps = {{"the kind's list",
                   [&] {
                     gui::Part* w = ActiveWindowTitled(kindTitle);
                     return w && (box = CloseBoxOf(w->widget()->window()->winId()));
                   },
                   [&] { Xdotool({"mousemove", "--sync", QString::number(box->x()), QString::number(box->y()), "click", "1"}); }}};
    } else {
      in.steps = {{"the run going",
                   [&] {
                     gui::Part* w = running();
                     if (!w || ui_.texts("progress").size() < 3) return false;
                     box = CloseBoxOf(w->widget()->window()->winId());
                     return way == Way::Escape || box.has_value();
                   },
                   [&] {
                     if (way == Way::Escape) Xdotool({"key", "Escape"});
                     else Xdotool({"mousemove", "--sync", QString::number(box->x()), QString::number(box->y()), "click", "1"});
                   }}};
    }
    in.Start();
    CallAction("MakeAllSvod");
    in.timer.stop();
    SetDialogShownHookForTests({});
    EXPECT_EQ(in.Reached(), "all");
    const std::vector<std::string> said = ui_.texts("message");
    if (way == Way::KindCloseBox) {
      EXPECT_TRUE(said.empty()) << said.front();
      EXPECT_TRUE(FilesUnder(root_ + "/DBF") == before) << "a table was rewritten";
    } else {
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(said.back().rfind("Формирование свода остановлено", 0), 0u) << said.back();
    }
  }
  unsetenv("TAMREL_CONSOLIDATION_PAUSE");
}

// The full check's «Прервать» clicked while one of its step boxes is up (the balances'
// reconciliation tells its result): the click is not lost, the check stops once the box is
// answered. The boxes are the program's real ones, answered by Return.
TEST_F(ProgramRunTest, FullCheckStopClickedWhileAStepBoxIsUpStopsIt) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  StartOnFirstInstitution();
  gui::QtUi boxes;
  gui::ScopedUi real(boxes);
  std::string said;
  bool clicked = false, stopPressed = false, closed = false, gaveUp = false;
  QPointer<QWidget> answered;
  QMetaObject::Connection onStop;
  const long long started = os::MonotonicMs();
  QTimer watch;
  watch.setInterval(50);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Given up: every box is answered and the check window closed, so the test ends and fails.
    if (!gaveUp && os::MonotonicMs() > started + os::HangGuardMs()) gaveUp = true;
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMessageBox*>(w); m && m->isVisible() && m->windowHandle() && m->windowHandle()->isExposed())
        box = m;
    gui::Part* check = gui::AppWindow();
    QWidget* checkTop = check && check->widget() ? check->widget()->window() : nullptr;
    if (box) {
      if (gaveUp) {
        box->reject();
        return;
      }
      if (box == answered) return;
      QAbstractButton* stop = nullptr;
      if (checkTop && checkTop->windowTitle() == "Проверка отчета")
        for (QAbstractButton* b : checkTop->findChildren<QAbstractButton*>())
          if (b->text() == "Прервать" && b->isVisible()) stop = b;
      // The first box of the run's steps: «Прервать» clicked while it is up.
      if (stop && !clicked && box->text().contains("Сверены остатки")) {
        clicked = true;
        onStop = QObject::connect(stop, &QAbstractButton::clicked, [&] { stopPressed = true; });
        const QPoint at = stop->mapToGlobal(stop->rect().center());
        Xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        return;
      }
      // Once the click is taken, the keys are the box's again: Return, typed where they go,
      // answers it.
      if (clicked && !stopPressed) return;
      if (ActiveWindow() != box->winId()) return;
      answered = box;
      said += box->text().toStdString() + "\n";
      Xdotool({"key", "Return"});
      return;
    }
    // The run over, the check window waits for its close.
    if ((clicked || gaveUp) && !closed && !RunProgress::Active() && checkTop && checkTop->windowTitle() == "Проверка отчета" &&
        (gaveUp || checkTop->isActiveWindow())) {
      closed = true;
      if (gaveUp) Post(gui::ev::Close, check);
      else Xdotool({"key", "Escape"});
    }
  });
  watch.start();
  CallAction("Proverk2", {Value(2299)});
  watch.stop();
  QObject::disconnect(onStop);
  EXPECT_FALSE(gaveUp) << "a box was left without the keys after the click\n" << said;
  EXPECT_TRUE(clicked) << said;
  EXPECT_TRUE(stopPressed) << "the click on «Прервать» was lost while the box was up";
  EXPECT_NE(said.find("Проверка отчета прервана"), std::string::npos) << said;
  EXPECT_EQ(said.find(" форм. Сверены"), std::string::npos) << "a box of the step after the stop\n" << said;
}

// The media exchange's folder reached by real keys: a path typed into «Введите путь», then, in
// the next run that opens at it, a folder found in «Обзор» by type-ahead, Right and Down.
TEST_F(ProgramRunTest, MediaFolderByTypedPathAndByKeyboard) {
  if (!OnRealScreen()) GTEST_SKIP() << "needs a real window system (tests/e2e/under_x.sh)";
  const std::string media = base_ + "/media/";
  const std::string stick = media + "stick/", inner = media + "other/inner/";
  os::MakeFolders(base_ + "/home");
  os::MakeFolders(stick);
  os::MakeFolders(inner);
  os::SetMediaFolder(base_ + "/home");  // nothing mounted: the start is a home folder
  StartOnFirstInstitution();
  int copied = 0;
  for (const std::string& f : os::ListFolder(root_ + "/DBF/D1/", "*263.DBF", os::ListKind::Files)) {
    ASSERT_TRUE(os::CopyFileSafe(root_ + "/DBF/D1/" + f, stick + f));
    ASSERT_TRUE(os::CopyFileSafe(root_ + "/DBF/D1/" + f, inner + f));
    ++copied;
  }
  ASSERT_GT(copied, 0);
  // The institution's card, as a send writes it: no medium is received without one.
  ASSERT_TRUE(os::CopyFileSafe(root_ + "/MEDIA/REINN.DBF", stick + "REINN.DBF"));
  ASSERT_TRUE(os::CopyFileSafe(root_ + "/MEDIA/REINN.DBF", inner + "REINN.DBF"));
  ui_.showDialogs = true;
  const char* title = "Принимаем с носителя";
  const auto field = [title]() -> XbpGet* {
    gui::Part* w = ActiveWindowTitled(title);
    return w ? dynamic_cast<XbpGet*>(FindPartByName(w, "245")) : nullptr;
  };
  const auto shown = [](XbpGet* f) { return f ? RTrim(f->getData()) : std::string("?"); };

  {
    SCOPED_TRACE("typed");
    InputSteps in;
    in.steps = {
        {"the dialog", [&] { return field() != nullptr; },
         [&] {
           ClickOn(field());
           Xdotool({"key", "Home", "ctrl+y"});
           Xdotool({"type", "--delay", "20", QString::fromStdString(stick)});
         }},
        {"the path typed", [&] { return shown(field()) == stick; },
         [&] { ClickOn(ButtonOf(ActiveWindowTitled(title), "Выполнить")); }},
    };
    in.Start();
    CallAction("PRIEM", {Value(1)});
    in.timer.stop();
    EXPECT_EQ(in.Reached(), "all");
    ASSERT_FALSE(ui_.texts("message").empty());
    const std::string said = ui_.texts("message").back();
    EXPECT_EQ(said.rfind("Копирование окончено.", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.rfind('\r') + 1), "из папки " + stick) << said;
    EXPECT_TRUE(ui_.texts("confirm").empty());
  }
  {
    SCOPED_TRACE("Обзор");
    ui_.clear();
    std::string openedAt;
    const char* folders = "Укажите путь";
    const auto selector = [folders]() { return PartOf<DirSelector>(ActiveWindowTitled(folders)); };
    const auto marked = [&]() -> std::string {
      DirSelector* s = selector();
      if (!s || !s->dirTree->current()) return "";
      return s->itemPath(s->dirTree->current());
    };
    InputSteps in;
    in.steps = {
        {"the dialog", [&] { return field() != nullptr; }, [&] { openedAt = shown(field()); }},
        TabTo("Обзор", [&]() -> gui::Part* { return ButtonOf(ActiveWindowTitled(title), "Обзор"); }),
        {"Обзор pressed", [] { return true; }, [] { Xdotool({"key", "Return"}); }},
        {"the folder tree", [&] { return selector() && gui::AppFocus() == selector()->dirTree.get() &&
                                         selector()->dirTree->widget()->hasFocus(); },
         [] { Xdotool({"type", "--delay", "20", "ot"}); }},
        {"«other» found by type-ahead", [&] { return marked() == media + "other"; },
         [] { Xdotool({"key", "Right"}); }},
        {"«other» opened", [&] { return selector() && selector()->findItem(media + "other/inner") != 0; },
         [] { Xdotool({"key", "Down"}); }},
        {"«inner» marked", [&] { return selector() && selector()->cMarked == media + "other/inner"; }, [] {}},
        TabTo("ОК", [&]() -> gui::Part* { return ButtonOf(ActiveWindowTitled(folders), "ОК"); }),
        {"ОК pressed", [] { return true; }, [] { Xdotool({"key", "space"}); }},
        {"the folder in the field", [&] { return shown(field()) == media + "other/inner"; }, [] {}},
        TabTo("Выполнить", [&]() -> gui::Part* { return ButtonOf(ActiveWindowTitled(title), "Выполнить"); }),
        {"Выполнить pressed", [] { return true; }, [] { Xdotool({"key", "Return"}); }},
    };
    in.Start();
    CallAction("PRIEM", {Value(1)});
    in.timer.stop();
    EXPECT_EQ(in.Reached(), "all");
    EXPECT_EQ(openedAt, stick);  // the folder of the run before
    ASSERT_FALSE(ui_.texts("message").empty());
    const std::string said = ui_.texts("message").back();
    EXPECT_EQ(said.rfind("Копирование окончено.", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.rfind('\r') + 1), "из папки " + inner) << said;
  }
  os::SetMediaFolder("");
  exchange::RememberExchangeFolder("");
}

}  // namespace
}  // namespace tamrel
