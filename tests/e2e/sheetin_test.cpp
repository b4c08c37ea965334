// The spreadsheet import run as a user would, with `runaction … ImportXLS N` on a fresh demo
// root: the demo workbooks of XLS_IMPORT/, a damaged one, and a printed balance sheet imported
// back. The forms are read with dbfread and the workbooks with openpyxl, outside the program.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QImage>
#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "demo_root_fixture.h"
#include "runaction_run.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

class SheetImport : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tamrel::testing::TempFolder("tamrel-sheetin");
    root_ = base_ + "/root";
    program_ = base_ + "/program";
    const os::ProcessResult r = MakeDemoRoot(TAMREL_DEMO_SOURCES, root_, program_, base_);
    ASSERT_TRUE(r.started && !r.timedOut && r.exitCode == 0) << "make_demo: " << r.error;
  }
  void TearDown() override { os::RemoveFolderTree(base_); }

  testing::RunOutcome Run(const std::vector<std::string>& tail, const std::string& org = "3") {
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3", "--org", org};
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args);
  }
  testing::RunOutcome Import(int kind, const std::string& file) {
    return Run({"--choose", file, "--answers", "y", "ImportXLS", std::to_string(kind)});
  }
  // Python with these arguments: what it printed when it failed, or empty.
  static std::string Python(const std::vector<std::string>& args) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start("/usr/bin/python3", list);
    if (!p.waitForFinished(os::HangGuardMs())) return "python did not finish";
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return "";
    return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString() + " (exit " +
           std::to_string(p.exitCode()) + ")";
  }
  // The independent check; its failures, or empty.
  static std::string Check(const std::vector<std::string>& args) {
    std::vector<std::string> all = {TAMREL_CHECK_IMPORT};
    all.insert(all.end(), args.begin(), args.end());
    return Python(all);
  }
  static int Count(const std::string& out, const std::string& kind) {
    int n = 0;
    for (std::size_t p = out.find("\n" + kind + ": "); p != std::string::npos; p = out.find("\n" + kind + ": ", p + 1)) ++n;
    return n + (out.rfind(kind + ": ", 0) == 0 ? 1 : 0);
  }
  std::string Form(const std::string& name) { return root_ + "/DBF/D3/" + name; }
  std::string Blank(const std::string& stem) { return root_ + "/WED/20263/" + stem + ".DBF"; }
  std::string Xls(const std::string& name) { return root_ + "/XLS_IMPORT/" + name; }

  std::string base_, root_, program_;
};

TEST_F(SheetImport, DemoWorkbooksFillTheirFormsFromTheStandardCells) {
  struct Case {
    int kind;
    std::string file, form, blank;
    std::string codeCol, firstRow, valueCols;
  } cases[] = {
      {1, "0503730.xlsx", "F1263.DBF", "F1", "2", "21", "3,4,5,6,7,8,9,10"},
      {2, "0503721.xlsx", "F2263.DBF", "F2", "2", "16", "4,5,6,7"},
      {3, "0503768.xlsx", "F68263.DBF", "F68", "3", "14", "4,5,7"},
      {4, "0503768.xlsx", "F68P263.DBF", "F68P", "3", "14", "4,5,7"},
      {5, "0503768.xlsx", "F68C263.DBF", "F68C", "3", "14", "4,5,7"},
      {6, "0503768.xlsx", "F68I263.DBF", "F68I", "3", "14", "4,5,7"},
      {7, "0503768.xlsx", "F68M263.DBF", "F68M", "3", "14", "4,5,7"},
  };
  for (const Case& c : cases) {
    const auto out = Import(c.kind, Xls(c.file));
    EXPECT_EQ(out.code, 0) << out.err;
    EXPECT_TRUE(out.has("message: Данные загружены.")) << out.out;
    // Nothing of the program's own demo books is left out, rounded or otherwise noted.
    EXPECT_EQ(out.out.find("В ячейках"), std::string::npos) << out.out;
    EXPECT_EQ(Check({"sheet", Xls(c.file), c.codeCol, c.firstRow, c.valueCols, Form(c.form), Blank(c.blank)}), "")
        << c.file;
  }
}

