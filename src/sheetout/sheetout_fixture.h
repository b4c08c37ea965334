/*
 * Gives each test its own context, variables and settings: SetUp points the process-wide state at
 * members of the fixture and TearDown takes it back. A test makes a workbook with Template and
 * lines with Rows, hands both to Run, then reads the filled sheet through Cell and Hidden, which
 * need the office that Run leaves open.
 */
#pragma once
// Fixture of the output tests: a temporary folder, a template made on the fly with marker
// rows, a private context and the scripted UI port; shown workbooks are saved, never opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/workbook/testing.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "sheetout/layout.h"
#include "support/dbf_fixture.h"

namespace tamrel::sheetout {

class SheetoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetContextForTests(&ctx_);
    SetMemvarsForTests(&vars_);
    OfficeHooks hooks;
    // The hook holds this, so it must not outlive the fixture; TearDown replaces it with an empty
    // set.
    hooks.showMessage = [this](const std::string& t) { ui_.Message(t, "", gui::MsgIcon::Information); };
    hooks.openFile = [](const std::string&, std::string*) { return true; };
    hooks.available = [] { return true; };
    SetOfficeHooks(hooks);
    SetOfficeOutputFolderForTests(root_.File("OUT"));
    c_.GODD = 2026;
    c_.nKvart = 3;
    c_.MEDIKI = 1;
    c_.NAORG = "МБОУ СОШ № 1";
    c_.ORG_POLN = "Муниципальное бюджетное общеобразовательное учреждение СОШ № 1";
    c_.kokop = "12345678";
    c_.OKTMOkod = "99701000001";
    c_.RY2 = "Иванов И.И.";
    c_.RY3 = "Петрова П.П.";
    c_.RY4 = "Сидорова С.С.";
    c_.RY5 = "9901000001";
    c_.GLAVVA = "075";
    c_.koKPP = "990101001";
    c_.PERIOD = "1 октября 2026г.";
    c_.DATTEX = "\"15\" октября 2026г.";
  }
  void TearDown() override {
    SetOfficeHooks({});
    SetOfficeOutputFolderForTests("");
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }

  // A template with "#1" in column `marker` of `count` rows from `start` (every `step` rows).
  std::string Template(int start, int count, int marker, int step = 1, const std::string& name = "T.xlsx") {
    auto book = workbook::Workbook::CreateNew("Лист1");
    // Start 22, count 3 and step 2 put the marker on rows 22, 24 and 26.
    for (int i = 0; i < count; ++i) book.sheet(0).Set(start + i * step, marker, workbook::CellValue::Str("#1"));
    const std::string path = root_.File(name);
    book.Save(path);
    return path;
  }
  static std::vector<ReportRow> Rows(int n, int columns = 8) {
    std::vector<ReportRow> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      // Columns count from 1. Column 3 of the second row gets 2003, formatted; columns past the
      // number asked for get 15 spaces.
      for (int k = 1; k <= 17; ++k) rows[i].an[k] = k <= columns ? DenFormat((i + 1) * 1000 + k) : std::string(15, ' ');
      rows[i].name = "Строка " + std::to_string(i + 1);
      rows[i].pko2 = (i + 1) * 10;
    }
    return rows;
  }
  // Fills the template with the rows; the office stays open for reading the sheet.
  FillResult Run(const std::string& path, std::vector<ReportRow>& rows) {
    // Derived values are worked out here, after the test's own changes to c_ and before FillSheet
    // reads them.
    Derive(c_);
    office_ = std::make_unique<MyOffice>();
    office_->Create(1);
    office_->Add(path);
    return FillSheet(*office_->activeSheet, rows, c_);
  }
  std::string Cell(int r, int c) {
    const auto v = office_->ActiveWorkbook()->sheet(0).Get(r, c);
    // A number gives an empty string too, so a test can't tell it from an empty cell by this.
    return v.kind == workbook::CellValue::Kind::Text ? v.text : std::string();
  }
  bool Hidden(int r) { return office_->ActiveWorkbook()->sheet(0).RowHidden(r); }

  // Members are destroyed in reverse order: office_ goes first and the folder last, and scoped_
  // goes before the ui_ it refers to.
  testing::TempRoot root_{"tamrel-sheetout"};
  WorkContext ctx_;
  MemVars vars_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
  OutputContext c_;
  std::unique_ptr<MyOffice> office_;
};

}  // namespace tamrel::sheetout
