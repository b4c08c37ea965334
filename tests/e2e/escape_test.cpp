// Escape closes each window of the program as its close box does: nothing is saved, no window is
// left open, and the main window is enabled and holds the keys afterwards (Escape there closes
// nothing). In a book whose cell is being edited, the first Escape cancels the edit and the
// second closes the book.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/os/paths.h"
#include "program_driver.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "ui/actions.h"
#include "ui/services.h"

namespace tamrel {
namespace {

// Every file under `folder` with a digest of its contents.
std::map<QString, QByteArray> FilesOf(const std::string& folder) {
  std::map<QString, QByteArray> out;
  QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) continue;
    out[path] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
  }
  return out;
}

class EscapeClosesWindows : public ProgramRunTest {
 protected:
  // One window: opened through its action; `editCell` types into its browse first.
  struct Row {
    const char* label;
    const char* action;
    ActionArgs args;
    bool editCell = false;
    bool choosesOnClose = false;  // leaving the list takes its current line (there is no cancel)
  };
  struct Round {
    const Row* row = nullptr;
    std::set<gui::Part*> before;
    std::weak_ptr<gui::Part> target;
    std::map<QString, QByteArray> files;  // as the window found them
    int phase = 0;  // 0 no window yet; 1 found; 2 cell typed; 3 cell cancelled; 4 Escape sent; 5 closed
    int ticks = 0;
  };

  void SetUp() override {
    ProgramRunTest::SetUp();
    StartOnFirstInstitution();
    if (HasFatalFailure()) return;
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this]() {
      if (round_) Tick(*round_);
    });
    timer_.start();
  }
  void TearDown() override {
    timer_.stop();
    ProgramRunTest::TearDown();
  }

  static constexpr int kGuardTicks = 3000;  // of the 20 ms timer: a hang guard, not a speed limit

  void Fault(const Round& r, const std::string& what) { faults_.push_back("«" + std::string(r.row->label) + "» " + what); }

  // The part Escape goes to: the one holding the keys, when it lies in the window.
  gui::Part* KeyHolder(Round& r, gui::Part* target) {
    gui::Part* f = gui::AppFocus();
    if (f && (f == target || target->isParentOf(f))) return f;
    Fault(r, "does not hold the keys");
    return target;
  }

  void Tick(Round& r) {
    ++r.ticks;
    gui::PartPtr target = r.target.lock();
    const bool open = target && target->status() && target->isVisible();
    switch (r.phase) {
      case 0: {
        gui::Part* found = nullptr;
        for (gui::Part* p : ShownDialogs())
          if (!r.before.count(p)) found = p;
        if (!found) return;
        r.target = found->weak_from_this();
        r.files = FilesOf(root_);
        r.phase = 1;
        return;
      }
      case 1:
        if (!open) {
          Fault(r, "closed by itself");
          r.phase = 5;
          return;
        }
        if (r.row->editCell) {
          gui::PostAppEvent(gui::ev::Keyboard, Value(int('7')), Value(), KeyHolder(r, target.get()));
          r.phase = 2;
          return;
        }
        gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), KeyHolder(r, target.get()));
        r.phase = 4;
        r.ticks = 0;
        return;
      case 2:
        // The typed key opened the cell; Escape cancels the edit, the window stays.
        gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), KeyHolder(r, target.get()));
        r.phase = 3;
        return;
      case 3:
        if (!open) {
          Fault(r, "closed on the Escape that cancels the cell's edit");
          r.phase = 5;
          return;
        }
        gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), KeyHolder(r, target.get()));
        r.phase = 4;
        r.ticks = 0;
        return;
      case 4:
        if (!open) {
          r.phase = 5;
          return;
        }
        if (r.ticks == kGuardTicks) {
          Fault(r, "did not close on Escape");
          gui::PostAppEvent(gui::ev::Close, Value(), Value(), target.get());
        }
        return;
      default:
        return;
    }
  }

  void Visit(const Row& row) {
    const std::string mardb = ctx_.MARDB;
    const int year = ctx_.GODD, quarter = ctx_.nKvart;
    const long date = vars_.Get("DASE").date().JulianDay();
    Round r;
    r.row = &row;
    r.before = ShownDialogs();
    round_ = &r;
    std::cerr << "escape: " << row.label << std::endl;
    CallAction(row.action, row.args);
    // A window its action leaves open runs in the main loop.
    for (int i = 0; i < 10 * kGuardTicks && r.phase != 5 && !(r.phase == 0 && i > kGuardTicks); ++i)
      gui::DispatchNextEvent(1);
    round_ = nullptr;
    if (r.phase == 0) Fault(r, "showed no window");
    else if (r.phase != 5) Fault(r, "stays open");
    for (gui::Part* p : ShownDialogs())
      if (!r.before.count(p)) {
        Fault(r, "left a window open");
        gui::PostAppEvent(gui::ev::Close, Value(), Value(), p);
      }
    gui::DispatchWaitingEvents();
    for (const auto& [path, digest] : FilesOf(root_)) {
      auto it = r.files.find(path);
      if (it == r.files.end()) Fault(r, "made " + path.toStdString());
      else if (it->second != digest) Fault(r, "changed " + path.toStdString());
    }
    if ((ctx_.MARDB != mardb && !row.choosesOnClose) || ctx_.GODD != year || ctx_.nKvart != quarter ||
        vars_.Get("DASE").date().JulianDay() != date)
      Fault(r, "changed the institution, the period or the date");
    CheckMainWindow(r);
  }

  void CheckMainWindow(const Round& r) {
    QWidget* main = RootWindow()->widget();
    bool enabled = main->isEnabled();
    for (QWidget* w : main->findChildren<QWidget*>())
      if (!w->isWindow() && w->isVisible() && !w->isEnabled() && gui::Part::FromWidget(w) &&
          gui::Part::FromWidget(w)->isEnabled())
        enabled = false;
    if (!enabled) Fault(r, "left the main window or its menu disabled");
    if (gui::ActiveBox()) Fault(r, "left a modal window");
    auto* root = static_cast<gui::Dialog*>(RootWindow());
    auto probe = gui::New<gui::Sle>(root->drawingArea(), nullptr, gui::Point{600, 600}, gui::Size{80, 22});
    probe->create();
    gui::SetAppFocus(probe.get());
    gui::PostAppEvent(gui::ev::Keyboard, Value(int('5')), Value(), probe.get());
    gui::DispatchWaitingEvents();
    if (probe->getData() != "5") Fault(r, "left the main window taking no keys");
    // Escape in the main window closes nothing.
    gui::PostAppEvent(gui::ev::Keyboard, Value(gui::key::Esc), Value(), probe.get());
    gui::DispatchWaitingEvents();
    if (!RootWindow()->status() || !main->isVisible()) Fault(r, "let Escape close the main window");
    probe->destroy();
    gui::DispatchWaitingEvents();
  }

  QTimer timer_;
  Round* round_ = nullptr;
  std::vector<std::string> faults_;
};

