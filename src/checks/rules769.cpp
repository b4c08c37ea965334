/*
 * Checks the account lines of form 0503769 held in memory against the rules of the current period
 * and group. AccountRules769 walks the rows through the lettered rules and hands its findings to
 * Shower; ZAPO_N769 is a narrower pass that shows its own messages. Both take the period and the
 * institution's settings from Ctx(), and both sum column 9 by account while walking, to compare
 * the sums once all rows are read. The table itself is changed only through Correct205, so after a
 * correction the model still holds the old values.
 */
#include "checks/rules769.h"

#include <cmath>
#include <vector>

#include "checks/protocol.h"
#include "forms/line769.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/msgbox.h"
#include "ui/reclock.h"
#include "forms/line769.h"

namespace tamrel::checks {

// The negated test also turns NaN away. The fraction is dropped and "%.0f" prints no exponent, so
// 100030221000 gives exactly its twelve digits, on which the digit positions used below depend.
std::string IndicatorDigits(double kodpokaz) {
  if (!(kodpokaz > 0)) return {};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.0f", std::floor(kodpokaz));
  return buf;
}

namespace {

// Codes must be strictly greater than this, which leaves out shorter codes such as 440140000 and
// the zero code of a total line.
constexpr double kAccountCode = 100000000000.0;  // 10^11

// The three-row rule reads every detail line: an expense kind "000" makes the code a shorter
// number (nine digits), whose account stands at digits 2-6 rather than 5-9.
bool IsDetailLine(double kp) { return forms::IsDetail769(kp); }
// Left padding to twelve digits brings the account to digits 5-9 in both forms: 440140000 becomes
// 000440140000 and gives 40140, while 100030221000 gives 30221 unpadded. The size test keeps the
// unsigned subtraction from wrapping.
std::string DetailAccount(double kp) {
  const std::string d = IndicatorDigits(kp);
  return SubStr(std::string(d.size() < 12 ? 12 - d.size() : 0, '0') + d, 5, 5);
}

// Zero to the kopeck: 0.004 passes, 1 does not. The open interval absorbs binary noise left by
// rounding.
bool RoundsToZero(double v) {
  const double r = Round(v, 2);
  return r > -0.01 && r < 0.01;
}
// Both sides are rounded first, so differences below the kopeck do not make a finding.
bool Differ(double a, double b) { return !AmountsEqual(Round(a, 2), Round(b, 2)); }

// Looks at the unrounded values, so a negative amount or a fraction of a kopeck also makes the row
// count as filled.
bool AnyAmount(const forms::FormModel& m, long r) {
  for (int c = 1; c <= 13; ++c)
    if (m.N(r, c) != 0) return true;
  return false;
}

// A numeric NSTA variable wins; when it is absent or of another type, the context's N is used.
double NstaValue() {
  Value v;
  if (Memvars().Lookup("NSTA", v) && v.IsNum()) return v.num();
  return Ctx().N;
}

// Writes NAME characters 20-22 "150" and TTN3 150 under a record lock.
bool Correct205(table::WorkArea& area, long rec, const std::string& name) {
  auto& ws = table::Areas();
  const int previous = ws.CurrentNumber();
  // RECLOCK is given no area, so the area to correct has to be current and on the right record
  // before the lock is asked for.
  ws.Select(area.number());
  // The pointer stays on this record afterwards; a caller that needs its own record back must
  // restore it, as ZAPO_N769() does.
  area.GoTo(rec);
  bool done = false;
  if (RECLOCK(5)) {
    // Replaces three characters by three, so the length and the position of the account in the
    // name do not change.
    const std::string corrected = SubStr(name, 1, 19) + "150" + SubStr(name, 23);
    area.Put("NAME", Value(corrected));
    area.Put("TTN3", Value(150));
    // The line's code follows its name (the carry and the exchange match lines by KODPOKAZ).
    if (area.FieldPos("KODPOKAZ") > 0)
      area.Put("KODPOKAZ", Value(forms::IndicatorCodeAfterRename(area.GetNum(area.FieldPos("KODPOKAZ")), name, corrected)));
    // Stays false when the lock is not obtained; the callers then keep the old value and judge the
    // row by it.
    done = true;
  }
  area.Unlock(rec);
  if (previous) ws.Select(previous);
  return done;
}

// One message with up to two labelled amounts, v1 and v2 already being formatted text. The number
// goes to the box and the protocol; initialisers that leave it out get 4.
struct Finding {
  std::string head, label1, label2, note, v1, v2;
  int number = 4;
};

// Every finding goes to a box; an error also to the protocol and both counts.
struct Shower {
  const WorkContext& c;
  // The caller's running count, raised through the reference, while errors below counts this run
  // alone.
  int& ie;
  int errors = 0;
  void operator()(const Finding& f, bool error) {
    MyMsgBox1(RootWindow(), "Проверка внутри формы", c.IZZ + "\r\r" + f.head, f.label1, f.label2, f.note, f.v1, f.v2,
              f.number);
    // Warnings leave here, after their box, so they take no protocol number and raise neither
    // count.
    if (!error) return;
    ++ie;
    ++errors;
    const int n = NextErrorNumber();
    ProtocolLine(std::to_string(n) + "." + c.IZZ);
    ProtocolLine(f.head + "   (" + Str(f.number, 3) + ")");
    // Without a first label there are no amounts to print and the line is left out; the second
    // amount needs its own label.
    if (!f.label1.empty()) ProtocolLine(f.label1 + " " + AllTrim(f.v1) + (f.label2.empty() ? "" : ", " + f.label2 + " " + AllTrim(f.v2)));
    ProtocolLine(f.note);
    ProtocolLine(Dashes(60));
  }
};

// A. Financing kind of account group 205. From 2020 an old "180" is corrected in the record,
// and `name` and `ttn3` follow it, for the rules after this one read them.
void Check205(const WorkContext& c, double nsta, table::WorkArea& area, long r, const std::string& account,
              std::string& name, double& ttn3, const std::string& row, Shower& show) {
  // For other institutions or NSTA values the rule does not apply at all. Years before 2018 match
  // no branch below and give no finding either.
  if (!(c.MEDIKI == 1 && (nsta == 13 || nsta == 15))) return;
  bool bad = false;
  if (c.GODD == 2018) {
    bad = account != "20583" && account != "20581";
  } else if (c.GODD == 2019) {
    bad = account != "20552" && account != "20581";
    // From the third quarter of 2019 account 20552 must also carry kind 180; from 2020 the same
    // test asks for 150.
    if (!bad && c.nKvart >= 3 && account == "20552") bad = ttn3 != 180;
  } else if (c.GODD >= 2020) {
    // Correct205 changes the record, not the model, so the local copies are brought into line
    // here. If the lock fails, ttn3 keeps its old value, and a row of account 20552 with 180 is
    // reported below.
    if (SubStr(name, 20, 3) == "180" && Correct205(area, r, name)) {
      name = SubStr(name, 1, 19) + "150" + SubStr(name, 23);
      ttn3 = 150;
    }
    bad = account != "20552" && account != "20581";
    if (!bad && account == "20552") bad = ttn3 != 150;
  }
  if (bad) show({row, "", "", "По виду финанс. обеспечения (5) разрешен только счет 150 5 20552", "", "", 8}, true);
}

// B. Account code structure.
void CheckAccountCode(const WorkContext& c, const std::string& glava, const std::string& grp, const std::string& name,
                      const std::string& row, Shower& show) {
  const std::string trimmed = AllTrim(name);
  const std::string noBlanks = StrTran(trimmed, " ", "");
  // Two spellings are accepted: 32 characters with separators, or 29 once blanks are removed
  // (3+4+10+3+1+5+3).
  if (Len(trimmed) == 32 || Len(noBlanks) == 29) {
    // The chapter is compared only for these groups and only when a full three-character chapter
    // is known. With chapter 075, a code starting 076 gives finding 2.
    if ((grp == "302" || grp == "208" || grp == "303") && Len(glava) == 3 && Left(trimmed, 3) != glava && c.CHE != 3)
      show({row, "", "", "Неверно указан код Главы в коде счета", "", "", 2}, true);
  } else {
    show({row, "", "", "Неверно сформирован код счета", "", "", 3}, true);
  }
}

// C-E. The columns an account row of the group may fill, and the sign of column 9.
void CheckAccountColumns(int signGroup, const std::string& grp, const double (&n)[14], const std::string& row,
                         const std::string& warn, Shower& show) {
  // C. Columns 6 and 8.
  if (grp != "206" && grp != "302") {
    // The index is one less than the printed column: n[5] is field N5, shown as графа 6.
    if (!RoundsToZero(n[5])) show({row, "графа 6", "", "графа 6 = 0, кроме счетов 206, 302", Amount15(n[5]), ""}, true);
    if (!RoundsToZero(n[7])) show({row, "графа 8", "", "графа 8 = 0, кроме счетов 206, 302", Amount15(n[7]), ""}, true);
  }
  // D. Warnings.
  if (grp == "206") {
    // Passed as a warning (false): the amount may be legitimate for correcting operations, so it
    // is shown without being counted.
    if (!RoundsToZero(n[5]))
      show({warn, "графа 6", "", "графа 6 = 0, кроме исправительных операций", Amount15(n[5]), ""}, false);
    if (Differ(n[6], n[7]))
      show({warn, "графа 7", "графа 8", "графа 7 = графе 8, счет 206, кроме операций по восстан.касс.расходов",
            Amount15(n[6]), Amount15(n[7])},
           false);
  } else if (grp == "302" && Differ(n[4], n[5])) {
    show({warn, "графа 5", "графа 6", "графа 5 = графе 6, счет 302, кроме операций по восстан.касс.расходов",
          Amount15(n[4]), Amount15(n[5])},
         false);
  }
  // E. Sign of column 9.
  if (Round(n[8], 2) < 0) {
    // A negative balance belongs on the opposite side, so the debit and credit groups are tested
    // against different accounts: 302 only under 39, 206 only under 69. An amount of -0.004 rounds
    // to zero and passes.
    if (signGroup == 39 && (grp == "302" || grp == "303" || grp == "205" || grp == "208" || grp == "209"))
      show({row, "графа 9", "", "графа 9 д.б.>=0. Строку НУЖНО перенести в ДЕБЕТОВУЮ форму", Amount15(n[8]), ""}, true);
    else if (signGroup == 69 && (grp == "206" || grp == "303" || grp == "205" || grp == "208" || grp == "209"))
      show({row, "графа 9", "", "графа 9 д.б.>=0. Строку НУЖНО перенести в КРЕДИТОВУЮ форму", Amount15(n[8]), ""},
           true);
  }
}

// F. Order of columns, every row.
void CheckColumnOrder(const double (&n)[14], const std::string& row, Shower& show) {
  // Field numbers, whole first and part second: {8, 9} asks that графа 9 be not less than графа
  // 10.
  static const int pairs[6][2] = {{1, 2}, {1, 3}, {8, 9}, {8, 10}, {11, 12}, {11, 13}};
  for (const auto& p : pairs) {
    const double a = Round(n[p[0]], 2), b = Round(n[p[1]], 2);
    // A negative whole with a part of zero or more is let through: -5 against 3 gives no error,
    // while -5 against -3 and 10 against 11 do.
    if (a < b && !AmountsEqual(a, b) && !(a < 0 && b >= 0)) {
      const std::string ga = "графа " + std::to_string(p[0] + 1), gb = "графа " + std::to_string(p[1] + 1);
      show({row, ga, gb, ga + " >= " + gb, Amount15(n[p[0]]), Amount15(n[p[1]])}, true);
    }
  }
}

// H. The three-row rule: column 9 of the detail lines ("000") summed per account, against the
// account totals; told only where the grand sums differ.
struct ThreeRowSums {
  struct KeySums {
    std::string key;
    double s000 = 0, total = 0;
  };
  // A vector keeps the accounts in the order they first appear in the form, and the report follows
  // it.
  std::vector<KeySums> keys;
  double grand000 = 0, grandTotal = 0;

