/*
 * Checks the exchange file both as bytes on disk and as the structure built in memory. The first
 * test fixes the context and the clock, then writes, reads back and overwrites one file, so its
 * steps depend on their order. The others call MakeExchangeFile or SignatureLines directly with
 * year and period as arguments and touch no file.
 */
#include "treasury/export/writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/text/codepage.h"
#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "treasury/export/kinds.h"
#include "treasury/format/exchange_file.h"

namespace tamrel::treasury {
namespace {

std::string Cp1251(const std::string& utf8) { return text::EncodeOrThrow(utf8, text::CodePage::CP1251); }

// The writer's empty-list example: 0503721, period 1 of 2021, written on 15 April 2021.
TEST(Writer, EmptyListOf0503721IsTheExampleByteForByte) {
  // Kept as UTF-8 lines; the loop below converts each to code page 1251 and ends it with CR LF.
  // Table 01 has no rows, so its "#$" is followed at once by the closing "#".
  const char* lines[] = {"#%", "КОДФ=321", "ПРД=4", "РДТ=01.04.2021", "ВИД=СБС", "ИСТ=", "#", "#@", "ТБ=01",
                         "#$", "#", "#&", "Руководитель=", "Гл. бухгалтер=", "Центр.бух.=,,,,", "Руководитель=",
                         "Должность=", "Исполнитель=", "Должность=", "Тел.=", "#", "#~",
                         "ППО=Trelvik 2021.04.15", "#", "##"};
  std::string expected;
  for (const char* l : lines) expected += Cp1251(l) + "\r\n";

  testing::TempRoot root;
  WorkContext ctx;
  ctx.GODD = 2021, ctx.nKvart = 1;
  SetContextForTests(&ctx);
  // The trailer carries the day of writing, so without a fixed clock the byte comparison would
  // hold on one day only.
  os::SetClockForTests(os::DateTime{2021, 4, 15, 10, 0, 0});
  const std::string path = root.File("out/321Q01.TXT");
  std::string error;
  ASSERT_TRUE(WRIT_ELBU({}, 8, path, "321Q01", &error)) << error;
  EXPECT_EQ(os::ReadFile(path).value_or(""), expected);

  // The same file read back.
  ExchangeFile f;
  ASSERT_TRUE(ParseExchangeFile(expected, f, &error)) << error;
  EXPECT_EQ(f.formCode, "321");
  EXPECT_EQ(f.reportDate, "01.04.2021");
  // The count must hold before tables[0] is read, hence ASSERT and not EXPECT.
  ASSERT_EQ(f.tables.size(), 1u);
  EXPECT_TRUE(f.tables[0].rows.empty());
  // The eight run from the first "Руководитель=" to "Тел.=" in the expected lines.
  EXPECT_EQ(f.signatures.size(), 8u);
  EXPECT_EQ(f.producer, "Trelvik 2021.04.15");

  // Writing again replaces the content; a read-only file is kept and the failure said.
  ASSERT_TRUE(WRIT_ELBU({"01TBa|"}, 8, path, "321Q01", &error)) << error;
  // The tag "01TB" picks the table and is cut off, so only "a|" stands between the table's opening
  // and closing marks.
  EXPECT_NE(os::ReadFile(path)->find("#$\r\na|\r\n#"), std::string::npos);
  ::chmod(path.c_str(), 0444);
  EXPECT_FALSE(WRIT_ELBU({}, 8, path, "321Q01", &error));
  EXPECT_NE(error.find("только для чтения"), std::string::npos);
  // The refused call had an empty list, so a row still found here shows the old content survived.
  EXPECT_NE(os::ReadFile(path)->find("a|"), std::string::npos);
  ::chmod(path.c_str(), 0644);
  // The folder "none" does not exist, so this failure comes from the write itself and not from the
  // read-only check.
  EXPECT_FALSE(WRIT_ELBU({}, 8, root.File("out") + "/none/x.TXT", "321Q01", &error));
  // A name free when confirmed and taken since by another export is not replaced.
  const std::string taken = root.File("out") + "/taken.TXT";
  ASSERT_TRUE(os::WriteFileSafe(taken, "the other export's"));
  // The last argument is newOnly; without it the write would replace the file, as the second write
  // above did.
  EXPECT_FALSE(WRIT_ELBU({}, 8, taken, "321Q01", &error, true));
  EXPECT_NE(error.find("тем временем записала другая выгрузка"), std::string::npos) << error;
  EXPECT_EQ(*os::ReadFile(taken), "the other export's");

  // Both settings outlive the test, and the context pointer refers to a local variable, so they
  // are cleared before ctx goes out of scope.
  os::SetClockForTests(std::nullopt);
  SetContextForTests(nullptr);
}

TEST(Writer, HeaderByKindYearAndPeriod) {
  // Any day serves here: it reaches only the producer text, which these cases don't compare.
  const os::DateTime today{2021, 1, 20};
  // For period 4 of 2020 the kind alone moves the report date: kind 1 gives 01.01.2021, 10016
  // gives 31.12.2020, 10001 gives 01.11.2020 and 10011 gives 01.12.2020. In period 3, kind 10016
  // has the first day after the quarter, 01.10.2020. The form codes cover lengths 3, 4 and 6.
  const struct {
    int kind, year, period;
    const char* code;
    const char* formCode;
    const char* date;
    const char* prd;
  } cases[] = {
      {1, 2020, 4, "337zY01", "337z", "01.01.2021", "5"},
      {10016, 2020, 4, "337zQ01", "337z", "31.12.2020", "4"},
      {10001, 2020, 4, "337zQ01", "337z", "01.11.2020", "4"},
      {10011, 2020, 4, "337zQ01", "337z", "01.12.2020", "4"},
      {10016, 2020, 3, "337zQ01", "337z", "01.10.2020", "4"},
      {388, 2020, 2, "338npcQ01", "338npc", "01.07.2020", "4"},
      {382, 2020, 2, "338dQ01", "338d", "01.07.2020", "4"},
      {7, 2020, 1, "330Q01", "330", "01.04.2020", "4"},
      {80101, 2020, 1, "366cQ01", "366c", "01.04.2020", "4"},
  };
  for (const auto& c : cases) {
    const ExchangeFile f = MakeExchangeFile({}, c.kind, c.code, c.year, c.period, today);
    EXPECT_EQ(f.formCode, c.formCode) << c.kind;
    EXPECT_EQ(f.reportDate, c.date) << c.kind;
    EXPECT_EQ(f.periodKind, c.prd) << c.kind;
  }
}

TEST(Writer, SignatureSetsByKindAndYear) {
  // The lookup is dereferenced unchecked, so sig takes only kinds that FindReportKind knows; the
  // fallback of MakeExchangeFile does not apply here.
  auto sig = [](int kind, int year) { return SignatureLines(*FindReportKind(kind), kind, year); };
  using V = std::vector<std::string>;
  const V b2017 = sig(734, 2017), b769 = sig(914, 2018);
  // The range takes elements 1 and 2, the two lines after the first; kind 734 changes both from
  // 2018 on.
  EXPECT_EQ(V(b2017.begin() + 1, b2017.begin() + 3), (V{"Руководитель ПЭС=", "Гл. бух.="}));
  EXPECT_EQ(sig(734, 2018)[1], "Гл. бухгалтер=");
  EXPECT_EQ(sig(734, 2018)[2], "Центр.бух.=,,,,");
  EXPECT_EQ(V(b769.begin() + 1, b769.begin() + 3), (V{"Руководитель ПЭС=", "Гл. бухгалтер="}));
  EXPECT_EQ(sig(723, 2018), (V{"Руководитель=", "Гл. бух.="}));
  // Differs from 2018 only by the blank after "Гл.", which is part of the expected text.
  EXPECT_EQ(sig(723, 2019), (V{"Руководитель=", "Гл.бух.="}));
  EXPECT_EQ(sig(1, 2026), (V{"Руководитель=", "Руководитель ФЭС=", "Гл.бух.=", "Центр.бух.=,,,,", "Руководитель=",
                             "Должность=", "Исполнитель=", "Должность=", "Тел.="}));
  EXPECT_EQ(sig(80101, 2026), (V{"Руководитель=", "Гл. бухгалтер=", "Исполнитель=", "Тел.="}));
}

TEST(Writer, RowsGoToTheirTablesInListOrder) {
  const os::DateTime today{2021, 1, 20};
  // The two 01 rows are split by an 02 row to show that list order holds within a table; "xx" is
  // shorter than a tag and lands nowhere.
  ExchangeFile f = MakeExchangeFile({"01TBa|", "02TBb|", "01TBc|", "04TBd|", "xx"}, 1, "337zQ01", 2020, 1, today);
  ASSERT_EQ(f.tables.size(), 4u);
  EXPECT_EQ(f.tables[0].rows, (std::vector<std::string>{"a|", "c|"}));
  EXPECT_EQ(f.tables[1].rows, (std::vector<std::string>{"b|"}));
  // Table 03 got no row but is still present, so the 04 row stays at index 3.
  EXPECT_TRUE(f.tables[2].rows.empty());
  EXPECT_EQ(f.tables[3].rows, (std::vector<std::string>{"d|"}));
  // A table the kind does not write drops its rows: 0503730 has no table 04, 0503721 only 01.
  f = MakeExchangeFile({"04TBd|", "01TBa|"}, 7, "330Q01", 2020, 1, today);
  ASSERT_EQ(f.tables.size(), 3u);
  EXPECT_EQ(f.tables[0].rows.size(), 1u);
  // The only row kept stands last, after two that are dropped.
  f = MakeExchangeFile({"02TBb|", "03TBc|", "01TBa|"}, 8, "321Q01", 2020, 1, today);
  ASSERT_EQ(f.tables.size(), 1u);
  EXPECT_EQ(f.tables[0].rows, (std::vector<std::string>{"a|"}));
  EXPECT_EQ(MakeExchangeFile({}, 7110, "310Q01", 2020, 1, today).tables.size(), 2u);
}

}  // namespace
}  // namespace tamrel::treasury
