/*
 * Recalculates the derived columns of one form row from its other columns, by rules that depend on
 * form number, year, quarter and MEDIKI. Rules holds the arithmetic and reaches the row through
 * the Line interface, so the same rules run on a table record, on a form model or on a trial copy
 * that writes nothing. ApplyInRow joins a line with a context; PROVSYM and PROV_LIN do this for
 * the current record, and RowTotalRefusal uses the trial copy to tell beforehand whether a typed
 * figure would make a total too wide for its column.
 */
#include "calc/provsym.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <optional>

#include "calc/account_code.h"
#include "forms/properties.h"
#include "platform/table/record_lock.h"
#include "platform/table/table.h"
#include "platform/xbase/amount_text.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/reclock.h"

namespace tamrel::calc {
namespace {

std::string F(int c) { return "N" + std::to_string(c); }

// Both ends of a range count, so {23, 23} names a single row.
bool In(long r, std::initializer_list<std::pair<long, long>> ranges) {
  for (const auto& [a, b] : ranges)
    if (r >= a && r <= b) return true;
  return false;
}

// One run of the rules over one row. Each call of step is a separate write, and a later n() reads
// what it left, so a rule that still needs an old value must take it before the step that
// overwrites it. The results of step are not examined here: a refused write does not stop the
// steps after it.
struct Rules {
  Line& L;
  const InRowContext& x;
  long rec;
  bool p4;

  double n(int c) const { return L.Num(F(c)); }
  bool step(std::initializer_list<std::pair<int, double>> cols) {
    std::vector<Assign> a;
    a.reserve(cols.size());
    for (const auto& [c, v] : cols) a.push_back({F(c), false, v, {}});
    return L.Step(a);
  }

  void CopyA() {
    // Columns 5 to 8 receive each pair swapped and 9 to 12 receive it straight: N1 = 10 and N2 = 0
    // give N5 = 0, N6 = 10, N9 = 10 and N10 = 0.
    const double o1 = n(1), o2 = n(2), o3 = n(3), o4 = n(4);
    step({{5, o2}, {6, o1}, {7, o4}, {8, o3}, {9, o1}, {10, o2}, {11, o3}, {12, o4}});
  }
  void CopyB() {
    const double o1 = n(1), o2 = n(2);
    step({{3, o2}, {4, o1}, {5, o1}, {6, o2}});
  }

