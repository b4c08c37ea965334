// Rows of the accepted and unfulfilled obligations 0503775: the tables of the kinds of
// activity (2), (4) and (5), their four sections as tables 01 to 04; the rows of each table
// in the order of the kinds.
#include <algorithm>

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
  for (const Kind& k : {Kind{"F75P", "2", "F75P"}, Kind{"", "4", ""}, Kind{"F75C", "5", "F75C"}}) {
    const std::string head = cls + "|" + k.digit + "|";
    const std::string codes = head + "{NAME:sub(2,6)}|{NAME:sub(7,9)}|";
    SourceRules s;
    s.table = k.table;
    s.name = k.name;
    s.fields = {"KODN", "NAME"};
    s.amounts = 3;
    s.nonZero = Range(1, 3);
    s.rules = {
        // A name of ten characters or more is a caption or a total, not an account code.
        When(R(kLow, kHigh, "", ""), {C("NAME", "len>=", 10)}),
        R(kLow, 198.999999, "01TB", codes + "{N1}|" + date + "|" + date + "|-|-|-|-|"),
        R(199.000001, 298.999999, "02TB", codes + "{N1}|" + date + "|" + date + "|-|-|-|-|"),
        R(299.000001, 398.999999, "03TB", codes + "{N1}|{N2}|{N3}|" + date + "|" + date + "|-|-|"),
        R(399.000001, 498.999999, "04TB", head + "50217|{NAME:sub(7,9)}|{N1}|{N2}|{N3}|"),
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
