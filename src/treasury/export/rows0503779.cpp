// Rows of the cash balances report 0503779: the six tables of the kinds of activity merged.
// Sections 1 to 3 (tables 01 to 03) hold each activity's rows under its "КВД=" line and end
// with the section's total over all activities; table 04 holds the grand total.
#include <array>
#include <cmath>
#include <vector>

#include "catalog/tables.h"
#include "platform/os/paths.h"
#include "treasury/format/exchange_file.h"
#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

namespace {

// The activity tables in the order they are read, with their activity digits.
const std::pair<const char*, const char*> kActivities[] = {
    {"F79P", "2"}, {"F79D", "3"}, {"F79B", "4"}, {"F79A", "5"}, {"F79I", "6"}, {"F79M", "7"}};

// The total lines of sections 1 to 3.
constexpr double kTotalLines[] = {20, 36, 53};

// The line «Всего» of an activity table: the file has no row for it.
constexpr double kAllLine = 54;

using Sums = std::array<std::array<long long, 4>, 3>;

// Line 54 of one activity table: its digit and its four amounts (n[1]..n[4]).
struct AllLine {
  const char* digit;
  double n[5];
};

// The sections' sums: the total lines of every activity table, in kopecks; and the tables'
// lines 54 that carry amounts.
bool SectionSums(const ExportContext& ctx, Sums& sums, std::vector<AllLine>& all, std::string* error) {
  sums = {};
  all.clear();
  for (const auto& [stem, digit] : kActivities) {
    const std::string path = ctx.TablePath(stem);
    if (!os::FileExists(path)) continue;
    ScopedTable t(path, true);
    if (!t) {
      if (error) *error = t.error().empty() ? "Не удалось открыть " + path : t.error();
      return false;
    }
    const int kodn = t->FieldPos("KODN");
    int n[4];
    for (int k = 0; k < 4; ++k) n[k] = t->FieldPos("N" + std::to_string(k + 1));
    for (t->GoTop(); !t->Eof(); t->Skip()) {
      const double code = t->GetNum(kodn);
      if (code == kAllLine) {
        AllLine line{digit, {}};
        bool any = false;
        for (int k = 0; k < 4; ++k) any = (line.n[k + 1] = t->GetNum(n[k])) != 0 || any;
        if (any) all.push_back(line);
      }
      for (int s = 0; s < 3; ++s)
        if (code == kTotalLines[s])
          for (int k = 0; k < 4; ++k) sums[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)] += Kopecks(t->GetNum(n[k]));
    }
  }
  return true;
}

std::string TotalFields(const std::array<long long, 4>& sums) {
  std::string s = "*|*****|000|";
  for (long long k : sums) s += AmountTextKopecks(k) + "|";
  return s;
}

// The detail rows as the rules gave them, section by section: each activity's rows opened by
// its "КВД=" line, then the section's total; the grand total last.
bool Arrange(ExportContext& ctx, std::vector<std::string>& rows, std::string* error) {
  Sums sums;
  std::vector<AllLine> all;
  if (!SectionSums(ctx, sums, all, error)) return false;
  std::vector<std::string> out;
  std::array<long long, 4> grand{};
  for (int s = 0; s < 3; ++s) {
    const std::string tag(kTags[s]);
    std::string activity;
    bool any = false;
    for (const std::string& r : rows) {
      if (r.compare(0, 4, tag) != 0) continue;
      const std::string digit = r.substr(4, r.find('|', 4) - 4);
      if (!any || digit != activity) out.push_back(tag + "КВД=" + digit);
      activity = digit;
      any = true;
      out.push_back(r);
    }
    const auto& sum = sums[static_cast<std::size_t>(s)];
    if (any) out.push_back(tag + TotalFields(sum) + "********************|");
    for (int k = 0; k < 4; ++k) grand[static_cast<std::size_t>(k)] += sum[static_cast<std::size_t>(k)];
  }
  if (!out.empty()) out.push_back("04TB" + TotalFields(grand));
  // An activity's line 54 is in the file only as the grand total it equals (one activity);
  // any other is named with its figures.
  for (const AllLine& line : all) {
    bool same = !out.empty();
    for (int k = 0; k < 4; ++k) same = same && Kopecks(line.n[k + 1]) == grand[static_cast<std::size_t>(k)];
    if (!same) ctx.notes.push_back(FiguresNote(std::string("054 (КВД ") + line.digit + ")", line.n, 4));
  }
  rows = std::move(out);
  return true;
}

}  // namespace

FormBuilder Rows0503779() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503779";
  // Line code -> account; the free lines have none of their own. Other codes below 20 take "00000".
  f.tables["ACC"] = {{"11", "20121"}, {"12", "20122"}, {"13", "20123"}, {"14", "20126"}, {"15", "20127"},
                     {"16", "21003"}, {"17", ""},      {"18", ""},      {"19", ""},      {"31", "20111"},
                     {"32", "20113"}, {"33", ""},      {"34", ""},      {"35", ""},      {"51", "20134"},
                     {"52", ""}};
  // A free line takes the account its caption names, "(020135000)" at its end, when it names one.
  b.fields["ACC"] = [accounts = f.tables["ACC"]](const RecordView& v) {
    const double kodn = v.number("KODN");
    auto it = kodn == std::floor(kodn) ? accounts.find(std::to_string(static_cast<long long>(kodn))) : accounts.end();
    if (it == accounts.end()) return std::string("00000");
    if (!it->second.empty()) return it->second;
    const std::string name = v.text("NAME", false);
    // "(0" five digits "000)" closing the caption.
    constexpr std::size_t kShape = 11;
    if (name.size() < kShape) return std::string();
    const std::string tail = name.substr(name.size() - kShape);
    if (tail.compare(0, 2, "(0") != 0 || tail.compare(7, 4, "000)") != 0) return std::string();
    const std::string account = tail.substr(2, 5);
    return account.find_first_not_of("0123456789") == std::string::npos ? account : std::string();
  };
  for (const auto& [stem, digit] : kActivities) {
    const std::string row = std::string(digit) + "|{@ACC}|000|{N1..N4}|00000000000000000000|";
    SourceRules s;
    s.table = stem;
    s.fields = {"KODN"};
    s.amounts = 4;
    s.nonZero = Range(1, 4);
    // The total lines (20, 36, 53) give no row: the sections' totals are summed from them.
    s.rules = {
        R(kLow, 19.999999, "01TB", row),
        R(31, 35, "02TB", row),
        R(51, 52, "03TB", row),
        // The total lines are summed, line 54 is judged with the grand total (Arrange); any
        // other line with amounts has no row and is named.
        Only({20, 36, 53, kAllLine}, "", ""),
        R(kLow, kHigh, kNoteTag, ""),
    };
    f.sources.push_back(std::move(s));
  }
  b.after = Arrange;
  return b;
}

}  // namespace tamrel::treasury
