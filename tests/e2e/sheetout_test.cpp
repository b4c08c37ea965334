// Printing every form of the demo catalogue to its spreadsheet template with
// `runaction … --form POS PEHA_EXL`, as the report list's print button does: the workbook saved
// under OUT/ is read back with openpyxl and the form with dbfread, both outside the program.
#include <gtest/gtest.h>

#include <QDate>
#include <QProcess>
#include <QStringList>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/select.h"
#include "demo_root_fixture.h"
#include "runaction_run.h"
#include "forms/formmodel.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/functions.h"
#include "sheetout/output.h"
#include "shell/period.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

struct Shape {
  int start = 0;                          // the first marked row
  std::vector<std::pair<int, int>> cols;  // template column <- N<k>
};

// How each form goes on paper: the orientation of the official blank and its heading rows.
const std::map<int, std::string>& Paper() {
  static const std::map<int, std::string> paper = {
      {1, "landscape\t18:20"},  {2, "portrait\t13:15"},   {723, "portrait\t15:17"}, {737, "landscape\t19:21"},
      {724, "portrait\t18:20"}, {300, "landscape\t5:7"},  {768, "landscape\t10:13"}, {760, "portrait\t-"},
      {69, "landscape\t12:15"}, {79, "portrait\t8:10"},   {766, "landscape\t11:13"}, {38, "landscape\t18:20"},
      {11, "landscape\t14:16"},  {712, "portrait\t24:27"}, {714, "landscape\t24:27"},
  };
  return paper;
}

// Where the demo templates put the lines of each form group.
const std::map<int, Shape>& Shapes() {
  static const std::map<int, Shape> shapes = {
      {1, {21, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {9, 7}, {10, 8}}}},
      {2, {16, {{4, 1}, {5, 2}, {6, 3}, {7, 4}}}},
      {723, {18, {{4, 1}, {5, 2}}}},
      {737, {22, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}}}},
      {724, {21, {{7, 4}}}},
      {300, {8, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}}}},
      {768, {14, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}}}},
      {760, {0, {}}},
      {69, {0, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}, {12, 9}, {13, 10}, {14, 11}, {15, 12}, {16, 13}}}},
      {79, {11, {{20, 1}, {21, 2}, {22, 3}, {23, 4}}}},
      {766, {14, {{5, 1}, {6, 2}, {7, 3}}}},
      {38, {21, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}}}},
      {11, {17, {{3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}, {8, 6}, {9, 7}, {10, 8}, {11, 9}, {12, 10}, {13, 11}, {14, 12}}}},
      {712, {28, {{4, 1}, {5, 2}}}},
      {714, {28, {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}, {11, 10}, {12, 11}, {13, 12}}}},
  };
  return shapes;
}

class PrintDemoForms : public DemoRootTest {
 protected:
  void SetUp() override {
    DemoRootTest::SetUp();
    ctx_.MARV = root_ + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.MEDIKI = 1;
    ctx_.CHE = 1;
    ctx_.Peh_Exl = 2;
    vars_.DeclarePublic("nVKOL769", Value(3));
    vars_.DeclarePublic("OTKR", Value(0));
    // runaction's start-up takes today's date as the working date.
    const QDate today = QDate::currentDate();
    vars_.DeclarePublic("DASE", Value(Date::FromYmd(today.year(), today.month(), today.day())));
    SERV2();
    dattex_ = vars_.Get("DATTEX").str();
    dase_ = today.toString("dd.MM.yyyy").toStdString();
    ASSERT_TRUE(ChooseInstitution(ctx_.MARV + "SCHOOL26.dbf", 1, "  1. МБОУ СОШ № 1"));
  }
  // Chooses catalogue record rec as the report list does.
  void ChooseReport(long rec) {
    auto& cat = ws_.Use(ctx_.MARV + "WED/OTHE263.DBF", {.readOnly = true});
    cat.GoTo(rec);
    ASSERT_TRUE(LoadReportContext(cat, 1));
    ws_.CloseAll();
  }

