#pragma once
// Short ways of writing rule tables (the row files use them).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "treasury/export/rules.h"

namespace tamrel::treasury::rulemake {

inline constexpr double kLow = -1e300, kHigh = 1e300;

// Key (KODN) within lo..hi, tag and template.
inline LineRule R(double lo, double hi, std::string tag, std::string row) {
  LineRule r;
  r.lo = lo, r.hi = hi, r.tag = std::move(tag), r.row = std::move(row);
  return r;
}
// Key equal to one of the codes.
inline LineRule Only(std::vector<double> codes, std::string tag, std::string row) {
  LineRule r;
  r.only = std::move(codes), r.tag = std::move(tag), r.row = std::move(row);
  return r;
}
// A part's text under conditions (no key bound).
inline LineRule P(std::string text) {
  LineRule r;
  r.row = std::move(text);
  return r;
}
inline LineRule Kinds(LineRule r, std::vector<std::pair<int, int>> kinds) {
  r.kinds = std::move(kinds);
  return r;
}
inline LineRule From(LineRule r, Period p) {
  r.from = p;
  return r;
}
inline LineRule Until(LineRule r, Period p) {
  r.until = p;
  return r;
}
inline LineRule When(LineRule r, std::vector<Cond> c) {
  for (auto& x : c) r.when.push_back(std::move(x));
  return r;
}
inline LineRule NonZero(LineRule r, std::vector<int> n) {
  r.nonZero = std::move(n);
  return r;
}
// Amounts the row has no field for: a record's figure in one is named in the success message.
inline LineRule Unwritten(LineRule r, std::vector<int> n) {
  r.unwritten = std::move(n);
  return r;
}
inline LineRule Also(LineRule r, std::string tag, std::string row) {
  r.also.emplace_back(std::move(tag), std::move(row));
  return r;
}
inline Cond C(std::string field, std::string op, double n) { return Cond{std::move(field), std::move(op), n, {}}; }
inline Cond T(std::string field, std::string op, std::vector<std::string> texts) {
  return Cond{std::move(field), std::move(op), 0, std::move(texts)};
}
inline std::vector<int> Range(int a, int b) {
  std::vector<int> v;
  for (int k = a; k <= b; ++k) v.push_back(k);
  return v;
}

// The line code of 0503721 and 0503723: KODN in four places, trimmed; a code of `digits`
// digits is written after a zero.
inline const std::string kLineCode4 = "{KODN:str(4):trim}";
inline LineRule LineCodeAfterZero(int digits) { return When(P("0" + kLineCode4), {C(kLineCode4, "len=", digits)}); }

// The analytic code of a line of 0503721 and 0503723, one rule for both: from the annual
// report of 2018 the three digits of KODPOKAZ above 90, else "***"; before it the code of the
// record's place in the blank (`byRecord`: the codes of records 1, 2, … apart by blanks), kept
// as the form's table "REC".
inline std::vector<LineRule> AnalyticByRecord(FormRules& f, const std::string& byRecord) {
  auto& rec = f.tables["REC"];
  int n = 0;
  for (std::size_t i = 0; i < byRecord.size();) {
    const std::size_t end = std::min(byRecord.find(' ', i), byRecord.size());
    if (end > i) rec[std::to_string(++n)] = byRecord.substr(i, end - i);
    i = end + 1;
  }
  return {From(When(P("{KODPOKAZ:str(3):trim}"), {C("KODPOKAZ", ">", 90)}), {2018, 4}), From(P("***"), {2018, 4}),
          P("{#RECNO:map(REC)}")};
}

}  // namespace tamrel::treasury::rulemake
