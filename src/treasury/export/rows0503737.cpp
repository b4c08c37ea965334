// Rows of the plan execution report 0503737: four sections by line code, tables 01 to 04.
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

namespace {

// Line code -> analytic code. Codes not listed take "***".
const std::map<std::string, std::string> kAnalytic737{
    // section 1
    {"30", "120"}, {"40", "130"}, {"50", "140"}, {"60", "150"}, {"62", "152"}, {"63", "153"}, {"90", "400"},
    {"92", "410"}, {"93", "420"}, {"94", "430"}, {"95", "440"}, {"100", "180"},
    // The blank's detail lines of income, under the KOSGU their captions name.
    {"31", "121"}, {"32", "122"}, {"33", "124"}, {"34", "129"}, {"41", "131"}, {"42", "131"}, {"43", "134"},
    {"44", "135"}, {"51", "141"}, {"52", "143"}, {"53", "144"}, {"54", "145"}, {"61", "155"}, {"70", "160"},
    {"71", "162"}, {"72", "165"}, {"91", "181"}, {"96", "189"}, {"98", "600"},
    // section 2
    {"201", "100"}, {"202", "110"}, {"203", "111"}, {"204", "112"}, {"205", "113"}, {"206", "119"},
    {"207", "130"}, {"208", "131"}, {"209", "133"}, {"210", "134"}, {"211", "139"}, {"212", "200"},
    {"213", "220"}, {"214", "221"}, {"215", "222"}, {"216", "223"}, {"217", "224"}, {"218", "225"},
    {"220", "240"}, {"221", "241"}, {"222", "243"}, {"223", "244"}, {"224", "245"}, {"225", "300"},
    {"226", "320"}, {"227", "321"}, {"228", "323"}, {"229", "340"}, {"230", "350"}, {"231", "360"},
    {"232", "400"}, {"233", "406"}, {"234", "407"}, {"235", "600"}, {"236", "800"}, {"237", "830"},
    {"238", "831"}, {"239", "850"}, {"240", "851"}, {"241", "852"}, {"242", "853"}, {"243", "860"},
    {"244", "862"}, {"245", "863"},
    // The kinds of expenditure added since (their rows in the blank carry the kind as KODN).
    {"246", "246"}, {"247", "247"},
    // section 3
    {"521", "171"}, {"522", "520"}, {"523", "620"}, {"524", "540"}, {"525", "640"}, {"526", "710"},
    {"527", "810"}, {"591", "510"}, {"592", "610"}, {"710", "510"}, {"720", "610"}, {"731", "510"},
    {"732", "610"},
    // The blank's own lines of section 3 whose captions name their analytic code.
    {"530", "640"}, {"540", "540"}, {"550", "710"}, {"560", "810"}, {"630", "720"}, {"640", "820"},
    {"821", "510"}, {"822", "610"}, {"831", "510"}, {"832", "610"},
};

// The code a caption ends with: "… (300)" or "… 246" (three digits after a blank), "" when none.
std::string CaptionCode(const std::string& name) {
  std::string t = name;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  const bool closed = !t.empty() && t.back() == ')';
  if (closed) t.pop_back();
  if (t.size() < 3) return {};
  const std::string code = t.substr(t.size() - 3);
  for (char ch : code)
    if (ch < '0' || ch > '9') return {};
  if (t.size() == 3) return closed ? std::string() : code;
  const char before = t[t.size() - 4];
  return (closed ? before == '(' : (before == ' ' || before == '(')) ? code : std::string();
}

}  // namespace

FormBuilder Rows0503737() {
  FormBuilder b;
  b.rules.form = "0503737";
  b.rules.tables["AN"] = kAnalytic737;
  const std::string main = "|{N1..N7}|";
  const std::string s4 = "|{N2}|{N3}|{N4}|0|{N5}|";
  const std::string an = "{KODN:map(AN)}";
  // Sections 1 to 3: the code the row's caption names, where it names one, as the import places
  // an expense line back by it; the table gives the others. A form made from an earlier blank,
  // whose KODN numbered these rows otherwise, so goes out as its captions say.
  const std::string coded = "{@AN}";
  b.fields["AN"] = [](const RecordView& v) {
    if (std::string own = CaptionCode(v.text("NAME", false)); !own.empty()) return own;
    const auto it = kAnalytic737.find(v.text("KODN", false));
    return it == kAnalytic737.end() ? std::string("***") : it->second;
  };

  // A line without a code of its own (a heading such as "в том числе:") has no place in the file:
  // a figure typed on it is named, with the caption the user sees, never written as a line the
  // import would refuse.
  b.fields["UNCODED"] = [](const RecordView& v) {
    return FiguresNote("без кода «" + v.text("NAME", false) + "» (запись " + std::to_string(v.recNo) + ")", v.N, 7);
  };

  const auto returns = [](LineRule r) { return Unwritten(std::move(r), {1, 6, 7}); };
  SourceRules s;
  s.fields = {"KODN", "KODSTR"};
  s.amounts = 7;
  s.nonZero = {1, 2, 3, 4, 5, 6, 7};
  s.rules = {
      When(R(kLow, 951, kNoteTag, "{@UNCODED}"), {T("KODSTR", "=", {""})}),
      // Section 4 (910..951): the returns, with their own codes. Its rows have no field for
      // N1, N6 and N7: a figure there is named.
      returns(From(R(911, 911, "04TB", "911|610" + s4), {2019, 1})),
      returns(Kinds(R(911, 911, "04TB", "911|132" + s4), {{5, 5}})),
      returns(R(911, 911, "04TB", "911|131" + s4)),
      returns(From(R(912, 912, "04TB", "911|610" + s4), {2019, 1})),
      returns(Kinds(R(912, 912, "04TB", "911|183" + s4), {{3, 3}})),
      returns(Kinds(R(912, 912, "04TB", "911|184" + s4), {{4, 4}})),
      returns(R(912, 912, "04TB", "911|189" + s4)),
      returns(R(913, 919, "04TB", "910|" + an + s4)),
      returns(R(950, 950, "04TB", "950|" + an + s4)),
      returns(R(951, 951, "04TB", "951|510" + s4)),
      returns(R(910, 951, "04TB", "{KODSTR}|" + an + s4)),
      // Section 1: income.
      R(10, 100, "01TB", "{KODSTR}|" + coded + main),
      // Section 2: expenses, all under line 200 but the result line 450.
      R(450, 450, "02TB", "450|" + coded + main),
      R(200, 449, "02TB", "200|" + coded + main),
      // Section 3: sources of financing.
      R(521, 529, "03TB", "520|" + coded + main),
      R(621, 629, "03TB", "620|" + coded + main),
      R(500, 909, "03TB", "{KODSTR}|" + coded + main),
      // Lines in none of the sections (above 951 the breakdowns of the returns by kind of
      // expenditure, which the file has no line for): named with their figures.
      R(kLow, kHigh, kNoteTag, ""),
  };
  b.rules.sources.push_back(std::move(s));
  return b;
}

}  // namespace tamrel::treasury