TEST_F(SheetImport, AlternativeLayoutIsRecognisedOnAFreshSettingsTable) {
  std::filesystem::remove(os::ResolveOrSame(root_ + "/PARAMBIM.dbf"));
  const auto out = Import(1, Xls("0503730_alt.xlsx"));
  EXPECT_TRUE(out.has("message: Данные загружены.")) << out.out;
  EXPECT_EQ(Check({"sheet", Xls("0503730_alt.xlsx"), "8", "21", "9,10,11,12,13,14,15,16", Form("F1263.DBF"),
                   Blank("F1")}),
            "");
  // The cells found are stored.
  const std::string script =
      "from dbfread import DBF\n"
      "rows = {r['PARAMR'].strip(): r['VAL_C'].strip() for r in DBF('" + root_ + "/PARAMBIM.dbf', encoding='cp866')}\n"
      "assert rows == {'PRM_TAMREL_KODFORM': '16;7;', 'PRM_TAMREL_START': '9;21;'}, rows\n";
  EXPECT_EQ(Python({"-c", script}), "");
}

TEST_F(SheetImport, DamagedWorkbookSaysOnceAndChangesNothing) {
  // The example pictures of the settings dialog are there and readable.
  for (const char* name : {"bal_cell1", "bal_kod", "f2_cell1", "f2_kod", "f6_cell1", "f6_kod"})
    EXPECT_FALSE(QImage(QString::fromStdString(root_ + "/PIC/" + name + ".bmp")).isNull()) << name;

  std::ofstream(Xls("damaged.xlsx"), std::ios::binary) << "PK\x03\x04" << std::string(300, '\x7f');
  const auto before = testing::FileSnapshot(root_ + "/DBF");
  const auto out = Import(1, Xls("damaged.xlsx"));
  EXPECT_EQ(Count(out.out, "message"), 1) << out.out;
  EXPECT_NE(out.out.find("Данные не загружены."), std::string::npos) << out.out;
  EXPECT_EQ(testing::FileSnapshot(root_ + "/DBF"), before);
}

TEST_F(SheetImport, PrintedBalanceSheetImportsBackIntoAZeroedCopy) {
  const auto printed = Run({"--form", "1", "PEHA_EXL"});
  std::string file;
  for (std::size_t p = 0; p < printed.out.size();) {
    const std::size_t e = printed.out.find('\n', p);
    const std::string line = printed.out.substr(p, e - p);
    if (line.rfind("file: ", 0) == 0) file = line.substr(6);
    if (e == std::string::npos) break;
    p = e + 1;
  }
  ASSERT_FALSE(file.empty()) << printed.out;
  const std::string form = os::ResolveOrSame(Form("F1263.DBF"));
  const std::string original = base_ + "/F1263.orig.dbf";
  ASSERT_TRUE(os::CopyFileSafe(form, original));
  ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(Blank("F1")), form));
  const auto out = Import(1, file);
  EXPECT_TRUE(out.has("message: Данные загружены.")) << out.out;
  EXPECT_EQ(out.out.find("В ячейках"), std::string::npos) << out.out;
  EXPECT_EQ(Check({"same", form, original}), "");
}

// Every printout that has an import reads back cell for cell into the period's blank: the
// printout names its line codes (its template's "Коды_строк"), and the import reads such a book
// as the printout lays it out, not by the cells of the settings (0503768 prints its codes in B
// and N1-N8 in D-K, the settings read codes from C and N1-N3 from D, E and G).
TEST_F(SheetImport, EveryPrintoutThatHasAnImportReadsBackCellForCell) {
  struct Case {
    int kind;
    std::string stem;
  } cases[] = {{1, "F1"}, {2, "F2"}, {3, "F68"}, {4, "F68P"}, {5, "F68C"}, {6, "F68I"}, {7, "F68M"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto printed = Run({"--file", c.stem, "PEHA_EXL"});
    std::string file;
    for (std::size_t p = printed.out.find("file: "); p != std::string::npos; p = printed.out.find("file: ", p + 1))
      file = printed.out.substr(p + 6, printed.out.find('\n', p) - p - 6);
    ASSERT_FALSE(file.empty()) << printed.out;
    const std::string form = os::ResolveOrSame(Form(c.stem + "263.DBF"));
    const std::string original = base_ + "/" + c.stem + ".orig.dbf";
    ASSERT_TRUE(os::CopyFileSafe(form, original));
    ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(Blank(c.stem)), form));
    const auto out = Import(c.kind, file);
    EXPECT_TRUE(out.has("message: Данные загружены.")) << out.out;
    EXPECT_EQ(out.out.find("В ячейках"), std::string::npos) << out.out;
    // Nothing the printout holds is cleared or left unloaded.
    EXPECT_EQ(out.out.find("будут очищены"), std::string::npos) << out.out;
    EXPECT_EQ(out.out.find("не загружены следующие"), std::string::npos) << out.out;
    EXPECT_EQ(Check({"same", form, original}), "");
  }
}

