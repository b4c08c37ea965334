/*
 * Follows a printout through its stages: building rows from a form, deriving the context, choosing
 * names, running the print action and laying out pages. Forms are small DBF tables written under a
 * temporary root and loaded back, so field names and widths take part in the checks. Tests of the
 * print action also install a local workspace and register the actions, then look for the result
 * in OUT. Such a workspace has to be detached again before it goes out of scope, and the
 * registered actions are cleared for the next test.
 */
#include "sheetout/output.h"

#include <filesystem>

#include "forms/formmodel.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/workbook/testing.h"
#include "platform/workbook/workbook.h"
#include "sheetout/sheetout_fixture.h"
#include "ui/actions.h"
#include "ui/testing.h"

namespace tamrel::sheetout {
namespace {

using testing::MakeDbfDeleted;
using testing::Row;

// Records in these tests are positional, so the field order matters: without codes N1 is at index
// 3, with the seven TTN fields it is at index 10.
table::Structure FormStructure(int columns, bool codes = false) {
  table::Structure s = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}};
  if (codes)
    for (int i = 1; i <= 7; ++i) s.push_back({"TTN" + std::to_string(i), 'N', 10, 0});
  for (int i = 1; i <= columns; ++i) s.push_back({"N" + std::to_string(i), 'N', 18, 2});
  return s;
}

class OutputTest : public SheetoutTest {
 protected:
  // The deleted flags run parallel to the rows. The file name is fixed, so a second call within
  // one test would replace the first form.
  forms::FormModel Form(const std::vector<Row>& rows, const std::vector<bool>& deleted, int columns = 4) {
    const std::string path = root_.File("F.DBF");
    MakeDbfDeleted(path, FormStructure(columns), rows, deleted);
    return forms::FormModel::Load(path);
  }
};

TEST_F(OutputTest, DeletedRecordsAreNoLinesAndColumnsFollowTheForm) {
  c_.grupa = 2;
  // The table has four amount columns and the form prints three: the stored 4 in N4 must not
  // appear.
  c_.kstolb = 3;
  auto f = Form({{Value(10), Value("010"), Value("Доходы"), Value(1.5), Value(2), Value(3), Value(4)},
                 {Value(20), Value("020"), Value("Удалена"), Value(9), Value(9), Value(9), Value(9)},
                 {Value(30), Value("030"), Value("  Расходы  "), Value(0), Value(123456789012.0), Value(0), Value(0)}},
                {false, true, false});
  const auto rows = BuildRows(f, c_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].an[1], "1.50");
  EXPECT_EQ(rows[0].an[4], std::string(15, ' '));  // beyond the form's column count
  EXPECT_EQ(rows[1].name, "Расходы");
  // The code keeps the padding of its 10-character field, whereas the name is trimmed.
  EXPECT_EQ(rows[1].pko, "030       ");
  EXPECT_EQ(rows[1].pko2, 30);
  EXPECT_EQ(rows[1].an[1], std::string(15, ' '));
  EXPECT_EQ(rows[1].an[2], "123 456 789 012.00");
}

TEST_F(OutputTest, The0503769RowsWithoutAmountsAreLeftOutFrom2017) {
  c_.grupa = 39;
  c_.kstolb = 16;
  std::vector<Row> recs(3, Row{Value(1), Value("1"), Value("Счет")});
  // Index 3 + n is amount n + 1: the first record gets N2, the second N11, the third stays all
  // zero.
  for (auto& r : recs) r.resize(3 + 16, Value(0));
  recs[0][3 + 1] = Value(5);   // N2 only: skipped
  recs[1][3 + 10] = Value(7);  // N11
  auto f = Form(recs, {false, false, false}, 16);
  auto rows = BuildRows(f, c_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].an[11], "7.00");
  // On this path amounts 14 to 17 are left as empty strings, although kstolb is 16.
  EXPECT_EQ(rows[0].an[14], "");
  // One year earlier the ordinary path applies and keeps all three records, the all-zero one
  // included.
  c_.GODD = 2016;
  EXPECT_EQ(BuildRows(f, c_).size(), 3u);
}

