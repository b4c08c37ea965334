// The reporting period: choice, period texts, the period's catalogue and formulas, the date
// texts.
#include <gtest/gtest.h>

#include "catalog/paths.h"
#include "platform/gui/testing.h"
#include "shell/period.h"
#include "shell/shell_fixture.h"

namespace tamrel::testing {
namespace {

// Cases on the period functions, run over real tables in a temporary data root. The usual path is
// to write the FORM, PROV and OTHE tables of a period, call Vibr_Peri, then read what it left in
// ctx_, in the memory variables and in the loaded arrays.
class PeriodTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // MainStartupWith normally fills this from MEDIKI, and these tests don't run it. From 2012 on
    // Vibr_Peri writes the variable back into MEDIKI, so it has to exist before a period is
    // chosen.
    SetVar("DU_MEDIK", Value(1));
  }
  std::string Var(const char* name) { return VarText(name); }
};

// The suffix is two year digits plus the period digit: 2021 and period 2 give "212.DBF", hence
// FORM212, PROV212 and OTHE212.
TEST_F(PeriodTest, ChoosingAnOpenPeriodSetsTextsFileNamesAndArrays) {
  MakeOpenPeriod("212.DBF");
  Vibr_Peri(2);
  EXPECT_EQ(ctx_.nKvart, 2);
  EXPECT_EQ(ctx_.nam_peri, "1 полугодие 2021");
  // PERIOD holds the day after the period ends and is padded to 16 characters, the length of the
  // longest text checked here, "1 октября 2021г.". The trailing blanks are part of the expected
  // value.
  EXPECT_EQ(Var("PERIOD"), "1 июля 2021г.   ");
  EXPECT_EQ(Var("BUD_peri"), "3 квартал 2021");
  EXPECT_EQ(ctx_.IMFOR, "FORM212.DBF");
  EXPECT_EQ(ctx_.IMPROV, "PROV212.DBF");
  EXPECT_EQ(ctx_.IMOTH, "OTHE212.DBF");
  EXPECT_EQ(VarNum("nvvkvar"), 2);
  EXPECT_EQ(VarNum("ISIF"), 1);
  EXPECT_EQ(VarNum("IPRO"), 1);
  EXPECT_EQ(VarNum("IOTH"), 2);
  EXPECT_EQ(RTrim(Arr("FORMYLA")[0].str()), "A2+A3");
  // Compared without RTrim on purpose: the table holds " примечание " with blanks on both sides,
  // and the load strips them. FORMYLA above still carries its field padding.
  EXPECT_EQ(Arr("PRIM")[0].str(), "примечание");
  EXPECT_EQ(Arr("KOO")[0].num(), 1);
  EXPECT_EQ(Arr("NF2")[0].num(), 2);
  EXPECT_EQ(RTrim(Arr("PE1")[0].str()), "SUM3");
  EXPECT_EQ(RTrim(Arr("FAF")[1].str()), "F2.DBF");
  EXPECT_EQ(RTrim(Arr("NAMFFF")[0].str()), "0503730");
  EXPECT_EQ(Arr("GRUP")[1].num(), 2);
  EXPECT_TRUE(messages().empty());
}

