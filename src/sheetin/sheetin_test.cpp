#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>
#include <QScreen>
#include "sheetin/sheetin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "catalog/paths.h"
#include "sheetout/amounts.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/amount_spellings.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "support/dbf_fixture.h"
#include <zip.h>
#include "platform/gui/testing.h"
#include "platform/os/testing.h"
#include "platform/workbook/xls_book_testing.h"
#include "platform/xbase/testing.h"
#include "ui/actions.h"
#include "ui/imageview.h"

namespace tamrel::sheetin {
namespace {

using testing::Row;
using workbook::CellValue;

const table::Structure kParamb = {{"ID", 'N', 6, 0},  {"PARAMR", 'C', 20, 0}, {"NAME", 'C', 30, 0},
                                  {"VAL_L", 'L', 1, 0}, {"VAL_N", 'N', 9, 0},   {"VAL_C", 'C', 50, 0}};

table::Structure FormStructure(int fields) {
  table::Structure s = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}};
  for (int i = 1; i <= fields; ++i) s.push_back({"N" + std::to_string(i), 'N', 15, 2});
  return s;
}

workbook::StyleSpec Format(const std::string& code) {
  workbook::StyleSpec s;
  s.numberFormat = code;
  return s;
}

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class SheetinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    SetContextForTests(&ctx_);
    ctx_.MARV = root_.path() + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.kodorg = 3;
    ctx_.MARDB = InstitutionFolder(3);
    ctx_.CHE = 1;
    os::MakeFolders(ctx_.MARDB);
    previousUi_ = gui::SetUi(&ui_);
    SetToOem();
  }
  void TearDown() override {
    table::Areas().CloseAll();
    gui::SetUi(previousUi_);
    SetContextForTests(nullptr);
  }

  // A small balance-sheet blank: a heading without a code, lines 010 to 040 and 900.
  std::string Blank(const std::string& stem = "F1", int fields = 8) {
    const std::string path = root_.File("WED/20263/" + stem + ".dbf");
    std::vector<Row> rows = {{Value(1.0), Value(""), Value("Раздел I")},
                             {Value(10.0), Value("010"), Value("Основные средства")},
                             {Value(20.0), Value("020"), Value("Амортизация")},
                             {Value(30.0), Value("030"), Value("Остаточная")},
                             {Value(40.0), Value("040"), Value("Нематериальные")},
                             {Value(900.0), Value("900"), Value("Итог")}};
    for (auto& r : rows) r.push_back(Value(7.0));  // the blank's own N1
    testing::MakeDbf(path, FormStructure(fields), rows);
    return path;
  }
  std::string Form(const std::string& stem = "F1") { return ctx_.MARDB + stem + "263.dbf"; }

  // A sheet in the standard balance layout: code J5, first value cell C21.
  std::string Book(const std::vector<std::pair<CellValue, std::vector<double>>>& lines, const std::string& name = "b.xlsx",
                   const std::string& code = "0503730") {
    auto book = workbook::Workbook::CreateNew();
    auto& s = book.sheet(0);
    s.Set(5, 10, CellValue::Str(code));
    int row = 21;
    for (const auto& [c, nums] : lines) {
      s.Set(row, 2, c);
      for (std::size_t k = 0; k < nums.size(); ++k) s.Set(row, 3 + static_cast<int>(k), CellValue::Num(nums[k]));
      ++row;
    }
    const std::string path = root_.File("XLS_IMPORT/" + name);
    book.Save(path);
    return path;
  }
  void SeedSettings() {
    testing::MakeDbf(GetDirParamIMPORT(), kParamb,
                     {{Value(1.0), Value("UH_UH"), Value("Код учредителя"), Value(false), Value(0.0), Value("075")},
                      {Value(2.0), Value("PRM_TAMREL_KODFORM"), Value("x"), Value(false), Value(0.0), Value("10;5;")},
                      {Value(3.0), Value("PRM_TAMREL_START"), Value("x"), Value(false), Value(0.0), Value("3;21;")}});
  }
  // The import of `file` as the user chooses it: the messages it showed.
  std::vector<std::string> ImportFile(const std::string& file, int kind = 1) {
    ui_.fileAnswers.push_back(file);
    ImportXLS(kind);
    return ui_.texts("message");
  }
  double N(const std::string& path, const std::string& code, int field) {
    for (const Row& r : testing::ReadDbf(path))
      if (AllTrim(r[1].str()) == code) return r[2 + field].num();
    ADD_FAILURE() << "no line " << code;
    return -1;
  }

  testing::TempRoot root_;
  WorkContext ctx_;
  gui::ScriptedUi ui_;
  gui::UiPort* previousUi_ = nullptr;
};

// ---------------------------------------------------------------- cells

TEST_F(SheetinTest, CellsReadAsTheImportTakesThem) {
  auto book = workbook::Workbook::CreateNew();
  auto& s = book.sheet(0);
  const int money = book.AddStyle(Format("#,##0.00"));
  const int brackets = book.AddStyle(Format("#,##0.00;(#,##0.00)"));
  const int code = book.AddStyle(Format("0000000"));
  s.Set(1, 1, CellValue::DateSerial(workbook::SerialFromYmd(2020, 12, 31)));
  s.Set(1, 2, CellValue::Str(" 1,5 "));
  s.Set(1, 3, CellValue::Num(1234.5));
  s.SetStyle(1, 3, money);
  s.Set(1, 4, CellValue::Num(-100));
  s.SetStyle(1, 4, brackets);
  s.Set(1, 5, CellValue::Str("1\xC2\xA0" "250\xC2\xA0" "000,75"));
  s.Set(1, 6, CellValue::Str("(100,00)"));
  s.Set(1, 7, CellValue::Num(503730));
  s.Set(1, 8, CellValue::Num(503730));
  s.SetStyle(1, 8, code);
  s.Set(1, 9, CellValue::Str("0503 730"));
  s.Set(1, 10, CellValue::Num(1.239));
  s.SetStyle(1, 10, money);

  struct Case {
    int col;
    std::string text;
    double number;
  } cases[] = {{1, "31/12/2020", 0},   {2, "1.5", 1.5},         {3, "1234,50", 1234.5},   {4, "(100,00)", -100},
               {5, "1250000.75", 1250000.75}, {6, "(100.00)", 0}, {7, "503730", 503730}, {8, "0503730", 503730},
               {9, "0503730", 0 /* a blank that groups no digits */}, {10, "1,24", 1.239}, {11, "", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetValueXL(s, 1, c.col), c.text) << c.col;
    EXPECT_DOUBLE_EQ(GetValueBalFromXL(s, 1, c.col), c.number) << c.col;
  }
  // Positions off the sheet read as empty cells.
  for (auto [r, c] : {std::pair{0, 1}, {1, 0}, {-3, 2}, {1, -1}, {2000000, 1}}) {
    EXPECT_EQ(GetValueXL(s, r, c), "");
    EXPECT_EQ(GetValueBalFromXL(s, r, c), 0);
  }
  EXPECT_EQ(MyStrTruncSpace("   "), "");
  EXPECT_EQ(MyStrTruncSpace(" 1 234,50\xC2\xA0"), "1234,50");
  EXPECT_DOUBLE_EQ(AmountOfText("-15,5").value_or(0), -15.5);
  EXPECT_FALSE(AmountOfText("31.12.2020")) << "a date is no amount";
  EXPECT_EQ(AmountOfText("-"), 0);

  // The form-code check: exact text, and never a read through an unset cell.
  EXPECT_FALSE(CheckValidFile(s, {{7, 1}, {3, 21}}, 1));  // 503730 without its zero
  EXPECT_TRUE(CheckValidFile(s, {{8, 1}, {3, 21}}, 1));
  EXPECT_TRUE(CheckValidFile(s, {{9, 1}, {3, 21}}, 3) == false);
  EXPECT_TRUE(CheckValidFile(s, {{9, 1}, {3, 21}}, 1));
  EXPECT_FALSE(CheckValidFile(s, {{9, 1}, {0, 21}}, 1));
  EXPECT_FALSE(CheckValidFile(s, {{9, 0}, {3, 21}}, 1));
}

