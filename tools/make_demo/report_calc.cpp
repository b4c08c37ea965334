/*
 * Recomputes the calculated figures of a filled report table in place and checks that the result
 * is stable. Recalculate is the entry point and picks one of two routes by group. For groups 39
 * and 69, AccountTotals rebuilds the total rows from the detail rows; for the rest, fixed in-row
 * rules run before and after three passes of the row formulas. Each formula goes through
 * ExpandRange and then EvaluateSum, which reads one column at a time. The steps share nothing but
 * the table itself, so each one works on the figures the step before it stored.
 */
#include "report_calc.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "forms/line769.h"

namespace tamrel::demo {

namespace {

std::string N(int c) { return "N" + std::to_string(c); }

// Halves go away from zero: 0.125 becomes 0.13 and -0.125 becomes -0.13.
double Round2(double v) { return std::round(v * 100.0) / 100.0; }

// Leading digits of s as a number (0 when none).
int LeadingNumber(const std::string& s) {
  int n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') break;
    n = n * 10 + (ch - '0');
  }
  return n;
}

// The columns the recalculation computes: from the fourth period of 2018 the first three columns
// of group 724 are codes, and a group 18 table without N5 has four.
void FormulaPass(SourceTable& form, const FormContext& ctx) {
  const bool late2018 = ctx.year > 2018 || (ctx.year == 2018 && ctx.period == 4);
  const int first = ctx.group == 724 && late2018 ? 4 : 1;
  const int last = ctx.group == 18 && late2018 && !form.HasField("N5") ? std::min(ctx.columns, 4) : ctx.columns;
  for (int c = first; c <= last; ++c) {
    // Slot 0 stays unused, so that A1 in a formula means the first record and indexes the column
    // directly.
    std::vector<double> col(form.rows.size() + 1, 0.0);
    for (std::size_t r = 0; r < form.rows.size(); ++r) col[r + 1] = form.Number(r, N(c));
    for (std::size_t r = 0; r < form.rows.size(); ++r) {
      std::string f = Trim(form.Cell(r, "FORMULA"));
      if (f.empty()) continue;
      std::string e = ExpandRange(f);
      // A malformed range expands to nothing; the row then keeps the figure it already has.
      if (e.empty()) continue;
      double v = EvaluateSum(e, col, form.sourcePath + " record " + std::to_string(r + 1));
      form.SetNumber(r, N(c), v);
      // Read back from the form, so that formulas further down use the figure as stored. A formula
      // that refers to a record below it still sees the old figure in this pass, which is why the
      // caller repeats the pass.
      col[r + 1] = form.Number(r, N(c));
    }
  }
}

// In-row calculated columns of the groups that the demo fills (reporting year 2016 on).
void InRow(SourceTable& form, const FormContext& ctx) {
  for (std::size_t r = 0; r < form.rows.size(); ++r) {
    long rec = static_cast<long>(r) + 1;
    // A column the table lacks counts as zero when read. Writing has no such check, so a rule must
    // only set columns that its group's table holds.
    auto n = [&](int c) { return form.HasField(N(c)) ? form.Number(r, N(c)) : 0.0; };
    auto set = [&](int c, double v) { form.SetNumber(r, N(c), v); };
    switch (ctx.group) {
      case 1:
        if (ctx.institutionType == 2) {  // 0503130: two kinds of activity and their total per date
          set(3, n(1) + n(2));
          set(6, n(4) + n(5));
        } else if (form.HasField("N8")) {
          double n4 = n(1) + n(2) + n(3), n8 = n(5) + n(6) + n(7);
          set(4, n4);
          set(8, n8);
        }
        break;
      case 2:
        if (form.HasField("N4")) set(4, n(1) + n(2) + n(3));
        break;
      case 791:  // each column group's total of its three kinds of support
        // Each k is the total and the three columns after it are its parts, for instance N5 = N6 +
        // N7 + N8.
        for (int k : {1, 5, 9, 13}) set(k, n(k + 1) + n(k + 2) + n(k + 3));
        break;
      case 714: {  // autonomous and budget institutions: copies of the first four columns
        // Only N1 to N4 are inputs. The pairs are swapped in N5 to N8 and kept in order in N9 to
        // N12: with 1, 2, 3, 4 the row goes on 2, 1, 4, 3, 1, 2, 3, 4.
        const double o1 = n(1), o2 = n(2), o3 = n(3), o4 = n(4);
        set(5, o2), set(6, o1), set(7, o4), set(8, o3);
        set(9, o1), set(10, o2), set(11, o3), set(12, o4);
        break;
      }
      case 38:
        set(7, n(3) - n(6));
        set(8, n(5) - n(6));
        break;
      case 300:
        // The totals are computed for the fourth period only; in other periods N4 and N8 keep what
        // the form holds.
        if (ctx.period == 4) {
          double n4 = n(1) + n(2) + n(3), n8 = n(5) + n(6) + n(7);
          set(4, n4);
          set(8, n8);
        }
        break;
      case 768: {
        // From 2018, autonomous and budget institutions: the depreciation and similar lines
        // (list K1) close with N1 + N5 and take no receipts; the others with N1 + N2 - N5.
        auto inK1 = [](long line) {
          return (line >= 10 && line <= 18) || line == 39 || (line >= 63 && line <= 71) || (line >= 75 && line <= 77) ||
                 line == 89 || line == 90;
        };
        double o1 = n(1), o2 = n(2), o5 = n(5);
        if (inK1(rec)) {
          set(2, 0);
          set(3, 0);
          set(4, 0);
          set(8, o1 + o5);
        } else {
          set(8, o1 + o2 - o5);
        }
        // Applies on top of either branch above, so these records keep the N8 just computed while
        // N3, N4, N6 and N7 are cleared.
        if (rec > 105) {
          set(3, 0);
          set(4, 0);
          set(6, 0);
          set(7, 0);
        }
        break;
      }
      case 737: {
        const long marked = 60, second = 77, closing = 88;
        double o1 = n(1), o2 = n(2), o3 = n(3), o4 = n(4), o5 = n(5);
        // From record 77 on, N5 is left out of the sum because the rule overwrites it below. Were
        // it included, a second run would give other figures than the first.
        double n6 = rec < second ? o2 + o3 + o4 + o5 : o2 + o3 + o4;
        double n7 = o1 - n6;
        double n5 = o5;
        if (rec == marked || rec == second || rec == second + 1 || rec == second + 3 || rec == second + 4) n7 = 0;
        if (rec >= second) n5 = 0;
        // The closing records use N5 as the sum of N1 to N4 and leave N6 and N7 empty. With 10,
        // 20, 30 and 40 in the first four columns, N5 is 100.
        if (rec >= closing) {
          n5 = o1 + o2 + o3 + o4;
          n6 = 0;
          n7 = 0;
        }
        set(5, n5);
        set(6, n6);
        set(7, n7);
        break;
      }
      case 747:  // 0503737 in its short edition: one rule on every row
        set(6, n(2) + n(3) + n(4) + n(5));
        set(7, n(1) - n(6));
        break;
      // The forms of state-owned institutions (reporting year 2019 on).
      case 3:  // 0503127: records 51-152 the expense lines with 200 and 450, the others revenue and sources
        if (rec < 51 || rec > 152) {
          const double n5 = n(2) + n(3) + n(4);
          set(5, n5);
          // Up to record 163 the remainder N1 - N5 is stored, or zero where N1 is not positive.
          // Records from 164 on keep their N6.
          if (rec < 164) set(6, n(1) <= 0 ? 0.0 : n(1) - n5);
        } else {
          const double n6 = n(3) + n(4) + n(5);
          set(6, n6);
          // Record 152 gets its N6 total but no differences; its N7 and N8 stay as they are.
          if (rec != 152) {
            set(7, n(1) - n6);
            set(8, n(2) - n6);
          }
        }
        break;
      case 28:
        if (ctx.institutionType == 2) {
          set(8, n(4) - n(7));
          set(9, n(6) - n(7));
        } else {
          throw std::runtime_error(form.sourcePath + ": group 28 is filled for state-owned institutions only");
        }
        break;
      case 164: {
        const double kodn = form.Number(r, "KODN");
        const double n5 = kodn == 450 ? 0.0 : n(3) - n(1);
        // N3 as a percentage of N1, computed only when both are positive, which also keeps the
        // division from a zero N1. With N1 = 200 and N3 = 50, N4 is 25 and N5 is -150.
        double n4 = n(1) > 0 && n(3) > 0 ? Round2(n(3) / n(1) * 100) : 0.0;
        // Codes above 430 show no percentage; 450 is among them and has its difference N5 zeroed
        // as well.
        if (kodn > 430) n4 = 0;
        set(5, n5);
        set(4, n4);
        break;
      }
      // Groups without an in-row rule get their figures from the row formulas alone.
      default:
        break;
    }
  }
}

// Account totals of the 0503769 forms (stages A to E, with the 2019 rule).
void AccountTotals(SourceTable& form) {
  const int kCols = 13;
  // One running total per account or account group. The sums are indexed by column number, so
  // sums[0] is unused.
  struct Entry {
    std::string key;
    double sums[kCols + 1] = {};
  };
  std::vector<Entry> accounts, groups;
  // Returns the first entry with the key. Should a key occur twice, the later entry stays at zero
  // and adds nothing to the grand total. The pointers remain valid because neither vector grows
  // after stage A.
  auto find = [](std::vector<Entry>& v, const std::string& key) -> Entry* {
    for (Entry& e : v) {
      if (e.key == key) return &e;
    }
    return nullptr;
  };
  auto pad = [](const std::string& s, std::size_t w) { return std::string(w > s.size() ? w - s.size() : 0, ' ') + s; };
  // Maps a five-digit account to its eight-digit group: 21005 to 21005000, 21012 to 21010000, and
  // otherwise the first three digits with zeros, as 20511 to 20500000.
  auto groupKeyOf = [](const std::string& account) {
    if (account.substr(0, 5) == "21005") return std::string("21005000");
    if (account.substr(0, 4) == "2101") return std::string("21010000");
    return account.substr(0, 3) + "00000";
  };
  std::size_t rows = form.rows.size();
  auto k1 = [&](std::size_t r) { return form.Number(r, "K1"); };
  auto digitsOf = [&](std::size_t r) { return FormatNumber(form.Number(r, "KODPOKAZ"), 0); };
  auto kind = [&](std::size_t r) { return forms::KindOf(form.Number(r, "KODPOKAZ"), k1(r)); };
  auto isDetail = [&](std::size_t r) { return forms::SummedAsDetail769(form.Number(r, "KODPOKAZ"), k1(r)); };
  // A 000 row is told by its name ending in 000 once spaces are removed.
  auto isZeroRow = [&](std::size_t r) {
    std::string name;
    for (char ch : form.Cell(r, "NAME")) {
      if (ch != ' ') name.push_back(ch);
    }
    return name.size() >= 3 && name.substr(name.size() - 3) == "000";
  };
  // A
  for (std::size_t r = 0; r < rows; ++r) {
    double k = k1(r);
    if (kind(r) == forms::Kind769::AccountTotal) accounts.push_back({pad(FormatNumber(k, 0), 5)});
    if (kind(r) == forms::Kind769::GroupTotal) groups.push_back({pad(FormatNumber(k, 0), 8)});
  }
  // B
  for (std::size_t r = 0; r < rows; ++r) {
    if (isDetail(r)) {
      std::string d = digitsOf(r);
      if (d == "0") continue;
      // As a number the code loses its leading zeros, so an expense kind of 000 leaves nine digits
      // and moves the account three places left. Both 244120511000 and 120511000 give 20511.
      std::string account = d.size() == 9 ? d.substr(1, 5) : d.substr(4, 5);
      std::string gkey = groupKeyOf(account);  // a nine-digit code (expense kind 000) too
      // The 000 rows supply columns 1 to 3 and 8 to 10, their siblings columns 4 to 7. Stage E
      // copies the siblings' sums into N4 to N7 of the 000 row, so taking those from both would
      // count them twice.
      std::vector<int> cols = isZeroRow(r) ? std::vector<int>{1, 2, 3, 8, 9, 10} : std::vector<int>{4, 5, 6, 7};
      Entry* a = find(accounts, account);
      if (a == nullptr) throw std::runtime_error(form.sourcePath + ": detail row without account total " + account);
      // A missing group row is tolerated, unlike a missing account row, but its amounts then do
      // not reach the grand total either.
      Entry* g = find(groups, gkey);
      for (int c : cols) {
        a->sums[c] += form.Number(r, N(c));
        if (g) g->sums[c] += form.Number(r, N(c));
      }
    } else {
      double k = k1(r);
      if (kind(r) == forms::Kind769::AccountTotal) {
        std::string key = pad(FormatNumber(k, 0), 5);
        Entry* a = find(accounts, key);
        Entry* g = find(groups, groupKeyOf(FormatNumber(k, 0)));
        // Columns 11 to 13 come from the account rows themselves, not from details. They are
        // collected here because stage D rewrites all thirteen columns of the total rows.
        for (int c = 11; c <= 13; ++c) {
          if (a) a->sums[c] += form.Number(r, N(c));
          if (g) g->sums[c] += form.Number(r, N(c));
        }
      }
    }
  }
  // C
  double grand[kCols + 1] = {};
  // Summed from the groups rather than the accounts, so each amount enters once.
  for (const Entry& g : groups) {
    for (int c = 1; c <= kCols; ++c) grand[c] += g.sums[c];
  }
  // D
  for (std::size_t r = 0; r < rows; ++r) {
    double k = k1(r);
    const double* sums = nullptr;
    if (isDetail(r)) {
      for (int c = 11; c <= 13; ++c) form.SetNumber(r, N(c), 0);
      continue;
    }
    if (kind(r) == forms::Kind769::AccountTotal) {
      if (Entry* a = find(accounts, pad(FormatNumber(k, 0), 5))) sums = a->sums;
    } else if (kind(r) == forms::Kind769::GroupTotal) {
      if (Entry* g = find(groups, pad(FormatNumber(k, 0), 8))) sums = g->sums;
    } else if (kind(r) == forms::Kind769::GrandTotal) {
      sums = grand;
    }
    if (sums) {
      for (int c = 1; c <= kCols; ++c) form.SetNumber(r, N(c), sums[c]);
    }
  }
  // E: column 9 of the 000 rows from their sibling rows
  struct Zero {
    std::string name;
    std::size_t row;
    double s4 = 0, s5 = 0, s6 = 0, s7 = 0;
  };
  std::vector<Zero> zeros;
  for (std::size_t r = 0; r < rows; ++r) {
    if (!isDetail(r)) continue;
    std::string name = Trim(form.Cell(r, "NAME"));
    if (isZeroRow(r)) {
      bool have = false;
      for (const Zero& z : zeros) have = have || z.name == name;
      // With repeated names only the first 000 row is filled.
      if (!have) zeros.push_back({name, r});
    } else if (name.size() >= 3) {
      std::string key = name.substr(0, name.size() - 3) + "000";
      // A sibling is counted only if its 000 row stands above it, since the list is built in the
      // same walk.
      for (Zero& z : zeros) {
        if (z.name == key) {
          z.s4 += form.Number(r, "N4");
          z.s5 += form.Number(r, "N5");
          z.s6 += form.Number(r, "N6");
          z.s7 += form.Number(r, "N7");
          break;
        }
      }
    }
  }
  for (const Zero& z : zeros) {
    // With N1 = 100, siblings' N4 = 30 and N6 = 20, N8 becomes 110. This happens after the totals
    // were written, so they pick up the new N8 only on the next run.
    form.SetNumber(z.row, "N8", Round2(form.Number(z.row, "N1") + z.s4 - z.s6));
    form.SetNumber(z.row, "N4", z.s4);
    form.SetNumber(z.row, "N5", z.s5);
    form.SetNumber(z.row, "N6", z.s6);
    form.SetNumber(z.row, "N7", z.s7);
  }
}

}  // namespace

