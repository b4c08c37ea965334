#include "year_end.h"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "forms/line769.h"

namespace tamrel::demo {
namespace {

std::string N(int k) { return "N" + std::to_string(k); }

// The year's turnover against the nine months': the fourth quarter brings a third of the
// average quarter less than the others did, and every figure stays exact to the kopeck.
constexpr double kYear = 1.25;

struct Columns {
  std::vector<std::pair<int, int>> closing;  // (opening, closing) pairs
  std::set<int> kept;                        // codes, marks, opening-only columns
};

// Which amount columns of a group open, close or hold codes; all others are turnover.
Columns ColumnsOf(int group, int columns) {
  Columns c;
  auto keep = [&](int from, int to) {
    for (int k = from; k <= to; ++k) c.kept.insert(k);
  };
  switch (group) {
    case 1:
    case 300:
      c.closing = {{1, 5}, {2, 6}, {3, 7}, {4, 8}};
      break;
    case 30:
      c.closing = {{1, 4}, {2, 5}, {3, 6}};
      break;
    case 39:
    case 69:  // N11-N13 the same date of last year: see FinishYearEnd
      c.closing = {{1, 8}, {2, 9}, {3, 10}};
      keep(11, 13);
      break;
    case 79:
      c.closing = {{1, 3}, {2, 4}};
      break;
    case 768:
      c.closing = {{1, 8}};
      break;
    case 773:  // the corrections of the opening stay; the year closes from the corrected opening
      c.closing = {{5, 6}};
      keep(1, 4);
      keep(7, 8);
      break;
    case 790:  // N1 the estimated cost
      c.closing = {{2, 9}};
      keep(1, 1);
      break;
    case 791:
      c.closing = {{1, 13}, {2, 14}, {3, 15}, {4, 16}};
      break;
    case 760:  // marks of the note's sections
      keep(1, columns);
      break;
    case 724:  // КОСГУ, КВР and section codes
      keep(1, 3);
      break;
    case 766:  // N4 the direction code
      keep(4, 4);
      break;
    default:
      break;
  }
  for (const auto& [open, close] : c.closing) c.kept.insert(open);
  return c;
}

}  // namespace

SourceTable YearEndFigures(const SourceTable& nineMonths, const FormContext& ctx) {
  SourceTable form = nineMonths;
  const Columns c = ColumnsOf(ctx.group, ctx.columns);
  std::set<int> closing;
  for (const auto& [open, close] : c.closing) closing.insert(close);
  for (std::size_t r = 0; r < form.rows.size(); ++r) {
    for (int k = 1; k <= ctx.columns; ++k) {
      if (!form.HasField(N(k)) || c.kept.count(k) || closing.count(k)) continue;
      form.SetNumber(r, N(k), nineMonths.Number(r, N(k)) * kYear);
    }
    for (const auto& [open, close] : c.closing) {
      const double o = nineMonths.Number(r, N(open));
      form.SetNumber(r, N(close), o + (nineMonths.Number(r, N(close)) - o) * kYear);
    }
  }
  return form;
}

void FinishYearEnd(SourceTable& form, const FormContext& ctx) {
  std::string why;
  if (!Recalculate(form, ctx, &why)) throw std::runtime_error("the year: " + why);
  if (ctx.group != 39 && ctx.group != 69) return;
  // 0503769 of the year: the debt at the same date of last year (columns 12-14) is the year's
  // opening, on the account lines, from which the recalculation sums the groups and the total.
  for (std::size_t r = 0; r < form.rows.size(); ++r) {
    const double k1 = form.Number(r, "K1");
    if (forms::KindOf(form.Number(r, "KODPOKAZ"), k1) == forms::Kind769::AccountTotal)
      for (int k = 1; k <= 3; ++k) form.SetNumber(r, N(k + 10), form.Number(r, N(k)));
  }
  if (!Recalculate(form, ctx, &why)) throw std::runtime_error("the year: " + why);
}

SourceTable F747From(const SourceTable& blank, const SourceTable& f737, const FormContext& ctx) {
  // The auto-fill of group 747: 0503737 (4) records 1 and 22-101, in order, into the rows.
  SourceTable form = blank;
  std::vector<std::size_t> taken;
  for (std::size_t r = 0; r < f737.rows.size() && r < 101; ++r)
    if (r == 0 || r >= 21) taken.push_back(r);
  for (std::size_t r = 0; r < form.rows.size(); ++r)
    for (int k = 1; k <= 7; ++k) form.SetNumber(r, N(k), r < taken.size() ? f737.Number(taken[r], N(k)) : 0.0);
  std::string why;
  if (!Recalculate(form, ctx, &why)) throw std::runtime_error("F747: " + why);
  return form;
}

SourceTable F30From(const SourceTable& blank, const SourceTable& f300, bool lastYear) {
  // The certificate's lines by kind of support, without the totals; last year's year end
  // closes with this year's opening and opens with nothing, as last year's balance sheet does.
  SourceTable form = blank;
  if (form.rows.size() != f300.rows.size()) throw std::runtime_error("F30: not the lines of F300");
  for (std::size_t r = 0; r < form.rows.size(); ++r)
    for (int k = 1; k <= 3; ++k) {
      form.SetNumber(r, N(k), lastYear ? 0.0 : f300.Number(r, N(k)));
      form.SetNumber(r, N(k + 3), lastYear ? f300.Number(r, N(k)) : f300.Number(r, N(k + 4)));
    }
  return form;
}

}  // namespace tamrel::demo
