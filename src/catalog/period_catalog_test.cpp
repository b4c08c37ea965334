#include "catalog/period_catalog.h"

#include "catalog/paths.h"
#include "catalog/test_fixture.h"
#include "platform/xbase/functions.h"

namespace tamrel::testing {

namespace {
class PeriodCatalogTest : public CatalogTest {};
}  // namespace

// Every row in record order with its record number; texts as stored, so each reader trims
// as it shows them; a field the table lacks (GRUPPA, NAM2…) reads as nothing; the caller's
// area stays current.
TEST_F(PeriodCatalogTest, ReadsEveryRowAsStoredAndLeavesTheCallersArea) {
  const std::string path = CatalogPath();
  table::CreateTable(path, {{"KOD", 'N', 3, 0}, {"NAME", 'C', 20, 0}, {"FAIL", 'C', 12, 0},
                            {"KOLSTOLB", 'N', 2, 0}, {"NAM1", 'C', 10, 0}});
  {
    auto& a = ws_.Use(path, {.alias = "C"});
    struct Row { double kod; const char* name; const char* fail; double kol; const char* nam1; };
    for (const Row& r : {Row{1, " Баланс", "F1.DBF", 4, "Сумма"}, Row{3, "Справка", "F3.dbf", 2, ""}}) {
      a.AppendBlank();
      a.Put("KOD", Value(r.kod));
      a.Put("NAME", Value(r.name));
      a.Put("FAIL", Value(r.fail));
      a.Put("KOLSTOLB", Value(r.kol));
      a.Put("NAM1", Value(r.nam1));
    }
    a.UnlockAll();
    ws_.Close("C");
  }
  table::CreateTable(P("mine.dbf"), {{"A", 'N', 2, 0}});
  auto& mine = ws_.Use(P("mine.dbf"));

  std::vector<PeriodCatalogRow> rows;
  std::string error;
  ASSERT_TRUE(ReadPeriodCatalog(path, rows, &error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].rec, 1);
  EXPECT_EQ(rows[1].rec, 2);
  EXPECT_EQ(rows[0].kod, 1);
  EXPECT_EQ(rows[1].kod, 3);
  EXPECT_EQ(rows[0].name, " Баланс" + std::string(13, ' '));
  EXPECT_EQ(AllTrim(rows[1].fail), "F3.dbf");
  EXPECT_EQ(rows[0].kolstolb, 4);
  EXPECT_EQ(AllTrim(rows[0].nam[0]), "Сумма");
  EXPECT_EQ(rows[0].gruppa, 0);
  EXPECT_EQ(rows[0].nam[1], "");
  EXPECT_EQ(ws_.Current(), &mine);
}

// A catalogue that cannot be opened says why and adds nothing.
TEST_F(PeriodCatalogTest, AMissingCatalogueSaysWhyAndAddsNothing) {
  std::vector<PeriodCatalogRow> rows(1);
  std::string error;
  EXPECT_FALSE(ReadPeriodCatalog(CatalogPath(), rows, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_FALSE(ReadPeriodCatalog(CatalogPath(), rows, nullptr));
}

}  // namespace tamrel::testing