// Writes a bracketed range out as single terms: "A1+[[A3+A5]]" becomes "A1+A3+A4+A5". Text without
// brackets comes back unchanged, and a broken range gives an empty string, which the caller skips.
std::string ExpandRange(const std::string& f) {
  std::size_t s = f.find("[[");
  std::size_t e = f.find("]]");
  if (s == std::string::npos && e == std::string::npos) return f;
  // The shortest range, "[[A1+A2]]", has its closing brackets seven characters after the opening
  // ones.
  if (s == std::string::npos || e == std::string::npos || e < s || e - s < 7) return "";
  // Skips the two brackets and the letter after them, so the text starts with the first record
  // number; p + 2 below likewise steps over the plus and the second letter.
  std::string inner = f.substr(s + 3, e - (s + 3));
  std::size_t p = inner.find('+');
  if (p == std::string::npos) return "";
  int i = LeadingNumber(inner.substr(0, p));
  int j = p + 2 <= inner.size() ? LeadingNumber(inner.substr(p + 2)) : 0;
  std::string sum;
  for (int k = i; k <= j; ++k) sum += (sum.empty() ? "A" : "+A") + std::to_string(k);
  return f.substr(0, s) + sum + f.substr(e + 2);
}

// Adds and subtracts record references and plain numbers from left to right, alternating between
// expecting a term and expecting a sign. With 10, 4 and 3 in records 1 to 3, "A1-A3+5" gives 12.
// Anything else, an empty formula included, throws with the place and the formula in the message.
double EvaluateSum(const std::string& f, const std::vector<double>& column, const std::string& where) {
  double total = 0;
  std::size_t i = 0;
  int sign = 1;
  bool expectTerm = true;
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(where + ": formula \"" + f + "\": " + what);
  };
  while (i < f.size()) {
    char ch = f[i];
    if (ch == ' ') {
      ++i;
      continue;
    }
    if (expectTerm) {
      if (ch == '-' || ch == '+') {
        // Signs before a term combine, so "A1--A2" adds A2.
        if (ch == '-') sign = -sign;
        ++i;
        continue;
      }
      double v = 0;
      if (ch == 'A' || ch == 'a') {
        std::size_t j = i + 1;
        int n = 0;
        while (j < f.size() && f[j] >= '0' && f[j] <= '9') n = n * 10 + (f[j++] - '0');
        if (j == i + 1) fail("A without a record number");
        // Slot 0 is no record, so valid numbers run from 1 to the column size less one.
        if (n < 1 || static_cast<std::size_t>(n) >= column.size()) fail("record " + std::to_string(n) + " does not exist");
        v = column[n];
        i = j;
      } else if (ch >= '0' && ch <= '9') {
        std::size_t j = i;
        while (j < f.size() && ((f[j] >= '0' && f[j] <= '9') || f[j] == '.')) ++j;
        v = std::stod(f.substr(i, j - i));
        i = j;
      } else {
        fail(std::string("unexpected \"") + ch + "\"");
      }
      total += sign * v;
      sign = 1;
      expectTerm = false;
    } else {
      if (ch == '+') sign = 1;
      else if (ch == '-') sign = -1;
      else fail(std::string("unexpected \"") + ch + "\"");
      ++i;
      expectTerm = true;
    }
  }
  if (expectTerm) fail("ends without a term");
  return total;
}

