// Printing every form of the demo catalogue to its spreadsheet template, as the report list's
// print button does: the workbook saved under OUT/ is read back with openpyxl and the form
// with dbfread, both outside the program.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/select.h"
#include "demo_root_fixture.h"
#include "forms/formmodel.h"
#include "forms/korrekt.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/workbook/myoffice.h"
#include "platform/xbase/functions.h"
#include "sheetout/output.h"

namespace tamrel {
namespace {

struct Shape {
  int start = 0;                          // the first marked row
  std::vector<std::pair<int, int>> cols;  // template column <- N<k>
};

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
      {11, {17, {{5, 1}, {7, 2}}}},
      {712, {28, {{4, 1}, {5, 2}}}},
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
    vars_.DeclarePublic("PERIOD", Value(std::string("1 октября 2026г.")));
    vars_.DeclarePublic("DATTEX", Value(std::string("\"15\" октября 2026г.")));
    vars_.DeclarePublic("DASE", Value(Date::FromYmd(2026, 10, 15)));
    OfficeHooks hooks;
    hooks.openFile = [](const std::string&, std::string*) { return true; };  // never a viewer in tests
    hooks.available = [] { return true; };
    SetOfficeHooks(hooks);
    RegisterFormActions();
    sheetout::RegisterSheetoutActions();
    ASSERT_TRUE(ChooseInstitution(ctx_.MARV + "SCHOOL26.dbf", 1, "  1. МБОУ СОШ № 1"));
  }
  void TearDown() override {
    SetOfficeHooks({});
    DemoRootTest::TearDown();
  }

  // Chooses catalogue record rec as the report list does.
  void ChooseReport(long rec) {
    auto& cat = ws_.Use(ctx_.MARV + "WED/OTHE263.DBF", {.readOnly = true});
    cat.GoTo(rec);
    ASSERT_TRUE(LoadReportContext(cat, 1));
    ws_.CloseAll();
  }

  std::vector<std::string> Out() { return os::ListFolder(ctx_.MARV + "OUT", "*.xlsx"); }

  // The expectations of the printed form for the checker.
  std::string Expect(const forms::FormModel& f) {
    const Shape& shape = Shapes().at(ctx_.grupa == 39 ? 69 : ctx_.grupa);
    std::string out;
    auto text = [&](int r, int c, const std::string& t) {
      out += "text\t" + std::to_string(r) + "\t" + std::to_string(c) + "\t" + t + "\n";
    };
    std::vector<long> recs;
    for (long r = 1; r <= f.RecCount(); ++r)
      if (!f.Deleted(r)) recs.push_back(r);
    int first = shape.start;
    std::vector<int> printed;  // indexes of the visible records that were printed
    if (ctx_.grupa == 69 || ctx_.grupa == 39) {
      for (std::size_t i = 0; i < recs.size(); ++i) {
        const long r = recs[i];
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
                      dattex = "\"15\" октября 2026г.";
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
        text(6, 35, period), text(6, 92, "15.10.2026"), text(7, 92, c.kokop), text(7, 27, c.naorg);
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
        break;
      case 712:
        text(391, 4, c.ry2), text(398, 4, c.ry3), text(400, 1, dattex);
        break;
      default:
        break;
    }
    return out;
  }
};

TEST_F(PrintDemoForms, EveryFormWithATemplatePrintsItsFiguresAndRequisites) {
  auto& cat = ws_.Use(ctx_.MARV + "WED/OTHE263.DBF", {.readOnly = true});
  const long count = cat.LastRec();
  ws_.CloseAll();
  std::set<std::string> checked;
  for (long rec = 1; rec <= count; ++rec) {
    ChooseReport(rec);
    if (ctx_.grupa == 773 || ctx_.grupa == 775) continue;  // no layout; an own print routine
    SCOPED_TRACE(ctx_.IM);
    ASSERT_TRUE(Shapes().count(ctx_.grupa == 39 ? 69 : ctx_.grupa)) << ctx_.grupa;
    const std::string tpl = sheetout::TemplatePath(ctx_.MARV, 2026, 3, ctx_.imtext) + "x";
    const auto before = os::ReadFile(tpl);
    ASSERT_TRUE(before) << tpl;
    const auto outBefore = Out();
    ui_.clear();
    Korrekt(1, rec, ctx_.izfor);
    EXPECT_TRUE(ui_.texts("message").empty()) << (ui_.texts("message").empty() ? "" : ui_.texts("message")[0]);
    EXPECT_EQ(os::ReadFile(tpl), before);  // the template is never written
    auto outAfter = Out();
    std::string book;
    for (const auto& f : outAfter)
      if (std::find(outBefore.begin(), outBefore.end(), f) == outBefore.end()) book = f;
    ASSERT_FALSE(book.empty());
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
    const std::string expectPath = base_ + "/expect.tsv";
    std::ofstream(expectPath) << expect;
    const auto r = os::RunProgram("/usr/bin/python3",
                                  {std::string(TAMREL_CHECK_WORKBOOK),
                                   ctx_.MARV + "OUT/" + book, dbf, expectPath, base_ + "/report.txt"},
                                  base_, 60000);
    EXPECT_TRUE(r.started && r.exitCode == 0) << os::ReadFile(base_ + "/report.txt").value_or(r.error);
    checked.insert(ctx_.IM);
  }
  EXPECT_GE(checked.size(), 25u);
}

}  // namespace
}  // namespace tamrel
