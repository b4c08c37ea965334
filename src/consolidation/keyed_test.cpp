// The forms consolidated by the codes of their lines: every key's sum on its own line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <map>

#include "catalog/paths.h"
#include "consolidation/consolidation.h"
#include "consolidation/consolidation_fixture.h"
#include "consolidation/layout.h"
#include "consolidation/variants.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"
#include "forms/line769.h"

namespace tamrel {
namespace {

using testing::Row;

// One line of a form: field name -> value.
using Line = std::map<std::string, Value>;
// Spells a line as field and value pairs, so a test names only the fields it cares about; Make
// leaves the others at a default Value.
Line L(std::initializer_list<std::pair<const std::string, Value>> f) { return Line(f); }

// Writes a blank and up to three members' reports to disk, lets the consolidation run on them, and
// reads the built table back as lines. A test first sets structure_ and the context's grupa and
// kstolb, then calls Blank and Report, and looks at Result after the run.
class KeyedTest : public testing::ConsolidationFixture {
 protected:
  KeyedTest() : ConsolidationFixture("keyed") {}
  // Registers three institutions, 1 to 3, so a test that writes fewer reports also exercises a
  // missing one. The file names set here are the ones Blank, Report and Result use: FK.DBF for the
  // blank, FK263.DBF for a report and for the consolidated table.
  void SetUp() override {
    ConsolidationFixture::SetUp();
    ctx_.ZA_NUFA = "Все";
    ctx_.IM = "FK.DBF";
    ctx_.IMA = "FK263.DBF";
    ctx_.IZZ = "Форма";
    ctx_.kstolb = 0;
    std::vector<Row> rows;
    for (int k = 1; k <= 3; ++k) rows.push_back({Value(k), Value("Учреждение " + std::to_string(k)), Value(1)});
    Make(ctx_.MARV + "SCHOOL26.dbf", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 60, 0}, {"KODCITY", 'N', 4, 0}}, {}, rows);
  }
  // Turns lines into records by matching field names with the structure. A name the structure
  // lacks is dropped without a word, so a misspelt field in a test shows up only as a missing
  // value. Records given in rows come before those made from lines.
  static void Make(const std::string& path, const table::Structure& s, const std::vector<Line>& lines,
                   std::vector<Row> rows = {}) {
    os::MakeFolders(os::FolderOf(path));
    for (const Line& l : lines) {
      Row r(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) {
        auto it = l.find(s[i].name);
        if (it != l.end()) r[i] = it->second;
      }
      rows.push_back(r);
    }
    testing::MakeDbf(path, s, rows);
  }
  // Both writers take structure_ as it stands at the call, so it has to be set first. A report of
  // another structure is written through Make directly.
  void Blank(const std::vector<Line>& lines) { Make(BlankFolder() + "FK.DBF", structure_, lines); }
  void Report(int kod, const std::vector<Line>& lines) { Make(InstitutionFolder(kod) + "FK263.DBF", structure_, lines); }
  // The consolidated table, each record as a line.
  std::vector<Line> Result() {
    // Read from disk rather than from the program's open areas, so the tests judge what was really
    // stored.
    std::vector<Line> out;
    table::Workspace ws;
    auto& a = ws.Use(KindFolder(3, 1) + "FK263.DBF", {.readOnly = true});
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      Line l;
      for (int p = 1; p <= a.FieldCount(); ++p) {
        Value v = a.Get(p);
        // Only trailing blanks go, since they are field padding. Leading ones stay, which lets a
        // test see a right-aligned code such as "   105".
        l[a.Field(p).name] = v.IsChar() ? Value(RTrim(v.str())) : v;
      }
      out.push_back(l);
    }
    return out;
  }
  // at() throws for a field the line does not have, so a wrong field name stops the test instead
  // of reading as zero.
  static double Num(const Line& l, const std::string& f) { return l.at(f).num(); }
  static std::string Text(const Line& l, const std::string& f) { return l.at(f).str(); }
  // The line whose NAME is the text; fails when there is none or more than one.
  static const Line& ByName(const std::vector<Line>& rows, const std::string& name) {
    const Line* found = nullptr;
    int count = 0;
    for (const Line& l : rows) {
      if (Text(l, "NAME") == name) {
        found = &l;
        ++count;
      }
    }
    EXPECT_EQ(count, 1) << name;
    // Static because a reference to it is returned. EXPECT_EQ does not stop the test, so after a
    // failed search the caller gets this line without fields, and Num or Text on it throws.
    static const Line empty;
    return found ? *found : empty;
  }

  table::Structure structure_;
};

// The layout of a current 0503769 with K1 and TTN1. The test of older blanks takes one of these
// two fields out of it.
table::Structure Structure769() {
  table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 40, 0}, {"KODPOKAZ", 'N', 15, 0},
                        {"K1", 'N', 10, 0}, {"TTN1", 'N', 4, 0}, {"TTN2", 'C', 10, 0}, {"TTN3", 'N', 3, 0},
                        {"TTN5", 'N', 3, 0}};
  for (int k = 1; k <= 13; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return s;
}

TEST(NormalizeCode769, RewritesWhatTheRulesName) {
  struct Case {
    const char* in;
    int year;
    const char* out;
  };
  // The second and third groups of a code decide together with the account and the year. The same
  // 244 on account 520552561 becomes 180 in 2019 and 150 in 2020, and section 0000 becomes 0704.
  // 440160211 takes 111 while 540160211 keeps 244, so the first digit of the account matters. The
  // last two cases rewrite the closing digits: 732 to 131 along with the expense kind, 730 to 734
  // alone.
  const std::vector<Case> cases = {
      {"075 00000000000000 244 520552561", 2019, "075 07040000000000 180 520552561"},
      {"075 07020000000000 244 520552561", 2020, "075 07020000000000 150 520552561"},
      {"075 07020000000000 000 420521000", 2026, "075 07020000000000 120 420521000"},
      {"075 07020000000000 000 420521660", 2026, "075 07020000000000 120 420521561"},
      {"075 07020000000000 244 440160211", 2026, "075 07020000000000 111 440160211"},
      {"075 07020000000000 244 540160211", 2026, "075 07020000000000 244 540160211"},
      {"075 07020000000000 244 240140732", 2026, "075 07020000000000 000 240140131"},
      {"075 07020000000000 244 530211730", 2026, "075 07020000000000 244 530211734"},
  };
  // Trailing blanks of the result are not compared; the input is printed so that a failure names
  // its case.
  for (const Case& c : cases) EXPECT_EQ(RTrim(NormalizeCode769(c.in, c.year)), c.out) << c.in;
}

