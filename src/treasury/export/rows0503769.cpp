// Rows of the receivables and payables report 0503769 (debtor and creditor parts): detail
// lines by their packed code, account and group totals by K1; accounts 40140 and 40160 go to
// tables 03 and 04, everything else to table 01.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "calc/account_code.h"
#include "catalog/tables.h"
#include "forms/line769.h"
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"
#include "treasury/export/export_context.h"
#include "platform/xbase/functions.h"

namespace tamrel::treasury {

using namespace rulemake;

namespace {

bool IsDetail(const RecordView& v) { return forms::IsDetail769(v.number("KODPOKAZ")); }

bool EndsIn000(const RecordView& v) {
  std::string packed;
  for (char ch : v.text("NAME", false))
    if (ch != ' ') packed += ch;
  return packed.size() >= 3 && packed.compare(packed.size() - 3, 3, "000") == 0;
}

// A line as both exports of the form judge it (the XML export judges it by the same rule).
calc::Judged769 Judged(const RecordView& v) {
  calc::Line769 line;
  line.recNo = v.recNo;
  line.name = v.text("NAME", false);
  line.kodpokaz = v.number("KODPOKAZ"), line.k1 = v.number("K1");
  for (int k = 1; k <= 13; ++k) line.figures = line.figures || v.N[k] != 0;
  return calc::Judge769(line);
}

// A detail line whose code can't be written as its own refuses the export, naming the line.
void RefuseBadCode(const RecordView& v) {
  if (!IsDetail(v)) return;
  const calc::Judged769 j = Judged(v);
  if (!j.refusal.empty()) throw RowRefusal(j.refusal);
}
// The year rules on the working amounts of a detail line.
bool YearRules(RecordView& v) {
  RefuseBadCode(v);
  const int year = v.ctx->GODD, period = v.ctx->nKvart;
  if (year < 2019 || !IsDetail(v)) return true;
  if (year == 2019 && period <= 3) {
    // The balance lines (KOSGU 000) keep the balances, the others the turnover.
    static const int turnover[] = {4, 5, 6, 7, 0}, balances[] = {1, 2, 3, 8, 9, 10, 0};
    for (const int* k = EndsIn000(v) ? turnover : balances; *k; ++k) v.N[*k] = 0;
  } else if (year == 2030 && period >= 2 && !EndsIn000(v)) {
    for (int k = 1; k <= 13; ++k) v.N[k] = 0;
  }
  return true;
}

}  // namespace

FormBuilder Rows0503769() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503769";
  f.tables["ACC"] = {{"40161", "40160"}, {"40162", "40160"}};
  f.tables["KVR131"] = {{"000", "130"}};
  f.tables["KVR152"] = {{"000", "150"}};
  f.tables["K160"] = {{"111", "211"}, {"121", "211"}, {"119", "213"}, {"129", "213"}};

  const Cond detail = T("{@KIND}", "=", {"D"}), grand = T("{@KIND}", "=", {"T"}), group = T("{@KIND}", "=", {"G"});
  // The kind of line: D detail, T grand total, G group total, A account total, "" none of them.
  b.fields["KIND"] = [](const RecordView& v) {
    switch (forms::KindOf(v.number("KODPOKAZ"), v.number("K1"))) {
      case forms::Kind769::Detail: return std::string("D");
      case forms::Kind769::GrandTotal: return std::string("T");
      case forms::Kind769::GroupTotal: return std::string("G");
      case forms::Kind769::AccountTotal: return std::string("A");
      case forms::Kind769::Other: break;
    }
    return std::string();
  };
  b.fields["NOTE"] = [](const RecordView& v) { return Judged(v).note; };
  // The balance lines (КОСГУ 000) of the form by name. From the nine months of 2019 tables 03 and
  // 04 carry the balance lines alone, their turnover lines summed in by the recalculation; a
  // turnover line with no balance line of its name (one the form editor added with a budget code
  // of its own) is summed into none, and is named with its figures.
  auto balances = std::make_shared<std::set<std::string>>();
  b.before = [balances](ExportContext& x, std::vector<std::string>&, std::string*) {
    balances->clear();
    ScopedTable t(x.cDirDB, true);
    if (!t || t->FieldPos("NAME") <= 0) return true;  // the rules refuse such a table, naming it
    for (t->GoTop(); !t->Eof(); t->Skip()) {
      if (t->Deleted()) continue;
      const std::string name = AllTrim(t->Get("NAME").str());
      if (forms::IsBalanceName769(name)) balances->insert(name);
    }
    return true;
  };
  b.fields["NOBALANCE"] = [balances](const RecordView& v) {
    const std::string balance = forms::BalanceNameOf769(AllTrim(v.text("NAME", false)));
    return !balance.empty() && !balances->count(balance) ? std::string("1") : std::string();
  };
  // The packed code of a detail line without its chapter code (29 characters and more).
  f.parts["CODE"] = {When(P("{NAME:pack:sub(4,999)}"), {C("{NAME:pack}", "len>=", 29)}), P("{NAME:pack}")};
  f.parts["ACC0"] = {When(P("{%CODE:right(8):left(5)}"), {detail}), When(P("*****"), {grand}),
                     When(P("{K1:str(8):left(5)}"), {group}), P("{K1:str(5)}")};
  f.parts["ACC"] = {P("{%ACC0:map(ACC,=)}")};
  f.parts["KOSGU0"] = {When(P("{%CODE:right(3)}"), {detail}), When(P("***"), {grand}), P("000")};
  // From the annual report of 2019: KOSGU 83x is written 73x, 66x is written 56x.
  f.parts["KOSGU"] = {
      From(When(P("73{%KOSGU0:sub(3,3)}"), {detail, T("{%KOSGU0:left(2)}", "=", {"83"})}), {2019, 4}),
      From(When(P("56{%KOSGU0:sub(3,3)}"), {detail, T("{%KOSGU0:left(2)}", "=", {"66"})}), {2019, 4}),
      P("{%KOSGU0}"),
  };
  // The classification code: the budget classification with its target article zeroed.
  f.parts["CLS"] = {When(P("{%CODE:sub(1,4)}0000000000{%CODE:sub(15,17)}"), {detail}), P("*****************")};
  f.parts["ACT"] = {When(P("*"), {grand}), P("{$ACT}")};