TEST_F(OutputTest, The0503769GrandTotalClosesTheLines) {
  c_.grupa = 69;
  c_.kstolb = 13;
  table::Structure st = FormStructure(13);
  // K1 follows the amounts in the structure, which is why each record appends its value last.
  st.push_back({"K1", 'N', 9, 0});
  auto line = [](const char* name, double k1, double n1) {
    Row r{Value(1), Value("1"), Value(name)};
    r.resize(3 + 13, Value(0));
    r[3] = Value(n1);
    r.push_back(Value(k1));
    return r;
  };
  const std::string path = root_.File("F69.DBF");
  // The grand total is stored second and must come out fourth, while the other three lines keep
  // their stored order.
  MakeDbfDeleted(path, st,
                 {line("Расчеты по авансам", 20626, 30), line("Итого", 88000000, 30),
                  line("075 07020000000000 244 420626560", 0, 10), line("075 07020000000000 244 420626660", 0, 20)},
                 {false, false, false, false});
  const auto rows = BuildRows(forms::FormModel::Load(path), c_);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].name, "075 07020000000000 244 420626660");
  EXPECT_EQ(rows[3].name, "Итого");
}

TEST_F(OutputTest, CodesOf790FromTheTableOf2019) {
  c_.grupa = 790;
  c_.GODD = 2019;
  auto f = Form({{Value(410), Value("410"), Value("a")}, {Value(401), Value("401"), Value("b")},
                 {Value(999), Value("999"), Value("c")}},
                {false, false, false});
  auto rows = BuildRows(f, c_);
  // "410" and "401" are in the code table, "999" is not. The first gets a new number, the second a
  // 0, and the third keeps both its code and its number.
  EXPECT_EQ(rows[0].pko, "042##");
  EXPECT_EQ(rows[0].pko2, 42);
  EXPECT_EQ(rows[1].pko, "041_1##");
  EXPECT_EQ(rows[1].pko2, 0);
  EXPECT_EQ(rows[2].pko, "999##");
  EXPECT_EQ(rows[2].pko2, 999);
  c_.grupa = 791;
  // Group 791 takes the new code text but keeps the stored number 410.
  EXPECT_EQ(BuildRows(f, c_)[0].pko2, 410);
  c_.GODD = 2018;
  EXPECT_EQ(BuildRows(f, c_)[0].pko, "410##");
}

TEST_F(OutputTest, CompositeCodesOf712) {
  c_.grupa = 712;
  c_.kstolb = 2;
  const std::string path = root_.File("F712.DBF");
  // Characters 1-4, 5-14, 15-17, a blank, 19-24, 25-27.
  const std::string name = "07010000000000244 302110111";
  // The first record has stored parts one and three, the second parts one, four and five, and the
  // third a first part of 5, which is too small to count. Whatever is missing has to come from the
  // name.
  testing::MakeDbf(path, FormStructure(2, true),
                   {{Value(1), Value("1"), Value(name), Value(702), Value(0), Value(244), Value(0), Value(0), Value(801),
                     Value(5), Value(0), Value(3)},
                    {Value(2), Value("2"), Value(name), Value(1402), Value(0), Value(0), Value(302110), Value(111),
                     Value(1402), Value(5), Value(1), Value(0)},
                    {Value(3), Value("3"), Value(name), Value(5), Value(0), Value(0), Value(0), Value(0), Value(0),
                     Value(0), Value(0), Value(0)}});
  auto f = forms::FormModel::Load(path);
  auto rows = BuildRows(f, c_);
  // 702 becomes "0702", then ten zeros, the stored 244, and 302110 and 111 out of the name.
  EXPECT_EQ(rows[0].name, "07020000000000244 302110111");
  EXPECT_EQ(rows[0].pko, "0801");
  EXPECT_EQ(rows[0].pko2Text, "x");  // N2 set, N1 below a kopeck
  EXPECT_EQ(rows[1].name, "14020000000000244 302110111");
  EXPECT_EQ(rows[1].pko, "1402");
  EXPECT_EQ(rows[1].pko2Text, "5");
  // With TTN1 at 5, both the composed name and the code start from the name's own "0701".
  EXPECT_EQ(rows[2].name.substr(0, 4), "0701");
  EXPECT_EQ(rows[2].pko, "0701");
}

