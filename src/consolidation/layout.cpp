#include "consolidation/layout.h"

#include "consolidation/variants.h"
#include "forms/line769.h"
#include "platform/xbase/functions.h"

namespace tamrel {

ConsolidatedLines ConsolidatedLinesOf(int group, int year) {
  // The 0503769 layout does not depend on the kind of institution.
  return forms::PropertiesOf(group, year, 0).consolidatedLines;
}

namespace {

// The key the consolidation unites an account line by (its code text brought to one form).
std::string AccountKey(const std::string& name, double kodpokaz, int year) {
  const std::string trimmed = AllTrim(name);
  if (kodpokaz > 800000000 && Len(trimmed) >= 32) return RTrim(NormalizeCode769(trimmed, year));
  return RTrim(name);
}

}  // namespace

std::vector<long> LinesInBlankOrder(const forms::FormModel& table, const forms::FormModel& blank, int group,
                                    int year) {
  if (ConsolidatedLinesOf(group, year) != ConsolidatedLines::ByCode769) return {};
  const long n = table.RecCount();
  std::vector<char> taken(static_cast<std::size_t>(n + 1), 0);
  std::vector<long> out;
  // As the consolidation writes them: an account line under its united code, a total under
  // its K1 (a grand total always as 88000000), by its title when several totals share a K1.
  auto find = [&](long br) -> long {
    const double k1 = blank.Num(br, "K1"), kp = blank.Num(br, "KODPOKAZ");
    const std::string name = blank.Text(br, "NAME");
    const int place = forms::ConsolidatedPlace769(kp, k1);
    if (place < 0) return 0;
    if (place == 0) {
      const std::string key = AccountKey(name, kp, year);
      for (long r = 1; r <= n; ++r)
        if (!taken[static_cast<std::size_t>(r)] && !table.Deleted(r) && table.Num(r, "KODPOKAZ") > 100000 &&
            AccountKey(table.Text(r, "NAME"), table.Num(r, "KODPOKAZ"), year) == key)
          return r;
      return 0;
    }
    const double want = k1 >= 88000000 ? 88000000 : k1;
    long first = 0;
    for (long r = 1; r <= n; ++r) {
      if (taken[static_cast<std::size_t>(r)] || table.Deleted(r) || table.Num(r, "K1") != want ||
          table.Num(r, "KODPOKAZ") > 100000)
        continue;
      if (AllTrim(table.Text(r, "NAME")) == AllTrim(name)) return r;
      if (!first) first = r;
    }
    return first;
  };
  for (long br = 1; br <= blank.RecCount(); ++br) {
    const long r = blank.Deleted(br) ? 0 : find(br);
    if (r) taken[static_cast<std::size_t>(r)] = 1;
    out.push_back(r);
  }
  for (long r = 1; r <= n; ++r)
    if (!taken[static_cast<std::size_t>(r)]) out.push_back(r);
  return out;
}

}  // namespace tamrel
