// Rows of the non-financial assets movement report 0503768: sections 1 and 2 (tables 01, 02)
// and the off-balance section (table 03).
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

FormBuilder Rows0503768() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503768";
  f.tables["OFF"] = {{"450", "01"}, {"460", "02"}, {"470", "03"}, {"480", "05"}, {"490", "07"}, {"510", "21"},
                     {"520", "22"}, {"530", "23"}, {"540", "24"}, {"550", "25"}, {"560", "26"}, {"568", "27"}};
  // The last eight characters of the trimmed name: account (5) and analytic code (3).
  f.parts["ACC"] = {When(P("{NAME:right(8):left(5)}"), {C("NAME", "len>=", 9)}), P("00000")};
  f.parts["AN"] = {When(P("{NAME:right(3)}"), {C("NAME", "len>=", 9)}), P("000")};
  // The line code: the form's code is one digit longer than the treasury's.
  const std::string code = "{KODPOKAZ:str(4):trim}";
  f.parts["LC1"] = {
      When(P("0{KODPOKAZ:str(4):trim:left(2)}"), {C(code, "len=", 3)}),
      When(P("{KODPOKAZ:str(4):trim:left(3)}"), {C(code, "len=", 4)}),
      P(code),
  };
  const std::string lc3 = "{KODPOKAZ:str(4):trim:left(3)}";

  SourceRules s;
  s.fields = {"KODN", "KODPOKAZ", "NAME"};
  s.amounts = 8;
  s.rules = {
      NonZero(R(1, 309.999999, "01TB", "{$ACT}|{%ACC}|{%AN}|{%LC1}|{N1..N8}|"), Range(1, 8)),
      NonZero(R(310, 449.999999, "02TB", "{$ACT}|{%ACC}|{%AN}|" + lc3 + "|{N1..N8}|"), Range(1, 8)),
      Only({461, 462, 471}, "", ""),
      // The off-balance row carries the start, receipts, disposals and end: the "of which"
      // columns have no field, and a line with figures in N5 to N8 only gives no row.
      Unwritten(NonZero(R(450, kHigh, "03TB", "{KODPOKAZ:str(4):trim:left(3):map(OFF,00)}|" + lc3 + "|{N1}|{N2}|{N5}|{N8}|"),
                        Range(1, 4)),
                {3, 4, 6, 7}),
      NonZero(R(450, kHigh, kNoteTag, ""), Range(5, 8)),
  };
  f.sources.push_back(std::move(s));
  return b;
}

}  // namespace tamrel::treasury
