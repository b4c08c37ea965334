#pragma once
// Fixture of the report editor tests: a fresh data root with the institutions table, a
// private working context, memory variables and work areas, the scripted UI port and a
// record of the registered actions that were called.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <map>
#include <string>
#include <vector>

#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"
#include "ui/testing.h"

namespace tamrel::testing {

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    SetContextForTests(&ctx_);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    ClearActionsForTests();
    vars_.DeclarePublic("nVKOL769", Value(3));
    vars_.DeclarePublic("OTKR", Value(0));
    ctx_.MARV = root_.path() + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.MEDIKI = 1;
    ctx_.kodorg = 2;
    ctx_.MARDB = ctx_.MARV + "DBF/D2/";
    ctx_.IM = "F1.DBF";
    ctx_.IMA = "F1263.DBF";
    ctx_.IZZ = "Баланс";
    ctx_.izfor = "0503730";
    ctx_.CHE = 1;
    ctx_.Peh_Exl = 1;
    os::MakeFolders(ctx_.MARDB);
    MakeSchool();
  }
  void TearDown() override {
    SetDialogShownHookForTests({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gui::ResetEventQueue();
    ws_.CloseAll();
    ClearActionsForTests();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }

  // The year's institutions table with three rows, NUM_ERROR 5 each.
  void MakeSchool() {
    const std::string yy = YearToStrYY(ctx_.GODD);
    std::vector<Row> rows;
    for (int k = 1; k <= 3; ++k) rows.push_back({Value(k), Value("Учреждение " + std::to_string(k))});
    table::Structure s = {{"KOD", 'N', 3, 0}, {"NAME", 'C', 60, 0}, {"NUM_ERROR", 'N', 4, 0}};
    MakeDbf(ctx_.MARV + "SCHOOL" + yy + ".dbf", s, rows);
    auto& a = ws_.Use(ctx_.MARV + "SCHOOL" + yy + ".dbf");
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      a.RLock();
      a.Put("NUM_ERROR", Value(5));
    }
    ws_.CloseAll();
  }
  double NumError(int kod) {
    const std::string yy = YearToStrYY(ctx_.GODD);
    return ReadDbf(ctx_.MARV + "SCHOOL" + yy + ".dbf").at(kod - 1).at(2).num();
  }

  // A form table: KODN, KODSTR, NAME, FORMULA and the extra fields, `rows` records whose
  // KODN is the record number times 10.
  static table::Structure FormStructure(const std::vector<std::string>& extra) {
    table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 80, 0}};
    for (const auto& f : extra) {
      if (f.rfind("TTN2", 0) == 0 || f.rfind("CTN", 0) == 0) s.push_back({f, 'C', 10, 0});
      else if (f.rfind("TTN", 0) == 0 || f == "K1" || f == "KOD_ANALI") s.push_back({f, 'N', 10, 0});
      else s.push_back({f, 'N', 17, 2});
    }
    return s;
  }
  static void MakeForm(const std::string& path, const std::vector<std::string>& extra, int rows) {
    std::vector<Row> data;
    for (int r = 1; r <= rows; ++r)
      data.push_back({Value(r * 10), Value(std::to_string(r * 10)), Value("Строка " + std::to_string(r))});
    MakeDbf(path, FormStructure(extra), data);
  }
  std::string TablePath() const { return ctx_.MARDB + ctx_.IMA; }
  // Another workplace opens the form's table in its own work areas and holds the record's lock
  // until `other` is closed; false when the lock is not had.
  bool HoldRecordElsewhere(table::Workspace& other, long rec) {
    table::SetWorkspaceForTests(&other);
    const bool locked = other.Use(TablePath()).RLock(rec);
    table::SetWorkspaceForTests(&ws_);
    return locked;
  }
  std::string BlankPath() const {
    return ctx_.MARV + "WED/" + std::to_string(ctx_.GODD) + std::to_string(ctx_.nKvart) + "/" + ctx_.IM;
  }
  void MakeBlank(const std::vector<std::string>& extra, int rows) {
    os::MakeFolders(ctx_.MARV + "WED/" + std::to_string(ctx_.GODD) + std::to_string(ctx_.nKvart));
    MakeForm(BlankPath(), extra, rows);
  }

  // Every call of a registered action by name, recorded.
  void Record(const std::string& name, std::function<void(const ActionArgs&)> also = {}) {
    RegisterAction(name, [this, name, also](const ActionArgs& a) -> Value {
      calls_.push_back(name);
      lastArgs_[name] = a;
      if (also) also(a);
      return Value();
    });
  }

  TempRoot root_{"forms"};
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
  std::vector<std::string> calls_;
  std::map<std::string, ActionArgs> lastArgs_;
};

}  // namespace tamrel::testing