  void Set1(bool flag) {
    // The older layout adds two columns into a third; the newer one adds three into a fourth and
    // is applied where N8 exists.
    if (x.GODD < 2006 || flag) step({{3, n(1) + n(2)}, {6, n(4) + n(5)}});
    else if (L.Has("N8")) step({{4, n(1) + n(2) + n(3)}, {8, n(5) + n(6) + n(7)}});
  }
  void Set2(bool flag) {
    if (x.GODD < 2006 || flag) step({{3, n(1) + n(2)}});
    else if (L.Has("N4")) step({{4, n(1) + n(2) + n(3)}});
  }
  void Set3() {
    // Rows first to last have two leading columns before the three that are summed; rows outside
    // have one. In every period limit is last + 12, and rows from limit on get the sum without a
    // remainder.
    long first = 19, last = 43, limit = 55;
    if (x.GODD >= 2019) first = 51, last = 152, limit = 164;
    else if (x.GODD == 2018 && x.nKvart >= 3) last = 120, limit = 132;
    else if (x.GODD >= 2010) last = 69, limit = 81;
    if (rec < first || rec > last) {
      const double n5 = n(2) + n(3) + n(4);
      // With N1 = 100 and a sum of 30 the remainder is 70; with N1 = 0 it is held at 0 instead of
      // -30.
      if (rec < limit) step({{5, n5}, {6, n(1) <= 0 ? 0.0 : n(1) - n5}});
      else step({{5, n5}});
    } else {
      const double n6 = n(3) + n(4) + n(5);
      // The last row of the block gets its sum but no remainders, so N7 and N8 stay as they are.
      if (rec != last) step({{6, n6}, {7, n(1) - n6}, {8, n(2) - n6}});
      else step({{6, n6}});
    }
  }
  void Set714() {
    // The figures are copied before the checks below, so a row whose name is not rebuilt still
    // gets its columns.
    if (x.MEDIKI != 2) CopyA();
    else CopyB();
    if (x.MEDIKI == 2 || x.GODD < 2020 || !L.Has("TTN1")) return;
    const double kodn = L.Num("KODN");
    if (kodn < 80 || kodn >= 1200) return;
    const std::string t0 = AllTrim(L.Text("NAME"));
    std::string t = t0;
    const double ttn1 = L.Num("TTN1"), ttn3 = L.Num("TTN3"), ttn4 = L.Num("TTN4"), ttn5 = L.Num("TTN5");
    // Only a detail line carries a code to rebuild; a caption keeps its words.
    const bool coded = ttn1 > 0 || ttn3 > 0 || ttn4 > 0 || ttn5 > 0 || (L.Has("TTN2") && L.Num("TTN2") > 0);
    if (!coded && (t0.empty() || t0[0] < '0' || t0[0] > '9')) return;
    // A spare line ("0000" as the consolidation writes it, or the code of zeros) has no code
    // to rebuild: it keeps the text it was written with.
    if (!coded && t0.find_first_not_of("0 ") == std::string::npos) return;
    auto num = [](double v) { return std::to_string(static_cast<long>(v)); };
    // Here the code has no blanks: section at 1 to 4, target item at 5 to 14, TTN3 at 15 to 17,
    // TTN4 at 19 to 24 and TTN5 at 25 to 27. The splices run from left to right, each relying on
    // the widths before it.
    if (ttn1 > 100) t = (ttn1 < 1000 ? "0" + num(ttn1) : num(ttn1)) + SubStr(t, 5);
    t = Left(t, 14) + (ttn3 > 100 ? num(ttn3) : std::string("000")) + SubStr(t, 18);
    // Padding to six keeps the later positions in place when TTN4 has five digits.
    if (ttn4 > 10000) t = Left(t, 18) + PadL(num(ttn4), 6) + SubStr(t, 25);
    // This cuts whatever followed position 27, and a TTN5 of 100 or less is written as "000".
    t = Left(t, 24) + (ttn5 > 100 ? num(ttn5) : std::string("000"));
    if (t != t0) L.Step({{"NAME", true, 0, t}});
  }
  void Set5() {
    // Rows from limit on get the sum N5 but keep their N6.
    const long limit = x.GODD >= 2010 ? 80 : 54;
    const double n5 = n(2) + n(3) + n(4);
    if (rec < limit) step({{5, n5}, {6, n(1) - n5}});
    else step({{5, n5}});
  }
  void Set7() {
    bool special = false, zeroN2 = false;
    const int t = x.MEDIKI;
    const int y = x.GODD;
    // The first matching branch supplies the special rows. A combination with no branch, such as
    // MEDIKI 2 in 2011, uses the ordinary formula on all rows.
    if (y == 2009 || y == 2010) {
      special = In(rec, {{11, 19}, {23, 23}, {42, 42}, {45, 45}, {48, 48}});
    } else if (y >= 2013 && (t == 1 || t == 4)) {
      special = In(rec, {{39, 76}, {91, 94}, {116, 118}, {127, 128}});
      zeroN2 = special;
    } else if (y >= 2011 && t == 0) {
      special = In(rec, {{10, 18}, {22, 22}, {43, 43}, {46, 46}, {50, 50}});
    } else if ((y == 2011 || y == 2012) && (t == 1 || t == 4)) {
      special = In(rec, {{10, 18}, {22, 22}, {44, 46}, {55, 56}});
    } else if ((y == 2012 || y == 2013) && t == 2) {
      special = In(rec, {{10, 18}, {22, 22}, {43, 43}, {46, 46}, {50, 50}});
    } else if (y >= 2014 && t == 2) {
      special = In(rec, {{10, 18}, {22, 22}, {42, 42}, {44, 44}, {47, 47}});
    }
    // With N1 = 100, N2 = 50 and N3 = 30 an ordinary row gives 120 and a special one 130. The
    // special sum leaves N2 out, so clearing N2 next does not disturb it.
    const double v = special ? n(1) + n(3) : n(1) + n(2) - n(3);
    if (zeroN2) step({{2, 0}});
    step({{4, v}});
  }
  void Set18(int variant) {
    const double kodn = L.Num("KODN");
    // Variant 1 derives only a difference; the other variant builds N1 from the columns to its
    // right.
    if (variant == 1) {
      if (kodn < 2000) step({{3, n(2) - n(1)}});
      return;
    }
    // Rows with KODN from 2000 on take N1 straight from N2 and have N3 and N4 cleared.
    if (kodn >= 2000) {
      step({{1, n(2)}, {3, 0}, {4, 0}});
      return;
    }
    // For MEDIKI 2 the presence of N5 tells the wide table from the narrow one, which has three
    // parts to add.
    if (x.MEDIKI == 1 || (x.MEDIKI == 2 && L.Has("N5"))) {
      double v = n(2) + n(3) + n(4) + n(5) + n(6) + n(7);
      if (x.GODD >= 2019) v += n(8);
      step({{1, v}});
    } else if (x.MEDIKI == 2) {
      step({{1, n(2) + n(3) + n(4)}});
    }
  }
  void Set28() {
    if (x.GODD >= 2015 && x.MEDIKI == 2) {
      step({{8, n(4) - n(7)}, {9, n(6) - n(7)}});
    } else {
      // N4 and N6 show an excess over N2 and stop at zero: N2 = 100 and N3 = 80 give 0, not -20.
      // N8 and N9 may go negative.
      step({{4, std::max(n(3) - n(2), 0.0)}, {6, std::max(n(5) - n(2), 0.0)}, {8, n(3) - n(7)}, {9, n(5) - n(7)}});
    }
  }
  void Set38() {
    if (x.GODD < 2015)
      step({{3, std::max(n(2) - n(1), 0.0)}, {5, std::max(n(4) - n(1), 0.0)}, {7, n(2) - n(6)}, {8, n(4) - n(6)}});
    else step({{7, n(3) - n(6)}, {8, n(5) - n(6)}});
  }
  void Set82() {
    const double n3 = rec == 43 ? 0.0 : n(2) - n(1);
    // The share is a percentage to two places, 50 of 200 giving 25; a zero N1 gives 0 and avoids a
    // division by zero.
    double n4 = n(1) != 0 ? Round(n(2) / n(1) * 100, 2) : 0.0;
    if (rec > 42) n4 = 0;
    step({{3, n3}, {4, n4}});
  }
  void Set737() {
    // These are the row numbers at which the formulas change; the defaults serve 2016 and later.
    // The closing value of 0 for earlier years has no effect, because the closing block below also
    // tests the year.
    long marked = 60, second = 77, closing = 88;
    if (x.GODD < 2015) marked = 101, second = 118, closing = 0;
    else if (x.GODD == 2015) marked = 102, second = 119, closing = 130;
    const double o1 = n(1), o2 = n(2), o3 = n(3), o4 = n(4);
    // Before the second part N5 is an input and counts in the sum; from there on it is left out
    // and cleared.
    double n6 = rec < second ? o2 + o3 + o4 + n(5) : o2 + o3 + o4;
    double n7 = o1 - n6;
    double n5 = n(5);
    // The row at second + 2 is absent from this list and keeps its remainder.
    if (rec == marked || rec == second || rec == second + 1 || rec == second + 3 || rec == second + 4) n7 = 0;
    if (rec >= second) n5 = 0;
    if (x.GODD < 2012 && o1 == 0) n7 = 0;
    // This comes after the other cases because closing rows override them: N5 becomes the sum of
    // N1 to N4, and N6 and N7 become zero.
    if (x.GODD >= 2015 && rec >= closing) {
      n5 = o1 + o2 + o3 + o4;
      n6 = 0;
      n7 = 0;
    }
    step({{6, n6}, {7, n7}, {5, n5}});
  }
  void Set768Early() {
    bool special;
    if (x.MEDIKI == 2) special = In(rec, {{10, 18}, {22, 22}, {42, 42}, {44, 44}, {47, 47}});
    else if (x.MEDIKI == 1) special = In(rec, {{39, 76}, {91, 94}, {116, 118}, {127, 128}});
    else return;
    const double v = special ? n(1) + n(5) : n(1) + n(2) - n(5);
    if (special) step({{2, 0}, {3, 0}, {4, 0}});
    step({{8, v}});
  }
  void Set768() {
    // The inputs are read before the clearing steps, so the result does not depend on whether N2
    // was zeroed first.
    const double o1 = n(1), o2 = n(2), o5 = n(5), o8 = n(8);
    if (x.MEDIKI == 1) {
      const bool k1 = In(rec, {{10, 18}, {39, 39}, {63, 71}, {75, 77}, {89, 90}});
      // Under this setting N8 is the input and N5 is solved from it, reversing the formula of the
      // other branch: N1 = 100, N2 = 50 and N8 = 120 give N5 = 30 on an ordinary row.
      if (x.GODD == 2019 && x.P_PRM_USER == 111) {
        if (k1) step({{2, 0}, {3, 0}, {4, 0}});
        step({{5, k1 ? o8 - o1 : o1 + o2 - o8}});
      } else {
        if (k1) step({{2, 0}, {3, 0}, {4, 0}});
        step({{8, k1 ? o1 + o5 : o1 + o2 - o5}});
      }
      if (rec > 105) step({{3, 0}, {4, 0}, {6, 0}, {7, 0}});
    } else if (x.MEDIKI == 2) {
      const bool k2 = In(rec, {{10, 18}, {36, 36}, {62, 70}, {72, 72}, {74, 74}, {77, 77}, {82, 82}});
      if (k2) step({{2, 0}, {3, 0}, {4, 0}});
      step({{8, k2 ? o1 + o5 : o1 + o2 - o5}});
      if (rec > 82) step({{3, 0}, {4, 0}, {6, 0}, {7, 0}});
    }
  }
  void Set164() {
    const double kodn = L.Num("KODN");
    const double n5 = kodn == 450 ? 0.0 : n(3) - n(1);
    // Both figures must be positive, so a negative one gives 0 rather than a negative percentage.
    double n4 = n(1) > 0 && n(3) > 0 ? Round(n(3) / n(1) * 100, 2) : 0.0;
    if (kodn > 430) n4 = 0;
    step({{5, n5}, {4, n4}});
  }
  void Set268() {
    const bool special = In(rec, {{31, 60}, {72, 74}, {89, 89}, {91, 91}, {93, 93}});
    const double v = special ? n(1) + n(5) : n(1) + n(2) - n(5);
    if (special) step({{2, 0}, {3, 0}, {4, 0}});
    step({{8, v}});
  }
  void Set769of2016() {
    const double o1 = n(1);
    step({{8, o1 + n(4) - n(6)}});
    // A row with its own FORMULA gets N8 and nothing more.
    if (!AllTrim(L.Text("FORMULA")).empty() || (x.MEDIKI != 1 && x.MEDIKI != 2)) return;
    const double n1 = n(1), n8 = n(8);  // as step 1 left them
    // Amounts within a hundredth of zero count as zero. The four cases compare N1 with N8: a is
    // nothing then something, b something then nothing, c growth, d decrease. Whenever b holds d
    // holds too, and b additionally clears N4.
    const bool a = n1 > -0.01 && n1 < 0.01 && n8 > 0;
    const bool b = n1 > 0.01 && n8 > -0.01 && n8 < 0.01;
    const bool c = n1 > 0.01 && n8 > n1;
    const bool d = n1 > 0.01 && n8 < n1;
    if (x.N == 39) {
      const bool m1 = x.MEDIKI == 1;
      // Outer and middle rows differ in N5: the middle ones keep it in cases a and c.
      const bool outer = m1 ? In(rec, {{43, 58}, {76, 85}}) : In(rec, {{1, 16}, {34, 43}});
      const bool middle = m1 ? In(rec, {{59, 75}}) : In(rec, {{17, 33}});
      const bool all = m1 ? In(rec, {{43, 85}}) : In(rec, {{1, 43}});
      if (outer && a) step({{5, 0}, {6, 0}, {7, 0}});
      if (middle && a) step({{6, 0}, {7, 0}});
      if (all && b) step({{4, 0}, {5, 0}, {7, 0}});
      if (outer && c) step({{5, 0}, {6, 0}, {7, 0}});
      if (middle && c) step({{6, 0}, {7, 0}});
      if (all && d) step({{5, 0}, {7, 0}});
    } else if (In(rec, {{69, 82}})) {
      // Only the first matching case acts; when N1 and N8 are equal and positive, no column is
      // cleared.
      if (n1 > 0 && n8 <= 0) step({{4, 0}, {5, 0}, {7, 0}});
      else if (n1 > -0.01 && n1 < 0.01 && n8 > 0) step({{5, 0}, {6, 0}, {7, 0}});
      else if (n1 > 0 && n8 > n1) step({{5, 0}, {6, 0}, {7, 0}});
      else if (n1 > 0 && n8 < n1) step({{4, 0}, {5, 0}, {7, 0}});
    }
  }
  void Set769() {
    // Through the second quarter of 2019 the row has just this balance; the code columns matter
    // from the third quarter on.
    if (x.GODD < 2019 || (x.GODD == 2019 && x.nKvart <= 2)) {
      step({{8, n(1) + n(4) - n(6)}});
      return;
    }
    if (!L.Has("TTN1")) return;
    AccountLine al;
    al.name = L.Text("NAME");
    al.kodpokaz = L.Num("KODPOKAZ");
    al.k1 = L.Num("K1");
    al.hasTTN1 = true;
    al.ttn1 = L.Num("TTN1");
    al.ttn2 = L.Text("TTN2");
    al.ttn3 = L.Num("TTN3");
    al.ttn5 = L.Num("TTN5");
    al.mediki = x.MEDIKI;
    // TTN2 is blanked in the row while al keeps the old text. That text can't return to the name,
    // because ComposeAccountName uses it just for KODPOKAZ above 1000000000, which this condition
    // excludes.
    if (x.MEDIKI == 2 && !AllTrim(al.ttn2).empty() && !(al.kodpokaz > 1000000000.0) && al.k1 > 10)
      L.Step({{"TTN2", true, 0, ""}});
    // A line with a TTN5 code has N1 and N8 zeroed instead of a balance computed.
    if (al.ttn5 == 0) step({{8, n(1) + n(4) - n(6)}});
    else step({{1, 0}, {8, 0}});
    // Only a line that holds a full account code has its name rebuilt: captions and
    // total lines keep theirs.
    const ComposedName cn = ComposeAccountName(al);
    if (!cn.applies) return;
    // The indicator code says the same КВР and КОСГУ as the name: a code typed goes into both.
    const double kod = forms::IndicatorCodeAfterRename(al.kodpokaz, al.name, cn.name);
    // Name and indicator code go in one step, so a refused write can't leave one changed without
    // the other.
    if (kod != al.kodpokaz) L.Step({{"NAME", true, 0, cn.name}, {"KODPOKAZ", false, kod, {}}});
    else L.Step({{"NAME", true, 0, cn.name}});
  }
  void Set790() {
    if (x.GODD < 2019) step({{4, n(5) + n(6) + n(7)}, {8, n(9) + n(10) + n(11)}});
  }
  void Set791() {
    step({{1, n(2) + n(3) + n(4)}, {5, n(6) + n(7) + n(8)}, {9, n(10) + n(11) + n(12)}, {13, n(14) + n(15) + n(16)}});
  }
  void Set762() { step({{5, n(2) - n(4)}}); }
  void Set766() { step({{3, n(1) - n(2)}, {5, n(1) > 0 ? Round(n(2) / n(1) * 100, 2) : 0.0}}); }

