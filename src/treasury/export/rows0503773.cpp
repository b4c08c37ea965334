// Rows of the balance totals changes report 0503773: the balance lines (tables 01, 02) and the
// changes by account (tables 03, 04), for the six kinds of activity.
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

FormBuilder Rows0503773() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503773";
  // Line code: a two-digit code framed by zeros (10 gives 0100), any other as printed.
  const std::string k4 = "{KODN:str(4):trim}";
  f.parts["LC"] = {When(P("0" + k4 + "0"), {C(k4, "len=", 2)}), P(k4)};
  // Nine fields from 2019, four before.
  f.parts["AMT"] = {From(P("{N1..N8}|"), {2019, 1}), P("{N1..N3}|")};
  // The account: the five characters before the last three of the trimmed name.
  f.parts["ACC"] = {When(P("{NAME:right(8):left(5)}"), {C("NAME", "len>=", 9)}), P("00000")};
  const std::string total = "*|*****|***|***|********|{N3}|-|";
  const std::string account = "{$ACT}|{%ACC}|000|{$GLAVVA}|22222222|{N3}|{$REASON}|";

  SourceRules s;
  s.fields = {"KODN", "NAME"};
  s.amounts = 8;
  s.nonZero = Range(1, 8);
  const std::vector<Cond> firstThreeZero = {C("N1", "=", 0), C("N2", "=", 0), C("N3", "=", 0)};
  s.rules = {
      // A line is written only when one of its first three columns is not 0; the further
      // columns of such a line have no row: named with their figures (before 2019 they are
      // no part of the report).
      From(When(R(kLow, kHigh, kNoteTag, ""), firstThreeZero), {2019, 1}),
      When(R(kLow, kHigh, "", ""), firstThreeZero),
      R(kLow, 410, "01TB", "{%LC}|{%AMT}"),
      R(kLow, 900, "02TB", "{%LC}|{%AMT}"),
      Only({6231}, "02TB", "{%LC}|{%AMT}"),
      Only({2001}, "03TB", total),
      Only({2002, 2003}, "03TB", account),
      Only({2004}, "04TB", total),
      When(Only({2005, 2006, 2007, 2008, 2009}, "04TB", "{$ACT}|40100|000|-|-|{N3}|-|"), {T("{%ACC}", "=", {"40100"})}),
      Only({2005, 2006, 2007, 2008, 2009}, "04TB", account),
  };
  f.sources.push_back(std::move(s));
  return b;
}

}  // namespace tamrel::treasury
