// Rows of the obligations report 0503738 (kinds 382-387) and of its national-projects variant
// 0503738-НП (388, 389): line 200 and its detail lines (table 01), the lines 510-599 (table
// 02), the lines 700-999 (table 03; for the national projects table 02 from the annual
// report of 2019).
#include <cmath>

#include "platform/xbase/functions.h"
#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

namespace {

bool AllDigits3(const std::string& s) { return s.size() == 3 && s.find_first_not_of("0123456789") == std::string::npos; }

// A detail line's expense kind written three wide: one of two digits would be written with a
// blank (" 44"), which the import refuses, and one past 999 as "***", which reads like the line
// 200 total. Without an expense kind (KODPOKAZ 10 or less) the line is written with the first
// three characters of its packed name, which the import takes only when they are three digits.
// Such a line refuses the export, naming the record.
bool RefuseUnfitKind(RecordView& v) {
  const double kodn = v.number("KODN"), kind = std::round(v.number("KODPOKAZ"));
  if (kodn <= 200 || kodn >= 500 || (kind >= 100 && kind <= 999)) return true;
  if (v.ctx->nTypeRep < 382 || v.ctx->nTypeRep > 387) return true;
  bool any = false;
  for (int k = 1; k <= 8; ++k) any = any || v.N[k] != 0;
  if (!any) return true;
  if (v.number("KODPOKAZ") <= 10) {
    std::string packed;
    for (const char ch : AllTrim(v.text("NAME", false)))
      if (ch != ' ') packed += ch;
    const std::string written = Left(packed, 3);
    if (AllDigits3(written)) return true;
    throw RowRefusal("запись " + std::to_string(v.recNo) + ", поле KODPOKAZ: у строки нет кода вида расходов (KODPOKAZ " +
                     AllTrim(Str(kind, 20, 0)) + "), а начало ее названия \xC2\xAB" + written +
                     "\xC2\xBB загрузка не примет; впишите код вида расходов в KODPOKAZ");
  }
  throw RowRefusal("запись " + std::to_string(v.recNo) + ", поле KODPOKAZ: код вида расходов " + AllTrim(Str(kind, 20, 0)) +
                   " не пишется тремя цифрами");
}

}  // namespace

FormBuilder Rows0503738() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503738";
  // The analytic code of a detail line: KODPOKAZ above 10 (three wide, "***" from 1000), else the
  // first three characters of the packed name, else the name as it is.
  f.parts["AN"] = {When(P("{KODPOKAZ:str(3)}"), {C("KODPOKAZ", ">", 10)}),
                   When(P("{NAME:pack:left(3)}"), {C("{NAME:pack}", "len>=", 3)}), P("{NAME}")};
  // The three code fields of a national-projects line, always three: a name too short to cut
  // keeps its text in the first.
  f.parts["NP"] = {When(P("{NAME:pack:sub(1,4)}|{NAME:pack:sub(5,14)}|{NAME:pack:sub(15,17)}"),
                        {C("{NAME:pack}", "len>=", 3)}),
                   P("{NAME}||")};

  const std::string amounts = "{N1..N8}|";
  const std::string stars = "****|**********|***|";
  const std::vector<double> listed{700, 800, 810, 820, 830, 840, 850, 860, 900, 999};
  const std::vector<std::pair<int, int>> plain{{382, 387}}, projects{{388, 389}};
  const Period annual2019{2019, 4};

  SourceRules s;
  s.fields = {"KODN", "NAME"};
  s.amounts = 8;
  s.nonZero = Range(1, 8);
  s.before = "KIND";
  s.rules = {
      Kinds(Only({200}, "01TB", "200|***|" + amounts), plain),
      Kinds(Only({200}, "01TB", "200|" + stars + amounts), projects),
      Kinds(R(200.000001, 499.999999, "01TB", "200|{%AN}|" + amounts), plain),
      Kinds(R(200.000001, 499.999999, "01TB", "200|{%NP}|" + amounts), projects),
      Kinds(R(510, 599.999999, "02TB", "510|***|" + amounts), plain),
      // Lines 700-999: every line up to the nine-month report of 2019, the listed ones after.
      Until(R(700, 999.999999, "03TB", "{KODN:str(3)}|***|" + amounts), annual2019),
      Kinds(Only(listed, "03TB", "{KODN:str(3)}|***|" + amounts), plain),
      Kinds(Only(listed, "02TB", "{KODN:str(3)}|" + stars + amounts), projects),
  };
  f.sources.push_back(std::move(s));
  b.records["KIND"] = RefuseUnfitKind;
  return b;
}

}  // namespace tamrel::treasury