// One key for the consolidation and the readers of its table: an account line by its united
// code, any other line (a total, a code of fewer digits, a short name) by its name as it stands.
TEST(AccountKey769, AnAccountLineByItsUnitedCodeAnyOtherByItsName) {
  // The first call is a full account line: normalised and trimmed at the end. The second has a
  // zero code number, so the name stays, with its leading blanks. The third has the same name as
  // the first but a number of 500000000, which does not mark an account line. The fourth has the
  // right number but no blanks between the groups, so there is nothing to normalise.
  EXPECT_EQ(forms::AccountKey769("075 00000000000000 244 520552561  ", 244520552561.0, 2019), "075 07040000000000 180 520552561");
  EXPECT_EQ(forms::AccountKey769("  Итого  ", 0, 2026), "  Итого");
  EXPECT_EQ(forms::AccountKey769("075 00000000000000 244 520552561", 500000000, 2019), "075 00000000000000 244 520552561");
  EXPECT_EQ(forms::AccountKey769("0750000000000000024452055256", 244520552561.0, 2019), "0750000000000000024452055256");
}

// Three members give the same account in three spellings and with three different KODPOKAZ, so
// only the normalised name can unite them. Their totals share a K1 but not a title, and have to
// stay separate lines.
TEST_F(KeyedTest, Form769SumsEveryCodeOnItsOwnLineAndKeepsEveryTotal) {
  structure_ = Structure769();
  ctx_.grupa = 69;
  ctx_.kstolb = 16;
  Blank({L({{"NAME", Value("Счет")}}), L({{"NAME", Value("")}})});  // two records: fewer than entries
  const std::string a = "075 07040000000000 244 520552561";
  const std::string aZero = "075 00000000000000 244 520552561";  // section 0000 is 0704
  Report(1, {L({{"NAME", Value(a)}, {"KODPOKAZ", Value(900000001.0)}, {"N1", Value(1.25)}, {"N4", Value(10)}}),
             L({{"NAME", Value("Итого по счету 20552")}, {"K1", Value(20552)}, {"N1", Value(1.25)}}),
             L({{"NAME", Value("Всего")}, {"K1", Value(88000000)}, {"N1", Value(1.25)}})});
  Report(2, {L({{"NAME", Value("075 07040000000000 111 520552561")}, {"KODPOKAZ", Value(900000002.0)}, {"N1", Value(2)}}),
             L({{"NAME", Value("Итого по коду 20552")}, {"K1", Value(20552)}, {"N1", Value(2)}}),
             L({{"NAME", Value("Всего по учреждению")}, {"K1", Value(88000000)}, {"N1", Value(2)}})});
  Report(3, {L({{"NAME", Value(aZero)}, {"KODPOKAZ", Value(900000003.0)}, {"N1", Value(0.5)}})});
  ZAPSVOD(true);
  const auto rows = Result();
  // Expense kinds 244 and 111 of account 205.52 under kind 5 both become 150 from 2020.
  double accounts = 0;
  int accountLines = 0;
  for (const Line& l : rows) {
    // Account lines are recognised by KODPOKAZ, not by name, so the test does not depend on how
    // the union spells the code.
    if (forms::IsDetail769(Num(l, "KODPOKAZ"))) {
      accounts += Num(l, "N1");
      ++accountLines;
    }
  }
  EXPECT_EQ(accountLines, 1) << "codes that differ only in what normalisation rewrites make one line";
  // 1.25 + 2 + 0.5, one figure from each member.
  EXPECT_DOUBLE_EQ(accounts, 3.75);
  // Both totals have K1 20552. Keyed by K1 alone they would merge into 3.25; the title keeps 1.25
  // and 2 apart. The two grand totals under 88000000 are held apart in the same way.
  EXPECT_DOUBLE_EQ(Num(ByName(rows, "Итого по счету 20552"), "N1"), 1.25);
  EXPECT_DOUBLE_EQ(Num(ByName(rows, "Итого по коду 20552"), "N1"), 2);
  EXPECT_DOUBLE_EQ(Num(ByName(rows, "Всего"), "N1"), 1.25);
  EXPECT_DOUBLE_EQ(Num(ByName(rows, "Всего по учреждению"), "N1"), 2);
  EXPECT_EQ(Num(ByName(rows, "Всего"), "K1"), 88000000);
  // One account line, two totals of 20552 and two grand totals make 5, against the 2 records of
  // the blank.
  ASSERT_EQ(rows.size(), 5u) << "the table grew to hold every line";
  // Lines are numbered from 101 in table order, in KODN as a number and in KODSTR as text aligned
  // to the right of its 6 characters; the fifth is therefore 105.
  EXPECT_EQ(Num(rows[0], "KODN"), 101);
  EXPECT_EQ(Text(rows[4], "KODSTR"), "   105");
}

// The united line's code is its name's: where the union rewrites the КВР and КОСГУ of a
// member's name, KODPOKAZ takes them too (the carry and the exchange match lines by it), never
// the first member's.
TEST_F(KeyedTest, Form769UnitedLineCarriesTheCodeOfItsName) {
  // A single member is enough here: the name is rewritten even when there is nothing to add it to,
  // and the code has to follow.
  structure_ = Structure769();
  ctx_.grupa = 69;
  ctx_.kstolb = 16;
  Blank({L({{"NAME", Value("")}})});
  Report(1, {L({{"NAME", Value("075 07040000000000 244 520552561")}, {"KODPOKAZ", Value(244520552561.0)}, {"N1", Value(1)}})});
  ZAPSVOD(true);
  const auto rows = Result();
  const Line* line = nullptr;
  for (const Line& l : rows)
    if (forms::IsDetail769(Num(l, "KODPOKAZ"))) line = &l;
  ASSERT_NE(line, nullptr);
  const std::string name = AllTrim(Text(*line, "NAME"));
  // In the name, characters 19 to 21 hold the expense kind and 29 to 31 the last digits of the
  // account. If they still read 244 and 561, the comparisons below would hold without any
  // rewriting and prove nothing, so the test stops.
  ASSERT_NE(name.substr(19, 3) + name.substr(29, 3), "244561") << name << ": the union rewrote nothing";
  // Twelve digits fit a double exactly. The cast drops the fraction that to_string would print for
  // a double.
  const std::string code = std::to_string(static_cast<long long>(Num(*line, "KODPOKAZ")));
  // KODPOKAZ joins the expense kind and the account without its first group: 244520552561 is 244,
  // 520552 and 561. Digits 0 to 2 are compared with the kind and 9 to 11 with the end of the
  // account.
  EXPECT_EQ(code.substr(0, 3), name.substr(19, 3)) << name;
  EXPECT_EQ(code.substr(9, 3), name.substr(29, 3)) << name;
}