// The year rolls over only at period 4: its PERIOD is 1 January 2022 and its following period is
// the first quarter of 2022, while nam_peri still says 2021.
TEST_F(PeriodTest, PeriodTextsByPeriod) {
  const struct {
    int n;
    const char* name;
    const char* period;
    const char* next;
  } cases[] = {{1, "1 квартал 2021", "1 апреля 2021г. ", "1 полугодие 2021"},
               {3, "3 квартал 2021", "1 октября 2021г.", "год 2021"},
               {4, "год 2021", "1 января 2022г. ", "1 квартал 2022"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    MakeOpenPeriod(PeriodSuffix(2021, c.n));
    Vibr_Peri(c.n);
    EXPECT_EQ(ctx_.nKvart, c.n);
    EXPECT_EQ(ctx_.nam_peri, c.name);
    EXPECT_EQ(Var("PERIOD"), c.period);
    EXPECT_EQ(Var("BUD_peri"), c.next);
  }
  // Read after the loop, so it shows the state left by the last case, period 4.
  EXPECT_EQ(Var("atit5"), "1 квартал 2022");
}

// A refusal splits the state in two: nKvart, PERIOD, file names and arrays stay with the period in
// force, while nam_peri, nvvkvar and nvvnamp describe the period that was asked for.
TEST_F(PeriodTest, APeriodThatIsNotOpenIsRefusedWithItsMessage) {
  MakeOpenPeriod("211.DBF");
  Vibr_Peri(1);
  // PROV212.DBF is left out, so two tables of the three are not enough for the period to count as
  // open.
  MakeForm("FORM212.DBF", {});
  MakeOthe("OTHE212.DBF", {});
  ui_.clear();
  Vibr_Peri(2);
  EXPECT_EQ(messages(), std::vector<std::string>{"Период 1 полугодие 2021\r НЕ ОТКРЫТ"});
  EXPECT_EQ(ctx_.nKvart, 1);
  EXPECT_EQ(Var("PERIOD"), "1 апреля 2021г. ");
  EXPECT_EQ(ctx_.nam_peri, "1 полугодие 2021 (НЕ ОТКРЫТ)");
  EXPECT_EQ(VarNum("nvvkvar"), 2);
  EXPECT_EQ(Var("nvvnamp"), "1 полугодие 2021");
  EXPECT_EQ(ctx_.IMFOR, "FORM211.DBF");  // the first quarter is loaded again
  EXPECT_EQ(VarNum("IOTH"), 2);
}

// No period tables exist and no period was in force, so there is nothing to fall back to: nKvart
// stays 0 and just the one refusal message is shown.
TEST_F(PeriodTest, RefusalRightAfterStartLoadsNothing) {
  ctx_.nKvart = 0;
  SetVar("stKvart", Value(0));
  Vibr_Peri(2);
  EXPECT_EQ(ctx_.nKvart, 0);
  EXPECT_EQ(ctx_.nam_peri, "1 полугодие 2021 (НЕ ОТКРЫТ)");
  EXPECT_EQ(messages().size(), 1u);
}

// Vibr_Peri copies DU_MEDIK into MEDIKI when the year is 2012 or later and the stored value is not
// 0. So 2011 with a stored 2 keeps 1, 2012 with 2 turns 1 into 2, and 2012 with 0 keeps 1.
TEST_F(PeriodTest, InstitutionTypeComesBackFromTheSettingsFrom2012) {
  const struct {
    int year, du, before, after;
  } cases[] = {{2011, 2, 1, 1}, {2012, 2, 1, 2}, {2012, 0, 1, 1}, {2021, 1, 2, 1}};
  for (const auto& c : cases) {
    ctx_.GODD = c.year;
    // SetUp built the captions for 2021, so they are rebuilt after GODD changes.
    BuildPeriodCaptions();
    SetVar("DU_MEDIK", Value(c.du));
    ctx_.MEDIKI = c.before;
    Vibr_Peri(3);  // refused or not, the type is restored
    EXPECT_EQ(ctx_.MEDIKI, c.after) << c.year << " " << c.du;
  }
}

// The expansion is plain text with no brackets added: "A10-[[A1+A4]]*2" becomes
// "A10-A1+A2+A3+A4*2", where *2 applies to A4 alone. A descending range such as A9 to A3 gives no
// terms and is still well formed. One call expands one marker; a second stays in the text.
TEST_F(PeriodTest, RangeMarkerRule) {
  const struct {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {{"A10-[[A1+A4]]*2", true, "A10-A1+A2+A3+A4*2"},
               {"[[A7+A7]]", true, "A7"},
               {"X+[[A9+A3]]", true, "X+"},
               {"A1+A2", true, "A1+A2"},
               {"[[A1-A4]]", false, ""},
               {"[[A1]]", false, ""},
               {"A1]]", false, ""},
               {"[[A1+A2", false, ""},
               {"[[A1+A2]]+[[A3+A4]]", true, "A1+A2+[[A3+A4]]"},
               // Record numbers stay below 10000: a longer number is a malformed marker, not
               // a text of millions of terms.
               {"[[A1+A99999]]", false, ""},
               {"[[A1+A9999999999]]", false, ""}};
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(ExpandRangeMarker(c.in, out), c.ok) << c.in;
    // The text is compared only on success, since a failed call leaves `out` as it was.
    if (c.ok) { EXPECT_EQ(out, c.out) << c.in; }
  }
}

// Covers the rows that the load changes or drops instead of taking as they stand. A formula that
// is switched off keeps its place in the arrays with the code 889, so the indexes still match the
// table's rows.
TEST_F(PeriodTest, FormulaTableRules) {
  ctx_.GODD = 2018;
  BuildPeriodCaptions();
  // Without the group field KOLONK follows KOD_OTH directly, so the fifth value of each row is the
  // formula text.
  MakeForm("FORM183.DBF",
           {{Value("A1"), Value("a"), Value(101), Value(0), Value("A1"), Value("1")},
            {Value("A2"), Value("b"), Value(7), Value(2), Value("[[A1-A4]]"), Value("2")},
            {Value("A3"), Value("c"), Value(8), Value(0), Value("A3")}},
           false);
  // The first two rows differ only in NFORM2, 1 against 0, and one of them is not loaded. IPRO is
  // therefore 2 and the row of form 2 lands at index 1 of NF1.
  MakeProv("PROV183.DBF", {{Value(1), Value(1), Value(), Value(), Value(1)}, {Value(1), Value(1), Value(), Value(), Value(0)},
                           {Value(2), Value(3), Value("X"), Value(), Value(1)}});
  // Both reports are named "--", but only the one whose file is F0.DBF counts as switched off,
  // which is why code 7 becomes 889 and code 8 stays.
  MakeOthe("OTHE183.DBF",
           {{Value(7), Value("--"), Value(""), Value("F0.DBF")}, {Value(8), Value("--"), Value(""), Value("F8.DBF")}},
           false);
  Vibr_Peri(3);
  EXPECT_EQ(messages(), std::vector<std::string>{"Ошибка в проверочной формуле номер   2. Не берем формулу"});
  const auto koo = Arr("KOO");
  ASSERT_EQ(koo.size(), 3u);
  EXPECT_EQ(koo[0].num(), 889);  // code above 100 from 2018 on
  EXPECT_EQ(Arr("IDV")[0].str(), "");
  EXPECT_EQ(koo[1].num(), 889);  // its report is switched off in the catalogue
  EXPECT_EQ(koo[2].num(), 8);    // "--" with another blank switches nothing off
  EXPECT_EQ(RTrim(Arr("FORMYLA")[1].str()), "A2");  // malformed: the tested expression
  EXPECT_EQ(Arr("KOOGRUP")[2].num(), 0);     // no KOD_GRUP field
  EXPECT_EQ(Arr("GRUP")[0].num(), 0);        // no gruppa field
  EXPECT_EQ(VarNum("IPRO"), 2);
  EXPECT_EQ(Arr("NF1")[1].num(), 2);
}

// The arrays are sized by the record count, deleted rows included, but filled from the front with
// the visible ones: codes 1, 2 (deleted) and 3 give 1, 3 and an empty element.
TEST_F(PeriodTest, DeletedCatalogueRowsLeaveEmptyElementsAtTheEnd) {
  MakeForm("FORM211.DBF", {});
  MakeProv("PROV211.DBF", {});
  MakeDbfDeleted(Wed("OTHE211.DBF"), {{"KOD", 'N', 4, 0}, {"NAME", 'C', 20, 0}, {"FAIL", 'C', 12, 0}},
                 {{Value(1), Value("a")}, {Value(2), Value("b")}, {Value(3), Value("c")}}, {false, true, false});
  Vibr_Peri(1);
  const auto kk = Arr("KK");
  ASSERT_EQ(kk.size(), 3u);
  EXPECT_EQ(kk[0].num(), 1);
  EXPECT_EQ(kk[1].num(), 3);
  EXPECT_EQ(kk[2].num(), 0);
}

TEST_F(PeriodTest, MissingLinkTableDoesNotEndTheProgramAndKeepsTheArrays) {
  MakeOpenPeriod("211.DBF");
  Vibr_Peri(1);
  MakeForm("FORM214.DBF", {});
  MakeProv("PROV214.DBF", {});
  MakeOthe("OTHE214.DBF", {});
  Vibr_Peri(4);
  // Erased after the period was accepted, so that NANA itself meets the missing table; Vibr_Peri
  // would have refused the period earlier.
  os::EraseFile(Wed("PROV214.DBF"));
  ui_.clear();
  NANA(1);
  EXPECT_EQ(messages(), std::vector<std::string>{"Нет БД PROV214.DBF. Не открыт период"});
  // The arrays still describe one load (the year's, with no rows).
  EXPECT_EQ(VarNum("IOTH"), 0);
  EXPECT_EQ(Arr("KK").size(), 0u);
}

// Unlike a refused period, a failed load also restores nam_peri, without the "НЕ ОТКРЫТ" mark.
TEST_F(PeriodTest, AnUnreadableTableLeavesThePreviousPeriodCurrent) {
  MakeOpenPeriod("211.DBF");
  Vibr_Peri(1);
  MakeForm("FORM212.DBF", {});
  MakeProv("PROV212.DBF", {});
  // The file exists, so the period passes as open and the failure comes only when the table is
  // read.
  ASSERT_TRUE(os::WriteFileSafe(Wed("OTHE212.DBF"), "not a table"));
  ui_.clear();
  Vibr_Peri(2);
  EXPECT_EQ(messages(), std::vector<std::string>{"Нет БД OTHE212.DBF. Не открыт период"});
  // The first quarter stays current as a whole: its number, texts, file names and arrays.
  EXPECT_EQ(ctx_.nKvart, 1);
  EXPECT_EQ(ctx_.nam_peri, "1 квартал 2021");
  EXPECT_EQ(Var("PERIOD"), "1 апреля 2021г. ");
  EXPECT_EQ(Var("BUD_peri"), "1 полугодие 2021");
  EXPECT_EQ(ctx_.IMFOR, "FORM211.DBF");
  EXPECT_EQ(ctx_.IMPROV, "PROV211.DBF");
  EXPECT_EQ(ctx_.IMOTH, "OTHE211.DBF");
  EXPECT_EQ(VarNum("ISIF"), 1);
  EXPECT_EQ(VarNum("IOTH"), 2);
  EXPECT_EQ(ws_.Current(), nullptr);  // no table left open
}

TEST_F(PeriodTest, TheChosenKindsFolderFollowsThePeriod) {
  // A kind chosen before the period names the folder of period 0; its reports go where
  // the consolidation of the chosen period looks for them.
  ctx_.nKvart = 0;
  SetVar("stKvart", Value(0));
  ctx_.NUFA = 3;
  ctx_.CHE = 3;
  ctx_.MARDB = KindFolder(0, 3);
  MakeOpenPeriod("212.DBF");
  Vibr_Peri(2);
  // The folder name carries the period and then the kind: period 2 and kind 3 give S23.
  EXPECT_EQ(ctx_.MARDB, P("DBF/S23/"));
  Vibr_Peri(3);  // refused: the period in force and its folder stay
  EXPECT_EQ(ctx_.MARDB, P("DBF/S23/"));
  // An institution's folder does not depend on the period.
  ctx_.CHE = 1;
  ctx_.MARDB = InstitutionFolder(5);
  MakeOpenPeriod("211.DBF");
  Vibr_Peri(1);
  EXPECT_EQ(ctx_.MARDB, InstitutionFolder(5));
}

// With period 0 the file names are still rebuilt, with the digit 0, but the arrays keep the first
// quarter's two reports.
TEST_F(PeriodTest, NothingIsLoadedWithoutAPeriod) {
  MakeOpenPeriod("211.DBF");
  Vibr_Peri(1);
  ctx_.nKvart = 0;
  NANA(1);
  EXPECT_EQ(VarNum("IOTH"), 2);
  EXPECT_EQ(ctx_.IMFOR, "FORM210.DBF");
}

// SERV2 derives these values from DASE. YE_MO is the two-digit year plus the month without a
// leading zero, and YE_MO2 is the month before, so January 2021 gives "211" and "2012". DATTEX is
// forced to 19 characters: short dates are padded, and the September one loses its final dot.
TEST_F(PeriodTest, DateTexts) {
  const struct {
    int y, m, d;
    const char* first;
    const char* last;
    const char* yemo;
    const char* yemo2;
    const char* dattex;
  } cases[] = {{2021, 2, 15, "01/02/2021", "28/02/2021", "212", "211", "\"15\" февраля 2021г."},
               {2024, 2, 10, "01/02/2024", "29/02/2024", "242", "241", "\"10\" февраля 2024г."},
               {2021, 12, 31, "01/12/2021", "31/12/2021", "2112", "2111", "\"31\" декабря 2021г."},
               {2021, 1, 20, "01/01/2021", "31/01/2021", "211", "2012", "\"20\" января 2021г. "},
               {2021, 3, 5, "01/03/2021", "31/03/2021", "213", "212", "\"5\" марта 2021г.   "},
               {2021, 9, 15, "01/09/2021", "30/09/2021", "219", "218", "\"15\" сентября 2021г"}};
  for (const auto& c : cases) {
    SetVar("DASE", Value(Date::FromYmd(c.y, c.m, c.d)));
    SERV2();
    EXPECT_EQ(DToC(vars_.Get("MES_NAH").date()), c.first);
    EXPECT_EQ(DToC(vars_.Get("BEG_DATE").date()), c.first);
    EXPECT_EQ(DToC(vars_.Get("DME").date()), c.last);
    EXPECT_EQ(DToC(vars_.Get("END_DATE").date()), c.last);
    EXPECT_EQ(VarText("YE_MO"), c.yemo);
    EXPECT_EQ(VarText("YE_MO2"), c.yemo2);
    EXPECT_EQ(VarText("DATTEX"), c.dattex);
    EXPECT_EQ(Len(VarText("DATTEX")), 19);
  }
}

TEST_F(PeriodTest, BannerShowsInstitutionAndPeriod) {
  AppSys();
  MakeOpenPeriod("212.DBF");
  Vibr_Peri(2);
  gui::Dialog* banner = CurrentBanner();
  ASSERT_NE(banner, nullptr);
  std::map<std::string, std::string> texts;
  for (gui::Part* p : banner->drawingArea()->childList())
    if (auto* s = dynamic_cast<gui::Static*>(p)) texts[s->name] = s->caption;
  EXPECT_EQ(texts["Imma"], "Организация не выбрана");
  EXPECT_EQ(texts["nam_peri"], "Отчетный период: 1 полугодие 2021");
  EXPECT_EQ(banner->currentSize(), (gui::Size{400, 100}));
  EXPECT_EQ(banner->currentPos().x, 600);
  EXPECT_EQ(banner->currentPos().y, MainWindow().window->currentSize().height - 200);
}

// Position and width shrink by the same factor, 0.78: 600 becomes 468 and 400 becomes 312, so the
// right edge at 780 fits within 800. The height stays 100.
TEST_F(PeriodTest, BannerOnASmallDesktopIsScaled) {
  // Replaces the fixture's 1280 by 1024 and must come before AppSys, which builds the windows.
  gui::SetDesktopSizeForTests({800, 600});
  AppSys();
  InfoBox(ctx_.Imma, ctx_.nam_peri, RootWindow());
  gui::Dialog* banner = CurrentBanner();
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->currentPos(), (gui::Point{468, 460}));
  EXPECT_EQ(banner->currentSize(), (gui::Size{312, 100}));
}

}  // namespace
}  // namespace tamrel::testing