// A printout writes nothing into the form, whatever it composes for the sheet: the 0503710 detail
// codes from slots left empty or half filled, for an institution's form and a consolidated one.
TEST_F(OutputTest, APrintoutChangesNoByteOfTheForm) {
  struct Case {
    int grupa, CHE;
    const char* stem;
  };
  for (const Case& k : {Case{712, 1, "F712"}, Case{714, 1, "F714"}, Case{766, 1, "F766"}, Case{712, 3, "F712"}}) {
    SCOPED_TRACE(std::to_string(k.grupa) + " CHE " + std::to_string(k.CHE));
    ctx_.CHE = k.CHE;
    ctx_.GODD = 2026;
    ctx_.nKvart = 4;
    ctx_.grupa = k.grupa;
    ctx_.kstolb = 4;
    ctx_.MARV = root_.path() + "/";
    ctx_.imtext = std::string(k.stem) + ".TXT";
    ctx_.naorg = "МБОУ СОШ № 1";
    ctx_.izfor = "0503710";
    ctx_.IM = std::string(k.stem) + ".DBF";
    // The template is stored as .XLSX while the context names a .TXT, so the print has to find it
    // as the .XLS name with an added "x".
    Template(28, 12, 20, 1, "WED/XLS20264/" + std::string(k.stem) + ".XLSX");
    const std::string path = root_.File(std::string(k.stem) + "264.DBF");
    std::vector<Row> rows;
    // The remainders mix the cases: odd records have no name, every third has a first code part,
    // every fourth a fourth part. Some records thus have neither a name nor a code to compose
    // from.
    for (int r = 1; r <= 10; ++r)
      rows.push_back({Value(r), Value(std::to_string(r)), Value(r % 2 ? "" : "07010000000000244 302110111"),
                      Value(r % 3 ? 0 : 702), Value(0), Value(0), Value(r % 4 ? 0 : 302110), Value(0), Value(0), Value(0),
                      Value(r * 1.5), Value(r % 5 ? 0 : 2.5)});
    testing::MakeDbf(path, FormStructure(2, true), rows);
    // The whole file is compared as bytes, so a rewritten field or a changed table header would
    // show up too.
    const std::string before = os::ReadFile(path).value_or("");
    table::Workspace ws;
    table::SetWorkspaceForTests(&ws);
    SetOfficeOutputFolderForTests("");
    RegisterSheetoutActions();
    for (int print = 1; print <= 2; ++print) {  // a second print no more than the first
      // The form is opened anew for each print, because the action closes all work areas.
      ws.Use(path, {.alias = "OTHET"});
      CallAction("PEHA_EXL");
    }
    // The workspace is local to this pass of the loop, so the global pointer to it has to be reset
    // before the pass ends.
    table::SetWorkspaceForTests(nullptr);
    ClearActionsForTests();
    EXPECT_EQ(os::ReadFile(path).value_or(""), before);
    // Without this count the comparison above would also pass if nothing had been printed at all.
    EXPECT_EQ(os::ListFolder(root_.File("OUT")).size(), 2u) << "printed";
    // Clearing the folder lets the next case count its own two workbooks.
    std::filesystem::remove_all(root_.File("OUT"));
  }
}

TEST_F(OutputTest, AConsolidatedReportCarriesNoInstitutionsCodes) {
  ctx_.naorg = "МБОУ СОШ № 1";
  ctx_.ORG_POLN = ctx_.naorg;
  ctx_.ry5 = "9901000001";
  ctx_.kokop = "12345678";
  ctx_.OKTMOkod = "99701000001";
  ctx_.koKPP = "990101001";
  ctx_.GLAVVA = "075";
  ctx_.ZA_NUFA = "Все учреждения";
  vars_.DeclarePublic("BA", Value("Управление образования "));
  vars_.DeclarePublic("IIINN", Value("9900000000"));
  // An institution's own report comes first as the control: its code must survive, so the empty
  // codes below are due to CHE 3.
  ctx_.CHE = 1;
  EXPECT_EQ(CurrentOutputContext().kokop, "12345678");
  ctx_.CHE = 3;
  const OutputContext c = CurrentOutputContext();
  // The blank at the end of BA is trimmed before the selection's name is added in brackets.
  EXPECT_EQ(c.OrgName(), "Управление образования ( Все учреждения )");
  EXPECT_EQ(c.RY5, "9900000000");
  EXPECT_EQ(c.kokop, "");
  EXPECT_EQ(c.OKTMOkod, "");
  EXPECT_EQ(c.koKPP, "");
  EXPECT_EQ(c.GLAVVA, "");

  // The body's requisites as «Настройка → Реквизиты» holds them when it is printed.
  ctx_.MARREG = root_.path() + "/";
  testing::MakeDbf(ctx_.MARREG + "REGIM.DBF", {{"BANK", 'C', 100, 0}, {"INNO", 'C', 12, 0}},
                   {{Value("Департамент образования"), Value("9901000115")}});
  const OutputContext now = CurrentOutputContext();
  EXPECT_EQ(now.OrgName(), "Департамент образования ( Все учреждения )");
  EXPECT_EQ(now.RY5, "9901000115");
}

