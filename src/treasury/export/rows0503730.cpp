// Rows of the balance sheet 0503730: the balance (tables 01, 02) and its off-balance accounts
// (the second part, table 03).
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

FormBuilder Rows0503730() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503730";
  // Off-balance accounts written under another number.
  f.tables["OFF"] = {{"28", "30"}, {"29", "31"}, {"30", "40"}};
  // Line code of a balance line: up to 2017 four characters wide, a two-digit code framed by
  // zeros and a three-digit one followed by one; from 2018 three wide, a two-digit code after
  // a zero.
  const std::string k4 = "{KODN:str(4):trim}", k3 = "{KODN:str(3):trim}";
  f.parts["LC"] = {
      Until(When(P("0" + k4 + "0"), {C(k4, "len=", 2)}), {2018, 1}),
      Until(When(P(k4 + "0"), {C(k4, "len=", 3)}), {2018, 1}),
      Until(P(k4), {2018, 1}),
      When(P("0" + k3), {C(k3, "len=", 2)}),
      P(k3),
  };
  const std::string amounts = "|{N1..N8}|";
  b.fields["HEADING"] = [](const RecordView& v) {
    const std::string name = v.text("NAME", false);
    return FiguresNote("без кода " + (name.empty() ? std::string() : "«" + name + "» ") + "(запись " +
                           std::to_string(v.recNo) + ")",
                       v.N, 8);
  };

  SourceRules balance;
  balance.fields = {"KODN"};
  balance.amounts = 8;
  balance.nonZero = Range(1, 8);
  balance.rules = {
      // The section headings (codes below 10) are no lines of the file: a figure on one is named.
      R(kLow, 9.999999, kNoteTag, "{@HEADING}"),
      Until(R(kLow, 410, "01TB", "{%LC}" + amounts), {2018, 1}),
      Until(R(411, 900, "02TB", "{%LC}" + amounts), {2018, 1}),
      Until(Only({6231}, "02TB", "{%LC}" + amounts), {2018, 1}),
      Until(R(kLow, kHigh, "", ""), {2018, 1}),
      R(kLow, 399.999999, "01TB", "{%LC}" + amounts),
      R(400, kHigh, "02TB", "{%LC}" + amounts),
  };
  f.sources.push_back(std::move(balance));

  // The off-balance accounts: the code as stored (blanks kept); the excluded codes compare trimmed.
  SourceRules off;
  off.table = "2";
  off.key = "";
  off.fields = {"KODSTR"};
  off.amounts = 8;
  off.nonZero = Range(1, 8);
  off.rules = {
      // Accounts the layout has no row for: named with their figures.
      When(R(kLow, kHigh, kNoteTag, ""), {T("KODSTR", "in", {"021", "022", "031", "032", "033", "034", "035", "036", "041",
                                                        "042", "121", "122", "123", "201", "202", "231", "232"})}),
      R(kLow, kHigh, "03TB", "{KODSTR:raw:left(2):map(OFF,=)}|{KODSTR:raw:left(3)}" + amounts),
  };
  f.sources.push_back(std::move(off));
  return b;
}

}  // namespace tamrel::treasury
