/*
 * Exercises the norm rules at three levels: the relations alone, the choice of rules from a table,
 * and a whole run over a form held in memory. The fixture writes a rule table for the period set
 * in ctx_, GetANorm reads it back, and CalcCurNORM applies the rules and reports mismatches to the
 * protocol. StartProtocol precedes each run, because the assertions index the lines from an empty
 * list.
 */
#include "checks/checks_fixture.h"
#include "checks/norms.h"
#include "checks/protocol.h"

namespace tamrel::testing {
namespace {

using checks::Relation;

TEST(NormRelation, EverySpellingOnEqualGreaterSmallerAndSubKopeckAmounts) {
  struct Case {
    const char* znak;
    // Expected answers for a left side equal to, one kopeck above and one kopeck below the right:
    // ">=" gives true, true, false.
    bool eq, gt, lt;
  };
  const Case cases[] = {
      {"", true, false, false},     {"=", true, false, false},   {"==", true, false, false},
      {":=", true, false, false},   {"<>", false, true, true},   {"!=", false, true, true},
      {"#", false, true, true},     {".NOT.", false, true, true}, {">", false, true, false},
      {"<", false, false, true},    {">=", true, true, false},   {"=>", true, true, false},
      {"<=", true, false, true},    {"=<", true, false, true},
  };
  for (const Case& c : cases) {
    const Relation r = checks::NormalizeRelation(c.znak);
    SCOPED_TRACE(c.znak);
    ASSERT_NE(r, Relation::None);
    EXPECT_EQ(checks::RelationHolds(r, 100.0, 100.0), c.eq);
    EXPECT_EQ(checks::RelationHolds(r, 100.01, 100.0), c.gt);
    EXPECT_EQ(checks::RelationHolds(r, 99.99, 100.0), c.lt);
    // Below a kopeck the amounts are equal, whatever their binary fractions.
    EXPECT_EQ(checks::RelationHolds(r, 100.004, 100.0), c.eq);
    // In binary 0.1 + 0.2 comes out slightly above 0.3, so an unrounded comparison would make ">"
    // true here.
    EXPECT_EQ(checks::RelationHolds(r, 0.1 + 0.2, 0.3), c.eq);
    EXPECT_EQ(checks::RelationHolds(r, 99.996, 100.0), c.eq);
  }
  for (const char* dropped : {".not.", "=!", "<<", "EQ"}) EXPECT_EQ(checks::NormalizeRelation(dropped), Relation::None);
  EXPECT_EQ(checks::RelationText(":="), "==");
  EXPECT_EQ(checks::RelationText("=>"), "=>");
}

class NormsTest : public ChecksTest {
 protected:
  void MakeNorms(const std::vector<Row>& rows) {
    table::Structure s{{"KOD_OTH", 'N', 3, 0}, {"KOD_GRUP", 'N', 4, 0}, {"IDEN", 'C', 60, 0},
                       {"NAZV", 'C', 60, 0},   {"KOLONK", 'N', 2, 0},   {"KODSTR", 'C', 10, 0},
                       {"ZNAK", 'C', 5, 0},    {"FOR_V", 'C', 250, 0},  {"PRIMEH", 'C', 120, 0},
                       {"KODD", 'N', 5, 0}};
    // Two-digit year, then quarter: 2026 and 3 give "263". A second call in the same period
    // replaces the table, and GetANorm has to notice the changed file.
    MakeDbf(checks::GetDirNORM(std::to_string(ctx_.GODD % 100) + std::to_string(ctx_.nKvart)), s, rows);
  }
  // The values are positional and must keep the field order of the structure in MakeNorms.
  static Row Rule(double oth, double grp, const char* iden, const char* znak, const char* forv, double kodd,
                  double kolonk = 0, const char* kodstr = "010") {
    return {Value(oth), Value(grp), Value(iden), Value("n"), Value(kolonk), Value(kodstr), Value(znak),
            Value(forv), Value("прим"), Value(kodd)};
  }
};

TEST_F(NormsTest, SelectionRetentionAndFailures) {
  MakeNorms({Rule(5, 1, "Y010", "==", "Y020+Y030", 1),   // group rule: taken for any report of group 1
             Rule(9, 0, "Y010", ">=", "Y020", 2),        // report 9 without group
             Rule(5, 1, "Y01", "==", "Y020", 3),         // left side too short: dropped
             Rule(5, 1, "Y010", ".not.", "Y020", 4),     // unknown relation: dropped
             Rule(5, 1, "Y010", "<", "Y020", 5, 4)});    // printed column 4 only
  // Rules 1 and 5 remain: rule 2 belongs to report 9, and 3 and 4 are dropped.
  EXPECT_EQ(checks::GetANorm(5, 1).size(), 2u);
  // Rules 1 and 5 come by group, rule 2 by its report code.
  EXPECT_EQ(checks::GetANorm(9, 1).size(), 3u);
  EXPECT_TRUE(checks::GetANorm(9, 0).empty());  // group 0 gets nothing

  const std::string path = MakeForm("F1263.DBF", 2, {{Value("010"), Value(10.0), Value(3.0)},
                                                     {Value("020"), Value(6.0), Value(1.0)},
                                                     {Value("030"), Value(4.004), Value(1.0)}});
  int ie = 0;
  checks::StartProtocol();
  ctx_.IZZ = "Баланс";
  // The first 2 shifts the printed numbers, so column 2 is printed as 4; the second is the number
  // of columns.
  const auto r = checks::CalcCurNORM(forms::FormModel::Load(path), 1, 5, 2, 2, "Баланс", ie);
  // Column 1: 10 = 10.004 holds; column 2 (printed 4): 3 = 2 fails, 3 < 1 fails.
  EXPECT_EQ(r.checked, 4);
  // In column 1 the "<" rule would compare 10 with 6 and add a third error; its printed column 4
  // keeps it out.
  EXPECT_EQ(r.errors, 2);
  EXPECT_EQ(ie, 2);
  const auto lines = checks::ProtocolLines();
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "Ошибка в строке 010 колонка 4   (  1)");
  EXPECT_EQ(lines[2], std::string("введено_____") + "___________3.00");
  EXPECT_EQ(lines[3], std::string("по формуле__") + "___________2.00");
  EXPECT_EQ(ui_.titles("checkerror")[0], "Проверка внутри формы 2");
  EXPECT_FALSE(vars_.Exists("Y010"));  // the line variables live only during the run
}

TEST_F(NormsTest, ConsolidatedYearReportSkipsReport37RulesAndBadSidesAreProtocolLines) {
  ctx_.nKvart = 4;
  ctx_.CHE = 3;
  MakeNorms({Rule(37, 0, "Y010", "==", "Y020", 1)});
  EXPECT_TRUE(checks::GetANorm(37, 5).empty());
  // The table is unchanged and only CHE differs, so the choice must be made on each call, not kept
  // with the compiled rules.
  ctx_.CHE = 1;
  EXPECT_EQ(checks::GetANorm(37, 5).size(), 1u);
  // The right side is well formed but names an unknown variable; it must be reported as an error,
  // not skipped.
  MakeNorms({Rule(37, 0, "Y010", "==", "NOSUCH+1", 7)});
  int ie = 0;
  checks::StartProtocol();
  const auto r = checks::CalcCurNORM(forms::FormModel::Load(MakeForm("F.DBF", 1, {{Value("010"), Value(1.0)}})), 5,
                                    37, 0, 1, "Ф", ie);
  EXPECT_EQ(r.errors, 1);
  EXPECT_NE(checks::ProtocolLines()[1].find("Норма 7"), std::string::npos);
}

}  // namespace
}  // namespace tamrel::testing
