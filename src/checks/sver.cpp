/*
 * Reconciles this year's opening balances with the closing ones of the previous period, by a table
 * of row pairs. ReconcileOpeningBalances picks the files, reads the pairs and runs the balance
 * pass, then the forms pass, both counting in one SverRun. It shows nothing itself: events go out
 * through SverHooks, which SVER0910 fills with boxes and protocol lines. A result of zero or more
 * is the number of mismatches, -1 means the run could not be made, -2 that the user cancelled, and
 * -3 that the surrounding run asked to stop.
 */
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <optional>

#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "checks/catalogue.h"
#include "checks/files.h"
#include "checks/fullcheck.h"
#include "checks/protocol.h"
#include "checks/sver.h"
#include "forms/formmodel.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/msgbox.h"

namespace tamrel::checks {

// Three outcomes: no file leaves found false and error empty, an unreadable file sets error, and a
// good one sets found. The caller goes on in the first case and ends the run in the second.
PreviousCatalogue GETFAF_PRED() {
  PreviousCatalogue p;
  const WorkContext& c = Ctx();
  const std::string path = WedPath(PeriodFileName("OTHE", ".DBF", c.GODD - 1, c.nKvart));
  if (!os::FileExists(path)) return p;
  std::vector<PeriodCatalogRow> rows;
  std::string why;
  if (!ReadPeriodCatalog(path, rows, &why)) {
    p.path = path;
    p.error = why;
    return p;
  }
  for (const PeriodCatalogRow& r : rows) {
    // Names and files are filled side by side, so index i in both belongs to form number i + 1.
    p.names.push_back(r.name);
    p.files.push_back(r.fail);
  }
  p.found = true;
  return p;
}

namespace {

// One pair of rows to compare: members ending in 1 describe the previous side, those ending in 2
// the current one. The code finds rows by K1, and the key gathers pairs into a group.
struct Pair {
  int f1 = 0, f2 = 0;
  long r1 = 0, r2 = 0;
  int c1 = 0, c2 = 0;
  double code = 0;
  std::string key;
};

// An absent file gives nothing without a message, while one that fails to load is told through the
// hook. Callers see the same empty result.
std::optional<forms::FormModel> Read(const std::string& path, const SverHooks& h) {
  if (!os::FileExists(path)) return std::nullopt;
  try {
    return forms::FormModel::Load(path);
  } catch (const table::TableError& e) {
    if (h.unreadable) h.unreadable(path, e.what());
    return std::nullopt;
  }
}

// The amount columns a side is read in; a table without one of them is told about, not read as zeros.
bool HasColumns(const forms::FormModel& m, const std::set<int>& cols, const SverHooks& h) {
  // All missing columns are gathered, so one message names them together, as in "N5, N7".
  std::string missing;
  for (int k : cols) {
    if (m.NPos(k) == 0) missing += (missing.empty() ? "N" : ", N") + std::to_string(k);
  }
  if (missing.empty()) return true;
  // The hook in SVER0910 recognises this case by the opening words "нет графы"; change the wording
  // in both places together.
  if (h.unreadable) h.unreadable(m.path(), "нет графы " + missing);
  return false;
}

// Pads on the left to fifteen characters: "10.00" gets ten underscores before it.
std::string Under15(const std::string& s) { return PadL(s, 15, U'_'); }

// Code matching of one side of a group: every pair first names no row (88888), then takes
// the record whose K1 is its code; a later record with the same K1 wins.
void MatchRowsByCode(const forms::FormModel& m, std::vector<Pair>& pairs, bool prevSide) {
  // Without the column the row numbers of the pair table stay in force.
  if (!m.HasField("K1")) return;
  // Meant to lie beyond the table's last row. FormsPass then skips a pair whose current row is not
  // found and takes 0 for a previous row not found.
  for (Pair& p : pairs) (prevSide ? p.r1 : p.r2) = 88888;
  for (long r = 1; r <= m.RecCount(); ++r) {
    const double k1 = m.Num(r, "K1");
    // Both limits are exclusive, so blank and very small codes do not match a pair.
    if (m.Deleted(r) || !(k1 > 1000 && k1 < 88880000)) continue;
    for (Pair& p : pairs)
      if (p.code > 1000 && p.code == k1) {
        (prevSide ? p.r1 : p.r2) = r;
        // The record goes to the first pair with this code; a later pair with the same code is not
        // given it.
        break;
      }
  }
}

}  // namespace

// Both the texts and the choice of files ask this function, so the wording agrees with the tables
// compared. Without either file the year is treated like any other.
bool SverYearEnd2013() {
  const WorkContext& c = Ctx();
  return c.GODD == 2013 && c.nKvart == 4 && (c.MEDIKI == 1 || c.MEDIKI == 4) &&
         os::FileExists(WedPath("SVEM1313.DBF")) && os::FileExists(RTrim(c.MARDB) + "F1133.DBF");
}

SverTexts SverPeriodTexts() {
  const WorkContext& c = Ctx();
  const std::string yyyy = std::to_string(c.GODD), yyyyPrev = std::to_string(c.GODD - 1);
  SverTexts t;
  if (SverYearEnd2013()) {
    t.LI_KON = "3 квартал " + yyyy;
    t.LI_GONA = "остатки на начало 4 кв. " + yyyy;
    t.LI_NAH = std::to_string(c.nKvart) + " квартал " + yyyy;
    t.LI_GOKON = "остатками на начало 3 кв. " + yyyy;
    t.cNah = "начало  4кв.   " + yyyy + "      ";
    t.cKon = "конец    3кв.   " + yyyy + "      ";
    return t;
  }
  // For the second quarter of 2024 this gives "4 квартал 2023" here and "2 квартал 2024" in
  // LI_NAH.
  t.LI_KON = "4 квартал " + yyyyPrev;
  t.LI_GONA = "остатки на начало " + yyyy;
  t.LI_NAH = std::to_string(c.nKvart) + " квартал " + yyyy;
  t.LI_GOKON = "остатками на конец " + yyyyPrev;
  t.cNah = "начало   " + yyyy + "      ";
  t.cKon = "конец     " + yyyyPrev + "      ";
  return t;
}

namespace {

// The pair table's rows that take part: balance pairs, form pairs and their groups in the order
// of each key's first row.
struct PairLists {
  // Record numbers, previous sheet first and current sheet second.
  std::vector<std::pair<long, long>> balance;
  std::vector<Pair> forms;
  std::vector<Pair> groups;
};

std::optional<PairLists> ReadPairTable(const std::string& path) {
  std::optional<forms::FormModel> t;
  try {
    t = forms::FormModel::Load(path);
  } catch (const table::TableError&) {
    // The caller names the pair table as one that does not read.
  }
  if (!t) return std::nullopt;
  PairLists out;
  // A table without the code column gives code 0, which MatchRowsByCode does not match.
  const bool hasK1 = t->HasField("HTO_V_K1");
  for (long r = 1; r <= t->RecCount(); ++r) {
    // Rows not switched on by VKL = 1 are left out of every list.
    if (t->Deleted(r) || t->Num(r, "VKL") != 1) continue;
    Pair p;
    p.f1 = static_cast<int>(t->Num(r, "NFORM1"));
    p.f2 = static_cast<int>(t->Num(r, "NFORM2"));
    p.r1 = static_cast<long>(t->Num(r, "NSTR1"));
    p.r2 = static_cast<long>(t->Num(r, "NSTR2"));
    // Form 1 against form 1 is the balance sheet. Its columns are not read from the pair, because
    // BalancePass chooses them by period and institution.
    if (p.f1 == 1 && p.f2 == 1) {
      out.balance.emplace_back(p.r1, p.r2);
      continue;
    }
    p.c1 = static_cast<int>(t->Num(r, "NSTOLB1"));
    p.c2 = static_cast<int>(t->Num(r, "NSTOLB2"));
    p.code = hasK1 ? t->Num(r, "HTO_V_K1") : 0;
    // Fixed widths keep the parts apart: forms 1 and 12 cannot give the same key as forms 11 and
    // 2.
    p.key = Str(p.f1, 4) + Str(p.f2, 4) + Str(p.c1, 2) + Str(p.c2, 2);
    bool known = false;
    for (const auto& g : out.groups) known |= g.key == p.key;
    // The first pair with a key stands for the whole group and fixes its place in the order.
    if (!known) out.groups.push_back(p);
    out.forms.push_back(p);
  }
  return out;
}

// One run's count and its stops: a mismatch hook's "Отмена" or the stop of the run it is a step of.
struct SverRun {
  const SverHooks& h;
  const WorkContext& c;
  int count = 0;
  bool stopped = false, asked = false;
  // Once a stop has been asked for it stays so, and the hook is not called again.
  bool StopAsked() { return asked = asked || (h.stopRequested && h.stopRequested()); }
  void Report(const SverFinding& f) {
    // Counted before the hook is called, so a mismatch at which the user cancels is still in the
    // count.
    ++count;
    if (h.mismatch && !h.mismatch(f, count)) stopped = true;
    if (StopAsked()) stopped = true;
  }
  // When both stops have happened, the outer run's -3 wins over the user's -2.
  int StopCode() const { return asked ? -3 : -2; }
};

// The balance pass: 0 to go on, or the code the run ends with.
int BalancePass(SverRun& run, const std::vector<std::pair<long, long>>& balancePairs, bool case2013,
                const std::string& prevBal, const std::string& curBal) {
  const WorkContext& c = run.c;
  const SverHooks& h = run.h;
  // In this case no column is used: the sheets are still opened and the summary shown, but nothing
  // is compared.
  const bool oldYear = (c.MEDIKI == 1 || c.MEDIKI == 4) && c.GODD == 2011;
  const bool col45 = (c.MEDIKI == 1 && c.GODD != 2015) || c.MEDIKI == 2;
  // Entry k switches field N(k+1) of the current sheet. MEDIKI 1 in 2015 compares the first and
  // fourth, MEDIKI 2 the first three.
  const bool use[4] = {!oldYear, !oldYear && col45, !oldYear && col45, !oldYear && c.MEDIKI != 2};
  const bool prev456 = c.MEDIKI == 2 && c.GODD >= 2014 && c.nKvart >= 3;
  std::set<int> prevCols, curCols;
  for (int k = 0; k < 4; ++k) {
    if (!use[k]) continue;
    curCols.insert(k + 1);
    // The column on the previous sheet shifts by case: for k = 0 it is N5 as a rule, N1 in the
    // 2013 case and N4 under prev456.
    if (!(prev456 && k == 3)) prevCols.insert(prev456 ? k + 4 : case2013 ? k + 1 : k + 5);
  }
  auto pb = Read(prevBal, h);
  auto cb = Read(curBal, h);
  // A sheet without a needed column is dropped, so missing data is not compared as zeros.
  if (pb && !HasColumns(*pb, prevCols, h)) pb.reset();
  if (cb && !HasColumns(*cb, curCols, h)) cb.reset();
  if (!pb || !cb) {
    // A sheet that is there but unreadable or busy has been told about as such.
    if (c.nKvart != 4 && (!os::FileExists(prevBal) || !os::FileExists(curBal)) && h.balanceSkipped)
      h.balanceSkipped(!os::FileExists(prevBal));
    // Zero and not an error code: the forms pass still runs without the balance.
    return 0;
  }
  std::vector<std::array<double, 4>> prevValues(balancePairs.size(), {0, 0, 0, 0});
  std::map<long, std::size_t> firstByPrev, firstByCur;
  for (std::size_t i = 0; i < balancePairs.size(); ++i) {
    // emplace ignores a key already present, so a row listed twice is tied to its first pair. The
    // maps also put the rows in ascending order, which is the order of the messages.
    firstByPrev.emplace(balancePairs[i].first, i);
    firstByCur.emplace(balancePairs[i].second, i);
  }
  for (const auto& [rec, i] : firstByPrev) {
    // A row outside the previous sheet leaves zeros, against which the current amount is then
    // compared.
    if (rec < 1 || rec > pb->RecCount()) continue;
    if (prev456)
      prevValues[i] = {pb->N(rec, 4), pb->N(rec, 5), pb->N(rec, 6), 0};
    else if (case2013)  // the nine months' own opening columns
      prevValues[i] = {pb->N(rec, 1), pb->N(rec, 2), pb->N(rec, 3), pb->N(rec, 4)};
    else
      prevValues[i] = {pb->N(rec, 5), pb->N(rec, 6), pb->N(rec, 7), pb->N(rec, 8)};
  }
  for (const auto& [rec, i] : firstByCur) {
    if (run.stopped || rec < 1 || rec > cb->RecCount()) continue;
    if (oldYear) break;
    for (int k = 0; k < 4 && !run.stopped; ++k) {
      if (!use[k]) continue;
      // k counts used and unused columns alike, so it indexes both sides in step.
      const double cur = cb->N(rec, k + 1), prv = prevValues[i][static_cast<std::size_t>(k)];
      // Every column is compared at the kopeck.
      if (AmountsEqual(Round(cur, 2), Round(prv, 2))) continue;
      SverFinding f;
      f.balance = true;
      // The printed column: k = 0 is shown as гр3.
      f.column = k + 3;
      f.kodstr = cb->Text(rec, "KODSTR");
      f.name = cb->Text(rec, "NAME");
      f.current = cur;
      f.previous = prv;
      run.Report(f);
    }
  }
  if (run.stopped) return run.StopCode();
  if (run.StopAsked()) return -3;
  if (h.balanceSummary) h.balanceSummary(run.count);
  // Asked again because the summary may show a box, during which a stop can be requested.
  if (run.StopAsked()) return -3;
  return 0;
}

// The forms pass over the groups of the pair table: the run's count, or the code it ends with.
int FormsPass(SverRun& run, const PairLists& lists, const PreviousCatalogue& prev, const std::string& dir,
              const std::string& yyPrev) {
  const WorkContext& c = run.c;
  const SverHooks& h = run.h;
  const std::vector<CatalogueForm> cat = PeriodCatalogue();
  for (const Pair& g : lists.groups) {
    std::vector<Pair> pairs;
    // Pairs without a form number on either side are dropped; a group left empty is skipped below.
    for (const Pair& p : lists.forms)
      if (p.key == g.key && p.f1 && p.f2) pairs.push_back(p);
    // The previous year's catalogue is used from 2016, and only if it is long enough to hold this
    // form. Otherwise the form number is looked up in the current one.
    const bool prevCat = c.GODD >= 2016 && prev.found && static_cast<int>(prev.files.size()) >= g.f1;
    if (pairs.empty() || g.f1 < 1 || g.f2 < 1 || g.f2 > static_cast<int>(cat.size()) ||
        (!prevCat && g.f1 > static_cast<int>(cat.size())))
      continue;
    const std::string file1 = AllTrim(prevCat ? prev.files[static_cast<std::size_t>(g.f1 - 1)]
                                              : cat[static_cast<std::size_t>(g.f1 - 1)].fail);
    const CatalogueForm& f2 = cat[static_cast<std::size_t>(g.f2 - 1)];
    // The last four characters, the extension, give way to the previous year and quarter 4: with
    // yyPrev "12", F2.DBF becomes F2124.DBF.
    const auto pf = Read(dir + Left(file1, Len(file1) - 4) + yyPrev + "4.DBF", h);
    const auto cf = Read(dir + FormFileName(f2.fail), h);
    if (!pf || !cf) continue;
    // Any column number outside the accepted ones falls back to 4. The same function is used for
    // the column test and for reading, so the two cannot disagree.
    const auto prevColumn = [&c](int c1) {
      return c1 == 3 || c1 == 5 || c1 == 6 || (c.GODD >= 2016 && (c1 == 7 || c1 == 8)) ? c1 : 4;
    };
    // Earlier periods read column 1 whatever the pair says; later ones accept 2 or 3 as well.
    const auto curColumn = [&c](int c2) {
      return ((c.GODD == 2016 && c.nKvart >= 3) || c.GODD > 2016) && (c2 == 2 || c2 == 3) ? c2 : 1;
    };
    std::set<int> cols1, cols2;
    for (const Pair& p : pairs) {
      cols1.insert(prevColumn(p.c1));
      cols2.insert(curColumn(p.c2));
    }
    if (!HasColumns(*pf, cols1, h) || !HasColumns(*cf, cols2, h)) continue;
    // For these forms the row is found by its account code and not by its fixed number. The two
    // sides switch over at different times: the current one from the second quarter of 2017, the
    // previous one from 2018.
    const bool byCode = forms::Lines769(f2.group);
    if (byCode && c.GODD >= 2018) MatchRowsByCode(*pf, pairs, true);
    if (byCode && ((c.GODD == 2017 && c.nKvart >= 2) || c.GODD > 2017)) MatchRowsByCode(*cf, pairs, false);
    // Filled after the matching by code, since that changes r2. A current row is compared once,
    // with the first pair that names it.
    std::set<long> seenCur;
    for (const Pair& p : pairs) {
      if (run.stopped) break;
      if (p.r2 < 1 || p.r2 > cf->RecCount() || !seenCur.insert(p.r2).second) continue;
      // A missing previous row counts as 0, so an opening amount without a source is a mismatch; a
      // missing current row is skipped above.
      const double prv = (p.r1 >= 1 && p.r1 <= pf->RecCount()) ? pf->N(p.r1, prevColumn(p.c1)) : 0;
      const double cur = cf->N(p.r2, curColumn(p.c2));
      if (AmountsEqual(Round(cur, 2), Round(prv, 2))) continue;
      SverFinding f;
      // Takes the form's own first column for the message, not the column number of the pair.
      f.column = f2.firstColumn;
      f.kodstr = cf->Text(p.r2, "KODSTR");
      f.name = cf->Text(p.r2, "NAME");
      f.form = f2.name;
      f.current = cur;
      f.previous = prv;
      run.Report(f);
    }
    // Ends the whole pass, without the summary, and not just this group.
    if (run.stopped) return run.StopCode();
  }
  if (run.StopAsked()) return -3;
  if (h.formsSummary) h.formsSummary(static_cast<int>(lists.groups.size()), run.count);
  return run.count;
}

}  // namespace

int ReconcileOpeningBalances(const SverHooks& h) {
  const WorkContext& c = Ctx();
  const std::string yy = YearToStrYY(c.GODD), yyPrev = YearToStrYY(c.GODD - 1);
  // The year-end report of 2013 opened its balances afresh: they are reconciled with this
  // year's nine months, by a pair table of their own.
  const bool case2013 = SverYearEnd2013();
  // With years "12" and "13" the name is SVER1213.DBF, or SVEG1213.DBF in the fourth quarter.
  const std::string pairName =
      case2013 ? std::string("SVEM1313.DBF") : (c.nKvart == 4 ? "SVEG" : "SVER") + yyPrev + yy + ".DBF";
  const std::string pairPath = WedPath(pairName);
  if (!os::FileExists(pairPath)) {
    if (h.noPairTable) h.noPairTable(pairName, false);
    return -1;
  }
  const std::string dir = RTrim(c.MARDB);
  const std::string curBal = dir + PeriodFileName("F1", ".DBF");
  // With the same years the previous sheet is F1124.DBF; in the 2013 case it is F1133.DBF, from
  // the current year's third quarter.
  const std::string prevBal = dir + "F1" + (case2013 ? yy + "3" : yyPrev + "4") + ".DBF";
  // Only in the fourth quarter does a missing sheet end the run. In other quarters BalancePass
  // reports it and the forms are still reconciled.
  if (c.nKvart == 4 && !os::FileExists(prevBal)) {
    if (h.noBalance) h.noBalance(true);
    return -1;
  }
  if (c.nKvart == 4 && !os::FileExists(curBal)) {
    if (h.noBalance) h.noBalance(false);
    return -1;
  }
  const PreviousCatalogue prev = GETFAF_PRED();
  // Without the previous year's catalogue its forms would be looked for under this year's names.
  if (!prev.error.empty()) {
    if (h.unreadable) h.unreadable(prev.path, prev.error);
    return -1;
  }
  const std::optional<PairLists> lists = ReadPairTable(pairPath);
  if (!lists) {
    if (h.noPairTable) h.noPairTable(pairName, true);
    return -1;
  }
  SverRun run{h, c};
  // A negative code ends the run before the forms; otherwise the count carries on in run.
  if (const int r = BalancePass(run, lists->balance, case2013, prevBal, curBal); r < 0) return r;
  // With no form pairs the balance count is the result, and no forms summary is shown.
  if (lists->groups.empty() || lists->forms.empty()) return run.count;
  return FormsPass(run, *lists, prev, dir, yyPrev);
}

// Runs the reconciliation with boxes and protocol lines as its hooks. The hooks capture locals by
// reference, so they are valid only during this call. Entries for unreadable files are added to
// the mismatches in the result, while passes that could not be run go to notDone.
int SVER0910(int REGGI, const std::function<bool()>& stopRequested, std::vector<std::string>* notDone) {
  if (REGGI == 2) return -1;
  const SverTexts t = SverPeriodTexts();
  int problems = 0;  // numbered entries that are not mismatches: counted with them
  // A pass that could not run (no pair table, no balance sheet of last year's end: a new
  // institution, the first year of use) is told in a box, the protocol and the check's summary,
  // so that it never reads as a clean one; it is no error of the report and does not hold
  // the send.
  const auto notRun = [&](const std::string& what, const std::string& box) {
    gui::Ui().Message(box.empty() ? what : box);
    ProtocolLine(what);
    ProtocolLine(Dashes(60));
    if (notDone) notDone->push_back(what);
  };
  SverHooks h;
  h.stopRequested = stopRequested;
  h.noPairTable = [&](const std::string& pairName, bool unreadable) {
    notRun("Сверка остатков на начало года не выполнена: " +
               (unreadable ? "таблица пар " + pairName + " не прочитана" : "нет таблицы пар " + pairName),
           "");
  };
  h.noBalance = [&](bool previous) {
    if (previous)
      notRun("Сверка остатков на начало года не выполнена: нет баланса за " + t.LI_KON,
             "Нет баланса за " + t.LI_KON + "\r\rНевозможно сверить " + t.LI_GONA);
    else
      notRun("Сверка остатков на начало года не выполнена: нет баланса за " + t.LI_NAH,
             "Нет баланса за " + t.LI_NAH + "\r\rНевозможно сверить с " + t.LI_GOKON);
  };
  h.balanceSkipped = [&](bool previousMissing) {
    notRun("Баланс не сверен: нет баланса за " + (previousMissing ? t.LI_KON : t.LI_NAH), "");
  };
  h.unreadable = [&problems](const std::string& path, const std::string& why) {
    ++problems;
    // A table without the compared columns was read; any other could not be.
    const bool read = why.rfind("нет графы", 0) == 0;
    // A table that lacks only columns did load, so its state is not asked for and the message does
    // not call it damaged.
    const TableState s = read ? TableState::Sound : TableStateOf(path);
    const std::string what = s == TableState::Busy ? "Форма не сверена: файл " + path + " занят (открыт на другом рабочем месте)"
                             : s == TableState::Sound ? "Форма не сверена: " + path
                                                      : "Форма не сверена: файл " + path + " испорчен или поврежден";
    ProtocolProblem("Сверка остатков", what, why);
  };
  h.mismatch = [&t](const SverFinding& f, int) {
    std::string boxText;
    std::vector<std::string> lines;
    const std::string differ = t.LI_GONA + " не совпадают с " + t.LI_GOKON;
    if (f.balance) {
      const std::string head = "Баланс строка " + f.kodstr + " гр" + std::to_string(f.column) + "      " + f.name;
      boxText = head + "\r\r" + differ;
      lines = {head, differ};
    } else {
      const std::string l2 = "строка " + f.kodstr + " гр" + std::to_string(f.column) + " " + f.name;
      boxText = f.form + "\r" + l2 + "\r\r" + differ;
      lines = {f.form, l2, differ};
    }
    const std::string cur = AllTrim(Str(f.current, 15, 2)), prv = AllTrim(Str(f.previous, 15, 2));
    const int answer = MyMsgBox1(RootWindow(), "Ошибка", boxText, t.cNah, t.cKon, "", cur, prv, 0, true);
    // The number is raised after the box has been answered and then used for the protocol entry,
    // so entries keep the order in which they were shown.
    SetErrorNumber(ErrorNumber() + 1);
    const std::string n = std::to_string(ErrorNumber());
    // Only the first line carries the number; the rest continue the same entry.
    for (std::size_t i = 0; i < lines.size(); ++i) ProtocolLine(i == 0 ? n + ". " + lines[i] : lines[i]);
    ProtocolLine(t.cNah + Under15(cur));
    ProtocolLine(t.cKon + Under15(prv));
    ProtocolLine(Dashes(60));
    // Answer 2 gives false, which stops the run. The mismatch is already in the protocol by then.
    return answer != 2;
  };
  h.balanceSummary = [&t](int count) {
    const std::string s = "БАЛАНС. Сверены " + t.LI_GONA + " с " + t.LI_GOKON;
    gui::Ui().Message(s + "\r\rошибок" + Str(count, 8));
    ProtocolLine(s);
    ProtocolLine("ошибок" + Str(count, 8));
    ProtocolLine(Dashes(60));
  };
  h.formsSummary = [&t](int groups, int count) {
    const std::string s = std::to_string(groups) + " форм. Сверены " + t.LI_GONA + " с " + t.LI_GOKON;
    gui::Ui().Message(s + "\r\rошибок" + Str(count, 8));
    ProtocolLine(s + ".");
    ProtocolLine("Обнаружено ошибок - " + Str(count, 8));
  };
  const int r = ReconcileOpeningBalances(h);
  // Stop codes go back as they are, without the problems found so far.
  if (r == -2 || r == -3) return r;
  // Three mismatches and two unreadable files give 5; -1 with one unreadable file gives 1, and -1
  // with none stays -1.
  return problems > 0 ? std::max(r, 0) + problems : r;
}

}  // namespace tamrel::checks