// The date under the form-code cell, reached through the action list with the kind's cells.
TEST_F(SheetinTest, GetDataLOadBalReadsTheDateUnderTheFormCode) {
  SeedSettings();
  auto book = workbook::Workbook::CreateNew();
  book.sheet(0).Set(5, 10, CellValue::Str("0503730"));
  book.sheet(0).Set(6, 10, CellValue::DateSerial(workbook::SerialFromYmd(2026, 10, 1)));
  const std::string file = root_.File("XLS_IMPORT/date.xlsx");
  book.Save(file);
  RegisterSheetinActions();
  EXPECT_EQ(CallAction("GetDataLOadBal", {Value(file), Value(1)}).date(), Date::FromYmd(2026, 10, 1));
  EXPECT_TRUE(CallAction("GetDataLOadBal", {Value(root_.File("none.xlsx")), Value(1)}).date().IsEmpty());
}

TEST_F(SheetinTest, GetSubNReadsTheNumbersOfACellText) {
  struct Case {
    std::string text;
    int col, row;
  } cases[] = {{"3;21;", 3, 21}, {"3;21", 3, 0}, {"151;1;9;", 151, 1}, {";;", 0, 0}, {"", 0, 0}, {" 10;5;", 10, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetSubN(c.text, 1), c.col) << c.text;
    EXPECT_EQ(GetSubN(c.text, 2), c.row) << c.text;
  }
}

// ---------------------------------------------------------------- settings

TEST_F(SheetinTest, FirstUseStoresTheLayoutTheWorkbookHas) {
  // No table: the standard layout is stored (no file to probe).
  EXPECT_EQ(GetMainCell("", 1), (MainCells{{10, 5}, {3, 21}}));
  auto rows = testing::ReadDbf(GetDirParamIMPORT());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].num(), 1);
  EXPECT_EQ(AllTrim(rows[0][1].str()), "PRM_TAMREL_KODFORM");
  EXPECT_EQ(AllTrim(rows[1][2].str()), "Импорт баланса: стартовая ячей");  // cut to the field
  EXPECT_EQ(AllTrim(rows[1][5].str()), "3;21;");

  // A fresh table and a workbook in the alternative layout (code in P7).
  std::filesystem::remove(GetDirParamIMPORT());
  auto book = workbook::Workbook::CreateNew();
  book.sheet(0).Set(7, 16, CellValue::Str("0503730"));
  const std::string alt = root_.File("alt.xlsx");
  book.Save(alt);
  EXPECT_EQ(GetMainCell(alt, 1), (MainCells{{16, 7}, {9, 21}}));
  EXPECT_EQ(Get_PARAMIM(GetDirParamIMPORT(), 1), (std::vector<std::string>{"16;7;", "9;21;"}));

  // Kinds 3 to 7 share rows and always give five pairs; "0;0;" counts as unset, in place.
  Set_PARAMIM_F6(GetDirParamIMPORT(), "0;0;", "1;1;", "", "", "", 3);
  const auto before = testing::ReadDbf(GetDirParamIMPORT());
  EXPECT_EQ(GetMainCell("", 5), (MainCells{{10, 1}, {4, 14}, {5, 14}, {7, 14}, {0, 0}}));
  const auto after = testing::ReadDbf(GetDirParamIMPORT());
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(GetMainCell("", 7).size(), 5u);
  // ";;" counts as set and reads as zeros.
  Set_PARAMIM(GetDirParamIMPORT(), ";;", "4;16;", 2);
  EXPECT_EQ(GetMainCell("", 2), (MainCells{{0, 0}, {4, 16}}));
  // SetParamIm stores nothing without the table.
  std::filesystem::remove(GetDirParamIMPORT());
  SetParamIm("1;1;", "1;1;", "1;1;", "1;1;", "1;1;", "1;1;", "1;1;", "1;1;");
  EXPECT_FALSE(os::FileExists(GetDirParamIMPORT()));
}

// ---------------------------------------------------------------- writing

TEST_F(SheetinTest, WriterMatchesLineCodesAndSaysWhatItDidInOneText) {
  const std::string form = Blank();
  ReadRows rows = {
      {"Раздел", {1}},          // a heading
      {"010", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"20", {20}},             // a numeric cell that lost its leading zero
      {"020.1", {99}},          // no line code
      {"010", {55}},            // a second hit on 010
      {"777", {1}},             // not in the form
      {"1", {1}},               // one character
      {"900", {900}},           // the form's last line: reading stops here
      {"31.12.2020", {31}},
      {"040", {40}},
  };
  table::OpenOptions exclusive;
  exclusive.exclusive = true;
  WriteResult r;
  {
    table::WorkArea& area = table::Areas().Use(form, exclusive);
    r = WriteLoadBal(area, rows);
    table::Areas().CloseAll();
  }
  EXPECT_EQ(r.loaded, 3);
  EXPECT_EQ(r.records, 6);
  EXPECT_EQ(r.notFound, (std::vector<std::string>{"777"}));
  EXPECT_EQ(r.repeated, (std::vector<std::string>{"010"}));
  EXPECT_EQ(r.notLoaded, (std::vector<std::string>{"040", "030"}));
  EXPECT_EQ(N(form, "010", 1), 1);
  EXPECT_EQ(N(form, "010", 8), 8);
  EXPECT_EQ(N(form, "020", 1), 20);
  EXPECT_EQ(N(form, "020", 2), 0);  // every field of a written line takes the sheet's value
  EXPECT_EQ(N(form, "030", 1), 7);
  EXPECT_EQ(N(form, "040", 1), 7);
  EXPECT_EQ(r.summary,
            "В файле EXCEL найдена строка с кодом: 777;\r в образе Баланса 4 квартала такой строки не найдено.\r\r"
            "В файле EXCEL строки с кодами 010 встречаются повторно: загружена первая из них.\r\r"
            "В Баланс 4 квартала не загружены следующие строки: \r040, 030\r\r"
            "Всего загружено:   3 строк из   6.\r"
            "запись 1: нет кода строки\rстрока 030: нет в файле EXCEL\rстрока 040: нет в файле EXCEL");
}

// Every record left without figures is named after the count, with why, a long list cut short.
TEST_F(SheetinTest, TheSummaryNamesTheLinesLeftOut) {
  const std::string path = root_.File("WED/20263/F1.dbf");
  std::vector<Row> lines;
  for (int i = 1; i <= 14; ++i) lines.push_back({Value(i * 10.0), Value(PadL(std::to_string(i * 10), 3, '0')), Value("x")});
  testing::MakeDbf(path, FormStructure(8), lines);
  ReadRow formula{"", {0}};
  formula.leftOut = "строка 010 (ячейки C21)";
  const ReadRows rows = {formula, {"020", {2}}, {"030", {3}}};
  table::OpenOptions exclusive;
  exclusive.exclusive = true;
  table::WorkArea& area = table::Areas().Use(path, exclusive);
  const WriteResult r = WriteLoadBal(area, rows);
  table::Areas().CloseAll();
  const std::string total = r.summary.substr(r.summary.find("Всего загружено"));
  EXPECT_EQ(total,
            "Всего загружено:   2 строк из  14.\rстрока 010: формула без вычисленного значения\r"
            "строка 040: нет в файле EXCEL\rстрока 050: нет в файле EXCEL\rстрока 060: нет в файле EXCEL\r"
            "строка 070: нет в файле EXCEL\rстрока 080: нет в файле EXCEL\rстрока 090: нет в файле EXCEL\r"
            "строка 100: нет в файле EXCEL\rстрока 110: нет в файле EXCEL\rстрока 120: нет в файле EXCEL\r"
            "… и еще 2");
}