  void Run() {
    // The first matching rule ends the run, and a form or period with no rule leaves the row
    // untouched. Order matters where conditions overlap: form 769 in the third quarter of 2016 has
    // its own rule, while the general one starts a quarter later.
    const int N = x.N, y = x.GODD, q = x.nKvart;
    const bool flag = x.MEDIKI == 2 && (y > 2013 || (y == 2013 && q == 4));
    if (N == 1) return Set1(flag);
    if (N == 2) return Set2(flag);
    if (N == 3) return Set3();
    if ((N == 13 && y < 2007) || (N == 4 && y >= 2007 && p4)) return flag ? CopyB() : CopyA();
    if (y >= 2018 && N == 714) return Set714();
    if (N == 5 && y >= 2007) return Set5();
    if (N == 6 && y >= 2007 && p4) {
      step({{3, n(1) + n(2)}, {6, n(4) + n(5)}});
      return;
    }
    if (N >= 7 && N <= 10 && (y == 2007 || y == 2008) && p4) {
      step({{3, n(1) + n(2)}, {6, n(4) + n(5)}, {9, n(7) + n(8)}});
      return;
    }
    if (N == 7 && y >= 2009 && p4) return Set7();
    int variant = 0;
    // Zero means no rule, as in the first quarter of 2012 or the first three quarters of 2007 to
    // 2011.
    if ((y >= 2007 && y <= 2011 && q == 4) || (y == 2012 && q >= 2) || (y >= 2013 && y <= 2017) || (y == 2018 && q <= 3))
      variant = 1;
    else if ((y == 2018 && q == 4) || y > 2018)
      variant = 8;
    if (N == 18 && variant != 0) return Set18(variant);
    if (N == 28 && y >= 2009) return Set28();
    if (N == 38 && y >= 2009) return Set38();
    if ((N == 82 || N == 64) && y >= 2010) return Set82();
    if (N == 737) return Set737();
    if (N == 747 && y >= 2013) {
      const double n6 = n(2) + n(3) + n(4) + n(5);
      step({{6, n6}, {7, n(1) - n6}});
      return;
    }
    if (N == 300 && y >= 2015 && p4) {
      step({{4, n(1) + n(2) + n(3)}, {8, n(5) + n(6) + n(7)}});
      return;
    }
    if (N == 768 && y >= 2015 && y <= 2017) return Set768Early();
    if (N == 768 && y >= 2018) return Set768();
    if (N == 164 && y >= 2015) return Set164();
    if (N == 268 && y >= 2015) return Set268();
    const bool lines769 = forms::Lines769(N);
    if (lines769 && y == 2016 && q == 3) return Set769of2016();
    if (lines769 && (y > 2016 || (y == 2016 && q == 4))) return Set769();
    if (N == 790) return Set790();
    if (N == 791) return Set791();
    if (N == 762) return Set762();
    if (N == 766) return Set766();
  }
};

// The current record of a work area.
class AreaLine : public Line {
 public:
  // The record number is fixed here, but cells are read from the area's current record, so the
  // area must not move while this object is in use.
  explicit AreaLine(table::WorkArea& wa) : wa_(wa), rec_(wa.RecNo()) {}
  long Rec() const override { return rec_; }
  bool Has(std::string_view f) const override { return wa_.FieldPos(f) > 0; }
  double Num(std::string_view f) const override {
    const int p = wa_.FieldPos(f);
    if (p <= 0) return 0;
    const char t = wa_.Field(p).type;
    // A missing or non-numeric column reads as 0, which lets rules add columns that some layouts
    // lack.
    return t == 'N' || t == 'F' ? wa_.GetNum(p) : 0.0;
  }
  std::string Text(std::string_view f) const override {
    const int p = wa_.FieldPos(f);
    return p > 0 && wa_.Field(p).type == 'C' ? wa_.Get(p).str() : std::string();
  }
  bool Step(const std::vector<Assign>& step) override {
    // The line's fields in one write: never a line with some of them new.
    std::vector<std::pair<int, Value>> cells;
    // All assignments are checked before anything is written; one unknown field or wrong type
    // refuses the whole step.
    for (const Assign& a : step) {
      const int p = wa_.FieldPos(a.field);
      if (p <= 0) return false;
      const table::FieldDef& d = wa_.Field(p);
      if (a.text) {
        if (d.type != 'C') return false;
        // Padding to the field's width makes the comparison with the stored text exact, so
        // trailing blanks alone don't cause a write.
        const std::string v = PadR(a.str, d.length);
        if (wa_.Get(p).str() != v) cells.emplace_back(p, v);
      } else {
        if (d.type != 'N' && d.type != 'F') return false;
        double v = Round(a.num, d.decimals);
        // Turns a negative zero into a plain one.
        if (v == 0) v = 0;
        if (wa_.GetNum(p) != v) cells.emplace_back(p, v);
      }
    }
    // An unchanged row needs no lock and still counts as success.
    if (cells.empty()) return true;
    const bool held = wa_.IsLocked(rec_);
    if (!held && !RECLOCK(5)) {
      wa_.Unlock(rec_);
      return false;
    }
    const table::RecordLockGuard lock(wa_, rec_, !held);  // a line the caller holds stays held
    wa_.PutFields(cells);
    return true;
  }

