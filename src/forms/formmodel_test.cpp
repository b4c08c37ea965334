#include "forms/formmodel.h"

#include <gtest/gtest.h>

#include "platform/os/file.h"
#include "support/dbf_fixture.h"

namespace tamrel::forms {
namespace {

using testing::MakeDbfDeleted;
using testing::ReadDbf;
using testing::TempRoot;

class FormModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.File("F1.DBF");
    MakeDbfDeleted(path_,
                   {{"KODSTR", 'C', 10, 0}, {"FORMULA", 'C', 40, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2},
                    {"N4", 'N', 15, 2}},
                   {{Value("010"), Value(""), Value(1.5), Value(2.0), Value(9.0)},
                    {Value("020"), Value("A1+A3"), Value(0.0), Value(0.0)},
                    {Value("030"), Value(""), Value(3.25), Value(4.0)}},
                   {false, true, false});
  }
  TempRoot root_;
  std::string path_;
};

TEST_F(FormModelTest, ReadsEveryRecordAndTheNRun) {
  FormModel m = FormModel::Load(path_);
  EXPECT_EQ(m.RecCount(), 3);
  EXPECT_EQ(m.NCount(), 2);  // N4 is not part of the N1.. run
  EXPECT_EQ(m.NPos(3), 0);
  EXPECT_DOUBLE_EQ(m.N(1, 4), 9.0) << "a column after a gap is read all the same";
  EXPECT_TRUE(m.Deleted(2));
  EXPECT_DOUBLE_EQ(m.N(3, 1), 3.25);
  EXPECT_EQ(m.TextTrim(2, "formula"), "A1+A3");
  EXPECT_DOUBLE_EQ(m.N(4, 1), 0.0);  // phantom
  EXPECT_FALSE(m.Changed());
}

// A figure is written whole or not at all: one the field would round is refused, named, and the
// grid keeps what it held; a computed result (the recalculation's) is kept at the field's decimals.
TEST_F(FormModelTest, WritesOnlyChangedCellsWholeAndAComputedResultAtTheFieldsDecimals) {
  auto& wa = table::Areas().Use(path_);
  FormModel m = FormModel::Read(wa);
  m.SetN(1, 1, 1.5);          // same value: not a change
  try {
    m.SetN(3, 2, 7.005);
    ADD_FAILURE() << "a figure of three decimals went into a field of two";
  } catch (const NotWhole& e) {
    EXPECT_EQ(std::string(e.what()), "Значение 7.005 графы N2 в записи 3 формы " + path_ +
                                         " не записано (в графе бланка знаков после запятой: 2)");
  }
  EXPECT_TRUE(m.ChangedRecords().empty());
  // Whole figures, their binary noise aside, and negatives below one.
  m.SetN(2, 2, 0.1 + 0.2);
  m.SetN(3, 1, -0.05);
  EXPECT_DOUBLE_EQ(m.N(2, 2), 0.3);
  EXPECT_DOUBLE_EQ(m.N(3, 1), -0.05);
  m.SetComputedN(3, 2, 7.005);  // rounded half away from zero
  EXPECT_EQ(m.ChangedRecords(), std::vector<long>({2, 3}));
  auto r = m.Write(wa);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.cellsWritten, 3);
  table::Areas().CloseAll();
  auto rows = ReadDbf(path_);
  EXPECT_DOUBLE_EQ(rows[2][3].num(), 7.01);
  EXPECT_DOUBLE_EQ(rows[2][2].num(), -0.05);
}

// A digit past the column's last place is told at any size of figure; the noise of a sum is not.
TEST(WhyNotWholeTest, ADigitPastTheLastPlaceIsToldAtAnySizeTheNoiseOfASumIsNot) {
  const table::FieldDef n152{"N1", 'N', 15, 2};
  const table::FieldDef n150{"N1", 'N', 15, 0};
  double sum = 0;
  for (int i = 0; i < 1000; ++i) sum += 12345.67;  // 12 345 670.00 and its noise
  struct Case {
    const table::FieldDef& column;
    double value;
    bool whole;
  } cases[] = {
      {n152, 7.005, false},          {n152, 10000000.005, false}, {n152, 999999999.994, false},
      {n152, 123456789012.004, false}, {n152, 0.1 + 0.2, true}, {n152, sum, true},
      {n152, -0.05, true},           {n152, 999999999999.99, true}, {n150, 12345678.4, false},
      {n150, 123456789012345.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " into " + std::to_string(c.column.length) + "," +
                 std::to_string(c.column.decimals));
    EXPECT_EQ(WhyNotWhole(c.column, c.value).empty(), c.whole) << WhyNotWhole(c.column, c.value);
  }
}

TEST_F(FormModelTest, ARefusedLockWritesNothing) {
  auto& other = table::Areas().Use(path_, {.alias = "OTHER"});
  other.GoTo(3);
  ASSERT_TRUE(other.RLock());
  auto& wa = table::Areas().Use(path_, {.alias = "MINE"});
  FormModel m = FormModel::Read(wa);
  m.SetN(1, 1, 100);
  m.SetN(3, 1, 200);
  auto r = m.Write(wa, {}, 0.1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.refusedRecord, 3);
  EXPECT_FALSE(wa.IsLocked(1));
  table::Areas().CloseAll();
  auto rows = ReadDbf(path_);
  EXPECT_DOUBLE_EQ(rows[0][2].num(), 1.5);
  EXPECT_DOUBLE_EQ(rows[2][2].num(), 3.25);
}

}  // namespace
}  // namespace tamrel::forms
