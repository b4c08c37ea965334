/*
 * Rewrites account codes by character position and uses the result as the key that pairs a blank's
 * lines with the records of a consolidated table. AccountKey769 sends long account names through
 * NormalizeCode769, and LinesInBlankOrder compares the keys it builds for both sides, so a change
 * to the rewriting also changes which records match. Lines with a positive place are paired by K1
 * and title instead.
 */
#include "forms/consolidated769.h"

#include "forms/line769.h"
#include "platform/xbase/functions.h"

namespace tamrel::forms {

namespace {

// Replaces `len` characters from position `from` (1-based).
std::string Replace(const std::string& s, int from, int len, const std::string& with) {
  return Left(s, from - 1) + with + SubStr(s, from + len);
}

}  // namespace

std::string NormalizeCode769(const std::string& code, int godd) {
  std::string c = code;
  // Reads c by reference, so the last step tests positions 30 to 32 as the 40140 branch left them.
  auto sub = [&](int from, int len) { return SubStr(c, from, len); };
  if (sub(5, 4) == "0000") c = Replace(c, 5, 4, "0704");
  const std::string fk = sub(24, 1);
  if (sub(25, 4) == "2052") {
    c = Replace(c, 20, 3, "120");
  } else if (sub(25, 4) == "2053") {
    c = Replace(c, 20, 3, "130");
  } else if (sub(24, 6) == "520552") {
    c = Replace(c, 20, 3, godd < 2020 ? "180" : "150");
  } else if (sub(25, 5) == "40160") {
    if (fk == "4" || fk == "2") {
      if (sub(25, 8) == "40160211") c = Replace(c, 20, 3, "111");
      else if (sub(25, 8) == "40160213") c = Replace(c, 20, 3, "119");
    }
  } else if (sub(25, 5) == "40140") {
    c = Replace(c, 20, 3, "000");
    const std::string op = sub(30, 3);
    std::string to = op;
    if (fk == "4") to = (op == "131" || Left(op, 2) == "18" || op == "000") ? op : "131";
    else if (fk == "5") to = (op == "152" || op == "000") ? op : "152";
    else if (fk == "2") to = (Left(op, 2) == "73" || Left(op, 2) == "83") ? "131" : op;
    // Cutting at 29 also drops whatever followed position 32; the final padding fills it with
    // blanks. With fk "4", "172" becomes "131" while "189" stays.
    if (to != op) c = Left(c, 29) + to;
  }
  if (sub(30, 3) != "000") {
    const std::string syn = sub(25, 3);
    std::string op;
    if (syn == "205") op = "561";
    else if (syn == "208") op = "567";
    else if (syn == "302") op = "734";
    else if (syn == "303") op = "731";
    else if (sub(25, 5) == "30403") op = "737";
    else if (syn == "206") op = "564";
    // Lines differing only from position 30 on now share a key: "302" followed by "211" or by
    // "225" ends in "734" either way.
    if (!op.empty()) c = Left(c, 29) + op;
  }
  return Left(PadR(c, 40), 40);
}

ConsolidatedLines ConsolidatedLinesOf(int group, int year) {
  // The 0503769 layout does not depend on the kind of institution.
  return PropertiesOf(group, year, 0).consolidatedLines;
}

std::string AccountKey769(const std::string& name, double kodpokaz, int year) {
  const std::string trimmed = AllTrim(name);
  if (kodpokaz > 800000000 && Len(trimmed) >= 32) return RTrim(NormalizeCode769(trimmed, year));
  return RTrim(name);
}

std::vector<long> LinesInBlankOrder(const FormModel& table, const FormModel& blank, int group, int year) {
  if (ConsolidatedLinesOf(group, year) != ConsolidatedLines::ByCode769) return {};
  const long n = table.RecCount();
  std::vector<char> taken(static_cast<std::size_t>(n + 1), 0);
  std::vector<long> out;
  // As the consolidation writes them: an account line under its united code, a total under
  // its K1 (a grand total always as 88000000), by its title when several totals share a K1.
  auto find = [&](long br) -> long {
    const double k1 = blank.Num(br, "K1"), kp = blank.Num(br, "KODPOKAZ");
    const std::string name = blank.Text(br, "NAME");
    const int place = ConsolidatedPlace769(kp, k1);
    if (place < 0) return 0;
    if (place == 0) {
      const std::string key = AccountKey769(name, kp, year);
      for (long r = 1; r <= n; ++r)
        if (!taken[static_cast<std::size_t>(r)] && !table.Deleted(r) && table.Num(r, "KODPOKAZ") > 100000 &&
            AccountKey769(table.Text(r, "NAME"), table.Num(r, "KODPOKAZ"), year) == key)
          return r;
      return 0;
    }
    // A blank's K1 of 88000001 is looked up as 88000000; smaller values must match exactly.
    const double want = k1 >= 88000000 ? 88000000 : k1;
    long first = 0;
    for (long r = 1; r <= n; ++r) {
      if (taken[static_cast<std::size_t>(r)] || table.Deleted(r) || table.Num(r, "K1") != want ||
          table.Num(r, "KODPOKAZ") > 100000)
        continue;
      if (AllTrim(table.Text(r, "NAME")) == AllTrim(name)) return r;
      // Kept as the fallback when no free record with this K1 has the same title.
      if (!first) first = r;
    }
    return first;
  };
  for (long br = 1; br <= blank.RecCount(); ++br) {
    // A deleted or unmatched line still adds a 0, which keeps element br-1 in step with record br.
    // Marking the found record as taken lets a repeated key get the next one.
    const long r = blank.Deleted(br) ? 0 : find(br);
    if (r) taken[static_cast<std::size_t>(r)] = 1;
    out.push_back(r);
  }
  // Deleted records are included here, so each table record appears exactly once: 3 blank lines
  // with 2 matches among 4 records give 5 elements.
  for (long r = 1; r <= n; ++r)
    if (!taken[static_cast<std::size_t>(r)]) out.push_back(r);
  return out;
}

}  // namespace tamrel::forms