 private:
  table::WorkArea& wa_;
  long rec_;
};

// The current record as it would be with one field changed: the rules' writes are kept aside,
// and the first one its field cannot hold is noted. Nothing reaches the table.
class TrialLine : public AreaLine {
 public:
  // The typed figure is entered under its upper-case name, and Num looks there first, so the rules
  // see it as if it were stored.
  TrialLine(table::WorkArea& wa, std::string field, double value) : AreaLine(wa), wa_(wa) {
    kept_[Upper(field)] = value;
  }
  double Num(std::string_view f) const override {
    if (auto it = kept_.find(Upper(std::string(f))); it != kept_.end()) return it->second;
    return AreaLine::Num(f);
  }
  bool Step(const std::vector<Assign>& step) override {
    for (const Assign& a : step) {
      const int p = wa_.FieldPos(a.field);
      if (p <= 0) return false;
      const table::FieldDef& d = wa_.Field(p);
      if (a.text || (d.type != 'N' && d.type != 'F')) continue;
      const double v = Round(a.num, d.decimals);
      // Results are kept even when too wide, so later steps calculate on with them as they would
      // on the real row.
      kept_[Upper(a.field)] = v;
      if (!overflow_ && !Fits(d, v)) overflow_ = d;
    }
    return true;
  }
  const std::optional<table::FieldDef>& overflow() const { return overflow_; }
  double kept(const std::string& field) const { return kept_.at(Upper(field)); }