// Every line a member keeps under a K1 has its place in the consolidated layout
// (forms::ConsolidatedPlace769): a line with K1 88888 (the code no account total has) is summed
// by its title and written, not dropped with its figures; the check finds it there.
TEST_F(KeyedTest, Form769LineWithK1Of88888IsSummedAndWritten) {
  // The blank and both members carry the same two lines, so 200000 + 10000 = 210000 is expected
  // both when the line is looked up by title and when it is reached through the blank's order.
  structure_ = Structure769();
  ctx_.grupa = 39;
  ctx_.kstolb = 16;
  const std::vector<Line> blank = {L({{"NAME", Value("Расчеты 401.40")}, {"K1", Value(88888)}}),
                                   L({{"NAME", Value("Итого")}, {"K1", Value(88000000)}})};
  Blank(blank);
  Report(1, {L({{"NAME", Value("Расчеты 401.40")}, {"K1", Value(88888)}, {"N1", Value(200000)}}),
             L({{"NAME", Value("Итого")}, {"K1", Value(88000000)}, {"N1", Value(200000)}})});
  Report(2, {L({{"NAME", Value("Расчеты 401.40")}, {"K1", Value(88888)}, {"N1", Value(10000)}}),
             L({{"NAME", Value("Итого")}, {"K1", Value(88000000)}, {"N1", Value(10000)}})});
  ZAPSVOD(true);
  const std::vector<Line> rows = Result();
  EXPECT_DOUBLE_EQ(Num(ByName(rows, "Расчеты 401.40"), "N1"), 210000);
  EXPECT_EQ(Num(ByName(rows, "Расчеты 401.40"), "K1"), 88888);
  const auto table = forms::FormModel::Load(KindFolder(3, 1) + "FK263.DBF");
  // lines[i] is the record of the consolidated table where line i of the blank stands, or 0 when
  // it stands nowhere. The size and the zero are checked before the record is read.
  const std::vector<long> lines = LinesInBlankOrder(table, forms::FormModel::Load(BlankFolder() + "FK.DBF"), 39, 2026);
  ASSERT_GE(lines.size(), 2u);
  ASSERT_GT(lines[0], 0) << "the blank's line stands where the consolidation put it";
  EXPECT_DOUBLE_EQ(table.N(lines[0], 1), 210000);
  // The places by code: 0 for an account line, 1 for a total with a five-digit K1, 2 for 30200000,
  // 3 for the grand total, -1 for a line with neither code. An account line's KODPOKAZ outweighs
  // its K1, as the call with both shows.
  EXPECT_EQ(forms::ConsolidatedPlace769(0, 88888), 1);
  EXPECT_EQ(forms::ConsolidatedPlace769(0, 30226), 1);
  EXPECT_EQ(forms::ConsolidatedPlace769(0, 30200000), 2);
  EXPECT_EQ(forms::ConsolidatedPlace769(0, 88000000), 3);
  EXPECT_EQ(forms::ConsolidatedPlace769(244430226734.0, 30226), 0);
  EXPECT_EQ(forms::ConsolidatedPlace769(0, 0), -1);
}

// A member's account line with a stray K1 is a detail (forms::KindOf): it is summed under its
// code with the other members' line of that code, and makes no second total of its account
// (which the consolidated XML would write as a second ИтогоСчет).
TEST_F(KeyedTest, Form769DetailWithAStrayK1IsSummedAsADetail) {
  // Only the first member has K1 on its account line; the second has the same line without it.
  // Both must end in one detail of 100 + 50 = 150, beside one total of 150.
  structure_ = Structure769();
  ctx_.grupa = 39;
  ctx_.kstolb = 16;
  Blank({L({{"NAME", Value("Итого по коду счета 030226000")}, {"K1", Value(30226)}})});
  const std::string code = "075 07020000000000 244 430226734";
  Report(1, {L({{"NAME", Value("Итого по коду счета 030226000")}, {"K1", Value(30226)}, {"N4", Value(100)}}),
             L({{"NAME", Value(code)}, {"KODPOKAZ", Value(244430226734.0)}, {"K1", Value(30226)}, {"N4", Value(100)}})});
  Report(2, {L({{"NAME", Value("Итого по коду счета 030226000")}, {"K1", Value(30226)}, {"N4", Value(50)}}),
             L({{"NAME", Value(code)}, {"KODPOKAZ", Value(244430226734.0)}, {"N4", Value(50)}})});
  ZAPSVOD(true);
  int totals = 0, details = 0;
  for (const Line& l : Result()) {
    // Counted by K1 and not by name: a detail that kept its stray K1 would be counted here as well
    // and raise the totals to 2.
    if (Num(l, "K1") == 30226) {
      ++totals;
      EXPECT_DOUBLE_EQ(Num(l, "N4"), 150);
    }
    if (forms::IsDetail769(Num(l, "KODPOKAZ"))) {
      ++details;
      EXPECT_DOUBLE_EQ(Num(l, "N4"), 150);
      // The stray K1 must not be copied to the united line, or a later reader would take it for a
      // total again.
      EXPECT_EQ(Num(l, "K1"), 0);
    }
  }
  EXPECT_EQ(totals, 1);
  EXPECT_EQ(details, 1);
}

