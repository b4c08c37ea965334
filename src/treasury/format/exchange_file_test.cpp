#include "treasury/format/exchange_file.h"

#include "platform/xbase/amount_spellings.h"

#include <gtest/gtest.h>

#include "platform/text/codepage.h"

namespace tamrel::treasury {
namespace {

std::string Cp1251(const std::string& utf8) { return text::EncodeOrThrow(utf8, text::CodePage::CP1251); }

TEST(AmountText, ZeroTwoDecimalsAndEveryDigit) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},           {1500, "1500.00"},        {-12.5, "-12.50"},
      {0.004, "0.00"},    {-0.004, "0.00"},         {1234.5, "1234.50"},
      {-7, "-7.00"},      {10.005, "10.01"},        {120.5, "120.50"},
      // Past the old 15-character field: written whole, never as asterisks.
      {1e12, "1000000000000.00"}, {-123456789012.34, "-123456789012.34"},
  };
  for (const auto& c : cases) EXPECT_EQ(AmountText(c.x), c.text) << c.x;
}

TEST(AmountText, SumsInKopecksLeaveNoResidue) {
  long long sum = 0;
  for (int i = 0; i < 10; ++i) sum += Kopecks(0.1);
  EXPECT_EQ(AmountTextKopecks(sum), "1.00");
  EXPECT_EQ(AmountTextKopecks(Kopecks(0.1) + Kopecks(0.2)), "0.30");
  EXPECT_EQ(AmountTextKopecks(0), "0");
  EXPECT_EQ(AmountTextKopecks(-5), "-0.05");
  EXPECT_EQ(AmountTextKopecks(Kopecks(-1234567890123.45)), "-1234567890123.45");
}

TEST(FieldText, SeparatorsLineEndsAndMissingCharactersAreNamed) {
  EXPECT_FALSE(FieldTextProblem("Изменение плана счетов бухгалтерского учета.").has_value());
  EXPECT_FALSE(FieldTextProblem("12 345").has_value());
  EXPECT_NE(FieldTextProblem("a|b")->find("\"|\""), std::string::npos);
  EXPECT_NE(FieldTextProblem("a\r\nb")->find("конец строки"), std::string::npos);
  EXPECT_NE(FieldTextProblem("a\nb")->find("конец строки"), std::string::npos);
  EXPECT_FALSE(FieldTextProblem("ок \xE2\x82\xAC").has_value());  // 1251 has the euro
  EXPECT_NE(FieldTextProblem("ок \xE4\xB8\xAD")->find("U+4E2D"), std::string::npos);
}

TEST(ReadAmountFields, TheImportRule) {
  EXPECT_EQ(ReadAmountFields("7.126|1|2|", 3), (std::vector<double>{7.13, 1, 2}));
  EXPECT_EQ(ReadAmountFields("abc|5|", 2), (std::vector<double>{0, 5}));
  // An empty second field reads as 0; the third is read on.
  EXPECT_EQ(ReadAmountFields("1||3|", 3), (std::vector<double>{1, 0, 3}));
  EXPECT_EQ(ReadAmountFields("||", 3), (std::vector<double>{0, 0, 0}));
  // A last field without its "|" is not read.
  EXPECT_EQ(ReadAmountFields("1|2", 2), (std::vector<double>{1, 0}));
  EXPECT_EQ(ReadAmountFields("  -12.50|", 1), (std::vector<double>{-12.5}));
}

// The table of amount spellings through an amount field of the file: a figure (or nothing) is
// read as itself, one too wide for a form's column whole (the form's column refuses it when
// written), everything else names the field; the file's own spellings still read.
TEST(ReadAmountFields, EveryAmountSpellingReadsWithItsVerdict) {
  for (const auto& sp : testing_amounts::AmountSpellings()) {
    if (sp.text.find_first_of("|\r\n") != std::string::npos) continue;  // no field holds these
    const CheckedAmounts got = ReadAmountFieldsChecked(sp.text + "|5|", 2);
    const bool taken = sp.verdict == AmountVerdict::Figure || sp.verdict == AmountVerdict::Empty ||
                       sp.verdict == AmountVerdict::TooWide;
    EXPECT_EQ(got.badField, taken ? 0 : 1) << "«" << sp.text << "» " << got.problem;
    if (taken) {
      EXPECT_DOUBLE_EQ(got.values[0], sp.value) << "«" << sp.text << "»";
      EXPECT_DOUBLE_EQ(got.values[1], 5);
    }
    if (sp.verdict == AmountVerdict::Ambiguous) { EXPECT_NE(got.problem.find("двояко"), std::string::npos) << got.problem; }
  }
  for (const std::string& own : {AmountText(0), AmountText(1234.5), AmountText(-7), AmountTextKopecks(-5),
                                 AmountText(1234567890123.45)}) {
    const CheckedAmounts got = ReadAmountFieldsChecked(own + "|", 1);
    EXPECT_EQ(got.badField, 0) << own << " " << got.problem;
  }
  EXPECT_DOUBLE_EQ(ReadAmountFieldsChecked("1234567890123.45|", 1).values[0], 1234567890123.45);
}

TEST(SplitFields, BarsEndFields) {
  EXPECT_EQ(SplitFields("010|***|250.00|"), (std::vector<std::string>{"010", "***", "250.00"}));
  EXPECT_EQ(SplitFields("a||b|"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitFields("КВД=5"), (std::vector<std::string>{"КВД=5"}));
  EXPECT_EQ(TagTable("03TBx|"), 3);
  EXPECT_EQ(TagTable("05TBx|"), 0);
  EXPECT_EQ(TagTable("01tbx|"), 0);
}

TEST(ExchangeFile, ParseRefusesABrokenStructureNamingTheLine) {
  ExchangeFile f;
  f.formCode = "337z", f.periodKind = "4", f.reportDate = "01.10.2026", f.producer = "Trelvik 2026.10.05";
  f.tables = {{1, {"010|***|1.00|"}}, {2, {}}};
  f.signatures = {"Руководитель="};
  std::string bytes, error;
  ASSERT_TRUE(EncodeExchangeFile(f, bytes, &error));
  ExchangeFile back;
  ASSERT_TRUE(ParseExchangeFile(bytes, back, &error)) << error;
  EXPECT_EQ(back.tables.size(), 2u);
  EXPECT_EQ(back.tables[0].rows, f.tables[0].rows);
  // A row cut off mid-file: the block never closes.
  const std::string cut = bytes.substr(0, bytes.find("#\r\n#@"));
  EXPECT_FALSE(ParseExchangeFile(cut, back, &error));
  EXPECT_NE(error.find("обрывается"), std::string::npos);
  std::string bad = bytes;
  bad.replace(bad.find("ТБ=02") == std::string::npos ? bad.find(Cp1251("ТБ=02")) : bad.find("ТБ=02"), 7,
              Cp1251("ТБ=2x"));
  EXPECT_FALSE(ParseExchangeFile(bad, back, &error));
  EXPECT_NE(error.find("Строка"), std::string::npos);
  // A text 1251 lacks refuses the encoding.
  f.tables[0].rows = {"Ǆ|"};
  EXPECT_FALSE(EncodeExchangeFile(f, bytes, &error));
  EXPECT_NE(error.find("1251"), std::string::npos);
}

}  // namespace
}  // namespace tamrel::treasury