  static bool Fits(const table::FieldDef& d, double v) {
    char buf[64];
    // The width includes the decimal point, and a minus sign takes one more place: with length 6
    // and 2 decimals 999.99 fits and -999.99 does not.
    const int n = std::snprintf(buf, sizeof buf, "%.*f", d.decimals, std::fabs(v));
    return n > 0 && n + (v < 0 ? 1 : 0) <= d.length;
  }

 private:
  table::WorkArea& wa_;
  std::map<std::string, double> kept_;
  std::optional<table::FieldDef> overflow_;
};

// Runs the rules on a row of a form held in memory. Step checks all fields before setting the
// first, so a refused step changes nothing in the model.
class ModelLine : public Line {
 public:
  ModelLine(forms::FormModel& m, long rec) : m_(m), rec_(rec) {}
  long Rec() const override { return rec_; }
  bool Has(std::string_view f) const override { return m_.HasField(f); }
  double Num(std::string_view f) const override { return m_.Num(rec_, f); }
  std::string Text(std::string_view f) const override { return m_.Text(rec_, f); }
  bool Step(const std::vector<Assign>& step) override {
    for (const Assign& a : step) {
      const int p = m_.FieldPos(a.field);
      if (p <= 0) return false;
      const char t = m_.structure()[static_cast<std::size_t>(p - 1)].type;
      if (a.text ? t != 'C' : (t != 'N' && t != 'F')) return false;
    }
    for (const Assign& a : step) {
      if (a.text) m_.SetText(rec_, a.field, a.str);
      else m_.SetComputed(rec_, m_.FieldPos(a.field), a.num);  // the row formula's result
    }
    return true;
  }