// Where each line of the blank stands in a consolidated 0503769, as the check reads it: a total
// by its K1 (by its title when two share one), the grand total as 88000000, an account line by
// its united code; a heading or a total no member has stands nowhere.
TEST_F(KeyedTest, Form769LinesInTheBlanksOrderAreFoundWhereTheConsolidationPutThem) {
  // The blank mixes lines that have a match with lines that have none. Its account line is written
  // with section 0000 and another KODPOKAZ, and its grand total has 88888888 where the members
  // have 88000000, so neither can be found by comparing raw fields.
  structure_ = Structure769();
  ctx_.grupa = 39;
  ctx_.kstolb = 16;
  const std::string a = "075 07040000000000 244 520552561";
  const std::vector<Line> blank = {
      L({{"NAME", Value("Итого по коду 20552")}, {"K1", Value(20552)}}),
      L({{"NAME", Value("Раздел")}}),
      L({{"NAME", Value("Итого по счету 30211")}, {"K1", Value(30211)}}),
      L({{"NAME", Value("075 00000000000000 244 520552561")}, {"KODPOKAZ", Value(900000009.0)}}),
      L({{"NAME", Value("Итого")}, {"K1", Value(88888888)}}),
  };
  Blank(blank);
  Report(1, {L({{"NAME", Value(a)}, {"KODPOKAZ", Value(900000001.0)}, {"N1", Value(1)}}),
             L({{"NAME", Value("Итого по счету 20552")}, {"K1", Value(20552)}, {"N1", Value(1)}}),
             L({{"NAME", Value("Итого")}, {"K1", Value(88000000)}, {"N1", Value(1)}})});
  Report(2, {L({{"NAME", Value(a)}, {"KODPOKAZ", Value(900000001.0)}, {"N1", Value(2)}}),
             L({{"NAME", Value("Итого по коду 20552")}, {"K1", Value(20552)}, {"N1", Value(2)}}),
             L({{"NAME", Value("Итого")}, {"K1", Value(88000000)}, {"N1", Value(2)}})});
  ZAPSVOD(true);
  const auto table = forms::FormModel::Load(KindFolder(3, 1) + "FK263.DBF");
  const auto blankModel = forms::FormModel::Load(BlankFolder() + "FK.DBF");
  const std::vector<long> lines = LinesInBlankOrder(table, blankModel, 39, 2026);
  // Five lines of the blank, then two records that no line of the blank claims. The members make
  // four lines (one account, two totals of 20552, one grand total) in a table of five records,
  // which leaves one spare.
  ASSERT_EQ(lines.size(), blank.size() + 2) << "the other total and the spare line follow the blank's";
  auto name = [&](long r) { return RTrim(table.Text(r, "NAME")); };
  EXPECT_EQ(name(lines[0]), "Итого по коду 20552");
  // Two totals share K1 20552. The title of the blank's line picks the second member's 2, not the
  // first member's 1, which comes after the blank's lines as lines[5].
  EXPECT_EQ(table.N(lines[0], 1), 2);
  // The heading has no code and no member has 30211; both get 0, and a caller must not use that as
  // a record number.
  EXPECT_EQ(lines[1], 0);
  EXPECT_EQ(lines[2], 0);
  EXPECT_EQ(table.N(lines[3], 1), 3) << "the blank's account line under its united code";
  EXPECT_EQ(name(lines[4]), "Итого");
  // 1 + 2, found although the blank and the reports number the grand total differently.
  EXPECT_EQ(table.N(lines[4], 1), 3);
  EXPECT_EQ(name(lines[5]), "Итого по счету 20552");
  EXPECT_TRUE(LinesInBlankOrder(table, blankModel, 714, 2026).empty()) << "other forms stand as their blank";
  // The table tells its layout, whoever's folder holds it: a consolidated report received from
  // below is read so; an institution's own report, and any other form, as its blank.
  EXPECT_EQ(forms::LayoutOfTable(table, 39, 2026), ConsolidatedLines::ByCode769);
  // The same table under another form group is read as its blank, so the group is asked as well as
  // the contents.
  EXPECT_EQ(forms::LayoutOfTable(table, 714, 2026), ConsolidatedLines::AsBlank);
  EXPECT_EQ(forms::LayoutOfTable(forms::FormModel::Load(InstitutionFolder(1) + "FK263.DBF"), 39, 2026),
            ConsolidatedLines::AsBlank);
  EXPECT_EQ(forms::LayoutOfTable(blankModel, 39, 2026), ConsolidatedLines::AsBlank);
  // The two years on either side of the change: a 0503769 of 2017 is laid out by code, one of 2016
  // still as its blank.
  EXPECT_EQ(ConsolidatedLinesOf(69, 2017), ConsolidatedLines::ByCode769);
  EXPECT_EQ(ConsolidatedLinesOf(69, 2016), ConsolidatedLines::AsBlank);
}

// A 0503769 form of a blank older than the second quarter of 2017 (no K1), or than the third
// of 2019 (no TTN1), is named and left out; the others are summed.
TEST_F(KeyedTest, Forms769OfAnOlderBlankAreNamedAndLeftOut) {
  // Institution 1 has a current report, 2 one without K1, 3 one without TTN1. The older reports
  // carry 100 under the same code as the good 5, so a report summed by mistake would show as 105
  // or 205.
  structure_ = Structure769();
  ctx_.grupa = 39;
  ctx_.kstolb = 16;
  Blank({L({{"NAME", Value("Счет")}}), L({{"NAME", Value("")}})});
  const std::string code = "075 07040000000000 244 520552561";
  Report(1, {L({{"NAME", Value(code)}, {"KODPOKAZ", Value(900000001.0)}, {"N1", Value(5)}})});
  for (const char* field : {"K1", "TTN1"}) {
    table::Structure older;
    for (const auto& f : Structure769())
      if (f.name != field) older.push_back(f);
    // The field taken out decides the institution: K1 goes to 2, TTN1 to 3. Make is called
    // directly because the structure differs from structure_.
    Make(InstitutionFolder(std::string(field) == "K1" ? 2 : 3) + "FK263.DBF", older,
         {L({{"NAME", Value(code)}, {"KODPOKAZ", Value(900000001.0)}, {"N1", Value(100)}})});
  }
  // ConsolidateForm is used instead of ZAPSVOD where a test needs the outcome: how many reports
  // were summed, which were left out and why, and the notes.
  const FormOutcome o = ConsolidateForm(true);
  ASSERT_TRUE(o.built) << o.failure;
  EXPECT_EQ(o.summed, 1);
  const auto said = ui_.texts("message");
  // One message for each report left out, in the order of the institutions. ASSERT guards the
  // indexing below.
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "Учреждение 2\r" + InstitutionFolder(2) +
                         "\r\rОтчет не соответствует бланку на 2кв. 2017года. В СВОД не берем.");
  EXPECT_EQ(said[1], "Учреждение 3\r" + InstitutionFolder(3) +
                         "\r\rОтчет не соответствует бланку на 3кв. 2019года. В СВОД не берем.");
  ASSERT_EQ(o.leftOut.size(), 2u);
  EXPECT_EQ(o.leftOut[0].reason, LeftOutReason::OtherLayout);
  EXPECT_EQ(o.leftOut[1].kod, 3);
  double accounts = 0;
  for (const Line& l : Result())
    if (forms::IsDetail769(Num(l, "KODPOKAZ"))) accounts += Num(l, "N1");
  EXPECT_DOUBLE_EQ(accounts, 5);
}

// N1 to N3 are narrow because they hold the codes that make up a line's key; N4 is the only column
// with a sum.
table::Structure Structure724() {
  return {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 60, 0},
          {"N1", 'N', 4, 0},   {"N2", 'N', 4, 0},     {"N3", 'N', 5, 0},   {"N4", 'N', 15, 2}};
}