// A run of the import cut off midway is put back at the next opening, and the notice names the
// import's form, whatever form the work context had open.
TEST_F(SheetinTest, ARestoredImportNamesItsForm) {
  ctx_.IZZ = "";
  std::vector<std::string> told;
  table::SetRestoreNotice([&](const table::RestoreNotice& n) { told.push_back(table::RestoreNoticeText(n)); });
  for (long kill = 2; kill <= 12; ++kill) {
    const std::string form = Blank();
    const pid_t pid = fork();
    if (pid == 0) {
      table::Workspace ws;
      table::OpenOptions exclusive;
      exclusive.exclusive = true;
      table::WorkArea& a = ws.Use(form, exclusive);
      os::KillAtWriteForTests(kill);
      try {
        WriteLoadBal(a, {{"010", {1}}, {"020", {2}}, {"030", {3}}});
      } catch (...) {
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) break;  // the run got through
    table::Areas().Use(form);
    table::Areas().CloseAll();
  }
  table::SetRestoreNotice({});
  ASSERT_FALSE(told.empty());
  for (const std::string& text : told) {
    EXPECT_NE(text.find("Форма «Баланс 0503730» (" + os::ResolveOrSame(root_.File("WED/20263/F1.dbf")) + ")"),
              std::string::npos) << text;
    EXPECT_NE(text.find("загрузка из Excel"), std::string::npos) << text;
  }
}

// An import that rebuilds a form of another layout beside it, cut off at any write: what the
// next start tells (putting back half-written tables, then clearing what imports left) names
// the form and its file, never the import's private copy, and the form is the old one or the
// new one whole.
TEST_F(SheetinTest, AnImportCutOffWhileRebuildingTellsOfTheFormNotItsCopy) {
  Blank();
  SeedSettings();
  const std::string file = Book({{CellValue::Str("010"), {1.5}}, {CellValue::Str("020"), {2.5}}});
  table::Structure old = FormStructure(8);
  old.push_back({"EXTRA", 'C', 4, 0});
  std::vector<std::string> told;
  table::SetRestoreNotice([&](const table::RestoreNotice& n) { told.push_back(table::RestoreNoticeText(n)); });
  RegisterSheetinActions();
  bool through = false;
  int cutOff = 0;
  for (long kill = 1; kill <= 400 && !through; ++kill) {
    testing::MakeDbf(Form(), old, {{Value(10.0), Value("010"), Value("old"), Value(5.0)}});
    const pid_t pid = fork();
    if (pid == 0) {
      ui_.fileAnswers = {file};
      os::KillAtWriteForTests(kill);
      ImportXLS(1);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    through = !WIFSIGNALED(status);
    if (through) break;
    ++cutOff;
    // The next start.
    ui_.clear();
    for (const std::string& j : os::ListFolder(ctx_.MARDB, "*-journal"))
      table::RecoverTable(ctx_.MARDB + j.substr(0, j.size() - 8));
    CallAction("SweepDeadImportTemporaries");
    for (const std::string& m : ui_.texts("message")) told.push_back(m);
    EXPECT_EQ(os::ListFolder(ctx_.MARDB, "*").size(), 1u) << "kill " << kill << ": only the form stays";
    const std::vector<Row> rows = testing::ReadDbf(Form());
    const bool oldForm = rows.size() == 1 && rows[0][3].num() == 5;
    const bool newForm = rows.size() == 6 && N(Form(), "010", 1) == 1.5 && N(Form(), "020", 1) == 2.5;
    EXPECT_TRUE(oldForm || newForm) << "kill " << kill;
  }
  table::SetRestoreNotice({});
  EXPECT_TRUE(through);
  EXPECT_GE(cutOff, 2);
  ASSERT_FALSE(told.empty());
  for (const std::string& text : told) {
    EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
    EXPECT_NE(text.find("«Баланс 0503730» (" + os::ResolveOrSame(Form()) + ")"), std::string::npos) << text;
  }
}

// ---------------------------------------------------------------- the import

TEST_F(SheetinTest, GatesRefuseWithoutPeriodInstitutionOrOwnForm) {
  struct Case {
    int period, org;
    bool consolidated;
    std::string said;
  } cases[] = {{0, 0, false, "Не выбран отчетный период.\rЗагрузить данные невозможно."},
               {3, 0, false, "Не выбрана организация.\rЗагрузить данные невозможно."},
               {3, 3, true, "Выбран сводный отчет, а не отчет учреждения.\rЗагрузить данные невозможно."}};
  for (const Case& c : cases) {
    ui_.clear();
    ctx_.nKvart = c.period;
    ctx_.kodorg = c.org;
    ctx_.MARDB = c.consolidated ? KindFolder(3, 1) : InstitutionFolder(3);
    ImportXLS(1);
    EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{c.said}));
    EXPECT_TRUE(ui_.texts("open").empty());
  }
}

TEST_F(SheetinTest, ImportRebuildsTheFormFromItsBlankAndTheSheet) {
  Blank();
  testing::MakeDbf(Form(), FormStructure(8), {{Value(10.0), Value("010"), Value("old"), Value(5.0)}});
  SeedSettings();
  const std::string file = Book({{CellValue::Str("010"), {1.5, 2, 3, 4, 5, 6, 7, 8}},
                                 {CellValue::Num(20), {-20}},
                                 {CellValue::Str("Руководитель"), {}},
                                 {CellValue::Str("31.12.2026"), {31}}});
  // The closing boxes come with no progress strip left on the window behind them.
  struct BarUi : gui::ScriptedUi {
    std::vector<int> bars;
    void Message(const std::string& text, const std::string& title, gui::MsgIcon icon) override {
      ScriptedUi::Message(text, title, icon);
      int n = 0;
      for (QWidget* w : QApplication::allWidgets())
        if (w->size() == QSize(400, 24) && !w->isHidden()) ++n;
      bars.push_back(n);
    }
  } ui;
  gui::ScopedUi scoped(ui);
  ctx_.Imma = "МБОУ Школа № 5";
  ui.fileAnswers.push_back(file);
  ImportXLS(1);
  const auto said = ui.texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("Всего загружено:   2 строк из   6."), std::string::npos);
  EXPECT_EQ(said[1], "Данные загружены.");
  EXPECT_EQ(ui.bars, (std::vector<int>{0, 0}));
  EXPECT_EQ(ui.texts("confirm"), (std::vector<std::string>{"Выполнить загрузку отчета за 3 квартал 2026 г.?\r"
                                                            "Учреждение: МБОУ Школа № 5\rФайл: " + file}));
  // «Нет» the default, as the treasury import asks: Return alone loads no book over the form.
  for (const auto& e : ui.log)
    if (e.kind == "confirm") { EXPECT_EQ(e.number & 2, 2) << "«Да» is the default"; }
  EXPECT_EQ(N(Form(), "010", 1), 1.5);
  EXPECT_EQ(N(Form(), "020", 1), -20);
  EXPECT_EQ(N(Form(), "030", 1), 7);  // the blank's
  EXPECT_EQ(testing::ReadDbf(Form()).size(), 6u);
  EXPECT_EQ(CurrentCharsetMode(), CharsetMode::Oem);
  // No temporary file stays behind.
  EXPECT_EQ(os::ListFolder(ctx_.MARDB, "*").size(), 1u);
}

// The file dialog the user sees lists the .xls and the .xlsx books of the folder at once.
class RealFileDialog : public gui::ScriptedUi {
 public:
  std::optional<std::string> OpenFileName(const std::string& title, const std::string& folder,
                                          const std::vector<gui::FileFilter>& filters) override {
    ScriptedUi::OpenFileName(title, folder, filters);
    return qt_.OpenFileName(title, folder, filters);
  }

 private:
  gui::QtUi qt_;
};

TEST_F(SheetinTest, TheFileDialogOffersXlsAndXlsxAtOnce) {
  Blank();
  testing::MakeDbf(Form(), FormStructure(8), {{Value(10.0), Value("010"), Value("old"), Value(5.0)}});
  SeedSettings();
  Book({{CellValue::Str("010"), {1}}}, "new.xlsx");
  RealFileDialog real;
  gui::SetUi(&real);
  QString filter;
  QStringList filters;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      if (!fd || !fd->isVisible()) continue;
      filter = fd->selectedNameFilter();
      filters = fd->nameFilters();
      fd->reject();
    }
  });
  poll.start();
  ImportXLS(1);
  poll.stop();
  gui::SetUi(&ui_);
  EXPECT_EQ(real.texts("open").size(), 1u);
  // The filter it opens with takes both kinds of book; each alone is still offered.
  EXPECT_TRUE(filter.contains("*.xls ") && filter.contains("*.xlsx")) << filter.toStdString();
  EXPECT_EQ(filters.size(), 3);
}