 private:
  forms::FormModel& m_;
  long rec_;
};

int IntVar(const char* name, int def) {
  const Value v = Memvars().Get(name);
  // A variable that holds no number gives the default.
  return v.IsNum() ? static_cast<int>(v.num()) : def;
}

}  // namespace

InRowContext ContextInRow() {
  const WorkContext& c = Ctx();
  InRowContext x;
  x.N = c.N;
  x.GODD = c.GODD;
  x.nKvart = c.nKvart;
  x.MEDIKI = c.MEDIKI;
  x.P_PRM_USER = c.P_PRM_USER;
  x.kALGOR769 = IntVar("kALGOR769", 1);
  return x;
}

void ApplyInRow(Line& line, const InRowContext& ctx) {
  // The values follow the order of the fields in Rules; the last one marks the fourth quarter, to
  // which several rules are limited.
  Rules r{line, ctx, line.Rec(), ctx.nKvart == 4};
  r.Run();
}

void ApplyInRow(forms::FormModel& m, long rec, const InRowContext& ctx) {
  ModelLine line(m, rec);
  ApplyInRow(line, ctx);
}

void PROVSYM() {
  table::WorkArea* wa = table::Areas().Current();
  // Without a current record there is nothing to calculate, and the call does nothing.
  if (!wa || wa->Eof() || wa->RecNo() > wa->LastRec()) return;
  AreaLine line(*wa);
  ApplyInRow(line, ContextInRow());
  // The system put a "down" key (24) into the type-ahead buffer here; the browse then moved
  // a second line on. It is left out.
}

// Tries a typed figure on the current row without storing it. An empty answer means that no total
// overflowed; otherwise the text names the first column that did and the limit it can hold.
std::string RowTotalRefusal(const std::string& field, double value,
                            const std::function<std::string(const std::string&)>& columnName) {
  table::WorkArea* wa = table::Areas().Current();
  if (!wa || wa->Eof() || wa->RecNo() > wa->LastRec() || wa->FieldPos(field) == 0) return {};
  InRowContext ctx = ContextInRow();
  // The group number replaces N in this copy alone, so the shared context stays as it was.
  if (Ctx().grupa > 0) ctx.N = Ctx().grupa;
  TrialLine line(*wa, field, value);
  ApplyInRow(line, ctx);
  const std::optional<table::FieldDef>& d = line.overflow();
  if (!d) return {};
  // As a digit too many is told: the largest figure the column holds, of the total's sign.
  const double total = line.kept(d->name);
  const int decimals = d->decimals;
  // Takes the decimals and their point off the width: length 15 with 2 decimals leaves 12 places.
  const int places = d->length - (decimals > 0 ? decimals + 1 : 0);
  const std::string where = columnName ? columnName(d->name) : std::string();
  return "Число не помещается в графу: итог строки в " + (where.empty() ? "поле " + d->name : where) + " был бы " +
         AllTrim(Str(total, 40, decimals)) +
         ", а в графе " + (total < 0 ? "не менее " : "не более ") + WidestAmount({places, decimals}, total < 0) +
         ". Число не принято.";
}

void PROV_LIN() {
  WorkContext& c = Ctx();
  const int kept = c.N;
  // PROVSYM builds its context from the shared one, so the group number has to stand in N during
  // the call and be put back afterwards, even when the call throws.
  if (c.grupa > 0) c.N = c.grupa;
  try {
    PROVSYM();
  } catch (...) {
    c.N = kept;
    throw;
  }
  c.N = kept;
}

}  // namespace tamrel::calc
