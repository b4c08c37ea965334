#include "forms/properties.h"

#include <gtest/gtest.h>

#include <string>

namespace tamrel::forms {
namespace {

// The property table itself, by group, year, kind and quarter: every subsystem asks it, so a
// change here is a change of all of them at once.
TEST(FormProperties, TheTableByGroupYearKindAndQuarter) {
  struct Case {
    int group, year, kind, quarter;
    bool carriedWhole, quietSurplus;
    int consolidation;
    bool lines769;
    ConsolidatedLines consolidated;
    bool byAccount;
    int leadingCodeColumns;
    bool nameEntered;
    LineIdentity lines;
  };
  using CL = ConsolidatedLines;
  using LI = LineIdentity;
  const Case cases[] = {
      // 0503769: code columns lead the amounts from the third quarter of 2019 on; the name is the
      // institution's (typed on every line) until then.
      {39, 2019, 1, 2, true, true, 1, true, CL::ByCode769, true, 0, true, LI::OwnLines},
      {39, 2019, 1, 3, true, true, 1, true, CL::ByCode769, true, 3, false, LI::OwnLines},
      {69, 2020, 2, 1, true, true, 1, true, CL::ByCode769, true, 3, false, LI::OwnLines},
      {39, 2019, 1, 0, true, true, 1, true, CL::ByCode769, true, 0, true, LI::OwnLines},  // period not asked
      {69, 2016, 1, 4, false, false, 0, true, CL::AsBlank, false, 0, true, LI::Position},
      {69, 2017, 1, 1, false, false, 1, true, CL::ByCode769, true, 0, true, LI::Position},
      // 0503710 and 0503723 from 2018: whole through the exchange, consolidated by their codes.
      {714, 2017, 1, 4, false, false, 0, false, CL::AsBlank, false, 0, false, LI::Position},
      {714, 2018, 1, 4, true, true, 4, false, CL::AsBlank, false, 0, false, LI::OwnLines},
      {712, 2018, 2, 2, true, true, 5, false, CL::AsBlank, false, 0, false, LI::OwnLines},
      {724, 2026, 1, 3, true, true, 6, false, CL::AsBlank, false, 0, true, LI::OwnLines},
      // State-owned forms keyed by the budget code in NAME from 2019.
      {3, 2019, 2, 1, false, false, 7, false, CL::AsBlank, false, 0, true, LI::BudgetCodeInName},
      {164, 2026, 2, 4, false, false, 8, false, CL::AsBlank, false, 0, true, LI::BudgetCodeInName},
      {3, 2019, 1, 1, false, false, 0, false, CL::AsBlank, false, 0, false, LI::Position},
      // The rest.
      {737, 2018, 1, 1, false, true, 0, false, CL::AsBlank, false, 0, true, LI::Position},
      {4, 2017, 1, 1, false, false, 4, false, CL::AsBlank, false, 0, true, LI::Position},
      {790, 2015, 1, 1, false, false, 3, false, CL::AsBlank, false, 0, true, LI::Position},
      {1, 2026, 1, 3, false, false, 0, false, CL::AsBlank, false, 0, false, LI::Position},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.group) + " " + std::to_string(k.year) + " kind " + std::to_string(k.kind) +
                 " quarter " + std::to_string(k.quarter));
    const FormProperties p = PropertiesOf(k.group, k.year, k.kind, k.quarter);
    EXPECT_EQ(p.carriedWhole, k.carriedWhole);
    EXPECT_EQ(p.quietSurplus, k.quietSurplus);
    EXPECT_EQ(p.consolidation, k.consolidation);
    EXPECT_EQ(p.lines769, k.lines769);
    EXPECT_EQ(p.consolidatedLines, k.consolidated);
    EXPECT_EQ(p.byAccount, k.byAccount);
    EXPECT_EQ(p.leadingCodeColumns, k.leadingCodeColumns);
    EXPECT_EQ(p.nameEntered, k.nameEntered);
    EXPECT_EQ(p.lines, k.lines);
    EXPECT_EQ(p.quarter, k.quarter);
  }
  // Without the period: the year's first quarter.
  EXPECT_EQ(PropertiesOf(39, 2019, 1).leadingCodeColumns, 0);
  EXPECT_EQ(PropertiesOf(39, 2020, 1).leadingCodeColumns, 3);
  EXPECT_TRUE(Lines769(69));
  EXPECT_FALSE(Lines769(68));
}

// Which columns go with a line: into a form of the same blank (the media exchange) and onto a
// newer blank (the carry), where the blank keeps its formula, its codes of the line and its
// captions.
TEST(FormProperties, TheColumnsThatTravelWithALine) {
  struct Case {
    table::FieldDef field;
    LineColumn column;
    bool sameBlank;
    const char* blankName;  // the newer blank's NAME on the line
    int group;
    bool newBlank;
  };
  const Case cases[] = {
      {{"N1", 'N', 15, 2}, LineColumn::Amount, true, "", 1, true},
      {{"N20", 'N', 15, 2}, LineColumn::Amount, true, "", 1, true},
      {{"N21", 'N', 15, 2}, LineColumn::Entered, true, "", 1, true},
      {{"N0", 'N', 15, 2}, LineColumn::Entered, true, "", 1, true},
      {{"N1", 'C', 15, 0}, LineColumn::Entered, true, "", 1, true},
      {{"TTN4", 'N', 6, 0}, LineColumn::Entered, true, "", 714, true},
      {{"KOD_ANALI", 'C', 20, 0}, LineColumn::Entered, true, "", 766, true},
      {{"TE3", 'C', 10, 0}, LineColumn::Entered, true, "", 775, true},
      {{"FORMULA", 'C', 250, 0}, LineColumn::Formula, false, "", 1, false},
      {{"formula2", 'C', 250, 0}, LineColumn::Formula, false, "", 1, false},
      {{"KODSTR", 'C', 10, 0}, LineColumn::LineCode, true, "", 1, false},
      {{"KODN", 'N', 5, 0}, LineColumn::LineCode, true, "", 1, false},
      {{"KODPOKAZ", 'N', 15, 0}, LineColumn::LineCode, true, "", 39, false},
      {{"K1", 'N', 9, 0}, LineColumn::LineCode, true, "", 39, false},
      {{"DATA", 'D', 8, 0}, LineColumn::None, false, "", 1, false},
      // NAME: the blank's caption stays; a slot it leaves to the institution travels.
      {{"NAME", 'C', 150, 0}, LineColumn::Name, true, "Доходы, всего", 714, false},
      {{"NAME", 'C', 150, 0}, LineColumn::Name, true, "00000000000000000 000000000", 714, true},
      {{"NAME", 'C', 150, 0}, LineColumn::Name, true, "", 712, true},
      {{"NAME", 'C', 150, 0}, LineColumn::Name, true, "Total", 1, false},
      {{"NAME", 'C', 150, 0}, LineColumn::Name, true, "Объект", 790, true},  // entered whatever the blank says
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field.name + " «" + k.blankName + "» group " + std::to_string(k.group));
    EXPECT_EQ(LineColumnOf(k.field), k.column);
    EXPECT_EQ(TravelsWithLine(k.field), k.sameBlank);
    EXPECT_EQ(TravelsToNewBlank(PropertiesOf(k.group, 2017, 1, 1), k.field, k.blankName), k.newBlank);
  }
}

}  // namespace
}  // namespace tamrel::forms
