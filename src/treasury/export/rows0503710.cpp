// Rows of the closing of accounts report 0503710: section 1 (table 01) from the main table,
// section 2 (table 02) from its second part, appended after section 1.
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

FormBuilder Rows0503710() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503710";
  // The account text: the name without blanks, padded with zeros; fields by position.
  f.parts["ACCT"] = {P("{NAME:pack:append(000000000000000000)}")};
  const std::string account = "{%ACCT:sub(19,23)}", kosgu2 = "{%ACCT:sub(24,25)}", kosgu = "{%ACCT:sub(24,26)}";
  // The group of the classification code: for account 40110 before 2020 it follows the KOSGU code.
  auto g = [&](std::string text, std::vector<Cond> c) {
    c.insert(c.begin(), T(account, "=", {"40110"}));
    return Until(When(P(std::move(text)), std::move(c)), {2020, 1});
  };
  f.parts["GROUP"] = {
      g("130", {T(kosgu2, "=", {"13"})}),
      g("120", {T(kosgu2, "=", {"12"})}),
      g("140", {T(kosgu2, "=", {"14"})}),
      g("180", {T(kosgu, "in", {"152", "155", "189"})}),
      g("180", {T(kosgu2, "=", {"19"})}),
      P("{%ACCT:sub(15,17)}"),
  };
  // Line 20's kind of financial support.
  f.parts["KFS20"] = {NonZero(P("4"), {3, 4}), P("5")};
  // Section 2: the line's codes and its amounts (four from 2019).
  f.parts["C4"] = {When(P("0000"), {C("TTN6", "<", 100)}), When(P("0{TTN6:str(3)}"), {C("TTN6", "<", 1000)}),
                   P("{TTN6:str(4)}")};
  f.parts["C3"] = {When(P("***"), {C("TTN7", "<", 100)}), P("{TTN7:str(3)}")};
  f.parts["AMT"] = {From(P("{N1}|{N2}|{N3}|{N4}|"), {2019, 1}), P("{N1}|{N2}|")};

  const std::string zeros = "00000000000000000";
  SourceRules main;
  main.fields = {"KODN", "NAME"};
  main.amounts = 12;
  main.nonZero = Range(1, 4);
  main.rules = {
      // An account line without its account number has no codes to write: named.
      When(R(80, 1199.999999, kNoteTag, ""), {T("{NAME:pack}", "=", {""})}),
      Only({20}, "01TB", zeros + "|{%KFS20}|30404|000|{N1..N12}|"),
      Also(Only({30}, "01TB", zeros + "|4|30406|000|0|0|0|{N1}|0|0|{N1}|0|0|0|0|{N1}|"), "01TB",
           zeros + "|5|30406|000|{N1}|0|0|0|0|{N1}|0|0|{N1}|0|0|0|"),
      R(80, 1199.999999, "01TB",
        "{%ACCT:sub(1,14)}{%GROUP}|{%ACCT:sub(18,18)}|" + account + "|" + kosgu + "|{N1..N12}|"),
      Only({1200}, "01TB", "*****************|*|*****|***|{N1..N12}|"),
  };
  f.sources.push_back(std::move(main));

  SourceRules second;
  second.table = "2";
  second.fields = {"KODN", "NAME", "TTN6", "TTN7"};
  second.amounts = 4;
  second.nonZero = Range(1, 4);
  second.rules = {
      When(R(kLow, 304, kNoteTag, ""), {T("{NAME:pack}", "=", {""})}),
      Only({307}, "02TB", "*****************|*|*****|***|****|***|{%AMT}"),
      R(kLow, 304, "02TB", "{%ACCT:sub(1,17)}|{%ACCT:sub(18,18)}|" + account + "|" + kosgu + "|{%C4}|{%C3}|{%AMT}"),
  };
  f.sources.push_back(std::move(second));
  return b;
}

}  // namespace tamrel::treasury