TEST_F(SheetinTest, RefusalsLeaveTheFormByteForByte) {
  Blank();
  testing::MakeDbf(Form(), FormStructure(8), {{Value(10.0), Value("010"), Value("old"), Value(5.0)}});
  SeedSettings();
  const std::string original = Bytes(Form());
  const std::string damaged = root_.File("XLS_IMPORT/bad.xlsx");
  std::ofstream(damaged) << "PK\x03\x04 not a workbook";
  const std::string wrongCode = Book({{CellValue::Str("010"), {1}}}, "w.xlsx", "0503721");
  const std::string noLines = Book({{CellValue::Str("Итого"), {1}}}, "n.xlsx");
  const std::string good = Book({{CellValue::Str("010"), {1}}}, "g.xlsx");

  struct Case {
    std::string name, file;
    bool answer;
    std::string last;
    int messages;
  } cases[] = {
      {"damaged", damaged, true, "Данные не загружены.", 1},
      {"missing", root_.File("nope.xlsx"), true, "Не найден файл баланса в формате *.XLS", 1},
      {"wrong form", wrongCode, true, "Проверьте настройки параметров загрузки или выбирете другой файл.", 1},
      {"answered no", good, false, "Не указан период отчета. Данные не загружены.", 1},
      {"no line", noLines, true, "Данные не загружены.", 2},
      // Named by form and cell, not by a private file of the import.
      {"1e308", Book({{CellValue::Str("010"), {1, 1e308}}}, "big.xlsx"), true,
       "Форма 0503730, ячейка D21: сумма", 1},
      // The minus sign takes one of the fifteen characters: the write would refuse it unnamed.
      {"-100 000 000 000", Book({{CellValue::Str("010"), {1, 2, -100000000000.0}}}, "neg.xlsx"), true,
       "Форма 0503730, ячейка E21: сумма -100000000000 не помещается в графу отчета (не менее -99\u00A0999\u00A0999\u00A0999,99).", 1},
      {"1 000 000 000 000", Book({{CellValue::Str("010"), {1e12}}}, "pos.xlsx"), true,
       "ячейка C21: сумма 1000000000000 не помещается в графу отчета (не более 999\u00A0999\u00A0999\u00A0999,99).", 1},
  };
  for (const Case& c : cases) {
    ui_.clear();
    ui_.confirmAnswers = {c.answer};
    ui_.fileAnswers = {c.file};
    ImportXLS(1);
    const auto said = ui_.texts("message");
    ASSERT_EQ(static_cast<int>(said.size()), c.messages) << c.name << ": " << said.front();
    EXPECT_NE(said.back().find(c.last), std::string::npos) << c.name << ": " << said.back();
    EXPECT_EQ(said.back().find(".dbf"), std::string::npos) << c.name << ": " << said.back();
    EXPECT_EQ(Bytes(Form()), original) << c.name;
    EXPECT_EQ(CurrentCharsetMode(), CharsetMode::Oem) << c.name;
  }

  // A book whose form is on its second sheet: the refusal says that the first sheet is read,
  // which one that is and where the form code was looked for.
  {
    ui_.clear();
    auto book = workbook::Workbook::CreateNew("Титул");
    book.sheet(0).Set(1, 1, CellValue::Str("Отчетность за 2026 год"));
    book.AddSheet("Баланс").Set(5, 10, CellValue::Str("0503730"));
    const std::string second = root_.File("XLS_IMPORT/second.xlsx");
    book.Save(second);
    ui_.fileAnswers = {second};
    ImportXLS(1);
    EXPECT_EQ(ui_.texts("message"),
              (std::vector<std::string>{"Неподходящий формат файла. Загрузка не возможна.\r\rПроверьте настройки параметров "
                                        "загрузки или выбирете другой файл.\rЧитается только первый лист книги («Титул»): "
                                        "код формы 0503730 ищется в его ячейке J5."}));
    EXPECT_EQ(Bytes(Form()), original);
  }

  // Held at another workplace (an exclusive open elsewhere).
  ui_.clear();
  table::OpenOptions other;
  other.exclusive = true;
  other.alias = "ELSEWHERE";
  table::Areas().Use(Form(), other);
  ui_.fileAnswers.push_back(good);
  ImportXLS(1);
  table::Areas().Close("ELSEWHERE");
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Отчет открыт на другом рабочем месте. Данные не загружены."}));
  EXPECT_EQ(Bytes(Form()), original);

  // An emptied setting is named, not read through.
  ui_.clear();
  Set_PARAMIM(GetDirParamIMPORT(), "10;5;", ";21;", 1);
  ui_.fileAnswers.push_back(good);
  ImportXLS(1);
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("«БАЛАНС: первая ячейка с цифровым значением»"), std::string::npos);
  EXPECT_EQ(Bytes(Form()), original);

  // A cancelled file choice says nothing.
  ui_.clear();
  ImportXLS(1);
  EXPECT_TRUE(ui_.texts("message").empty());
  EXPECT_EQ(CurrentCharsetMode(), CharsetMode::Oem);
}

// The form keeps kopecks: a number cell with more decimals goes in rounded and is named with
// what the book holds; a sum that only floating point makes long (0.1 + 0.2) is not named, and
// the widest figures a column holds either way go in as they are.
TEST_F(SheetinTest, NumbersWithFractionsOfAKopeckGoInRoundedAndAreNamed) {
  Blank();
  SeedSettings();
  const std::string file = Book({{CellValue::Str("010"), {1234.567, 0.1 + 0.2}},
                                 {CellValue::Str("020"), {-15.5051, 1.0 / 3}},
                                 {CellValue::Str("030"), {999999999999.99, -99999999999.99}},
                                 {CellValue::Str("040"), {2.5}}});
  const auto said = ImportFile(file);
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0],
            "В ячейках сумм больше двух знаков после запятой; суммы загружены, округленные до копеек\r"
            "строка 010 (ячейки C21 «1234,567»)\rстрока 020 (ячейки C22 «-15,5051», D22 «0,333333333333333»)");
  EXPECT_EQ(said[2], "Данные загружены.");
  const struct {
    const char* code;
    int field;
    double want;
  } cells[] = {{"010", 1, 1234.57}, {"010", 2, 0.3},  {"020", 1, -15.51},          {"020", 2, 0.33},
               {"030", 1, 999999999999.99}, {"030", 2, -99999999999.99}, {"040", 1, 2.5}};
  for (const auto& c : cells) EXPECT_DOUBLE_EQ(N(Form(), c.code, c.field), c.want) << c.code << " N" << c.field;
}

// A cell with a formula but no stored result would read as 0: its line is left out and named,
// the other lines go in.
TEST_F(SheetinTest, FormulaWithoutItsResultLeavesTheLineOutAndNamesIt) {
  Blank();
  SeedSettings();
  const std::string file = Book({{CellValue::Str("010"), {1.5}}, {CellValue::Str("020"), {}}});
  {
    int error = 0;
    zip_t* za = zip_open(file.c_str(), 0, &error);
    ASSERT_NE(za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(za, "xl/worksheets/sheet1.xml", 0, &st), 0);
    std::string xml(st.size, '\0');
    zip_file_t* f = zip_fopen(za, "xl/worksheets/sheet1.xml", 0);
    zip_fread(f, xml.data(), st.size);
    zip_fclose(f);
    const std::size_t row = xml.find("<row r=\"22\"");
    ASSERT_NE(row, std::string::npos);
    xml.insert(xml.find("</row>", row), "<c r=\"C22\"><f>C21*2</f></c><c r=\"D22\"><f>C21*3</f></c>");
    static std::string kept;
    kept = xml;
    zip_source_t* src = zip_source_buffer(za, kept.data(), kept.size(), 0);
    ASSERT_GE(zip_file_replace(za, zip_name_locate(za, "xl/worksheets/sheet1.xml", 0), src, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  const auto said = ImportFile(file);
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[0],
            "В ячейках записана формула без вычисленного значения; эти строки не загружены\rстрока 020 (ячейки C22, "
            "D22)\rОткройте книгу в Excel, пересчитайте и сохраните ее.");
  EXPECT_EQ(N(Form(), "010", 1), 1.5);
  EXPECT_EQ(N(Form(), "020", 1), 7);  // the blank's, not 0
}

// A date where an amount belongs would read as 31.12 (a text) or 0 (a date cell): the line is
// left out and its cells named, the other lines go in.
TEST_F(SheetinTest, ADateInAnAmountCellLeavesTheLineOutAndNamesIt) {
  Blank();
  SeedSettings();
  auto book = workbook::Workbook::CreateNew();
  auto& s = book.sheet(0);
  s.Set(5, 10, CellValue::Str("0503730"));
  s.Set(21, 2, CellValue::Str("010")), s.Set(21, 3, CellValue::Num(1.5));
  s.Set(22, 2, CellValue::Str("020")), s.Set(22, 3, CellValue::Str("31.12.2025"));
  s.Set(23, 2, CellValue::Str("030")), s.Set(23, 3, CellValue::Num(5)), s.Set(23, 4, CellValue::DateSerial(46022));
  s.Set(24, 2, CellValue::Str("040")), s.Set(24, 3, CellValue::Str("1 234,50"));
  const std::string file = root_.File("XLS_IMPORT/d.xlsx");
  book.Save(file);
  ui_.fileAnswers.push_back(file);
  ImportXLS(1);
  const auto said = ui_.texts("message");
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0],
            "В ячейках сумм записана дата; эти строки не загружены\rстрока 020 (ячейки C22 «31.12.2025»)\r"
            "строка 030 (ячейки D23 «31/12/2025»)\rИсправьте ячейки в книге и загрузите ее снова.");
  EXPECT_NE(said[1].find("В Баланс 4 квартала не загружены следующие строки: \r900, 030, 020"), std::string::npos)
      << said[1];
  EXPECT_EQ(said[2], "Данные загружены.");
  EXPECT_EQ(N(Form(), "010", 1), 1.5);
  EXPECT_EQ(N(Form(), "020", 1), 7);  // the blank's
  EXPECT_EQ(N(Form(), "030", 1), 7);
  EXPECT_EQ(N(Form(), "040", 1), 1234.5);
}

