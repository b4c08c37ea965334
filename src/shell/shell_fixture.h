/*
 * Puts the test's own objects behind the global accessors, so that shell code calling Ctx(), the
 * memory variables or the table areas works on members a test can set and inspect. SetUp installs
 * them and prepares a 2021 context over temporary folders; TearDown detaches them and deletes the
 * folders. In between, a test writes period tables into WED with the Make helpers, runs shell
 * functions, and reads the outcome through Arr, messages and calls_.
 */
#pragma once
// Fixture of the shell tests: a fresh data root and program folder, a private working
// context, memory variables and work areas, the scripted UI port and an empty registry
// that records every call.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <string>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "shell/context.h"
#include "shell/mainwindow.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"
#include "ui/testing.h"

namespace tamrel::testing {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    root_ = tamrel::testing::TempFolder("shell");
    prog_ = tamrel::testing::TempFolder("shellprog");
    os::SetProgramFolder(os::WithSeparator(prog_));
    SetContextForTests(&ctx_);
    // Lets a name that is not a memory variable be looked up among the context's fields.
    vars_.SetFallback(LookupContextField);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    ClearActionsForTests();
    SetActionObserver([this](const std::string& name, const ActionArgs& args) { calls_.push_back(CallText(name, args)); });
    // A fixed clock keeps anything that depends on today's date the same on each run.
    os::SetClockForTests(os::DateTime{2021, 5, 17, 10, 0, 0});
    gui::SetDesktopSizeForTests({1280, 1024});
    ctx_.MARV = os::WithSeparator(root_);
    os::MakeFolders(root_ + "/WED");
    DeclareWindowVariables();
    DeclareWorkingContext();
    // Set again after the declarations, so that the temporary root stands whatever they do to the
    // context.
    ctx_.MARV = os::WithSeparator(root_);
    // The year must be in place before the captions are built; a test that changes GODD later has
    // to call BuildPeriodCaptions again.
    ctx_.GODD = 2021;
    BuildPeriodCaptions();
  }
  void TearDown() override {
    DestroyMainWindow();
    gui::ResetEventQueue();
    // Tables are closed while the workspace is still installed and before their folder is removed.
    ws_.CloseAll();
    ClearActionsForTests();
    // The global pointers are cleared because the members they point to end with this test.
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
    os::SetClockForTests(std::nullopt);
    gui::SetDesktopSizeForTests({0, 0});
    os::RemoveFolderTree(root_);
    os::RemoveFolderTree(prog_);
  }

  // Renders a call as one comparable string, for example NANA(1) or ShowHelp(nil,"a","b"). Numbers
  // lose their fraction: 2.7 is written as 2.
  static std::string CallText(const std::string& name, const ActionArgs& args) {
    std::string s = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) s += ",";
      s += args[i].IsNil()   ? std::string("nil")
           : args[i].IsNum() ? std::to_string(static_cast<long>(args[i].num()))
                             : "\"" + args[i].str() + "\"";
    }
    return s + ")";
  }

  std::string P(const std::string& rel) const { return os::WithSeparator(root_) + rel; }
  std::string Wed(const std::string& name) const { return P("WED/" + name); }

  // The three description tables of a period.
  void MakeForm(const std::string& name, const std::vector<Row>& rows, bool withGroup = true) {
    table::Structure s = {{"IDEN", 'C', 40, 0}, {"NAZV", 'C', 40, 0}, {"KOD_OTH", 'N', 5, 0}};
    // The optional field sits in the middle of the structure, so row values after KOD_OTH shift by
    // one place when it is left out.
    if (withGroup) s.push_back({"KOD_GRUP", 'N', 5, 0});
    for (table::FieldDef f : table::Structure{{"KOLONK", 'N', 2, 0}, {"FOR_V", 'C', 80, 0}, {"KODSTR", 'C', 6, 0},
                                              {"PRIMEH", 'C', 40, 0}})
      s.push_back(f);
    MakeDbf(Wed(name), s, rows);
  }
  void MakeProv(const std::string& name, const std::vector<Row>& rows) {
    MakeDbf(Wed(name),
            {{"NFORM1", 'N', 3, 0}, {"NSTR1", 'N', 4, 0}, {"PEREM1", 'C', 30, 0}, {"NKOD1", 'C', 6, 0},
             {"NFORM2", 'N', 3, 0}, {"NSTR2", 'N', 4, 0}, {"PEREM2", 'C', 30, 0}, {"NKOD2", 'C', 6, 0},
             {"PRIMEH", 'C', 30, 0}},
            rows);
  }
  void MakeOthe(const std::string& name, const std::vector<Row>& rows, bool withGroup = true) {
    table::Structure s = {{"KOD", 'N', 4, 0},      {"NAME", 'C', 40, 0},    {"FORMA", 'C', 10, 0},
                          {"FAIL", 'C', 12, 0},    {"KOLSTOLB", 'N', 2, 0}, {"NSTOLB1", 'N', 2, 0}};
    // Here the optional field comes last, so leaving it out moves no other value.
    if (withGroup) s.push_back({"GRUPPA", 'N', 3, 0});
    MakeDbf(Wed(name), s, rows);
  }
  // A minimal open period: one formula, one link, two reports.
  void MakeOpenPeriod(const std::string& suffix) {
    // Row values follow the field order of the structure. The formula belongs to report 1, and the
    // link below joins row 5 of form 1 with row 7 of form 2.
    MakeForm("FORM" + suffix, {{Value("A1"), Value("Итог"), Value(1), Value(0), Value(0), Value("A2+A3"),
                                Value("010"), Value(" примечание ")}});
    MakeProv("PROV" + suffix, {{Value(1), Value(5), Value("SUM3"), Value("100"), Value(2), Value(7), Value("SUM4"),
                                Value("200"), Value("связь")}});
    MakeOthe("OTHE" + suffix, {{Value(1), Value("Баланс"), Value("0503730"), Value("F1.DBF"), Value(5), Value(3),
                                Value(1)},
                               {Value(2), Value("Результаты"), Value("0503721"), Value("F2.DBF"), Value(4),
                                Value(3), Value(2)}});
  }

  ValueArray Arr(const char* name) { return vars_.Get(name).arr(); }
  std::vector<std::string> messages() const { return ui_.texts("message"); }

  std::string root_, prog_;
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  // Must stay declared after ui_: members are built in this order and destroyed in reverse, so the
  // scripted port outlives the object that refers to it.
  gui::ScopedUi scoped_{ui_};
  // Filled by the observer set in SetUp, in the order the calls are made.
  std::vector<std::string> calls_;
};

}  // namespace tamrel::testing