  // Finds or creates the entry. The reference holds only until the next new key is added, as
  // push_back may move the entries, so callers use it at once.
  KeySums& keyOf(const std::string& k) {
    for (auto& e : keys)
      if (e.key == k) return e;
    keys.push_back({k});
    return keys.back();
  }
  void Add(const forms::FormModel& m, long r, double kp, double column9) {
    const double k1 = m.Num(r, "K1");
    // A row taken as a detail line is not tried as a total. Both sides build the same
    // five-character key: detail code 440140000 and a total with K1 40140 meet under "40140".
    if (IsDetailLine(kp) && m.Num(r, "TTN5") == 0) {
      grand000 += column9;
      keyOf(DetailAccount(kp)).s000 += column9;
    } else if (forms::KindOf(kp, k1) == forms::Kind769::AccountTotal) {
      grandTotal += column9;
      keyOf(Str(k1, 5)).total += column9;
    }
  }
  void Report(const WorkContext& c, Shower& show) const {
    // Differences that cancel out stop here: one account 5 over and another 5 under leave the
    // grand sums equal, and nothing is reported.
    if (!Differ(grand000, grandTotal)) return;
    for (const auto& k : keys) {
      if (!Differ(k.s000, k.total)) continue;
      show({"Ошибка по Правилу 3-х строк", "гр.9 по 000", "гр.9 по Итого по коду счета",
            "Не хватает строки " + c.GLAVVA + " yyyy00000000.." + k.key + "000 с остатком в гр.9", Amount15(k.s000),
            Amount15(k.total)},
           true);
    }
  }
};

}  // namespace

int AccountRules769(const forms::FormModel& m, table::WorkArea& area, int& ie) {
  const WorkContext& c = Ctx();
  const std::string glava = AllTrim(c.GLAVVA);
  const double nsta = NstaValue();
  // Here the sign rule of group 39 is applied whatever group is open.
  const int signGroup = (c.MEDIKI == 2 && nsta == 15) ? 39 : c.grupa;
  Shower show{c, ie};

  // Tested before the loop, so a missing chapter is one error and not one per row.
  if (Len(glava) < 3) show({"Не введен код Главы по БК в СПРАВОЧНИКЕ Подразделений", "", "", "", "", "", 1}, true);

  ThreeRowSums sums;
  const bool threeRows = (c.GODD == 2019 && c.nKvart >= 3) || c.GODD > 2019;

  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    const double kp = m.Num(r, "KODPOKAZ");
    const bool any = AnyAmount(m, r);
    // A line without amounts is not judged by the account rules, even if its code is malformed.
    const bool accountRow = kp > kAccountCode && any;
    const std::string digits = IndicatorDigits(kp);
    const std::string grp = SubStr(digits, 5, 3);
    const std::string account = SubStr(digits, 5, 5);
    const std::string row = "Ошибка в строке " + m.Text(r, "KODSTR");
    const std::string warn = "Предупреждение по строке " + m.Text(r, "KODSTR");
    std::string name = m.Text(r, "NAME");
    double ttn3 = m.Num(r, "TTN3");
    // Slot 0 is a filler so that n[k] is field Nk.
    const double n[14] = {0,          m.N(r, 1), m.N(r, 2),  m.N(r, 3),  m.N(r, 4),  m.N(r, 5),  m.N(r, 6),
                          m.N(r, 7),  m.N(r, 8), m.N(r, 9),  m.N(r, 10), m.N(r, 11), m.N(r, 12), m.N(r, 13)};

    // The length test drops codes of thirteen or more digits, in which digits 5-9 would not be the
    // account.
    if (accountRow && Len(digits) == 12) {
      // Group 205 has its own rule in place of the code structure check; the column rules after it
      // apply to both branches.
      if (grp == "205") Check205(c, nsta, area, r, account, name, ttn3, row, show);
      else CheckAccountCode(c, glava, grp, name, row, show);
      CheckAccountColumns(signGroup, grp, n, row, warn, show);
    }
    CheckColumnOrder(n, row, show);
    // G. Rows whose code does not end in 000.
    if (c.GODD >= 2019 && accountRow) {
      // Uses the name as rule A left it. A code ending in 226 with an amount in графа 2 or 9 is an
      // error; one ending in 000 is not.
      const std::string nb = StrTran(AllTrim(name), " ", "");
      if (Right(nb, 3) != "000" && (!RoundsToZero(n[1]) || !RoundsToZero(n[8])))
        show({row, "графа 2", "графа 9", "графа 2,9 не заполняются по счетам с 73х,83х,56х,66х", Amount15(n[1]),
              Amount15(n[8])},
             true);
    }
    // H. Three-row rule, collection.
    if (threeRows && any) sums.Add(m, r, kp, n[8]);
  }
  // Only after the loop, since a total line may stand below its detail lines.
  if (threeRows) sums.Report(c, show);
  return show.errors;
}