TEST_F(EscapeClosesWindows, EachWindowClosesOnEscapeSavingNothing) {
  const std::vector<Row> rows = {
      {"Журнал наличия отчетов по подразделениям", "ShowLogARH", {}},
      {"Установка даты", "VVOD_DAT2", {}},
      {"Выбор учреждения (меню)", "Vibor_Podr", {Value(1)}},
      {"Выбор учреждения (кнопка)", "Vibor_Podr", {Value(2)}},
      {"Выбор вида сводного отчета", "Vibor_SVOD", {}, false, true},
      {"Справочник учреждений", "Sprav2", {}},
      {"Справочник учреждений, правка ячейки", "Sprav2", {}, true},
      {"Справочник отчетов", "Sprav3", {}},
      {"Справочник видов сводных отчетов", "Sprav33", {}},
      {"Справочник кодов ИФНС", "SpravSono", {}},
      {"Реквизиты", "Sprav1", {}},
      {"Реквизиты, правка ячейки", "Sprav1", {}, true},
      {"Формулы в бланках отчетов", "Sprav4", {}},
      {"Формулы связи между отчетами", "Sprav5", {}},
      {"Прием отчетов по выбору", "ViborOTH", {Value(1)}},
      {"Передача отчетов по выбору", "ViborOTH", {Value(2)}},
      {"Настройка параметров импорта из EXCEL", "ChangeParamIM", {}},
  };
  for (const Row& row : rows) Visit(row);
  for (const std::string& f : faults_) ADD_FAILURE() << f;
}

// "OK" in the spreadsheet import's settings stores and closes it; no other window is left but
// the banner of institution and period, which is shown anew.
TEST_F(EscapeClosesWindows, ImportSettingsOkLeavesNoWindowOpen) {
  const std::set<gui::Part*> before = ShownDialogs();
  CallAction("ChangeParamIM");
  gui::DispatchWaitingEvents();
  gui::Part* settings = nullptr;
  for (gui::Part* p : ShownDialogs())
    if (!before.count(p)) settings = p;
  ASSERT_NE(settings, nullptr);
  gui::Part* ok = FindPartByName(settings, "ok");
  ASSERT_NE(ok, nullptr);
  gui::PostAppEvent(gui::ev::Activate, Value(), Value(), ok);
  gui::DispatchWaitingEvents();
  for (gui::Part* p : ShownDialogs())
    EXPECT_TRUE(before.count(p)) << "left open: " << static_cast<gui::Dialog*>(p)->title;
  const Row row{"Настройка параметров импорта из EXCEL, OK", "ChangeParamIM", {}};
  Round r;
  r.row = &row;
  CheckMainWindow(r);
  for (const std::string& f : faults_) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace tamrel
