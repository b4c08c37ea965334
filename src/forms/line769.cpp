/*
 * Carries a change in a line's account name over into its numeric code. Both names are trimmed and
 * checked for layout, then each of the two shared three-digit pieces is compared and replaced
 * independently; input that fails a check gets its code back unchanged.
 */
#include "forms/line769.h"

#include <cmath>
#include <utility>

namespace tamrel::forms {

namespace {

// The parts the indicator code shares with the name: digits where the layout has them.
bool CodeLayout(const std::string& t) {
  if (Len(t) != 32 || SubStr(t, 19, 1) != " " || SubStr(t, 23, 1) != " ") return false;
  for (const std::string& part : {SubStr(t, 20, 3), SubStr(t, 24, 9)})
    for (char c : part)
      if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

double IndicatorCodeAfterRename(double kodpokaz, const std::string& was, const std::string& now) {
  const std::string a = AllTrim(was), b = AllTrim(now);
  if (!IsDetail769(kodpokaz) || kodpokaz >= 1e12 || !CodeLayout(a) || !CodeLayout(b)) return kodpokaz;
  std::string digits = std::to_string(static_cast<long long>(std::llround(kodpokaz)));
  // A number drops leading zeros: 205310560 is padded to 000205310560, so that positions 1 and 10
  // fall on the right digits.
  digits = std::string(12 - digits.size(), '0') + digits;
  bool changed = false;
  for (const auto& [inName, inCode] : {std::pair{20, 1}, std::pair{30, 10}}) {
    const std::string from = SubStr(a, inName, 3), to = SubStr(b, inName, 3);
    if (from == to || SubStr(digits, inCode, 3) != from) continue;
    digits.replace(static_cast<std::size_t>(inCode - 1), 3, to);
    changed = true;
  }
  return changed ? std::stod(digits) : kodpokaz;
}

}  // namespace tamrel::forms
