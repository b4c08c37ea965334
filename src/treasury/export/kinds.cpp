/*
 * Builds the table of report kinds once and answers lookups on it. A caller finds the row whose
 * code range holds its report-kind code, then asks that row for the table stem, form code and
 * activity digit. All three come from parallel lists indexed by code minus base, so the lists of a
 * family must keep the same order. Header dates and signature lines are chosen from the same row
 * by period, year and code.
 */
#include "treasury/export/kinds.h"

namespace tamrel::treasury {

namespace {

// One bit for each table number: table n is bit n-1, so T1 | T2 | T3 is 7 and leaves table 04 out.
constexpr unsigned T1 = 1, T2 = 2, T3 = 4, T4 = 8;
constexpr unsigned kAll = T1 | T2 | T3 | T4;

using S = std::vector<std::string>;

const S k737Stems{"F737", "F73B", "F73C", "F73D", "F73S"};
const S k737Codes{"337z", "337d", "337c", "337i", "337m"};
const S k737Act{"4", "2", "5", "6", "7"};
const S k769Act{"2", "4", "4", "5", "6", "7"};
const S k738Stems{"F382", "F88", "F384", "F385", "F386", "F387", "F38N", "F38I"};
const S k738Codes{"338d", "8888", "338z", "338c", "338i", "338m", "338npc", "338npi"};
// An empty entry holds the place of a code without an activity digit: 383 is position 2 and gets
// "", so 384 at position 3 still gets "4".
const S k738Act{"2", "", "4", "5", "6", "7", "", ""};
const S k2to7{"2", "3", "4", "5", "6", "7"};
const S k779Stems{"F79P", "F79D", "F79B", "F79A", "F79I", "F79M"};

std::vector<ReportKind> MakeKinds() {
  std::vector<ReportKind> k;
  // Returns the stored row so that the rarer fields can be set on it. The reference holds only
  // until the next add, which may reallocate the vector.
  auto add = [&k](int first, int last, int base, S stems, S codes, S activity, std::string rows, int len,
                  unsigned tables, char set) -> ReportKind& {
    ReportKind r;
    r.first = first, r.last = last, r.base = base;
    r.stems = std::move(stems), r.codes = std::move(codes), r.activity = std::move(activity);
    r.rows = std::move(rows), r.formCodeLength = len, r.tables = tables, r.signatureSet = set;
    k.push_back(std::move(r));
    return k.back();
  };
  // 0503737: quarterly, then the three year-end dates of 2020.
  add(1, 5, 0, k737Stems, k737Codes, k737Act, "0503737", 4, kAll, 'A');
  add(10001, 10005, 10000, k737Stems, k737Codes, k737Act, "0503737", 4, kAll, 'A').monthlyDate = "01.11.";
  add(10011, 10015, 10010, k737Stems, k737Codes, k737Act, "0503737", 4, kAll, 'A').monthlyDate = "01.12.";
  add(10016, 10020, 10015, k737Stems, k737Codes, k737Act, "0503737", 4, kAll, 'A').monthlyDate = "31.12.";
  // 0503769, debtor and creditor parts.
  add(912, 917, 911, S{"F69P", "F88", "F69G", "F69", "F69I", "F69M"},
      S{"359d", "888", "359z", "359c", "359i", "359m"}, k769Act, "0503769", 4, kAll, 'B');
  add(922, 927, 921, S{"F39P", "F88", "F39G", "F39", "F39I", "F39M"},
      S{"369d", "888", "369z", "369c", "369i", "369m"}, k769Act, "0503769", 4, kAll, 'B');
  // 0503738 and 0503738-НП (six characters of form code).
  add(382, 387, 381, k738Stems, k738Codes, k738Act, "0503738", 4, T1 | T2 | T3, 'A');
  // The base stays 381, so 388 and 389 continue the shared lists at positions 7 and 8; they need a
  // row of their own for the longer form code.
  add(388, 389, 381, k738Stems, k738Codes, k738Act, "0503738", 6, T1 | T2 | T3, 'A');
  add(732, 737, 731, S{"F74V", "F74T", "F774", "F773", "F74I", "F74M"},
      S{"373d", "373t", "373z", "373c", "373i", "373m"}, k2to7, "0503773", 4, kAll, 'B');
  add(7682, 7687, 7681, S{"F68P", "F68T", "F68", "F68C", "F68I", "F68M"},
      S{"368d", "368t", "368z", "368c", "368i", "368m"}, S{"2", "4", "4", "5", "6", "4"}, "0503768", 4, T1 | T2 | T3, 'B');
  // Kinds outside the families.
  add(779, 779, 778, S{"F79P"}, S{"379"}, S{}, "0503779", 3, kAll, 'B').anyOfStems = k779Stems;
  {
    ReportKind& r = add(7, 7, 6, S{"F1"}, S{"330"}, S{}, "0503730", 3, T1 | T2 | T3, 'B');
    r.secondStem = "F300";
    r.secondWarning = "Не найдена 2-я часть формы - Справка о забалансовых счетах.";
  }
  add(8, 8, 7, S{"F2"}, S{"321"}, S{}, "0503721", 3, T1, 'B');
  {
    ReportKind& r = add(723, 723, 722, S{"F723"}, S{"323"}, S{}, "0503723", 3, kAll, 'C');
    r.secondStem = "F724";
    r.secondWarning = "Не найдена 2-я часть формы - 4.Аналитическая информация по выбытиям.";
  }
  {
    ReportKind& r = add(7110, 7110, 7109, S{"F110"}, S{"310"}, S{}, "0503710", 3, T1 | T2, 'B');
    r.secondStem = "F712";
    r.secondWarning = "Не найдена 2-я часть формы - Раздел 2.";
  }
  add(7753, 7753, 7752, S{"F775"}, S{"375"}, S{}, "0503775", 3, kAll, 'B');
  add(80101, 80101, 80100, S{"F766"}, S{"366c"}, S{}, "0503766", 4, T1 | T2 | T3, 'D');
  return k;
}

// Positions count from 1; one outside the list gives an empty string, as does any position in the
// empty activity list of a single-form kind.
std::string At(const S& list, int pos) {
  return pos >= 1 && pos <= static_cast<int>(list.size()) ? list[static_cast<std::size_t>(pos - 1)] : std::string();
}

// A signature line of a set: shown for the years [fromYear, untilYear) and, when codes are
// given, only for those report kinds.
struct SignatureLine {
  char set;
  const char* text;
  int fromYear = 0, untilYear = 100000;
  // Zero in firstCode means no limit by code; otherwise both ends are included.
  int firstCode = 0, lastCode = 0;
};

// The output keeps this order, and repeated texts are separate lines. In set B for 2018, code 912
// gets "Руководитель ПЭС=" and 732 does not; for 2017 both get it.
const SignatureLine kSignatures[] = {
    {'A', "Руководитель="},
    {'A', "Руководитель ФЭС="},
    {'A', "Гл.бух.="},
    {'A', "Центр.бух.=,,,,"},
    {'A', "Руководитель="},
    {'A', "Должность="},
    {'A', "Исполнитель="},
    {'A', "Должность="},
    {'A', "Тел.="},
    {'B', "Руководитель="},
    {'B', "Руководитель ПЭС=", 0, 2018},
    {'B', "Гл. бух.=", 0, 2018},
    {'B', "Руководитель ПЭС=", 2018, 100000, 912, 927},
    {'B', "Гл. бухгалтер=", 2018},
    {'B', "Центр.бух.=,,,,"},
    {'B', "Руководитель="},
    {'B', "Должность="},
    {'B', "Исполнитель="},
    {'B', "Должность="},
    {'B', "Тел.="},
    {'C', "Руководитель="},
    {'C', "Гл. бух.=", 0, 2019},
    {'C', "Гл.бух.=", 2019},
    {'D', "Руководитель="},
    {'D', "Гл. бухгалтер="},
    {'D', "Исполнитель="},
    {'D', "Тел.="},
};

}  // namespace

std::string ReportKind::StemOf(int code) const { return At(stems, code - base); }
std::string ReportKind::CodeOf(int code) const { return At(codes, code - base); }
std::string ReportKind::ActivityOf(int code) const { return At(activity, code - base); }

const std::vector<ReportKind>& ReportKinds() {
  static const std::vector<ReportKind> kinds = MakeKinds();
  return kinds;
}

// The ranges include both ends and do not overlap, so the order of the rows does not matter. Code
// 918 falls between two ranges and gives nullptr. A found pointer stays valid because the table is
// not changed once built.
const ReportKind* FindReportKind(int nTypeRep) {
  for (const ReportKind& k : ReportKinds())
    if (nTypeRep >= k.first && nTypeRep <= k.last) return &k;
  return nullptr;
}

HeaderDates ReportDateOf(const ReportKind& kind, int year, int period) {
  const bool quarter = period >= 1 && period <= 3;
  // Any period outside 1 to 3 takes the kind's own date: "01.11." with 2020 gives "01.11.2020". A
  // kind without one falls through to the period's values.
  if (!quarter && !kind.monthlyDate.empty()) return {kind.monthlyDate + std::to_string(year), "4"};
  return HeaderDatesOf(year, period);
}

std::vector<std::string> SignatureLines(const ReportKind& kind, int nTypeRep, int year) {
  std::vector<std::string> out;
  for (const SignatureLine& s : kSignatures) {
    if (s.set != kind.signatureSet || year < s.fromYear || year >= s.untilYear) continue;
    if (s.firstCode != 0 && (nTypeRep < s.firstCode || nTypeRep > s.lastCode)) continue;
    out.emplace_back(s.text);
  }
  return out;
}

}  // namespace tamrel::treasury