// Which texts in an amount cell count as dates (and are told as dates, not as other amounts).
TEST_F(SheetinTest, DateTextsInAnAmountCellAreToldAsDates) {
  Blank();
  SeedSettings();
  const struct {
    const char* text;
    bool date;
  } cases[] = {{"31.12.2025", true},  {"1/2/25", true},        {"2025.12.31", true},  {"31.12.2025 г.", true},
               {"31/12.2025", true},  {"31.12.20251", false},  {"31.123.2025", false}, {"31.12.", false},
               {"31,12,2025", false}, {"12345.1.1", false},    {"a31.12.2025", false}};
  for (const auto& c : cases) {
    auto book = workbook::Workbook::CreateNew();
    auto& s = book.sheet(0);
    s.Set(5, 10, CellValue::Str("0503730"));
    s.Set(22, 2, CellValue::Str("020")), s.Set(22, 3, CellValue::Str(c.text));
    const std::string file = root_.File("XLS_IMPORT/d.xlsx");
    book.Save(file);
    ui_.clear();
    ui_.fileAnswers.push_back(file);
    ImportXLS(1);
    const auto said = ui_.texts("message");
    ASSERT_FALSE(said.empty()) << c.text;
    EXPECT_EQ(said[0].rfind("В ячейках сумм записана дата", 0) == 0, c.date) << c.text << ": " << said[0];
    EXPECT_EQ(N(Form(), "020", 1), 7) << c.text;  // left out either way
  }
}

// An amount written as a text is taken only when it reads one way: a sign in front, digits
// grouped by threes with blanks, kopecks after one comma or point. Every other text leaves its
// line out, named with the cell and the text as the book writes it; the other lines go in.
TEST_F(SheetinTest, AmountTextsAreTakenExactlyOrLeftOutAndNamed) {
  const std::string nbsp = "\xC2\xA0";
  struct Case {
    std::string text;
    std::optional<double> amount;
  } cases[] = {
      {"1234,56", 1234.56},
      {"1234.56", 1234.56},
      {" 1 234,56 ", 1234.56},
      {"1" + nbsp + "250" + nbsp + "000,75", 1250000.75},
      {"-15,5", -15.5},
      {"+300", 300},
      {"\xE2\x88\x92" "100", -100},  // the minus sign U+2212
      {"0", 0},
      {"", 0},
      {"-", 0},
      {"\xE2\x80\x93", 0},  // a dash for "none"
      {"1.234,56", 1234.56},  // grouped by the point, the comma decimal
      {"1,234.56", 1234.56},
      {"1,234", std::nullopt},  // a thousand or a ruble
      {"12e3", std::nullopt},
      {"500-", std::nullopt},
      {"(100,00)", std::nullopt},
      {"сто рублей", std::nullopt},
      {"100 руб.", std::nullopt},
      {"12 34", std::nullopt},
      {"1234 567", std::nullopt},
      {"1,", std::nullopt},
      {"--5", std::nullopt},
      {"- 5", -5},
      {"- 1 234,56", -1234.56},
      {"+ 5", 5},
      {"-" + nbsp + "1" + nbsp + "234,56", -1234.56},
      {"\xD0\xA5", 0},      // «Х», Cyrillic: the cell takes no amount
      {"\xD1\x85", 0},      // «х»
      {"X", 0},              // Latin
      {"x", 0},
      {" \xD0\xA5 ", 0},
      {"\xD0\xA5\xD0\xA5", std::nullopt},
      {"\xD0\xA5 5", std::nullopt},
      {"X-", std::nullopt},
      {"- X", std::nullopt},
      {"Y", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5,6", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<double> got = AmountOfText(c.text);
    EXPECT_EQ(got.has_value(), c.amount.has_value()) << "«" << c.text << "»";
    if (got && c.amount) { EXPECT_DOUBLE_EQ(*got, *c.amount) << "«" << c.text << "»"; }
  }
  EXPECT_FALSE(std::signbit(AmountOfText("-0,00").value_or(-1))) << "no negative zero in the form";

  // Through the import: one line per text, in a form of as many lines.
  std::vector<Row> lines;
  const int n = static_cast<int>(std::size(cases));
  for (int i = 0; i < n; ++i) {
    const std::string code = PadL(std::to_string(10 * (i + 1)), 3, '0');
    lines.push_back({Value(10.0 * (i + 1)), Value(code), Value("строка"), Value(7.0)});
  }
  testing::MakeDbf(root_.File("WED/20263/F1.dbf"), FormStructure(8), lines);
  SeedSettings();
  auto book = workbook::Workbook::CreateNew();
  auto& s = book.sheet(0);
  s.Set(5, 10, CellValue::Str("0503730"));
  for (int i = 0; i < n; ++i) {
    s.Set(21 + i, 2, CellValue::Str(PadL(std::to_string(10 * (i + 1)), 3, '0')));
    s.Set(21 + i, 3, CellValue::Str(cases[i].text));
    s.Set(21 + i, 4, CellValue::Num(1));
  }
  s.Set(21, 5, CellValue::Bool(true));  // line 010: a logical value where an amount belongs
  const std::string file = root_.File("XLS_IMPORT/t.xlsx");
  book.Save(file);
  ui_.fileAnswers.push_back(file);
  ImportXLS(1);
  const auto said = ui_.texts("message");
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said.back(), "Данные загружены.");
  const std::string& leftOut = said[0];
  EXPECT_EQ(leftOut.rfind("В ячейках сумм записано не число; эти строки не загружены\r", 0), 0u) << leftOut;
  for (int i = 0; i < n; ++i) {
    const std::string code = PadL(std::to_string(10 * (i + 1)), 3, '0');
    const std::string named = "строка " + code + " (ячейки " + (i == 0 ? "E21 «" : "C" + std::to_string(21 + i) + " «");
    if (i == 0) {
      // The logical value leaves out a line whose amount text is good.
      EXPECT_NE(leftOut.find(named), std::string::npos) << leftOut;
      EXPECT_EQ(N(Form(), code, 1), 7) << "the blank's";
      continue;
    }
    if (cases[i].amount) {
      EXPECT_EQ(leftOut.find("строка " + code + " "), std::string::npos) << cases[i].text;
      EXPECT_DOUBLE_EQ(N(Form(), code, 1), *cases[i].amount) << "«" << cases[i].text << "»";
      EXPECT_EQ(N(Form(), code, 2), 1);
    } else {
      if (cases[i].text != "1,234") {  // named with the texts that read two ways, below
        EXPECT_NE(leftOut.find(named + AllTrim(cases[i].text) + "»)"), std::string::npos)
            << "«" << cases[i].text << "» in " << leftOut;
      }
      EXPECT_EQ(N(Form(), code, 1), 7) << "«" << cases[i].text << "»: the blank's";
      EXPECT_EQ(N(Form(), code, 2), 0) << "«" << cases[i].text << "»: the whole line stays out";
    }
  }
  // "1,234" reads two ways: named in the reader's words, as a paste and a typed figure are.
  EXPECT_NE(leftOut.find("В ячейках сумм записано число, которое читается двояко; эти строки не загружены\r"
                         "строка 140, ячейка C34: «1,234» читается двояко: 1 234 или 1,234"),
            std::string::npos)
      << leftOut;
  EXPECT_NE(said[1].find("строка 140: число в ячейках сумм читается двояко"), std::string::npos) << said[1];
}