  // runaction prints the workbook it would open as "file: <path>".
  std::string RunPrint(long pos, std::string* said) {
    QProcess p;
    QStringList args;
    for (const std::string& a : {std::string("--puti"), program_, std::string("--year"), std::string("2026"),
                                std::string("--period"), std::string("3"), std::string("--org"), std::string("1"),
                                std::string("--form"), std::to_string(pos), std::string("PEHA_EXL")})
      args << QString::fromStdString(a);
    p.start(QString::fromUtf8(TAMREL_RUNACTION), args);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(p.exitCode(), 0);
    std::string file;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
      if (line.startsWith("file: ")) file = line.mid(6).toStdString();
      else if (line.startsWith("message: ")) *said += line.toStdString() + "\n";
    }
    return file;
  }
  std::string dattex_, dase_;

  // The expectations of the printed form for the checker.
  std::string Expect(const forms::FormModel& f) {
    const Shape& shape = Shapes().at(ctx_.grupa == 39 ? 69 : ctx_.grupa);
    std::string out = "page\t" + Paper().at(ctx_.grupa == 39 ? 69 : ctx_.grupa) + "\n";
    auto text = [&](int r, int c, const std::string& t) {
      out += "text\t" + std::to_string(r) + "\t" + std::to_string(c) + "\t" + t + "\n";
    };
    std::vector<long> recs;
    for (long r = 1; r <= f.RecCount(); ++r)
      if (!f.Deleted(r)) recs.push_back(r);
    int first = shape.start;
    std::vector<int> printed;  // indexes of the visible records that were printed
    if (ctx_.grupa == 69 || ctx_.grupa == 39) {
      // The lines with amounts, the grand total last.
      for (int total = 0; total < 2; ++total)
        for (std::size_t i = 0; i < recs.size(); ++i) {
          const long r = recs[i];
          if ((f.Num(r, "K1") >= 88000000) != (total == 1)) continue;
          if (f.N(r, 1) || f.N(r, 4) || f.N(r, 6) || f.N(r, 8) || f.N(r, 11)) printed.push_back(static_cast<int>(i));
        }
      first = 351 - static_cast<int>(printed.size());
    } else if (shape.start > 0) {
      for (std::size_t i = 0; i < recs.size(); ++i) printed.push_back(static_cast<int>(i));
    }
    for (std::size_t j = 0; j < printed.size(); ++j)
      for (const auto& [col, k] : shape.cols)
        out += "amount\t" + std::to_string(first + static_cast<int>(j)) + "\t" + std::to_string(col) + "\t" +
               std::to_string(printed[j]) + "\tN" + std::to_string(k) + "\n";
    const auto& c = ctx_;
    const std::string name = c.ORG_POLN.empty() ? c.naorg : c.ORG_POLN, period = "1 октября 2026г.",
                      dattex = dattex_;
    switch (c.grupa) {
      case 1:
        text(7, 2, name), text(5, 4, period), text(9, 10, c.ry5), text(10, 10, "     " + c.OKTMOkod);
        text(194, 3, c.ry2), text(197, 3, c.ry3), text(197, 6, dattex);
        break;
      case 2:
        text(5, 1, "Учреждение                     " + c.naorg), text(4, 2, period), text(11, 7, c.GLAVVA);
        text(7, 2, name), text(4, 7, "01.10.2026"), text(5, 7, c.kokop), text(6, 7, c.ry5), text(8, 7, c.OKTMOkod);
        text(294, 2, c.ry2), text(294, 7, c.ry3), text(303, 1, dattex);
        break;
      case 723:
        text(8, 1, "Учреждение________" + c.naorg), text(7, 5, "01.10.2026"), text(8, 5, c.kokop);
        text(11, 5, c.OKTMOkod), text(10, 5, c.GLAVVA), text(7, 1, "на  " + period);
        break;
      case 737:
        text(7, 2, name), text(9, 10, "     " + c.OKTMOkod), text(6, 10, "01.10.2026"), text(6, 3, period);
        text(203, 2, c.ry2), text(203, 9, c.ry4), text(206, 2, c.ry3), text(209, 1, dattex);
        break;
      case 724:
        text(9, 1, name), text(7, 7, "01.10.2026"), text(8, 7, c.kokop), text(12, 7, c.OKTMOkod);
        text(7, 1, "на  " + period), text(240, 3, c.ry2), text(244, 3, c.ry3), text(246, 1, dattex);
        break;
      case 300:
        text(119, 4, c.ry2), text(119, 10, c.ry3), text(130, 1, dattex);
        break;
      case 760:
        text(6, 35, period), text(6, 92, dase_), text(7, 92, c.kokop), text(7, 27, c.naorg);
        text(38, 38, c.ry2), text(42, 45, c.ry4), text(45, 42, c.ry3), text(50, 92, c.ry5), text(51, 92, c.koKPP);
        text(59, 1, dattex);
        break;
      case 69:
      case 39:
        text(2, 1, c.naorg), text(364, 5, c.ry2), text(364, 12, c.ry3), text(366, 1, dattex);
        break;
      case 766:
        text(6, 2, name);
        break;
      case 38:
        text(7, 3, name), text(4, 10, "01.10.2026"), text(7, 10, c.kokop), text(8, 10, c.OKTMOkod);
        text(4, 5, period), text(98, 3, c.ry2), text(98, 10, c.ry4), text(100, 3, c.ry3), text(109, 1, dattex);
        break;
      case 11:
        text(7, 1, c.naorg), text(5, 5, period), text(46, 4, c.ry2), text(49, 4, c.ry4), text(53, 4, c.ry3);
        text(56, 1, dattex);
        for (std::size_t i = 0; i < recs.size(); ++i)  // each line's own account number, not the blank's
          text(shape.start + static_cast<int>(i), 1, AllTrim(f.Text(recs[i], "NAME")));
        break;
      case 712:
        text(391, 4, c.ry2), text(398, 4, c.ry3), text(400, 1, dattex);
        break;
      case 714:
        text(8, 5, "на " + period), text(391, 4, c.ry2), text(391, 12, c.ry3), text(398, 7, c.ry3);
        text(393, 1, dattex);
        break;
      default:
        break;
    }
    // A variant says its kind of funding, and 0503769 its kind of debt, where the blank asks.
    const std::map<int, std::pair<int, int>> kindCell = {{737, {8, 2}}, {38, {9, 3}}, {768, {7, 2}},
                                                          {69, {5, 4}}, {39, {5, 4}}, {79, {7, 2}}};
    if (auto k = kindCell.find(c.grupa); k != kindCell.end()) {
      EXPECT_NE(sheetout::FundingKind(c.IZZ), "") << c.IZZ;
      text(k->second.first, k->second.second, sheetout::FundingKind(c.IZZ));
    }
    if (c.grupa == 69 || c.grupa == 39) text(6, 4, c.grupa == 69 ? "дебиторская" : "кредиторская");
    return out;
  }
};