TEST_F(OutputTest, TemplateNameAndWorkbookName) {
  EXPECT_EQ(TemplatePath("/r/", 2026, 3, "F1.TXT"), "/r/WED/XLS20263/F1.XLS");
  EXPECT_EQ(TemplatePath("/r/", 2026, 3, "f1.txt"), "/r/WED/XLS20263/f1.XLS");
  // Just the first "TXT" is replaced, even where that is not the extension.
  EXPECT_EQ(TemplatePath("/r/", 2026, 3, "TXT1.TXT"), "/r/WED/XLS20263/XLS1.TXT");
  EXPECT_EQ(OutputName("МБОУ СОШ № 1", "0503730", "F1", 2026, 3), "МБОУ СОШ № 1_0503730_F1_2026-3");
  // Slash and backslash become underscores and the trailing dots go; the second underscore before
  // the form number is the separator.
  EXPECT_EQ(OutputName("a/b\\..", "0503730", "F1", 2026, 4), "a_b__0503730_F1_2026-4");
}

TEST_F(OutputTest, PrintActionSavesTheFilledWorkbookAndKeepsTheTemplate) {
  ctx_.CHE = 1;
  ctx_.GODD = 2026;
  ctx_.nKvart = 3;
  ctx_.grupa = 79;
  ctx_.kstolb = 4;
  ctx_.MARV = root_.path() + "/";
  ctx_.imtext = "f79.txt";
  ctx_.naorg = "МБОУ СОШ № 1";
  ctx_.izfor = "0503779";
  ctx_.IM = "F79B.DBF";
  // Two marked rows for one line, so the same print also shows what happens to a spare marker.
  const std::string tpl = Template(11, 2, 20, 1, "WED/XLS20263/F79.xlsx");
  const std::string before = os::ReadFile(tpl).value_or("");
  table::Workspace ws;
  table::SetWorkspaceForTests(&ws);
  MakeDbfDeleted(root_.File("F79B263.DBF"), FormStructure(4),
                 {{Value(10), Value("010"), Value("Остаток"), Value(1), Value(2), Value(3), Value(4)}}, {false});
  ws.Use(root_.File("F79B263.DBF"), {.alias = "OTHET"});
  SetOfficeOutputFolderForTests("");  // the data root's OUT/
  RegisterSheetoutActions();
  CallAction("PEHA_EXL");
  // The action closes the form even though the print succeeded, so a caller has to open it again.
  EXPECT_EQ(ws.Current(), nullptr);  // the form is closed
  table::SetWorkspaceForTests(nullptr);
  EXPECT_EQ(os::ReadFile(tpl).value_or(""), before);
  const auto out = os::ListFolder(root_.File("OUT"));
  ASSERT_EQ(out.size(), 1u);
  // Only the beginning is compared, because the saved name continues after the last underscore.
  EXPECT_EQ(out[0].rfind("МБОУ СОШ № 1_0503779_F79B_2026-3_", 0), 0u) << out[0];
  auto book = workbook::Workbook::Open(root_.File("OUT/" + out[0]));
  // Amount 4 belongs in column 19 + 4, on the first marked row.
  EXPECT_EQ(book.sheet(0).Get(11, 23).text, "4.00");
  EXPECT_EQ(book.sheet(0).Get(12, 20).text, "");  // the marker of the spare row is gone
  EXPECT_TRUE(ui_.texts("message").empty());
  ClearActionsForTests();
}

TEST_F(OutputTest, MissingTemplateAndWrongModeSayOrDoNothing) {
  // A mode other than 1 or 3 returns before anything is read, closed or reported.
  ctx_.CHE = 4;
  EXPECT_EQ(PEHA_EXL(), 0);
  EXPECT_TRUE(ui_.texts("message").empty());
  // No form is open here, yet the message is about the template: that check comes before the
  // search for the report's stored table.
  ctx_.CHE = 3;
  ctx_.GODD = 2026;
  ctx_.nKvart = 1;
  ctx_.MARV = root_.path() + "/";
  ctx_.imtext = "F9.TXT";
  table::Workspace ws;
  table::SetWorkspaceForTests(&ws);
  EXPECT_EQ(PEHA_EXL(), 0);
  table::SetWorkspaceForTests(nullptr);
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  // The message gives the path as built, ending in .XLS, although the name with an added "x" was
  // tried as well.
  EXPECT_EQ(ui_.texts("message")[0], "Нет файла бланка " + root_.path() + "/WED/XLS20261/F9.XLS");
}

}  // namespace
}  // namespace tamrel::sheetout