// Each kind of 0503768 fills its own table from the three columns its settings name; the
// question says that the value columns the book does not carry (N4 to N8) will be cleared, and
// the closing count names those that held figures.
TEST_F(SheetinTest, EachKindOf0503768FillsItsOwnTableAndNamesTheColumnsCleared) {
  SeedSettings();
  Set_PARAMIM_F6(GetDirParamIMPORT(), "10;1;", "4;14;", "5;14;", "7;14;", "", 3);
  auto book = workbook::Workbook::CreateNew();
  auto& s = book.sheet(0);
  s.Set(1, 10, CellValue::Str("0503768"));
  s.Set(14, 3, CellValue::Str("010"));
  s.Set(15, 3, CellValue::Str("020"));
  for (int col : {4, 5, 6, 7}) {
    s.Set(14, col, CellValue::Num(10 + col));
    s.Set(15, col, CellValue::Num(20 + col));
  }
  const std::string file = root_.File("XLS_IMPORT/f6.xlsx");
  book.Save(file);
  const struct {
    int kind;
    const char* stem;
  } kinds[] = {{3, "F68"}, {5, "F68C"}, {6, "F68I"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.stem);
    for (const auto& other : kinds) {
      Blank(other.stem);
      // What the form held: figures in N4, N5 and N7 of 010 and N8 of 020.
      testing::MakeDbf(Form(other.stem), FormStructure(8),
                       {{Value(1.0), Value(""), Value("Раздел I")},
                        {Value(10.0), Value("010"), Value("a"), Value(1.0), Value(2.0), Value(3.0), Value(4.0), Value(5.0),
                         Value(0.0), Value(7.0), Value(0.0)},
                        {Value(20.0), Value("020"), Value("b"), Value(0.0), Value(0.0), Value(0.0), Value(0.0), Value(0.0),
                         Value(0.0), Value(0.0), Value(8.0)}});
    }
    ui_.clear();
    ui_.fileAnswers.push_back(file);
    ImportXLS(k.kind);
    const auto asked = ui_.texts("confirm");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("\rГрафы N4–N8, которых нет в книге, будут очищены."), std::string::npos) << asked[0];
    const auto said = ui_.texts("message");
    ASSERT_EQ(said.size(), 2u);
    EXPECT_NE(said[0].find("Всего загружено:   2 строк из   6."), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("\r\rГрафы N4, N5, N7, N8, которых нет в книге, очищены (ячеек с цифрами: 4)."),
              std::string::npos)
        << said[0];
    EXPECT_EQ(said[1], "Данные загружены.");
    EXPECT_EQ(N(Form(k.stem), "010", 1), 14);
    EXPECT_EQ(N(Form(k.stem), "010", 2), 15);
    EXPECT_EQ(N(Form(k.stem), "010", 3), 17) << "the third value from column G, not F";
    EXPECT_EQ(N(Form(k.stem), "020", 3), 27);
    EXPECT_EQ(N(Form(k.stem), "010", 5), 0);
    EXPECT_EQ(N(Form(k.stem), "020", 8), 0);
    EXPECT_EQ(N(Form(k.stem), "030", 1), 7) << "the blank's";
    for (const auto& other : kinds)
      if (other.kind != k.kind) { EXPECT_EQ(N(Form(other.stem), "010", 5), 5) << other.stem << " was touched"; }
  }
  // Without a blank the old table is filled and keeps those columns: nothing is said of them.
  std::filesystem::remove(root_.File("WED/20263/F68C.dbf"));
  ui_.clear();
  ui_.fileAnswers.push_back(file);
  ImportXLS(5);
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_EQ(ui_.texts("confirm")[0].find("Граф"), std::string::npos);
  EXPECT_EQ(ui_.texts("message")[0].find("Граф"), std::string::npos);
  EXPECT_EQ(N(Form("F68C"), "010", 5), 5);
}

// A book that names its line codes "Коды_строк" (a printout of the program) is read as the
// printout lays 0503768 out: codes from that column, N1-N8 from D-K, and the lines from 450 on
// of a budget institution N1, N2, N5, N8 from D, F, H, K (E, G, I, J are not theirs). The same
// sheet without the name is read by the settings (codes from C, N1-N3 from D, E, G).
TEST_F(SheetinTest, APrintoutOf0503768IsReadAsItWasPrinted) {
  SeedSettings();
  Set_PARAMIM_F6(GetDirParamIMPORT(), "10;1;", "4;14;", "5;14;", "7;14;", "", 3);
  ctx_.MEDIKI = 1;
  const std::string blank = root_.File("WED/20263/F68.dbf");
  testing::MakeDbf(blank, FormStructure(8),
                   {{Value(1.0), Value(""), Value("Раздел")}, {Value(10.0), Value("010"), Value("a")},
                    {Value(450.0), Value("450"), Value("b")}});
  auto make = [&](bool named, const std::string& name) {
    std::vector<workbook::XlsText> cells = {{1, 10, "0503768"}, {14, 2, "010"}, {14, 3, "010"}, {15, 2, "450"}};
    // (C14: what the settings read the code from.)
    for (int k = 1; k <= 8; ++k) cells.push_back({14, 3 + k, sheetout::DenFormat(k * 100.0)});
    for (auto [col, x] : {std::pair{4, 11.0}, {6, 12.0}, {8, 15.0}, {11, 18.0}, {5, 99.0}})
      cells.push_back({15, col, sheetout::DenFormat(x)});
    const std::string file = root_.File("XLS_IMPORT/" + name);
    if (Upper(Right(name, 4)) == ".XLS") {
      // As a spreadsheet program saves it: the name local to its sheet.
      os::WriteFileSafe(file, workbook::XlsOfTexts(cells, named ? workbook::XlsNameRecord(u"Коды_строк", 1, 0, 13, 2, 15, 2)
                                                               : std::string()));
      return file;
    }
    auto book = workbook::Workbook::CreateNew();
    auto& s = book.sheet(0);
    s.Set(13, 2, CellValue::Str(""));
    for (const workbook::XlsText& c : cells) s.Set(c.row, c.col, CellValue::Str(c.text));
    if (named) s.DefineName("Коды_строк", {13, 2, 15, 2});
    book.Save(file);
    return file;
  };
  // The printout as the program saves it, and saved again as .xls.
  for (const char* printed : {"printed.xlsx", "printed.xls"}) {
    SCOPED_TRACE(printed);
    ui_.clear();
    ui_.fileAnswers.push_back(make(true, printed));
    ImportXLS(3);
    ASSERT_EQ(ui_.texts("confirm").size(), 1u);
    EXPECT_EQ(ui_.texts("confirm")[0].find("Граф"), std::string::npos) << "nothing of the printout is cleared";
    EXPECT_EQ(ui_.texts("message").back(), "Данные загружены.");
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(N(Form("F68"), "010", k), k * 100.0) << k;
    const double line450[] = {11, 12, 0, 0, 15, 0, 0, 18};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(N(Form("F68"), "450", k), line450[k - 1]) << k;
  }

  ui_.clear();
  ui_.fileAnswers.push_back(make(false, "other.xlsx"));
  ImportXLS(3);
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_NE(ui_.texts("confirm")[0].find("Графы N4–N8, которых нет в книге, будут очищены."), std::string::npos);
  EXPECT_EQ(N(Form("F68"), "010", 1), 100);
  EXPECT_EQ(N(Form("F68"), "010", 2), 200);
  EXPECT_EQ(N(Form("F68"), "010", 3), 400);
  EXPECT_EQ(N(Form("F68"), "010", 4), 0);
}