int ZAPO_N769(const forms::FormModel& m, table::WorkArea& area) {
  const WorkContext& c = Ctx();
  // For any other group the table is not examined and the result is 0.
  if (!forms::Lines769(c.grupa)) return 0;
  const std::string head = "Проверка внутри формы " + c.IZZ + "\r\r";
  // Shows one message and writes one numbered protocol entry. It does not count: each caller
  // raises errors or returns the count itself.
  auto say = [&](const std::string& text, const std::string& line2, const std::string& line3) {
    gui::Ui().Message(head + text);
    const int n = NextErrorNumber();
    ProtocolLine(std::to_string(n) + "." + c.IZZ);
    ProtocolLine(line2);
    if (!line3.empty()) ProtocolLine(line3);
    ProtocolLine(Dashes(60));
  };
  // Comes before the period test, so a table without this column is reported for every period.
  if (!m.HasField("TTN1")) {
    say("Форма не соответствует бланку.\r\rВозможно, форма выгружена из DRAVIN_WIN и не была открыта для проверки",
        "Форма не соответствует бланку.", "");
    return 1;
  }
  if (!(c.GODD > 2019 || (c.GODD == 2019 && c.nKvart >= 3))) return 0;
  // The fields the pass below reads by name. The first one missing ends the check with one error,
  // as the sums would mean nothing without it.
  for (const char* f : {"KODPOKAZ", "K1", "TTN3", "TTN5", "NAME", "KODSTR", "N8"}) {
    if (m.HasField(f)) continue;
    ProtocolProblem(c.IZZ, std::string("В форме нет поля ") + f + ": проверка формы 0503769 не выполнена", "");
    return 1;
  }
  const double nsta = NstaValue();
  int errors = 0;
  struct Sums {
    std::string key;
    double detail = 0, total = 0;
  };
  std::vector<Sums> list;
  // As with keyOf, the reference is good only until the next key is added.
  auto entry = [&](const std::string& k) -> Sums& {
    for (auto& e : list)
      if (e.key == k) return e;
    list.push_back({k});
    return list.back();
  };
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r) || !AnyAmount(m, r)) continue;
    const double kp = m.Num(r, "KODPOKAZ");
    const std::string digits = IndicatorDigits(kp);
    const std::string kodstr = m.Text(r, "KODSTR");
    if (IsDetailLine(kp) && m.Num(r, "TTN5") == 0) {
      entry(DetailAccount(kp)).detail += m.N(r, 8);
    } else if (const double k1 = m.Num(r, "K1"); forms::KindOf(kp, k1) == forms::Kind769::AccountTotal) {
      entry(Str(k1, 5)).total += m.N(r, 8);
    }
    // Has to stay below the summing: nine-digit detail lines and total lines without a code end
    // here but must already be in the sums.
    if (!(kp > kAccountCode && Len(digits) == 12)) continue;
    const std::string account = SubStr(digits, 5, 5);
    double ttn3 = m.Num(r, "TTN3");
    if (SubStr(digits, 5, 3) == "205") {
      if (c.MEDIKI != 1 || (nsta != 13 && nsta != 15)) continue;
      if (account != "20552") continue;
      const std::string name = m.Text(r, "NAME");
      // The correction reaches the record, while the model keeps 180; the local ttn3 is set so
      // that the row passes the test below.
      if (c.GODD >= 2020 && SubStr(name, 20, 3) == "180" && Correct205(area, r, name)) ttn3 = 150;
      // The period test above leaves only late 2019 or later, so "before 2020" here means the last
      // two quarters of 2019.
      const bool ok = (ttn3 == 180 && c.GODD < 2020) || (ttn3 == 150 && c.GODD >= 2020);
      if (!ok) {
        say("Ошибка в строке " + kodstr + "\rПо виду финанс. обеспечения (5) разрешен только счет 150 5 20552",
            "Ошибка в строке " + kodstr, "По виду финанс. обеспечения (5) разрешен только счет 150 5 20552");
        ++errors;
      }
    } else if (account == "40140" && ttn3 != 0) {
      say("Ошибка в строке " + kodstr + "\rПо счету 40140 разрешен только КВР = 000", "Ошибка в строке " + kodstr,
          "По счету 40140 разрешен только КВР = 000");
      ++errors;
    }
  }
  // Accounts are compared one by one with no test of the grand sums, so differences of +5 and -5
  // on two accounts are both reported here.
  for (const auto& e : list) {
    if (!Differ(e.detail, e.total)) continue;
    say("Ошибка по Правилу 3-х строк\r\rНе хватает строки yyyy00000000.." + e.key + "000 с остатком в гр.9\r" +
            Amount15(e.detail) + " # " + Amount15(e.total),
        "Ошибка по Правилу 3-х строк", Amount15(e.detail) + " # " + Amount15(e.total));
    ++errors;
  }
  return errors;
}

int ZAPO_N769() {
  table::WorkArea* a = table::Areas().Current();
  const int g = Ctx().grupa;
  if (!a || !forms::Lines769(g)) return 0;
  // A correction moves the record pointer, so the user's position is kept and restored after the
  // check.
  const long rec = a->RecNo();
  const int errors = ZAPO_N769(forms::FormModel::Read(*a), *a);
  a->GoTo(rec);
  return errors;
}

}  // namespace tamrel::checks