namespace tamrel::sheetout {
namespace {

// No spreadsheet program: the wrapper's message, then the print's, for the check print and the
// form's printout alike; nothing is saved.
TEST_F(OutputTest, NoSpreadsheetProgramIsToldByEachPrint) {
  // Starts from the hooks in force and replaces one of them, so the others keep working as the
  // fixture set them.
  OfficeHooks hooks = CurrentOfficeHooks();
  hooks.available = [] { return false; };
  SetOfficeHooks(hooks);
  // The order is part of the check: the wrapper's message comes first, then that of the print.
  const std::vector<std::string> told = {"На компьютере не найден ни Microsoft Office Excel, ни OpenOffice.org Calc.\r\rПечать не возможна!",
                                         "Ошибка при запуске Excel. Печать не возможна."};
  EXPECT_EQ(DanEXP(), 0);
  EXPECT_EQ(ui_.texts("message"), told);
  // Messages collect across calls; without clearing, the second comparison would see four of them.
  ui_.clear();
  c_.grupa = 79;
  Derive(c_);
  auto rows = SheetoutTest::Rows(3, 4);
  EXPECT_EQ(DanEXPAK(rows, c_, Template(11, 3, 20), "Без Excel"), 0);
  EXPECT_EQ(ui_.texts("message"), told);
  // The failed start must end the print before a file is written.
  EXPECT_TRUE(os::ListFolder(root_.File("OUT")).empty());
}

TEST_F(OutputTest, LinesThatFoundNoRowAreTold) {
  c_.grupa = 79;
  Derive(c_);
  auto rows = SheetoutTest::Rows(3, 4);
  // A template without a marked row gives the fill nothing to repeat, so all three lines are
  // counted as left out.
  DanEXPAK(rows, c_, Template(11, 0, 20), "Без меток");
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_EQ(ui_.texts("message")[0], "В бланке не хватило строк: не напечатано строк отчета — 3 из 3.");
  const auto saved = os::ListFolder(root_.File("OUT"));  // the workbook is shown all the same
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].rfind("Без меток_", 0), 0u);
}

}  // namespace
}  // namespace tamrel::sheetout

namespace tamrel::sheetout {
namespace {

TEST(FundingKindTest, TheTitleNamesTheKind) {
  // The titles cover a kind at the end and in the middle, a bracket holding a whole word, an
  // unknown digit and an empty title; the last three give "".
  const struct {
    const char* title;
    const char* kind;
  } cases[] = {
      {"Отчет об исполнении плана ФХД (4) государственное задание", "4 - субсидия на выполнение государственного (муниципального) задания"},
      {"Сведения о движении нефинансовых активов (2)", "2 - приносящая доход деятельность (собственные доходы учреждения)"},
      {"Сведения по кредиторской задолженности (5) субсидии на иные цели", "5 - субсидии на иные цели"},
      {"Сведения об остатках денежных средств (3) средства во временном распоряжении",
       "3 - средства во временном распоряжении"},
      {"Баланс государственного (муниципального) учреждения", ""},
      {"Отчет (9)", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FundingKind(c.title), c.kind) << c.title;
}

// The printout names its kind where the template has the cells, and only there.
TEST(LayPagesTest, NamesTheKindAndTheDebt) {
  workbook::Workbook book = workbook::Workbook::CreateNew("Лист1");
  workbook::Sheet& s = book.sheet(0);
  // Each name covers one cell. No print area is set, so LayPages stops after writing these two
  // cells.
  s.DefineName("Вид_обеспечения", {5, 4, 5, 4});
  s.DefineName("Вид_задолженности", {6, 4, 6, 4});
  OutputContext c;
  c.grupa = 39;
  c.IZZ = "Сведения по кредиторской задолженности (5) субсидии на иные цели";
  LayPages(s, c);
  EXPECT_EQ(s.Get(5, 4).text, "5 - субсидии на иные цели");
  EXPECT_EQ(s.Get(6, 4).text, "кредиторская");
  c.grupa = 69;
  // The second call overwrites the debt cell left by the first: group 69 is receivables, group 39
  // payables.
  LayPages(s, c);
  EXPECT_EQ(s.Get(6, 4).text, "дебиторская");
  workbook::Workbook plain = workbook::Workbook::CreateNew("Лист1");
  c.grupa = 737;
  LayPages(plain.sheet(0), c);  // no cells for them: nothing written, no page breaks
  // A last row of 0 shows that not even an empty text was put on the sheet.
  EXPECT_EQ(plain.sheet(0).LastRow(), 0);
  EXPECT_TRUE(plain.sheet(0).RowBreaks().empty());
}

}  // namespace
}  // namespace tamrel::sheetout