// A state-owned institution's balance (0503130) has six amount columns, the import's 0503730
// eight: refused by its columns before the question, the form as it was.
TEST_F(SheetinTest, AFormWithoutTheImportsColumnsIsRefusedBeforeTheQuestion) {
  Blank("F1", 6);
  testing::MakeDbf(Form(), FormStructure(6), {{Value(10.0), Value("010"), Value("old"), Value(5.0)}});
  const std::string before = *os::ReadFile(Form());
  SeedSettings();
  ui_.fileAnswers.push_back(Book({{CellValue::Str("010"), {1, 2, 3, 4, 5, 6, 7, 8}}}));
  ImportXLS(1);
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_EQ(ui_.texts("message"),
            (std::vector<std::string>{"Загрузка «Баланс 0503730» пишет графы N1–N8, а в таблице " +
                                      root_.File("WED/20263/F1.dbf") +
                                      " нет граф N7, N8: эта форма из EXCEL не загружается.\rДанные не загружены."}));
  EXPECT_EQ(*os::ReadFile(Form()), before);
}

TEST_F(SheetinTest, WithoutBlankTheOldTableIsFilledAndWithoutEitherNothing) {
  SeedSettings();
  const std::string good = Book({{CellValue::Str("010"), {3}}});
  ui_.fileAnswers.push_back(good);
  ImportXLS(1);
  // Said before the question, naming what is missing.
  EXPECT_TRUE(ui_.texts("confirm").empty());
  EXPECT_EQ(ui_.texts("message"),
            (std::vector<std::string>{"Не найден файл БД: нет бланка формы за период (" + root_.File("WED/20263/F1.dbf") +
                                      ") и нет таблицы отчета учреждения (" + Form() + ").\rДанные не загружены."}));

  ui_.clear();
  testing::MakeDbf(Form(), FormStructure(8),
                   {{Value(10.0), Value("010"), Value("a"), Value(5.0)}, {Value(20.0), Value("020"), Value("b"), Value(6.0)}});
  ui_.fileAnswers.push_back(good);
  ImportXLS(1);
  EXPECT_EQ(ui_.texts("message").back(), "Данные загружены.");
  EXPECT_EQ(N(Form(), "010", 1), 3);
  EXPECT_EQ(N(Form(), "020", 1), 6);
}


// The import's messages come once its figures are in place and the form is let go: a write from
// another process while the summary is up (a carry at another workplace) lands in the new form
// and stays there. The form whose layout differs from the blank is rebuilt and renamed over it
// under the same hold.
TEST_F(SheetinTest, AWriteFromAnotherProcessWhileTheSummaryIsUpIsKept) {
  struct GapUi : gui::ScriptedUi {
    std::function<void(const std::string&)> onMessage;
    void Message(const std::string& text, const std::string& title, gui::MsgIcon icon) override {
      ScriptedUi::Message(text, title, icon);
      if (onMessage) onMessage(text);
    }
  };
  for (const bool otherLayout : {false, true}) {
    SCOPED_TRACE(otherLayout ? "a form of another layout" : "a form of the blank's layout");
    Blank();
    table::Structure old = FormStructure(8);
    if (otherLayout) old.push_back({"EXTRA", 'C', 4, 0});
    testing::MakeDbf(Form(), old,
                     {{Value(10.0), Value("010"), Value("old"), Value(5.0)}, {Value(40.0), Value("040"), Value("old")}});
    SeedSettings();
    GapUi gap;
    gui::ScopedUi scoped(gap);
    int childStatus = -1;
    gap.onMessage = [&](const std::string& text) {
      if (text.find("Всего загружено") == std::string::npos) return;
      const pid_t pid = fork();
      if (pid == 0) {
        // The other workplace: one figure of line 040 written as one run of the table.
        int code = 0;
        try {
          table::Workspace ws;
          table::WorkArea& a = ws.Use(Form());
          for (a.GoTop(); !a.Eof() && AllTrim(a.Get("KODSTR").str()) != "040"; a.Skip()) {
          }
          if (a.Eof() || !a.RLock()) {
            code = 3;
          } else {
            table::WriteRun run(a, 0.5);
            run.Keep({a.RecNo()});
            a.Put("N2", Value(4242.0));
            run.Commit();
            a.UnlockAll();
          }
        } catch (const table::TableError&) {
          code = 3;  // refused: the carry says so and changes nothing
        }
        _exit(code);
      }
      ASSERT_GT(pid, 0);
      waitpid(pid, &childStatus, 0);
    };
    gap.fileAnswers.push_back(Book({{CellValue::Str("010"), {1.5}}}));
    ImportXLS(1);
    ASSERT_TRUE(WIFEXITED(childStatus));
    EXPECT_EQ(WEXITSTATUS(childStatus), 0) << "the form was still held when the summary showed";
    EXPECT_EQ(gap.texts("message").back(), "Данные загружены.");
    EXPECT_EQ(N(Form(), "010", 1), 1.5);
    EXPECT_EQ(N(Form(), "040", 2), 4242) << "the other workplace's figure was lost";
    EXPECT_EQ(N(Form(), "040", 1), 7);  // the blank's
    EXPECT_EQ(table::ReadStructure(Form()), FormStructure(8));
    EXPECT_EQ(os::ListFolder(ctx_.MARDB, "*").size(), 1u) << "nothing left beside the form";
  }
}

// What an import cut off at its rename left (its marked work copy and its journal) goes at the
// next start, told once, and at the next import of the form; a live import's (its form held)
// stays. A user's files of the old shape "<name>.<8 hex digits>.tmp" stay and are never told.
TEST_F(SheetinTest, TemporariesOfDeadImportsGoAndALiveOnesStay) {
  Blank();
  testing::MakeDbf(Form(), FormStructure(8), {{Value(10.0), Value("010"), Value("old"), Value(5.0)}});
  testing::MakeDbf(Form("F2"), FormStructure(4), {{Value(10.0), Value("010"), Value("old"), Value(5.0)}});
  RegisterSheetinActions();
  const std::string dead = ctx_.MARDB + os::MarkedName(kImportWorkKind, os::FileNameOf(Form()));
  const std::string live = ctx_.MARDB + os::MarkedName(kImportWorkKind, os::FileNameOf(Form("F2")));
  const std::string form = os::FileNameOf(Form());
  const std::vector<std::string> users = {form + ".20260930.tmp",
                                          form + ".0a1b2c3d.tmp",
                                          form + ".0a1b2c3d.tmp-journal",
                                          form + ".0000abcd.TMP",
                                          "notes.20261231.tmp",
                                          "копия.12345678.tmp",
                                          form + ".tamrel-imp.mycopy202603",
                                          form + ".TAMREL-IMP." + os::NewMarkToken(),
                                          "notes.tmp"};
  for (const std::string& f : {dead, dead + "-journal", live, live + "-journal"}) std::ofstream(f) << "x";
  for (const std::string& f : users) std::ofstream(ctx_.MARDB + f) << "the user's " << f;
  {
    table::OpenOptions held;
    held.exclusive = true;
    table::Areas().Use(Form("F2"), held);  // an import of F2 going on
    CallAction("SweepDeadImportTemporaries");
    table::Areas().CloseAll();
  }
  EXPECT_FALSE(os::FileExists(dead));
  EXPECT_FALSE(os::FileExists(dead + "-journal"));
  EXPECT_TRUE(os::FileExists(live));
  EXPECT_TRUE(os::FileExists(live + "-journal"));
  for (const std::string& f : users)
    EXPECT_EQ(os::ReadFile(ctx_.MARDB + f).value_or(""), "the user's " + f) << "not an import's";
  ASSERT_EQ(ui_.texts("message").size(), 1u) << "told once, for the one cut off";
  EXPECT_NE(ui_.texts("message")[0].find(form), std::string::npos);
  // The next import of F1 clears F1's own, under its hold.
  std::ofstream(dead) << "x";
  SeedSettings();
  ui_.fileAnswers.push_back(Book({{CellValue::Str("010"), {2}}}));
  ImportXLS(1);
  EXPECT_EQ(ui_.texts("message").back(), "Данные загружены.");
  EXPECT_FALSE(os::FileExists(dead));
  for (const std::string& f : users) EXPECT_TRUE(os::FileExists(ctx_.MARDB + f)) << f;
}

// ---------------------------------------------------------------- the settings dialog