TEST_F(KeyedTest, Form724GrowsAShortBlankAndSumsEachCode) {
  structure_ = Structure724();
  ctx_.grupa = 724;
  ctx_.kstolb = 4;
  Blank({L({{"KODN", Value(900)}, {"NAME", Value("Расходы, всего")}, {"FORMULA", Value("[[A2+A3]]")}}), L({}), L({})});
  std::vector<Line> r1 = {L({{"KODN", Value(900)}, {"N4", Value(999)}})}, r2 = r1;
  for (int i = 0; i < 5; ++i) {
    r1.push_back(L({{"N1", Value(221 + i)}, {"N2", Value(244)}, {"N3", Value(702)}, {"N4", Value(100.5)}}));
    r2.push_back(L({{"N1", Value(221 + i)}, {"N2", Value(244)}, {"N3", Value(702)}, {"N4", Value(50)}}));
  }
  r1.push_back(L({{"N1", Value(290)}, {"N2", Value(851)}, {"N3", Value(0)}, {"N4", Value(100)}}));
  r2.push_back(L({{"N1", Value(290)}, {"N2", Value(851)}, {"N3", Value(0)}, {"N4", Value(50)}}));
  // A key only the second member has, with a negative figure: it needs a line of its own and keeps
  // its sign.
  r2.push_back(L({{"N1", Value(340)}, {"N2", Value(244)}, {"N3", Value(701)}, {"N4", Value(-7)}}));
  Report(1, r1);
  Report(2, r2);
  ZAPSVOD(true);
  const auto rows = Result();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_DOUBLE_EQ(Num(rows[0], "N4"), 1998);
  // The blank summed records 2 to 3; the details now fill 2 to 8.
  EXPECT_EQ(Text(rows[0], "FORMULA"), "[[A2+A8]]");
  std::map<std::string, double> byKey;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::string key = AllTrim(Str(Num(rows[i], "N1"))) + "#" + AllTrim(Str(Num(rows[i], "N2"))) + "#" +
                            AllTrim(Str(Num(rows[i], "N3")));
    // A repeated key would mean that a code was written twice. The map would hide that by
    // overwriting, so it is checked before the assignment.
    EXPECT_EQ(byKey.count(key), 0u) << key;
    byKey[key] = Num(rows[i], "N4");
  }
  // 100.5 + 50 for each of the five codes 221 to 225, tested at both ends.
  EXPECT_DOUBLE_EQ(byKey["221#244#702"], 150.5);
  EXPECT_DOUBLE_EQ(byKey["225#244#702"], 150.5);
  // Codes are rewritten before summing: 290#851#0 becomes 291#851#704 with 100 + 50, and
  // 340#244#701 becomes 346#244#701.
  EXPECT_DOUBLE_EQ(byKey["291#851#704"], 150);
  EXPECT_DOUBLE_EQ(byKey["346#244#701"], -7);
  // Neither the blank nor the reports give this line a NAME; the consolidation supplies it from
  // the code.
  EXPECT_EQ(Text(rows[1], "NAME"), "Услуги связи");
}

// A line is known by NAME together with TTN columns, so two lines with the same NAME may be
// different lines; N1 and N2 hold the sums.
table::Structure Structure712() {
  table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 60, 0}};
  for (int k = 1; k <= 7; ++k) s.push_back({"TTN" + std::to_string(k), 'N', 6, 0});
  s.push_back({"N1", 'N', 15, 2});
  s.push_back({"N2", 'N', 15, 2});
  return s;
}

std::vector<Line> Blank712() {
  std::vector<Line> b;
  b.push_back(L({{"KODN", Value(10)}, {"NAME", Value("Строка 10")}}));
  for (int r = 2; r <= 204; ++r) b.push_back(L({{"KODN", Value(100 + r)}}));
  for (int c = 305; c <= 307; ++c) b.push_back(L({{"KODN", Value(c)}, {"NAME", Value("Итог " + std::to_string(c))}}));
  return b;
}

// Runs the form twice: first with details that fit, then with a third report that has too many.
// The second run must leave the table of the first as it was.
TEST_F(KeyedTest, Form712KeysByCodeAndColumnsAndStopsWhenDetailsOverflow) {
  structure_ = Structure712();
  ctx_.grupa = 712;
  ctx_.kstolb = 2;
  Blank(Blank712());
  const std::string code = "0702000000000024420110561";  // 25 characters, account part
  Report(1, {L({{"KODN", Value(10)}, {"NAME", Value("Строка 10")}, {"N1", Value(5)}}),
             L({{"KODN", Value(101)}, {"NAME", Value(code)}, {"TTN6", Value(1)}, {"TTN7", Value(2)}, {"N1", Value(10)}}),
             L({{"KODN", Value(102)}, {"NAME", Value(code)}, {"TTN6", Value(1)}, {"TTN7", Value(3)}, {"N2", Value(20)}}),
             L({{"KODN", Value(305)}, {"NAME", Value("Итог 305")}, {"N1", Value(30)}})});
  Report(2, {L({{"KODN", Value(10)}, {"NAME", Value("Строка 10")}, {"N1", Value(1)}}),
             L({{"KODN", Value(150)}, {"NAME", Value(code)}, {"TTN6", Value(1)}, {"TTN7", Value(2)}, {"N1", Value(0.01)}}),
             L({{"KODN", Value(305)}, {"NAME", Value("Итог 305")}, {"N1", Value(3)}})});
  ZAPSVOD(true);
  auto rows = Result();
  ASSERT_EQ(rows.size(), 207u);
  EXPECT_DOUBLE_EQ(Num(rows[0], "N1"), 6) << "line 10 keeps record 1";
  EXPECT_EQ(Text(rows[1], "NAME"), code);
  EXPECT_EQ(Num(rows[1], "TTN7"), 2);
  // 10 + 0.01. The line with TTN7 3 has the same NAME and must stay apart, in the next record.
  EXPECT_DOUBLE_EQ(Num(rows[1], "N1"), 10.01);
  EXPECT_EQ(Num(rows[2], "TTN7"), 3);
  EXPECT_DOUBLE_EQ(Num(rows[2], "N2"), 20);
  // A detail place nobody filled gets this text in NAME instead of staying empty.
  EXPECT_EQ(Text(rows[3], "NAME"), "0000");
  EXPECT_DOUBLE_EQ(Num(rows[204], "N1"), 33);
  EXPECT_EQ(Text(rows[204], "NAME"), "Итог 305");

  // 210 detail lines do not fit records 2-204: the form stops and names them.
  ws_.CloseAll();
  // The whole file is kept as bytes, so a change in any field or in the header would be noticed.
  const std::string before = *os::ReadFile(KindFolder(3, 1) + "FK263.DBF");
  std::vector<Line> many;
  for (int i = 0; i < 210; ++i)
    many.push_back(L({{"KODN", Value(101)}, {"NAME", Value(code)}, {"TTN6", Value(i)}, {"N1", Value(1)}}));
  Report(3, many);
  ui_.clear();
  ZAPSVOD(true);
  // Stops the test here because back() on an empty vector is undefined.
  ASSERT_FALSE(ui_.texts("message").empty());
  // The last line is named by its key: the code, TTN6 as 209 and TTN7 as 0, each padded with
  // blanks on the left.
  EXPECT_NE(ui_.texts("message").back().find(code + "# 209#  0"), std::string::npos);
  EXPECT_EQ(*os::ReadFile(KindFolder(3, 1) + "FK263.DBF"), before);
}

// Detail lines carry their account in NAME; the TTN columns are derived from it when the table is
// built.
table::Structure Structure714() {
  table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 60, 0}};
  for (int k = 1; k <= 5; ++k) s.push_back({"TTN" + std::to_string(k), 'N', 6, 0});
  for (int k = 1; k <= 12; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return s;
}