TEST_F(PrintDemoForms, EveryFormWithATemplatePrintsItsFiguresAndRequisites) {
  auto& cat = ws_.Use(ctx_.MARV + "WED/OTHE263.DBF", {.readOnly = true});
  const long count = cat.LastRec();
  ws_.CloseAll();
  std::set<std::string> checked;
  std::vector<std::string> checks = {base_ + "/report.txt"};  // one reader run for every workbook
  for (long rec = 1; rec <= count; ++rec) {
    ChooseReport(rec);
    if (ctx_.grupa == 773 || ctx_.grupa == 775) continue;  // no layout; an own print routine
    if (ctx_.grupa == 790 || ctx_.grupa == 791) continue;  // the demo has no template for them
    if (ctx_.grupa == 747 || ctx_.grupa == 30) continue;    // nor for the year-end only forms
    SCOPED_TRACE(ctx_.IM);
    ASSERT_TRUE(Shapes().count(ctx_.grupa == 39 ? 69 : ctx_.grupa)) << ctx_.grupa;
    const std::string tpl = sheetout::TemplatePath(ctx_.MARV, 2026, 3, ctx_.imtext) + "x";
    const auto before = os::ReadFile(tpl);
    ASSERT_TRUE(before) << tpl;
    const auto formBefore = os::ReadFile(ctx_.MARDB + ctx_.IMA);
    ASSERT_TRUE(formBefore) << ctx_.IMA;
    std::string said;
    const std::string shown = RunPrint(rec, &said);
    EXPECT_EQ(said, "");  // no message: every line found its row
    EXPECT_EQ(os::ReadFile(tpl), before);  // the template is never written
    EXPECT_TRUE(os::ReadFile(ctx_.MARDB + ctx_.IMA) == formBefore) << "a printout writes nothing into the form";
    ASSERT_FALSE(shown.empty());
    ASSERT_TRUE(os::FileExists(shown));
    const std::string book = os::FileNameOf(shown);
    EXPECT_EQ(book.rfind(AllTrim(ctx_.naorg) + "_" + AllTrim(ctx_.izfor) + "_" + os::StemOf(AllTrim(ctx_.IM)) + "_2026-3", 0), 0u)
        << book;
    const std::string dbf = ctx_.MARDB + ctx_.IMA;
    const auto form = forms::FormModel::Load(dbf);
    std::string expect = Expect(form);
    const auto& shape = Shapes().at(ctx_.grupa == 39 ? 69 : ctx_.grupa);
    if (shape.start > 0 && ctx_.grupa != 69 && ctx_.grupa != 39) {
      // The template lists the blank's rows; lines the form has beyond them repeat its last row.
      const auto blank = forms::FormModel::Load(ctx_.MARV + "WED/20263/" + AllTrim(ctx_.IM));
      expect = "block\t" + std::to_string(shape.start) + "\t" + std::to_string(blank.RecCount()) + "\n" + expect;
    }
    const std::string expectPath = base_ + "/expect" + std::to_string(rec) + ".tsv";
    std::ofstream(expectPath) << expect;
    checks.insert(checks.end(), {ctx_.MARV + "OUT/" + book, dbf, expectPath});
    checked.insert(ctx_.IM);
  }
  EXPECT_GE(checked.size(), 25u);
  const auto r = os::RunProgram("/usr/bin/python3", [&] {
    std::vector<std::string> a = {std::string(TAMREL_CHECK_WORKBOOK)};
    a.insert(a.end(), checks.begin(), checks.end());
    return a;
  }(), base_, os::HangGuardMs());
  EXPECT_TRUE(r.started && r.exitCode == 0) << os::ReadFile(base_ + "/report.txt").value_or(r.error);
}

