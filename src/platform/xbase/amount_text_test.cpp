#include "platform/xbase/amount_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/xbase/amount_spellings.h"

namespace tamrel {
namespace {

using testing_amounts::AmountSpellings;
using testing_amounts::VerdictName;

TEST(AmountTextTest, EverySpellingHasItsVerdict) {
  for (const auto& sp : AmountSpellings()) {
    const AmountReading r = ReadAmountText(sp.text);
    EXPECT_STREQ(VerdictName(r.verdict), VerdictName(sp.verdict)) << "«" << sp.text << "»";
    if (sp.verdict == AmountVerdict::Figure || sp.verdict == AmountVerdict::TooWide) {
      EXPECT_DOUBLE_EQ(r.value, sp.value) << "«" << sp.text << "»";
      EXPECT_FALSE(std::signbit(r.value) && r.value == 0) << "«" << sp.text << "»: no negative zero";
    }
    EXPECT_EQ(AmountRefusal(r, sp.text).empty(), r.taken()) << "«" << sp.text << "»";
  }
}

TEST(AmountTextTest, TheDigitsAreReadExactly) {
  const AmountReading r = ReadAmountText("-1 234 567 890,10");
  EXPECT_TRUE(r.negative);
  EXPECT_EQ(r.digits, "1234567890");
  EXPECT_EQ(r.decimals, "1");
  // The places of the target decide: three decimals take what two refuse, a narrower column
  // refuses what a wider one holds; the sign takes an integer place.
  EXPECT_EQ(ReadAmountText("1,2345", {12, 4}).verdict, AmountVerdict::Figure);
  EXPECT_EQ(ReadAmountText("12345", {4, 2}).verdict, AmountVerdict::TooWide);
  EXPECT_EQ(ReadAmountText("9999", {4, 2}).verdict, AmountVerdict::Figure);
  EXPECT_EQ(ReadAmountText("-9999", {4, 2}).verdict, AmountVerdict::TooWide);
  EXPECT_EQ(ReadAmountText("1,5", {12, 0}).verdict, AmountVerdict::TooManyDecimals);
  EXPECT_EQ(ReadAmountText(std::string(400, '9')).verdict, AmountVerdict::TooWide);
}

TEST(AmountTextTest, RefusalsNameTheTextAndWhy) {
  EXPECT_EQ(AmountRefusal(ReadAmountText("1,234"), "1,234"),
            "«1,234» читается двояко: 1 234 или 1,234 (тысячи отделяются пробелом, копейки — запятой)");
  EXPECT_EQ(AmountRefusal(ReadAmountText("-1.500"), "-1.500"),
            "«-1.500» читается двояко: -1 500 или -1,500 (тысячи отделяются пробелом, копейки — запятой)");
  EXPECT_EQ(AmountRefusal(ReadAmountText("1,2345"), "1,2345"), "«1,2345»: после запятой не более 2 знаков");
  EXPECT_EQ(AmountRefusal(ReadAmountText("-150 000 000 000"), "-150 000 000 000"),
            "«-150 000 000 000» не помещается: не менее -99\u00A0999\u00A0999\u00A0999,99");
  EXPECT_EQ(AmountRefusal(ReadAmountText("abc"), " abc\t"), "«abc» — не число");
  // No-break spaces: a message box never breaks the figure across lines.
  EXPECT_EQ(WidestAmount({12, 2}, false), "999\u00A0999\u00A0999\u00A0999,99");
  EXPECT_EQ(WidestAmount({3, 0}, true), "-99");
  EXPECT_EQ(AmountTextForMessage("  abc\r\ndef\t "), "abc  def");
  EXPECT_EQ(AmountTextForMessage("1 500\t000,50"), "1 500\u21E5000,50");
  EXPECT_EQ(AmountTextForMessage(std::string(50, 'x')), std::string(40, 'x') + "…");
}

}  // namespace
}  // namespace tamrel