class DialogTest : public SheetinTest {
 protected:
  gui::Sle* Field(gui::Dialog& dlg, int index) {
    return dynamic_cast<gui::Sle*>(Find(dlg.drawingArea(), "cell" + std::to_string(index)));
  }
  gui::Part* Find(gui::Part* p, const std::string& name) {
    if (!p) return nullptr;
    if (p->name == name) return p;
    for (gui::Part* c : p->childList())
      if (gui::Part* f = Find(c, name)) return f;
    return nullptr;
  }
  void Key(gui::Part* part, int key) {
    gui::PostAppEvent(gui::ev::Keyboard, Value(key), Value(), part);
    gui::DispatchWaitingEvents();
  }
  void Press(gui::Dialog& dlg, const std::string& name) {
    gui::Part* button = Find(dlg.drawingArea(), name);
    ASSERT_NE(button, nullptr);
    gui::SetAppFocus(button);
    gui::DispatchWaitingEvents();
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), button);
    gui::DispatchWaitingEvents();
  }
};

TEST_F(DialogTest, MissingTableSaysSo) {
  ChangeParamIM();
  EXPECT_EQ(ui_.texts("message"), (std::vector<std::string>{"Файл настроек не найден."}));
  EXPECT_EQ(CurrentCharsetMode(), CharsetMode::Oem);
}

TEST_F(DialogTest, LettersChangeNothingOkStoresAndCancelDoesNot) {
  testing::MakeDbf(GetDirParamIMPORT(), kParamb,
                   {{Value(1.0), Value("PRM_TAMREL_KODFORM"), Value("x"), Value(false), Value(0.0), Value("3;4;")},
                    {Value(2.0), Value("PRM_TAMREL_START"), Value("x"), Value(false), Value(0.0), Value("3;21;")}});
  auto dlg = CreateDlgParamIM(GetDirParamIMPORT());
  ASSERT_TRUE(dlg);
  gui::DispatchWaitingEvents();  // the dialog takes the focus first
  EXPECT_EQ(dlg->title, "Настройка параметров: Импорт форм из EXCEL");
  EXPECT_EQ(CurrentCharsetMode(), CharsetMode::Ansi);
  gui::Sle* col = Field(*dlg, 0);
  gui::Sle* row = Field(*dlg, 1);
  ASSERT_TRUE(col && row);
  EXPECT_EQ(col->getData(), "3");
  EXPECT_EQ(row->getData(), "4");
  EXPECT_EQ(Field(*dlg, 4)->getData(), "0");  // no row for the financial results

  gui::SetAppFocus(col);
  gui::DispatchWaitingEvents();
  col->setMarked(2, 2);
  Key(col, 'a');
  EXPECT_EQ(col->getData(), "3");
  Key(col, ' ');
  EXPECT_EQ(col->getData(), "3");
  Key(col, '7');
  EXPECT_EQ(col->getData(), "37");
  Key(col, gui::key::Home);  // a key outside the list undoes the last edit
  EXPECT_EQ(col->getData(), "3");
  col->setMarked(1, 2);
  Key(col, '1');
  Key(col, '0');
  Key(col, '0');
  Key(col, '0');  // a fourth character is not taken
  EXPECT_EQ(col->getData(), "100");
  Key(col, gui::key::Backspace);
  EXPECT_EQ(col->getData(), "10");
  gui::SetAppFocus(row);
  gui::DispatchWaitingEvents();
  row->setMarked(1, 2);
  Key(row, 'x');
  row->setMarked(1, 2);
  Key(row, '5');
  EXPECT_EQ(row->getData(), "5");

  Press(*dlg, "ok");  // the field gives its text up as the focus leaves it
  EXPECT_EQ(Get_PARAMIM(GetDirParamIMPORT(), 1), (std::vector<std::string>{"10;5;", "3;21;"}));
  EXPECT_EQ(Get_PARAMIM(GetDirParamIMPORT(), 2), (std::vector<std::string>{"0;0;", "0;0;"}));
  EXPECT_EQ(CurrentCharsetMode(), CharsetMode::Oem);

  // Cancel after edits stores nothing.
  auto again = CreateDlgParamIM(GetDirParamIMPORT());
  gui::DispatchWaitingEvents();
  gui::Sle* c2 = Field(*again, 0);
  gui::SetAppFocus(c2);
  gui::DispatchWaitingEvents();
  c2->setMarked(1, 3);
  Key(c2, '4');
  EXPECT_EQ(c2->getData(), "4");
  Press(*again, "cancel");
  EXPECT_EQ(Get_PARAMIM(GetDirParamIMPORT(), 1)[0], "10;5;");
  EXPECT_EQ(CurrentCharsetMode(), CharsetMode::Oem);
}

TEST_F(DialogTest, ExamplePicturesComeFromPicOrLeaveTheAreaEmpty) {
  EXPECT_EQ(PicturePath(5), ctx_.MARV + "PIC/f6_cell1.bmp");
  EXPECT_EQ(PicturePath(7), "");
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::yellow);
  ASSERT_TRUE(img.save(QString::fromStdString(root_.File("PIC/f6_cell1.bmp")), "BMP"));
  for (auto [number, loaded] : {std::pair{5, 1}, {2, 0}, {9, 0}}) {
    auto dlg = CreateDlgPic(nullptr, number, "F6: первая ячейка с цифровым значением");
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->title, "Пример: F6: первая ячейка с цифровым значением");
    // The window keeps its size unless the screen is smaller.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(dlg->currentSize().width, std::min(1000, screen.width()));
    EXPECT_EQ(dlg->currentSize().height, std::min(650, screen.height()));
    auto* view = dynamic_cast<ImageView*>(Find(dlg->drawingArea(), "picture"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->mode(), loaded) << number;
    Press(*dlg, "ok");
  }
}

// The stand-alone picture window: nothing for a name without a picture ending; a bitmap at its
// own size (at least 16 pixels a side) in a window titled with the name, shown with the focus; a
// metafile in a window of 600 by 400.
TEST_F(DialogTest, FullViewShowsAPictureFileAtItsOwnSize) {
  for (const char* name : {"", "notes.txt", "picture", "f6_cell1.bm"}) EXPECT_EQ(FullView(name), nullptr) << name;
  const struct {
    int width, height, areaWidth, areaHeight;
  } bitmaps[] = {{40, 30, 40, 30}, {8, 8, 16, 16}};
  for (const auto& b : bitmaps) {
    SCOPED_TRACE(b.width);
    QImage img(b.width, b.height, QImage::Format_RGB32);
    img.fill(Qt::yellow);
    const std::string file = root_.File("PIC/full" + std::to_string(b.width) + ".png");  // lower case: found upper-cased
    ASSERT_TRUE(img.save(QString::fromStdString(file), "PNG"));
    auto dlg = FullView(file);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->title, file);
    ASSERT_NE(dlg->drawingArea(), nullptr);
    EXPECT_EQ(dlg->drawingArea()->currentSize().width, b.areaWidth);
    EXPECT_EQ(dlg->drawingArea()->currentSize().height, b.areaHeight);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(gui::AppFocus(), dlg.get());
    dlg->destroy();
  }
  auto meta = FullView(root_.File("PIC/plan.emf"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->currentSize().width, 600);
  EXPECT_EQ(meta->currentSize().height, 400);
  meta->destroy();
}

// The table of amount spellings through a text cell of the import: a figure reads as itself, an
// empty text as 0, one too wide whole (the import then refuses it by its bound); every other
// verdict leaves the cell out as no amount.
TEST(SheetinAmounts, EveryAmountSpellingReadsWithItsVerdict) {
  auto book = workbook::Workbook::CreateNew();
  auto& s = book.sheet(0);
  const auto spellings = testing_amounts::AmountSpellings();
  for (std::size_t i = 0; i < spellings.size(); ++i) s.Set(static_cast<int>(i) + 1, 3, CellValue::Str(spellings[i].text));
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    const auto& sp = spellings[i];
    const int row = static_cast<int>(i) + 1;
    const bool read = sp.verdict == AmountVerdict::Figure || sp.verdict == AmountVerdict::Empty ||
                      sp.verdict == AmountVerdict::TooWide;
    EXPECT_EQ(AmountReadable(s, row, 3), read) << "«" << sp.text << "»";
    EXPECT_EQ(AmountOfText(sp.text).has_value(), read) << "«" << sp.text << "»";
    if (read) { EXPECT_DOUBLE_EQ(GetValueBalFromXL(s, row, 3), sp.value) << "«" << sp.text << "»"; }
    if (sp.verdict == AmountVerdict::TooWide) { EXPECT_TRUE(sp.value > kMaxAmount || sp.value < kMinAmount); }
  }
}

}  // namespace
}  // namespace tamrel::sheetin