TEST_F(PrintDemoForms, TheReportListsPrintOf0503775PrintsItsFigures) {
  auto& cat = ws_.Use(ctx_.MARV + "WED/OTHE263.DBF", {.readOnly = true});
  long pos = 0;
  for (cat.GoTop(); !cat.Eof() && !pos; cat.Skip())
    if (cat.Get("GRUPPA").num() == 775) pos = cat.RecNo();
  ws_.CloseAll();
  ASSERT_GT(pos, 0);
  ChooseReport(pos);
  const auto form = forms::FormModel::Load(ctx_.MARDB + ctx_.IMA);
  int amounts = 0;
  for (long r = 1; r <= form.RecCount(); ++r)
    for (int k = 1; k <= 3; ++k) amounts += !form.Deleted(r) && form.N(r, k) != 0 ? 1 : 0;
  ASSERT_GT(amounts, 0);
  const auto formBefore = os::ReadFile(ctx_.MARDB + ctx_.IMA);
  std::string said;
  const std::string shown = RunPrint(pos, &said);
  ASSERT_FALSE(shown.empty()) << said;
  EXPECT_TRUE(os::ReadFile(ctx_.MARDB + ctx_.IMA) == formBefore) << "a printout writes nothing into the form";
  const workbook::Workbook book = workbook::Workbook::Open(shown);
  int printed = 0;
  const workbook::Sheet& sh = book.sheet(0);
  for (int r = 1; r <= sh.LastRow(); ++r)
    for (int c = 1; c <= 30; ++c) {
      const workbook::CellValue v = sh.Get(r, c);
      printed += v.kind == workbook::CellValue::Kind::Number && v.number != 0 ? 1 : 0;
    }
  EXPECT_GE(printed, amounts);

  // Laid out for paper: landscape, one page wide; each page that a section's lines continue
  // on starts with the section's title and heading, and the signatures stay with the last line.
  const workbook::PageSetup page = sh.GetPageSetup();
  EXPECT_TRUE(page.landscape);
  EXPECT_TRUE(page.fitToPage);
  EXPECT_EQ(page.fitToWidth, 1);
  const auto area = sh.PrintArea();
  ASSERT_TRUE(area);
  const auto sign = sh.NamedRange("Подписи");
  ASSERT_TRUE(sign);
  EXPECT_LE(sign->lastRow, area->lastRow);
  auto text = [&](int r) { return AllTrim(sh.DisplayText(r, 1)); };
  int inSection = 0;  // the title row of the section a row belongs to
  std::vector<int> sectionAt(static_cast<std::size_t>(area->lastRow) + 2, 0);
  for (int r = 1; r <= area->lastRow; ++r) {
    if (text(r).rfind("Раздел ", 0) == 0) inSection = r;
    sectionAt[static_cast<std::size_t>(r)] = inSection;
    if (text(r).rfind("Всего по разделу", 0) == 0) inSection = 0;  // the rows between sections
  }
  for (int b : sh.RowBreaks()) {
    SCOPED_TRACE(b);
    EXPECT_FALSE(b > sign->firstRow && b <= sign->lastRow);
    const int section = sectionAt[static_cast<std::size_t>(b - 1)];
    if (section == 0 || text(b).rfind("Раздел ", 0) == 0) continue;
    // A break inside a section: the page starts with a copy of that section's heading.
    EXPECT_EQ(text(b), text(section));
  }
  std::vector<int> breaks = sh.RowBreaks();
  std::vector<int> starts = {area->firstRow};
  starts.insert(starts.end(), breaks.begin(), breaks.end());
  // A one-page print has nothing to check beyond the signatures; a longer one is broken.
  double total = 0;
  for (int r = area->firstRow; r <= area->lastRow; ++r) total += sh.RowHidden(r) ? 0 : sh.RowHeight(r).value_or(15);
  if (total > 700) { EXPECT_FALSE(breaks.empty()); }
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// The consolidated report printed with its report only chosen (no form open): what it prints
// is the consolidated table as it lies, every figure of it, as when the form is opened first.
class PrintChosenConsolidated : public DemoRootTest {};

int NonZeroAmounts(const std::string& book) {
  const workbook::Workbook wb = workbook::Workbook::Open(book);
  const workbook::Sheet& sh = wb.sheet(0);
  int n = 0;
  for (int r = 1; r <= sh.LastRow(); ++r)
    for (int c = 1; c <= 30; ++c) {
      const std::string t = AllTrim(sh.DisplayText(r, c));
      // An amount as the printout writes it: "35 000 000.00".
      bool amount = t.size() > 3 && (t[t.size() - 3] == '.' || t[t.size() - 3] == ',');
      for (std::size_t i = 0; amount && i < t.size(); ++i)
        amount = std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == ' ' || t[i] == ',' || t[i] == '.' ||
                 t[i] == '-';
      if (amount && t.find_first_of("123456789") != std::string::npos) ++n;
    }
  return n;
}

TEST_F(PrintChosenConsolidated, PrintsTheTableItHasNotAWorkbookOfEmptyLines) {
  auto run = [&](const std::vector<std::string>& tail) {
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3", "--role", "1"};
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args);
  };
  auto shown = [](const testing::RunOutcome& o) {
    const std::size_t at = o.out.find("file: ");
    return at == std::string::npos ? std::string() : o.out.substr(at + 6, o.out.find('\n', at) - at - 6);
  };
  // Before the consolidation there is no table: refused by name, no workbook.
  testing::RunOutcome o = run({"--kind", "1", "--file", "F1", "PEHA_EXL"});
  EXPECT_EQ(shown(o), "") << o.out;
  EXPECT_NE(o.out.find("message: Отчет не открыт: нет таблицы "), std::string::npos) << o.out;

  ASSERT_EQ(run({"--answers", "y,y", "--choose", "1", "MakeAllSvod"}).code, 0);
  o = run({"--kind", "1", "--file", "F1", "PEHA_EXL"});
  const std::string chosen = shown(o);
  ASSERT_FALSE(chosen.empty()) << o.out;
  o = run({"--kind", "1", "--file", "F1", "OTKRIT", "--", "PEHA_EXL"});
  const std::string opened = shown(o);
  ASSERT_FALSE(opened.empty()) << o.out;
  const int amounts = NonZeroAmounts(opened);
  EXPECT_GT(amounts, 50);
  EXPECT_EQ(NonZeroAmounts(chosen), amounts);
}

}  // namespace
}  // namespace tamrel
