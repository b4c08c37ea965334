// Rows of the accepted and unfulfilled obligations 0503775: the tables of the kinds of
// activity (2), (4) and (5), their four sections as tables 01 to 04; the rows of each table
// in the order of the kinds.
#include <algorithm>
#include <memory>
#include <set>

#include "treasury/format/exchange_file.h"
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

FormBuilder Rows0503775() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503775";
  // KOSGU code (characters 7-9 of the name, exactly three) -> KVR of the classification code.
  f.tables["KVR"] = {{"211", "111"}, {"212", "112"}, {"213", "119"}, {"221", "244"}, {"222", "244"},
                     {"223", "244"}, {"224", "244"}, {"225", "244"}, {"226", "244"}, {"310", "244"},
                     {"340", "244"}, {"291", "852"}, {"262", "321"}, {"296", "340"}};
  const std::string cls = "00000000000000{NAME:sub(7,9):map(KVR,000)}";
  const std::string date = "12.{$YEAR}";

  struct Kind {
    const char* table;  // "" : the kind's own table (activity (4))
    const char* digit;
    const char* name;
  };
  // The amounts of the rows written, by kind and section: a total or caption line equal to one
  // of them is in the file; any other is named with its figures.
  auto written = std::make_shared<std::set<std::string>>();
  b.before = [written](ExportContext&, std::vector<std::string>&, std::string*) {
    written->clear();
    return true;
  };
  auto amounts = [](const std::string& digit, const RecordView& v) {
    std::string key = digit + "|" + std::to_string(static_cast<long long>(v.number("KODN") / 100));
    for (int k = 1; k <= 3; ++k) key += "|" + std::to_string(Kopecks(v.N[k]));
    return key;
  };
  auto test = [](LineRule r, std::string name) {
    r.test = std::move(name);
    return r;
  };
  for (const Kind& k : {Kind{"F75P", "2", "F75P"}, Kind{"", "4", ""}, Kind{"F75C", "5", "F75C"}}) {
    const std::string digit = k.digit, row = "ROW" + digit, unseen = "UNSEEN" + digit;
    b.tests[row] = [written, amounts, digit](const RecordView& v) { return written->insert(amounts(digit, v)), true; };
    b.tests[unseen] = [written, amounts, digit](const RecordView& v) { return !written->count(amounts(digit, v)); };
    const std::string head = cls + "|" + k.digit + "|";
    const std::string codes = head + "{NAME:sub(2,6)}|{NAME:sub(7,9)}|";
    SourceRules s;
    s.table = k.table;
    s.name = k.name;
    s.fields = {"KODN", "NAME"};
    s.amounts = 3;
    s.nonZero = Range(1, 3);
    s.rules = {
        // A name of ten characters or more is a caption or a total, not an account code; the
        // section totals 199, 299, 399, 499 and the lines above are no rows either. The file
        // carries no sums: such a line is named with its figures unless a row has them.
        test(When(R(kLow, kHigh, kNoteTag, ""), {C("NAME", "len>=", 10)}), unseen),
        When(R(kLow, kHigh, "", ""), {C("NAME", "len>=", 10)}),
        test(R(kLow, 198.999999, "01TB", codes + "{N1}|" + date + "|" + date + "|-|-|-|-|"), row),
        test(R(199.000001, 298.999999, "02TB", codes + "{N1}|" + date + "|" + date + "|-|-|-|-|"), row),
        test(R(299.000001, 398.999999, "03TB", codes + "{N1}|{N2}|{N3}|" + date + "|" + date + "|-|-|"), row),
        test(R(399.000001, 498.999999, "04TB", head + "50217|{NAME:sub(7,9)}|{N1}|{N2}|{N3}|"), row),
        test(R(kLow, kHigh, kNoteTag, ""), unseen),
    };
    f.sources.push_back(std::move(s));
  }
  // Table by table: the rows of 01 first (kinds (2), (4), (5) in turn), then 02, 03 and 04.
  b.after = [](ExportContext&, std::vector<std::string>& rows, std::string*) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const std::string& a, const std::string& c) { return TagTable(a) < TagTable(c); });
    return true;
  };
  return b;
}

}  // namespace tamrel::treasury