  const std::string amounts = "{N1..N13}|";
  const std::string row = "{%CLS}|{%ACT}|{%ACC}|{%KOSGU}|" + amounts;
  const Cond acc140 = T("{%ACC}", "=", {"40140"}), acc160 = T("{%ACC}", "=", {"40160"});
  const Cond notKosgu000 = T("{%KOSGU}", "!=", {"000"});
  const Period nine2019{2019, 3}, annual2019{2019, 4};
  // The columns a balance line carries of its own, not summed from its turnover lines.
  const std::vector<int> balanceColumns = {1, 2, 3, 8, 9, 10, 11, 12, 13};

  SourceRules s;
  s.key = "";
  s.fields = {"KODPOKAZ", "NAME", "K1"};
  s.amounts = 13;
  s.nonZero = Range(1, 13);
  s.before = "YEAR";
  s.rules = {
      // A line with amounts that is neither a detail line nor a known total: named, not written.
      When(R(kLow, kHigh, "NOTE", "{@NOTE}"), {T("{@KIND}", "=", {""})}),
      // Every account but 401: table 01 as built (the rules below are for account 401 alone).
      When(R(kLow, kHigh, "01TB", row), {T("{%ACC}", "notin", {"40100", "40140", "40160"})}),
      // The lines of account 40100 have no row from the annual report of 2019: named with their figures.
      From(When(R(kLow, kHigh, kNoteTag, ""), {T("{%ACC}", "=", {"40100"})}), annual2019),
      // From the nine-month report of 2019 tables 03 and 04 take detail lines of KOSGU 000 only.
      // Their totals have no row: named with their figures.
      From(When(R(kLow, kHigh, kNoteTag, ""), {T("{%ACC}", "in", {"40140", "40160"}), T("{@KIND}", "!=", {"D"})}),
           nine2019),
      From(Kinds(When(R(kLow, kHigh, kNoteTag, ""), {acc140, notKosgu000, detail, T("{@NOBALANCE}", "=", {"1"})}), {{924, 925}}),
           nine2019),
      // A turnover line's turnovers go with its balance line; its figures of the balance columns
      // (the in-form check lets it have some) are in no row: named.
      From(Kinds(Unwritten(When(R(kLow, kHigh, "", ""), {acc140, notKosgu000}), balanceColumns), {{924, 925}}), nine2019),
      From(Kinds(When(R(kLow, kHigh, "03TB", "{%CLS:sub(1,14)}{%CLS:sub(15,17):map(KVR131,=)}|{%ACT}|{%ACC}|131|" + amounts),
                      {acc140}),
                 {{924, 924}}),
           nine2019),
      From(Kinds(When(R(kLow, kHigh, "03TB", "{%CLS:sub(1,14)}{%CLS:sub(15,17):map(KVR152,=)}|{%ACT}|{%ACC}|152|" + amounts),
                      {acc140}),
                 {{925, 925}}),
           nine2019),
      From(When(R(kLow, kHigh, kNoteTag, ""), {acc160, notKosgu000, detail, T("{@NOBALANCE}", "=", {"1"})}), nine2019),
      From(Unwritten(When(R(kLow, kHigh, "", ""), {acc160, notKosgu000}), balanceColumns), nine2019),
      From(When(R(kLow, kHigh, "04TB", "{%CLS}|{%ACT}|{%ACC}|{%CLS:sub(15,17):map(K160,000)}|" + amounts), {acc160}),
           nine2019),
      When(R(kLow, kHigh, "03TB", row), {acc140}),
      When(R(kLow, kHigh, "04TB", row), {acc160}),
      R(kLow, kHigh, "01TB", row),
  };
  f.sources.push_back(std::move(s));
  b.records["YEAR"] = YearRules;
  return b;
}

}  // namespace tamrel::treasury
