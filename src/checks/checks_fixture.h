/*
 * Runs the checks against private copies of the state they normally share: context, memory
 * variables, work areas and registered actions. SetUp installs these and declares the variables
 * the checks expect; a test then calls SetFormulas to publish formulas, MakeForm to write a form's
 * table and Open to make it the open form. TearDown closes the tables before it detaches the
 * globals.
 */
#pragma once
// Fixture of the checks' tests: a fresh data root, a private context, memory variables, work
// areas and the scripted UI port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/macro/macro.h"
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

class ChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    SetContextForTests(&ctx_);
    // Names that are not memory variables are looked up among the context's fields, so formulas
    // can use both.
    vars_.SetFallback(LookupContextField);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    ClearActionsForTests();
    vars_.DeclarePublic("nVKOL769", Value(3));
    vars_.DeclarePublic("mk1", Value::Array());
    vars_.DeclarePublic("P_CNT_ERR", Value(0));
    ctx_.MARV = root_.path() + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.MEDIKI = 1;
    ctx_.kodorg = 2;
    // Built from MARV, so it has to follow that assignment; MakeForm puts its tables in this
    // folder.
    ctx_.MARDB = ctx_.MARV + "DBF/D2/";
    ctx_.IZZ = "Форма";
    ctx_.CHE = 1;
    os::MakeFolders(ctx_.MARDB);
    os::MakeFolders(ctx_.MARV + "WED");
  }
  void TearDown() override {
    ws_.CloseAll();
    // Actions are cleared here as well as in SetUp, so none registered by a test reaches the next
    // one.
    ClearActionsForTests();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }

  // Publishes one period's in-form formulas as the period choice does.
  struct F {
    std::string iden, forv;
    // The defaults let a test give just the identifier and the formula text.
    double koo = 1, grp = 0, kolonk = 0;
    std::string kodstr = "010", prim = "прим";
  };
  // The arrays are parallel: index i in each belongs to formula i, and ISIF holds their common
  // length. Two formulas give ISIF 2 and seven arrays of two elements; an empty list gives 0 and
  // empty arrays, replacing what an earlier call published.
  void SetFormulas(const std::vector<F>& fs) {
    ValueArray idv, koo, grp, kol, form, kodst, prim;
    for (const auto& f : fs) {
      idv.push_back(Value(f.iden));
      koo.push_back(Value(f.koo));
      grp.push_back(Value(f.grp));
      kol.push_back(Value(f.kolonk));
      form.push_back(Value(f.forv));
      kodst.push_back(Value(f.kodstr));
      prim.push_back(Value(f.prim));
    }
    vars_.Set("ISIF", Value(static_cast<double>(fs.size())));
    vars_.Set("IDV", Value::Array(idv));
    vars_.Set("KOO", Value::Array(koo));
    vars_.Set("KOOGRUP", Value::Array(grp));
    vars_.Set("kodkol", Value::Array(kol));
    vars_.Set("FORMYLA", Value::Array(form));
    vars_.Set("KODST", Value::Array(kodst));
    vars_.Set("PRIM", Value::Array(prim));
  }

  // A form with KODSTR and N1..Nn; rows {code, n1, n2, ...}.
  std::string MakeForm(const std::string& file, int columns, const std::vector<Row>& rows) {
    table::Structure s{{"KODSTR", 'C', 10, 0}};
    // With columns = 3 the table has KODSTR, N1, N2 and N3, so a full row has four values, the
    // code first.
    for (int i = 1; i <= columns; ++i) s.push_back({"N" + std::to_string(i), 'N', 15, 2});
    const std::string path = ctx_.MARDB + file;
    MakeDbf(path, s, rows);
    return path;
  }
  table::WorkArea& Open(const std::string& path) {
    table::OpenOptions o;
    // A fixed alias, so that code under test can refer to the form by it.
    o.alias = "OTHET";
    return ws_.Use(path, o);
  }

  // Declared first and therefore destroyed last, after the workspace whose tables lie under it.
  TempRoot root_{"tamrel-checks"};
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

}  // namespace tamrel::testing