TEST_F(KeyedTest, Form714GrowsWhenExpensesOverflowAndKeepsLine1200Apart) {
  structure_ = Structure714();
  ctx_.grupa = 714;
  ctx_.kstolb = 12;
  std::vector<Line> b;
  for (int r = 1; r <= 7; ++r) b.push_back(L({{"KODN", Value(r * 10)}}));
  for (int r = 8; r <= 40; ++r) b.push_back(L({{"KODN", Value(r * 10)}}));
  // From record 41 on KODN is the record number plus 360, so record 41 has 401 and record 119 has
  // 479. The inserted lines must continue that count.
  for (int r = 41; r <= 119; ++r) b.push_back(L({{"KODN", Value(r + 360)}}));
  b.push_back(L({{"KODN", Value(1200)}, {"FORMULA", Value("[[A1+A7]]")}}));
  Blank(b);
  // Only the last three digits vary, from 200 to 284, which gives 85 different accounts that agree
  // in everything else.
  auto account = [](int i) {
    return std::string("0702") + "0000000000" + "244" + " " + "4" + "40120" + std::to_string(200 + i);
  };
  std::vector<Line> r1, r2;
  r1.push_back(L({{"KODN", Value(10)}, {"NAME", Value("Поступления")}, {"N1", Value(1)}}));
  r1.push_back(L({{"KODN", Value(80)}, {"NAME", Value("0702000000000013004401101301")}, {"N1", Value(7)}}));
  for (int i = 0; i < 85; ++i) {
    r1.push_back(L({{"KODN", Value(500)}, {"NAME", Value(account(i))}, {"N5", Value(1)}}));
    // The second member repeats the same accounts and fills N2 too, to see that an expense line's
    // N2 is not added in place.
    r2.push_back(L({{"KODN", Value(500)}, {"NAME", Value(account(i))}, {"N5", Value(0.5)}, {"N2", Value(2)}}));
  }
  r1.push_back(L({{"KODN", Value(1200)}, {"NAME", Value("Итого")}, {"N1", Value(100)}}));
  Report(1, r1);
  Report(2, r2);
  ctx_.GODD = 2026;
  ZAPSVOD(true);
  const auto rows = Result();
  ASSERT_EQ(rows.size(), 126u) << "40 + 85 expense lines + the line 1200";
  EXPECT_DOUBLE_EQ(Num(rows[0], "N1"), 1);
  EXPECT_DOUBLE_EQ(Num(rows[7], "N1"), 7);
  for (int i = 0; i < 85; ++i) {
    const Line& l = rows[static_cast<std::size_t>(40 + i)];
    EXPECT_DOUBLE_EQ(Num(l, "N5"), 1.5) << "expense lines with only N5-N9 filled are written";
    // The members gave this 2 in N2; on an expense line of the consolidated table it stands in
    // N10.
    EXPECT_DOUBLE_EQ(Num(l, "N10"), 2);
    // i = 0 gives 401 and i = 84 gives 485, past the blank's last 479.
    EXPECT_EQ(Num(l, "KODN"), 41 + i + 360);
  }
  EXPECT_EQ(Num(rows[125], "KODN"), 1200);
  EXPECT_DOUBLE_EQ(Num(rows[125], "N1"), 100);
  EXPECT_EQ(Text(rows[125], "FORMULA"), "[[A1+A7]]");
  // The blank has no formula in record 5. The consolidation writes one over the expense lines it
  // laid, records 41 to 125.
  EXPECT_EQ(Text(rows[4], "FORMULA"), "[[A41+A125]]");
  // Taken from the account 440120 inside NAME; the reports leave the TTN columns empty.
  EXPECT_EQ(Num(rows[40], "TTN4"), 440120) << "code columns rebuilt from the account code";
}

table::Structure Structure28() {
  table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 60, 0}};
  for (int k = 1; k <= 9; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return s;
}

// The blank has 100 records and does not grow. A small run shows where lines land, then a report
// with 95 further names shows the refusal.
TEST_F(KeyedTest, Group28SumsByAccountAndStopsBeyondItsFixedRows) {
  structure_ = Structure28();
  ctx_.grupa = 28;
  ctx_.MEDIKI = 2;
  ctx_.kstolb = 9;
  std::vector<Line> b;
  // KODN runs from 201 to 292 and then from 593 to 600. None of these is a code the reports use
  // for the lines checked below, except by chance of range.
  for (int r = 1; r <= 100; ++r) b.push_back(L({{"KODN", Value(r <= 92 ? 200 + r : 500 + r)}}));
  Blank(b);
  const std::string c1 = "07040000000000000 440110130";  // expense kind 000, operation 130
  const std::string c2 = "07040000000000130 440110131";
  Report(1, {L({{"KODN", Value(200)}, {"NAME", Value("Доходы")}, {"N1", Value(1)}}),
             L({{"KODN", Value(220)}, {"NAME", Value(c1)}, {"N1", Value(5)}}),
             L({{"KODN", Value(999)}, {"NAME", Value("Итого")}, {"N1", Value(9)}})});
  Report(2, {L({{"KODN", Value(230)}, {"NAME", Value(c2)}, {"N1", Value(6)}})});
  ZAPSVOD(true);
  auto rows = Result();
  EXPECT_EQ(Text(rows[0], "NAME"), "Доходы");
  // Both spellings normalise to c2, so 5 + 6 = 11 on one line, although the members give it KODN
  // 220 and 230.
  EXPECT_EQ(Text(rows[1], "NAME"), c2);
  EXPECT_DOUBLE_EQ(Num(rows[1], "N1"), 11);
  // The first member's KODN is kept, not the 202 the blank has in this record.
  EXPECT_EQ(Num(rows[1], "KODN"), 220);
  EXPECT_DOUBLE_EQ(Num(rows[99], "N1"), 9);
  std::vector<Line> many;
  for (int i = 0; i < 95; ++i) many.push_back(L({{"KODN", Value(300)}, {"NAME", Value("Строка " + std::to_string(i))}, {"N1", Value(1)}}));
  Report(3, many);
  // The areas left open by the first run are closed before the form is built again.
  ws_.CloseAll();
  ui_.clear();
  ZAPSVOD(true);
  EXPECT_NE(ui_.texts("message").back().find("Не помещаются:"), std::string::npos);
}

