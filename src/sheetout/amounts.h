#pragma once
// The texts the printed reports show: amounts grouped by thousands, the names of the
// expense-kind codes and the captions of the operation codes.
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::sheetout {

// The amount with two decimals, digit groups of three separated by a blank; the minus
// sign counts as a digit of the first group ("- 123.45"). As wide as the amount needs.
std::string DenFormat(double amount);

// The name of an expense-kind code; the code itself when it is not listed. A code matches
// when it begins with the given text (an empty text gives the first code's name).
std::string KVR_NAZVA(std::string_view code);

// The operation-code captions of the year, in their fixed order (TMA1 codes, TMA2 captions).
struct KosguCaptions {
  std::vector<std::string> TMA1, TMA2;
  // Position (from 1) of the first code that begins with `code`, 0 when none does.
  int Find(std::string_view code) const;
};
KosguCaptions MakeKosguCaptions(int GODD);

}  // namespace tamrel::sheetout
