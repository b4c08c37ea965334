// Rows of the receivables and payables report 0503769 (debtor and creditor parts): detail
// lines by their packed code, account and group totals by K1; accounts 40140 and 40160 go to
// tables 03 and 04, everything else to table 01.
#include <algorithm>
#include <cmath>

#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"
#include "treasury/export/export_context.h"
#include "platform/xbase/functions.h"

namespace tamrel::treasury {

using namespace rulemake;

namespace {

bool IsDetail(const RecordView& v) { return v.number("KODPOKAZ") > 100000000; }

bool EndsIn000(const RecordView& v) {
  std::string packed;
  for (char ch : v.text("NAME", false))
    if (ch != ' ') packed += ch;
  return packed.size() >= 3 && packed.compare(packed.size() - 3, 3, "000") == 0;
}

// The codes of a detail line are cut from its name by position: a "|" in it would move
// every code after it, and a piece one character short or long (a mistyped name) would
// write another account or KOSGU code. Such a line is refused rather than written under
// another code: a name written in pieces must have the pieces of the usual layout (chapter 3,
// may be left out; section with target article 14; expense kind 3; financing kind with
// account and KOSGU 9), and the expense kind, account and KOSGU cut from it must be those of
// the line's KODPOKAZ (the financing kind is not written: the activity digit stands there; in a
// consolidated report only the account, see below).
void RefuseBadCode(const RecordView& v) {
  if (!IsDetail(v)) return;
  bool any = false;
  for (int k = 1; k <= 13; ++k) any = any || v.N[k] != 0;
  if (!any) return;
  const std::string name = v.text("NAME", false);
  const std::string named = "запись " + std::to_string(v.recNo) + " \xC2\xAB" + AllTrim(name) + "\xC2\xBB: ";
  if (name.find('|') != std::string::npos)
    throw RowRefusal(named + "знак \"|\" в коде строки разделяет поля файла");
  std::vector<std::string> pieces;
  std::string packed;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t from = name.find_first_not_of(' ', i);
    if (from == std::string::npos) break;
    const std::size_t to = std::min(name.find(' ', from), name.size());
    pieces.push_back(name.substr(from, to - from));
    packed += pieces.back();
    i = to;
  }
  if (pieces.size() > 1) {
    std::vector<std::string> p = pieces;
    if (p.size() == 4 && p[0].size() == 3) p.erase(p.begin());  // the chapter code
    if (p.size() != 3 || p[0].size() != 14 || p[1].size() != 3 || p[2].size() != 9)
      throw RowRefusal(named + "код строки записан не по образцу: глава, раздел с целевой статьей, КВР, КФО со счетом и "
                               "КОСГУ (3, 14, 3 и 9 знаков через пробел)");
  }
  // The cuts of the row's code fields.
  const std::string code = packed.size() >= 29 ? packed.substr(3) : packed;
  const std::string kvr = code.size() >= 17 ? code.substr(14, 3) : std::string();
  const std::string last8 = code.size() > 8 ? code.substr(code.size() - 8) : code;
  const std::string account = last8.substr(0, std::min<std::size_t>(5, last8.size()));
  const std::string kosgu = code.size() >= 3 ? code.substr(code.size() - 3) : code;
  const std::string code12 = PadL(std::to_string(static_cast<long long>(std::trunc(v.number("KODPOKAZ")))), 12, U'0');
  // A consolidated report's names carry the expense kind and KOSGU the consolidation brought
  // into force, its KODPOKAZ the institutions' own: there only the account must agree.
  const bool own = !v.ctx->consolidated;
  if ((own && !kvr.empty() && kvr != code12.substr(0, 3)) || account != code12.substr(4, 5) ||
      (own && kosgu != code12.substr(9, 3)))
    throw RowRefusal(named + "коды в наименовании (КВР " + (kvr.empty() ? std::string("нет") : kvr) + ", счет " + account +
                     ", КОСГУ " + kosgu + ") не совпадают с KODPOKAZ " + code12);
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

  const Cond detail = C("KODPOKAZ", ">", 100000000), grand = C("K1", "=", 88000000),
             group = C("K1", ">", 20000000);
  // The kind of line: D detail, T grand total, G group total, A account total, "" none of them.
  f.parts["KIND"] = {When(P("D"), {detail}), When(P("T"), {grand}), When(P("G"), {group}),
                     When(P("A"), {C("K1", ">", 20000), C("K1", "<", 99900)}), P("")};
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

  SourceRules s;
  s.key = "";
  s.fields = {"KODPOKAZ", "NAME", "K1"};
  s.amounts = 13;
  s.nonZero = Range(1, 13);
  s.before = "YEAR";
  s.rules = {
      // A line with amounts that is neither a detail line nor a known total: named, not written.
      When(R(kLow, kHigh, "NOTE", "запись {#RECNO} ({NAME:left(40)}): K1 {K1}, KODPOKAZ {KODPOKAZ}"),
           {T("{%KIND}", "=", {""})}),
      // Every account but 401: table 01 as built (the rules below are for account 401 alone).
      When(R(kLow, kHigh, "01TB", row), {T("{%ACC}", "notin", {"40100", "40140", "40160"})}),
      From(When(R(kLow, kHigh, "", ""), {T("{%ACC}", "=", {"40100"})}), annual2019),
      // From the nine-month report of 2019 tables 03 and 04 take detail lines of KOSGU 000 only.
      From(When(R(kLow, kHigh, "", ""), {T("{%ACC}", "in", {"40140", "40160"}), T("{%KIND}", "!=", {"D"})}),
           nine2019),
      From(Kinds(When(R(kLow, kHigh, "", ""), {acc140, notKosgu000}), {{924, 925}}), nine2019),
      From(Kinds(When(R(kLow, kHigh, "03TB", "{%CLS:sub(1,14)}{%CLS:sub(15,17):map(KVR131,=)}|{%ACT}|{%ACC}|131|" + amounts),
                      {acc140}),
                 {{924, 924}}),
           nine2019),
      From(Kinds(When(R(kLow, kHigh, "03TB", "{%CLS:sub(1,14)}{%CLS:sub(15,17):map(KVR152,=)}|{%ACT}|{%ACC}|152|" + amounts),
                      {acc140}),
                 {{925, 925}}),
           nine2019),
      From(When(R(kLow, kHigh, "", ""), {acc160, notKosgu000}), nine2019),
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