// A fixed line a member titles otherwise is the same line: summed by its code and named.
TEST_F(KeyedTest, FixedLinesTitledOtherwiseAreSummedByCodeAndNamed) {
  // True when one of the outcome's notes contains the text; the wording around it is left free.
  auto noted = [](const FormOutcome& o, const std::string& what) {
    for (const std::string& n : o.notes) {
      if (n.find(what) != std::string::npos) return true;
    }
    return false;
  };
  {  // 714: lines 10 and 1200
    structure_ = Structure714();
    ctx_.grupa = 714;
    ctx_.kstolb = 12;
    ctx_.GODD = 2026;
    std::vector<Line> b;
    for (int r = 1; r <= 40; ++r) b.push_back(L({{"KODN", Value(r * 10)}}));
    for (int r = 41; r <= 119; ++r) b.push_back(L({{"KODN", Value(r + 360)}}));
    b.push_back(L({{"KODN", Value(1200)}}));
    Blank(b);
    // Forms of 50 records or more: shorter ones are summed by position.
    auto form = [](const char* title10, double n10, const char* title1200, double n1200) {
      std::vector<Line> r = {L({{"KODN", Value(10)}, {"NAME", Value(title10)}, {"N1", Value(n10)}})};
      for (int i = 0; i < 60; ++i) r.push_back(L({{"KODN", Value(500)}}));
      r.push_back(L({{"KODN", Value(1200)}, {"NAME", Value(title1200)}, {"N1", Value(n1200)}}));
      return r;
    };
    Report(1, form("Доходы, всего", 60720000, "Итого", 5));
    Report(2, form("Доходы всего (стр. 010)", 13200000, "Всего", 7));
    const FormOutcome o = ConsolidateForm(true);
    ASSERT_TRUE(o.built) << o.failure;
    const auto rows = Result();
    // 60720000 + 13200000. A line keyed by title would leave only the first member's figure here.
    EXPECT_DOUBLE_EQ(Num(rows[0], "N1"), 73920000);
    // The first member's title stays on the line; the other appears only in the note, checked
    // below.
    EXPECT_EQ(Text(rows[0], "NAME"), "Доходы, всего");
    EXPECT_DOUBLE_EQ(Num(rows[119], "N1"), 12);
    EXPECT_TRUE(noted(o, "строка с кодом 10 названа по-разному")) << RunSummary({o}, false);
    EXPECT_TRUE(noted(o, "Доходы всего (стр. 010)"));
    EXPECT_TRUE(noted(o, "строка с кодом 1200"));
  }
  ws_.CloseAll();
  {  // 712: lines 10 and 305
    structure_ = Structure712();
    ctx_.grupa = 712;
    ctx_.kstolb = 2;
    Blank(Blank712());
    Report(1, {L({{"KODN", Value(10)}, {"NAME", Value("Строка 10")}, {"N1", Value(5)}}),
               L({{"KODN", Value(305)}, {"NAME", Value("Итог 305")}, {"N1", Value(30)}})});
    Report(2, {L({{"KODN", Value(10)}, {"NAME", Value("Строка 010")}, {"N1", Value(1)}}),
               L({{"KODN", Value(305)}, {"NAME", Value("Итого 1")}, {"N1", Value(3)}})});
    const FormOutcome o = ConsolidateForm(true);
    ASSERT_TRUE(o.built) << o.failure;
    const auto rows = Result();
    EXPECT_DOUBLE_EQ(Num(rows[0], "N1"), 6);
    EXPECT_DOUBLE_EQ(Num(rows[204], "N1"), 33);
    EXPECT_TRUE(noted(o, "строка с кодом 305 названа по-разному"));
  }
  ws_.CloseAll();
  {  // group 28: line 999
    structure_ = Structure28();
    ctx_.grupa = 28;
    ctx_.MEDIKI = 2;
    ctx_.kstolb = 9;
    std::vector<Line> b;
    for (int r = 1; r <= 100; ++r) b.push_back(L({{"KODN", Value(r <= 92 ? 200 + r : 500 + r)}}));
    Blank(b);
    Report(1, {L({{"KODN", Value(999)}, {"NAME", Value("Итого")}, {"N1", Value(9)}})});
    Report(2, {L({{"KODN", Value(999)}, {"NAME", Value("Всего")}, {"N1", Value(4)}})});
    const FormOutcome o = ConsolidateForm(true);
    ASSERT_TRUE(o.built) << o.failure;
    const auto rows = Result();
    EXPECT_DOUBLE_EQ(Num(rows[99], "N1"), 13);
    EXPECT_EQ(Text(rows[99], "NAME"), "Итого");
    EXPECT_TRUE(noted(o, "строка с кодом 999 названа по-разному"));
  }
}

// A member without a field the sums read is left out and named, not read as zeros.
TEST_F(KeyedTest, MemberWithoutAFieldTheSumsReadIsLeftOutAndNamed) {
  // The second member's figures are 2880000 against the first one's 100, so a single line read
  // from it would be seen in the total at once.
  structure_ = Structure724();
  ctx_.grupa = 724;
  ctx_.kstolb = 4;
  Blank({L({{"KODN", Value(900)}, {"NAME", Value("Расходы, всего")}}), L({}), L({})});
  Report(1, {L({{"KODN", Value(900)}, {"N4", Value(100)}}),
             L({{"N1", Value(221)}, {"N2", Value(244)}, {"N3", Value(702)}, {"N4", Value(100)}})});
  table::Structure without;
  for (const auto& f : Structure724()) {
    // N2 is part of the key of a 724 line. Read as zero it would put the member's sums under a
    // code nobody reported.
    if (f.name != "N2") without.push_back(f);
  }
  Make(InstitutionFolder(2) + "FK263.DBF", without,
       {L({{"KODN", Value(900)}, {"N4", Value(2880000)}}), L({{"N1", Value(221)}, {"N3", Value(702)}, {"N4", Value(2880000)}})});
  const FormOutcome o = ConsolidateForm(true);
  ASSERT_TRUE(o.built) << o.failure;
  EXPECT_EQ(o.summed, 1);
  ASSERT_EQ(o.leftOut.size(), 2u);  // the second for the missing report of the third
  EXPECT_EQ(o.leftOut[0].kod, 2);
  EXPECT_EQ(o.leftOut[0].reason, LeftOutReason::OtherLayout);
  // The summary has to name the missing field, so that the user knows what is wrong with the
  // report.
  EXPECT_NE(RunSummary({o}, false).find("Учреждение 2 — отчет не соответствует бланку (нет поля N2)"), std::string::npos)
      << RunSummary({o}, false);
  EXPECT_DOUBLE_EQ(Num(Result()[0], "N4"), 100);
  // 714 without NAME likewise.
  ws_.CloseAll();
  structure_ = Structure714();
  ctx_.grupa = 714;
  ctx_.kstolb = 12;
  std::vector<Line> b;
  for (int r = 1; r <= 40; ++r) b.push_back(L({{"KODN", Value(r * 10)}}));
  for (int r = 41; r <= 120; ++r) b.push_back(L({{"KODN", Value(r == 120 ? 1200 : r + 360)}}));
  Blank(b);
  Report(1, {L({{"KODN", Value(10)}, {"NAME", Value("Доходы")}, {"N1", Value(1)}})});
  // The structure is reused, so the fields of the 724 form must go first.
  without.clear();
  for (const auto& f : Structure714()) {
    if (f.name != "NAME") without.push_back(f);
  }
  Make(InstitutionFolder(2) + "FK263.DBF", without, {L({{"KODN", Value(10)}, {"N1", Value(2)}})});
  const FormOutcome o2 = ConsolidateForm(true);
  ASSERT_TRUE(o2.built) << o2.failure;
  EXPECT_NE(RunSummary({o2}, false).find("(нет поля NAME)"), std::string::npos) << RunSummary({o2}, false);
}

