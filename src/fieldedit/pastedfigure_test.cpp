#include "fieldedit/pastedfigure.h"

#include <gtest/gtest.h>

namespace tamrel {
namespace {

// Every spelling a copied figure comes in, read whole; every other text is no figure.
TEST(PastedFigureTest, ReadsEveryFigureSpellingWholeOrNotAtAll) {
  const std::string nbsp = "\xC2\xA0", thin = "\xE2\x80\x89", narrow = "\xE2\x80\xAF";
  struct Case {
    std::string text;
    std::optional<std::string> figure;  // "-digits.decimals" as read
  } cases[] = {
      {"1500000", "1500000."},
      {"1 500 000,50", "1500000.5"},
      {"1 500 000.50", "1500000.5"},
      {"1,500,000.50", "1500000.5"},
      {"1.500.000,50", "1500000.5"},
      {"1'500'000.50", "1500000.5"},
      {"1" + nbsp + "500" + nbsp + "000,50", "1500000.5"},
      {"1" + thin + "500" + narrow + "000", "1500000."},
      {"15 000 000.00", "15000000."},  // as the form's table shows a figure
      {"   500000.00", "500000."},     // as the cell's editor shows it
      {"1500000.00\r\n", "1500000."},  // a spreadsheet's cell copied
      {"\t-1 234,56 ", "-1234.56"},
      {"- 1 234,56", "-1234.56"},
      {"\xE2\x88\x92" "100", "-100."},
      {"+300", "300."},
      {",05", "0.05"},
      {"0", "0."},
      {"-0,00", "0."},  // no negative zero
      {"007", "7."},
      {"1,234", "1.234"},   // one mark is the decimal one
      {"1.234.567", "1234567."},
      {"abc", std::nullopt},
      {"1500000 руб.", std::nullopt},
      {"100\t200", std::nullopt},  // two cells copied
      {"100\n200", std::nullopt},
      {"12 34", std::nullopt},
      {"1234 567", std::nullopt},
      {"1 234.567,5", std::nullopt},  // two kinds of grouping
      {"1,234.5.6", std::nullopt},
      {"1,5,6", std::nullopt},
      {"12,", std::nullopt},
      {"-", std::nullopt},
      {"--5", std::nullopt},
      {"5-", std::nullopt},
      {"12e3", std::nullopt},
      {"(100,00)", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<PastedFigure> f = ReadPastedFigure(c.text);
    ASSERT_EQ(f.has_value(), c.figure.has_value()) << "«" << c.text << "»";
    if (f) { EXPECT_EQ((f->negative ? "-" : "") + f->digits + "." + f->decimals, *c.figure) << "«" << c.text << "»"; }
  }
}

TEST(PastedFigureTest, MessageNamesTheTextOnOneLine) {
  EXPECT_EQ(PastedTextForMessage("  abc\r\ndef\t "), "abc  def");
  EXPECT_EQ(PastedTextForMessage("1 500\t000,50"), "1 500\u21E5000,50");
  EXPECT_EQ(PastedTextForMessage(std::string(50, 'x')), std::string(40, 'x') + "…");
}

}  // namespace
}  // namespace tamrel