// A kind the period's reports do not have (0503768 (7) taken out of the catalogue, its blank and
// the institution's form gone): the import says so before asking, naming the blank and the form
// it looked for, and changes nothing.
TEST_F(SheetImport, AKindThePeriodLacksSaysWhyItCannotLoad) {
  const std::string catalog = os::ResolveOrSame(root_ + "/WED/OTHE263.DBF");
  std::string bytes = os::ReadFile(catalog).value_or("");
  const std::size_t at = bytes.find("F68M.DBF");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 8, "F68X.DBF");  // the catalogue's one row of the kind now names another form
  ASSERT_TRUE(os::WriteFileSafe(catalog, bytes));
  ASSERT_TRUE(os::EraseFile(Blank("F68M")));
  ASSERT_TRUE(os::EraseFile(Form("F68M263.DBF")));
  const auto before = testing::FileSnapshot(root_ + "/DBF");
  const auto out = Import(7, Xls("0503768.xlsx"));
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out.find("ask: "), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("message: Не найден файл БД: нет бланка формы за период ("), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("/WED/20263/F68M.dbf) и нет таблицы отчета учреждения ("), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("В отчетах периода нет формы «ПЗ, ф.0503768,ОС/МЗ(7) средства ОМС» (F68M): загружать ее некуда. "
                         "Данные не загружены."),
            std::string::npos)
      << out.out;
  EXPECT_EQ(testing::FileSnapshot(root_ + "/DBF"), before);
}

// Official forms put «Х» in the cells that take no amount. The demo balance sheet with «Х»
// (Cyrillic and Latin, either case, blanks around) in every empty amount cell of its lines, and
// one figure written as a text with a blank after its sign, imports cell for cell as openpyxl
// reads the book, each «Х» as 0.
TEST_F(SheetImport, OfficialFormWithXInItsEmptyCellsImportsAsOpenpyxlReadsIt) {
  const std::string book = Xls("0503730_x.xlsx");
  const std::string script =
      "import openpyxl\n"
      "wb = openpyxl.load_workbook('" + Xls("0503730.xlsx") + "')\n"
      "ws = wb.worksheets[0]\n"
      "marks = ['\\u0425', 'X', '\\u0445', 'x', ' \\u0425 ']\n"
      "put = signed = 0\n"
      "for row in range(21, 222):\n"
      "    code = ws.cell(row=row, column=2).value\n"
      "    if not (isinstance(code, str) and code.strip().isdigit() and 2 <= len(code.strip()) <= 6):\n"
      "        continue\n"
      "    for col in range(3, 11):\n"
      "        cell = ws.cell(row=row, column=col)\n"
      "        if cell.value is None:\n"
      "            cell.value = marks[put % len(marks)]\n"
      "            put += 1\n"
      "        elif not signed and isinstance(cell.value, (int, float)) and cell.value >= 1000:\n"
      "            whole, kop = divmod(round(cell.value * 100), 100)\n"
      "            cell.value = '- ' + f'{whole:,}'.replace(',', ' ') + f',{kop:02d}'\n"
      "            signed = 1\n"
      "assert put > 20 and signed, (put, signed)\n"
      "wb.save('" + book + "')\n";
  ASSERT_EQ(Python({"-c", script}), "");
  const auto out = Import(1, book);
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_TRUE(out.has("message: Данные загружены.")) << out.out;
  EXPECT_EQ(out.out.find("не число"), std::string::npos) << out.out;
  EXPECT_EQ(Check({"sheet", book, "2", "21", "3,4,5,6,7,8,9,10", Form("F1263.DBF"), Blank("F1")}), "");
}

}  // namespace
}  // namespace tamrel