// The blank is three empty records, so titles, codes and formulas in the result come from the
// reports.
TEST_F(KeyedTest, Forms790UniteCodesNameUnmatchedAndMoveFormulas) {
  table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 8, 0}, {"NAME", 'C', 80, 0}, {"FORMULA", 'C', 40, 0},
                        {"KODPOKAZ", 'N', 10, 0}, {"K1", 'N', 10, 0}, {"N1", 'N', 15, 2}};
  structure_ = s;
  ctx_.grupa = 790;
  ctx_.kstolb = 1;
  Blank({L({}), L({}), L({})});
  Report(1, {L({{"KODN", Value(10)}, {"KODSTR", Value("010")}, {"NAME", Value("Раздел 1")}, {"FORMULA", Value("[[A2]]")}, {"N1", Value(1)}}),
             L({{"KODN", Value(0)}, {"KODSTR", Value("010_1")}, {"NAME", Value("Своя строка")}, {"N1", Value(2)}}),
             L({{"KODN", Value(99)}, {"KODSTR", Value("099")}, {"NAME", Value("Чужая")}, {"N1", Value(3)}})});
  // The second member has the same lines in the opposite order; adding by record number would mix
  // 010 with 010_1.
  Report(2, {L({{"KODN", Value(0)}, {"KODSTR", Value("010_1")}, {"NAME", Value("Своя строка")}, {"N1", Value(4)}}),
             L({{"KODN", Value(10)}, {"KODSTR", Value("010")}, {"NAME", Value("Раздел 1")}, {"N1", Value(5)}})});
  ZAPSVOD(false);
  const auto rows = Result();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(Text(rows[0], "NAME"), "Раздел 1");
  EXPECT_DOUBLE_EQ(Num(rows[0], "N1"), 6) << "one line per code, wherever it stands";
  // Only the first member has a formula. It must reach the united line and still point to the
  // record after it.
  EXPECT_EQ(Text(rows[0], "FORMULA"), "[[A2]]");
  EXPECT_EQ(Text(rows[1], "NAME"), "Своя строка");
  EXPECT_EQ(Text(rows[2], "NAME"), "Своя строка");
  // Lines with KODN 0 are kept one for each member, 2 and 4. Their sum is compared because the
  // order of the two is not fixed here.
  EXPECT_DOUBLE_EQ(Num(rows[1], "N1") + Num(rows[2], "N1"), 6);
  // A code without a place is reported with its title, not dropped in silence.
  EXPECT_NE(ui_.texts("message").back().find("код «099» Чужая"), std::string::npos) << ui_.texts("message").back();
}

TEST_F(KeyedTest, Groups3And164PlaceRevenueWithoutOverwriting) {
  table::Structure s = {{"KODN", 'N', 6, 0}, {"KODSTR", 'C', 6, 0}, {"NAME", 'C', 60, 0}};
  for (int k = 1; k <= 5; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  structure_ = s;
  ctx_.grupa = 3;
  ctx_.MEDIKI = 2;
  ctx_.kstolb = 5;
  std::vector<Line> b;
  b.push_back(L({{"KODN", Value(10)}, {"KODSTR", Value("010")}}));
  for (int r = 2; r <= 50; ++r) b.push_back(L({{"KODN", Value(11)}}));
  b.push_back(L({{"KODN", Value(200)}, {"KODSTR", Value("200")}}));
  for (int r = 52; r <= 151; ++r) b.push_back(L({{"KODN", Value(201)}}));
  b.push_back(L({{"KODN", Value(450)}, {"KODSTR", Value("450")}}));
  b.push_back(L({{"KODN", Value(520)}, {"KODSTR", Value("520")}}));
  b.push_back(L({{"KODN", Value(521)}, {"KODSTR", Value("521")}}));
  Blank(b);
  // The two revenue names differ in a point, a hyphen, blanks and KODN. With these signs dropped
  // both read as one name, so 1 + 3 = 4 falls on one line.
  std::vector<Line> r1 = {L({{"KODN", Value(10)}, {"KODSTR", Value("010")}, {"N1", Value(10)}}),
                          L({{"KODN", Value(20)}, {"NAME", Value("Налог. на прибыль")}, {"N1", Value(1)}}),
                          L({{"KODN", Value(210)}, {"NAME", Value("Оплата труда")}, {"N2", Value(2)}})};
  std::vector<Line> r2 = {L({{"KODN", Value(10)}, {"KODSTR", Value("010")}, {"N1", Value(5)}}),
                          L({{"KODN", Value(30)}, {"NAME", Value(" Налог на-прибыль ")}, {"N1", Value(3)}}),
                          L({{"KODN", Value(520)}, {"KODSTR", Value("520")}, {"N3", Value(4)}})};
  Report(1, r1);
  Report(2, r2);
  ZAPSVOD(true);
  auto rows = Result();
  EXPECT_DOUBLE_EQ(Num(rows[0], "N1"), 15);
  EXPECT_EQ(Text(rows[1], "NAME"), "Налогнаприбыль");
  EXPECT_DOUBLE_EQ(Num(rows[1], "N1"), 4);
  EXPECT_EQ(Text(rows[51], "NAME"), "Оплататруда") << "expenditure starts at record 52 for group 3";
  EXPECT_DOUBLE_EQ(Num(rows[152], "N3"), 4);
  // 60 revenue lines: records 2-50 hold 49, the rest are named and nothing is written.
  std::vector<Line> many;
  for (int i = 0; i < 60; ++i) many.push_back(L({{"KODN", Value(20)}, {"NAME", Value("Доход " + std::to_string(i))}, {"N1", Value(1)}}));
  Report(3, many);
  ws_.CloseAll();
  const std::string before = *os::ReadFile(KindFolder(3, 1) + "FK263.DBF");
  ui_.clear();
  ZAPSVOD(true);
  EXPECT_NE(ui_.texts("message").back().find("Не помещаются:"), std::string::npos);
  // The refusal comes before the stored table is touched, so the result of the first run is still
  // there byte for byte.
  EXPECT_EQ(*os::ReadFile(KindFolder(3, 1) + "FK263.DBF"), before);
}

}  // namespace
}  // namespace tamrel
