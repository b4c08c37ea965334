/*
 * Pins the texts shown in printed reports to literal expectations: how amounts are grouped, which
 * expense-kind name the beginning of a code gives, and which operation captions a year gets. The
 * functions are called directly with fixed inputs, so no workbook or report data is involved.
 */
#include "sheetout/amounts.h"

#include <gtest/gtest.h>

namespace tamrel::sheetout {
namespace {

TEST(DenFormat, GroupsOfThreeDigitsWithTheSignInFront) {
  const struct {
    double amount;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {5, "5.00"},
      {1234.5, "1 234.50"},
      {1234567.891, "1 234 567.89"},
      {12345678901.5, "12 345 678 901.50"},
      {-1234.5, "-1 234.50"},
      {-123.45, "-123.45"},
      {-123456.7, "-123 456.70"},
      {-498000, "-498 000.00"},
      {999999.99, "999 999.99"},
      {1000000, "1 000 000.00"},
      {99999999999.99, "99 999 999 999.99"},
      // Wider amounts are printed whole, grouped the same way.
      {100000000000, "100 000 000 000.00"},
      {-10000000000, "-10 000 000 000.00"},
      {-100000000000, "-100 000 000 000.00"},
      {1234567890123.45, "1 234 567 890 123.45"},
  };
  // The amount is streamed after the check, so a failure in the loop tells which case broke.
  for (const auto& c : cases) EXPECT_EQ(DenFormat(c.amount), c.text) << c.amount;
}

TEST(KvrNazva, FirstCodeThatBeginsWithTheText) {
  EXPECT_EQ(KVR_NAZVA("244"), "Прочая закупка для обеспечения государственных(муницип.) нужд");
  EXPECT_EQ(KVR_NAZVA("999"), "999");
  EXPECT_EQ(KVR_NAZVA(""), "Фонд оплаты труда учреждений");
  EXPECT_EQ(KVR_NAZVA("85"), "Уплата налога на имущество организаций");
  EXPECT_EQ(KVR_NAZVA("541"), KVR_NAZVA("542"));
  EXPECT_EQ(KVR_NAZVA("461"), "Субсидии на приобретение объектов нежвижим. в собственность БУ");
}

TEST(KosguCaptions, YearDecidesTheCaptionOf296) {
  const KosguCaptions old = MakeKosguCaptions(2018), now = MakeKosguCaptions(2019);
  ASSERT_EQ(old.TMA1.size(), 49u);
  // Find counts from 1, so 1 is taken off to index TMA2. A code it does not know gives 0, and the
  // index would then fall before the first caption.
  EXPECT_EQ(old.TMA2[old.Find("296") - 1], "Иные расходы");
  EXPECT_EQ(now.TMA2[now.Find("296") - 1], "Иные выплаты тек.хар.физлицам");
  EXPECT_EQ(now.TMA2[now.Find("311") - 1], "Увеличение стоимости ОС");
  EXPECT_EQ(now.Find("311"), 41);
  EXPECT_EQ(now.Find("999"), 0);
}

}  // namespace
}  // namespace tamrel::sheetout