// Changes the form in place and returns whether a repeat leaves every cell as it was. On false,
// the form holds the figures of the step that differed, and why, if given, names the first record
// that changed. Bad formulas and missing account rows surface as exceptions instead.
bool Recalculate(SourceTable& form, const FormContext& ctx, std::string* why) {
  bool accounts = ctx.group == 39 || ctx.group == 69;
  auto round = [&]() {
    if (accounts) {
      AccountTotals(form);
      AccountTotals(form);  // the second run brings the totals in line with column 9
    } else {
      InRow(form, ctx);
      // Three passes let a figure travel through formulas that refer to records further down. The
      // in-row rules run on both sides because formulas may read their columns and they may read
      // what the formulas store.
      for (int pass = 0; pass < 3; ++pass) FormulaPass(form, ctx);
      InRow(form, ctx);
    }
  };
  round();
  // The stored figures must survive each step alone: the recalculation button runs only
  // the formulas, the browse only the in-row rules.
  std::vector<std::vector<std::string>> stable = form.rows;
  auto same = [&](const char* step) {
    for (std::size_t r = 0; r < form.rows.size(); ++r) {
      // Compares the stored text of all cells, not rounded numbers, and always against the first
      // round's result.
      if (form.rows[r] != stable[r]) {
        if (why) *why = form.sourcePath + ": record " + std::to_string(r + 1) + " changes under " + step;
        return false;
      }
    }
    return true;
  };
  round();
  if (!same("recalculation")) return false;
  if (!accounts) {
    for (int pass = 0; pass < 3; ++pass) FormulaPass(form, ctx);
    if (!same("the row formulas")) return false;
    InRow(form, ctx);
    if (!same("the in-row columns")) return false;
  }
  return true;
}

}  // namespace tamrel::demo
