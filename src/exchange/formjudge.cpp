#include "exchange/formjudge.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "catalog/tables.h"
#include "forms/line769.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"

namespace tamrel::exchange {

namespace {

// Digits with at most one point, "-" in front, blanks around; all blanks is no figure.
// *decimals: the digits after the point.
bool IsNumberText(std::string_view raw, int* decimals) {
  *decimals = 0;
  std::size_t i = 0, n = raw.size();
  while (i < n && raw[i] == ' ') ++i;
  while (n > i && raw[n - 1] == ' ') --n;
  if (i == n) return true;
  if (raw[i] == '-') ++i;
  bool digit = false, point = false;
  for (; i < n; ++i) {
    const char c = raw[i];
    if (c >= '0' && c <= '9') {
      digit = true;
      if (point) ++*decimals;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

std::string Shown(std::string_view raw) {
  std::string shown(raw);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return AllTrim(shown);
}

// The first amount field of a table that is not a number, or has more decimals than its field
// (a writer of the format rounds to them: more is another program's figure, not to be guessed
// at): "графа N1, строка 3: «12abc.00» не число"; "" when every one is sound.
std::string AmountFault(const std::string& path) {
  ScopedTable t(path, true);
  if (!t) return "не читается: " + t.error();
  std::vector<int> amounts;
  for (int pos = 1; pos <= t->FieldCount(); ++pos)
    if (t->Field(pos).type == 'N') amounts.push_back(pos);
  long row = 0;
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    ++row;
    for (int pos : amounts) {
      const std::string_view raw = t->Raw(pos);
      int decimals = 0;
      const std::string at = "графа " + t->Field(pos).name + ", строка " + std::to_string(row) + ": «";
      if (!IsNumberText(raw, &decimals)) return at + Shown(raw) + "» не число";
      if (decimals > t->Field(pos).decimals)
        return at + Shown(raw) + "»: знаков после точки больше, чем в поле (" + std::to_string(t->Field(pos).decimals) +
               ")";
    }
  }
  return "";
}

std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", c);
  return buf;
}

// A table's records as its bytes hold them.
struct TableBytes {
  std::string bytes;
  std::size_t headerLen = 0, recordLen = 0;
  long records = 0;
  std::size_t At(long i) const { return headerLen + static_cast<std::size_t>(i) * recordLen; }
};

bool ReadTableBytes(const std::string& path, TableBytes* t, std::string* why) {
  std::optional<std::string> bytes = os::ReadFile(path);
  if (!bytes) {
    *why = "не читается";
    return false;
  }
  if (bytes->size() > static_cast<std::size_t>(kMaxFormTableBytes)) {
    *why = "размер " + std::to_string(bytes->size()) + " байт больше допустимого для формы (" +
           std::to_string(kMaxFormTableBytes) + ")";
    return false;
  }
  if (std::string fault = TableHeadFault(*bytes, static_cast<long long>(bytes->size()), kMaxFormTableBytes);
      !fault.empty()) {
    *why = fault;
    return false;
  }
  t->bytes = std::move(*bytes);
  table::HeadSizes sizes;
  table::HeadSizesFault(t->bytes, -1, &sizes);
  t->records = static_cast<long>(sizes.records);
  t->headerLen = static_cast<std::size_t>(sizes.headerSize);
  t->recordLen = static_cast<std::size_t>(sizes.recordSize);
  return true;
}

// Every record marked live (" ") or deleted ("*"): the only marks every reader of the format
// reads alike. The end mark (1Ah) in a record's place ends the records there for some readers
// and not for others; any other mark is skipped by some and taken by others.
std::string RecordMarkFault(const TableBytes& t) {
  const std::size_t whole = t.bytes.size() < t.headerLen ? 0 : (t.bytes.size() - t.headerLen) / t.recordLen;
  if (whole < static_cast<std::size_t>(t.records))
    return "в файле записей " + std::to_string(whole) + ", по заголовку " + std::to_string(t.records);
  for (long i = 0; i < t.records; ++i) {
    const unsigned char mark = static_cast<unsigned char>(t.bytes[t.At(i)]);
    if (mark == ' ' || mark == '*') continue;
    const std::string at = "запись " + std::to_string(i + 1) + " из " + std::to_string(t.records) + ": ";
    if (mark == 0x1A) return at + "на месте отметки записи знак конца данных (1Ah)";
    return at + "неизвестная отметка записи (" + Hex(mark) + "h)";
  }
  return "";
}

std::string TypeText(const table::FieldDef& f) {
  std::string s = std::string(1, f.type) + "(" + std::to_string(f.length);
  if (f.type == 'N' || f.type == 'F') s += "," + std::to_string(f.decimals);
  return s + ")";
}

// Every field of the blank, of its type, width and decimals; fields the blank lacks may follow.
std::string FieldsFault(const table::Structure& want, const table::Structure& have) {
  for (const table::FieldDef& w : want) {
    const auto h = std::find_if(have.begin(), have.end(), [&](const table::FieldDef& f) { return Upper(f.name) == Upper(w.name); });
    if (h == have.end()) return "нет поля " + w.name;
    if (h->type != w.type || h->length != w.length || h->decimals != w.decimals)
      return "поле " + w.name + " другого типа или размера, чем в бланке: " + TypeText(*h) + " вместо " + TypeText(w);
  }
  return "";
}

// A header may declare sizes of many terabytes; a count of bytes that long tells a reader nothing.
std::string SizeWords(long long bytes) {
  constexpr long long kMb = 1LL << 20, kGb = 1LL << 30;
  if (bytes < kMb) return std::to_string(bytes) + " байт";
  if (bytes < kGb) return std::to_string((bytes + kMb - 1) / kMb) + " МБ";
  return "больше " + std::to_string(bytes / kGb) + " ГБ";
}

}  // namespace

std::string TableHeadFault(std::string_view head, long long size, long long maxBytes, long long* cap) {
  if (head.size() < 12) return "не таблица: нет заголовка";
  // The sizes as the table layer judges every header; a file shorter than its header says is
  // told by its records (RecordMarkFault), once it is read.
  table::HeadSizes sizes;
  if (!table::HeadSizesFault(head, -1, &sizes).empty()) return "не таблица: заголовок не читается";
  const long long want = sizes.headerSize + sizes.records * sizes.recordSize;
  if (want > maxBytes)
    return "по заголовку таблица больше допустимого (" + SizeWords(want) + ", допустимо " + SizeWords(maxBytes) + ")";
  // The table and its end mark; nothing after them.
  if (size > want + 1)
    return "размер " + std::to_string(size) + " байт больше, чем по заголовку таблицы (" + std::to_string(want) + ")";
  if (cap) *cap = want + 1;
  return "";
}

std::vector<long> VisibleRecords(const forms::FormModel& m) {
  std::vector<long> recs;
  recs.reserve(static_cast<std::size_t>(m.RecCount()));
  for (long r = 1; r <= m.RecCount(); ++r)
    if (!m.Deleted(r)) recs.push_back(r);
  return recs;
}

std::string CodeMismatch(const forms::FormModel& src, const std::vector<long>& srcRecs, const forms::FormModel& tgt,
                         const std::vector<long>& tgtRecs, const std::string& here, const std::string& theirs,
                         std::size_t lines) {
  const std::size_t n = std::min({srcRecs.size(), tgtRecs.size(), lines});
  for (const char* field : {"KODSTR", "KODN"}) {
    const int sp = src.FieldPos(field), tp = tgt.FieldPos(field);
    if (sp == 0 || tp == 0) continue;
    for (std::size_t k = 0; k < n; ++k) {
      std::string a, b;
      const table::FieldDef& sd = src.structure()[static_cast<std::size_t>(sp - 1)];
      const table::FieldDef& td = tgt.structure()[static_cast<std::size_t>(tp - 1)];
      if (sd.type == 'N' && td.type == 'N') {
        const double x = src.Num(srcRecs[k], sp), y = tgt.Num(tgtRecs[k], tp);
        if (AmountsEqual(x, y)) continue;
        a = AllTrim(Str(x)), b = AllTrim(Str(y));
      } else {
        a = AllTrim(src.Text(srcRecs[k], sp)), b = AllTrim(tgt.Text(tgtRecs[k], tp));
        if (a == b) continue;
      }
      // A line with no code (a heading line) is told as such, not as an empty pair of quotes; the
      // side that has a code comes first.
      const std::string line = "строка " + std::to_string(k + 1) + ": ";
      if (a.empty()) return line + "код " + theirs + " «" + b + "», " + here + " кода нет";
      if (b.empty()) return line + "код " + here + " «" + a + "», " + theirs + " кода нет";
      return line + "код " + here + " «" + a + "», " + theirs + " «" + b + "»";
    }
  }
  return "";
}

namespace {

// The consolidation of the receivables and payables forms writes its own layout
// (forms::NumberedAsConsolidated769), its accounts in the name and K1. Such a form has none of
// its blank's codes; it is told from the other form of the layout by its group totals (K1 of
// eight digits below the grand total 88000000), every one of which its blank holds; one that
// summed nothing has none, and no figure to put on another form's accounts.
bool ConsolidatedLayoutOfBlank(const forms::FormModel& got, const std::vector<long>& gotRecs,
                               const forms::FormModel& blank, const std::vector<long>& blankRecs) {
  const int k1 = got.FieldPos("K1");
  const int blankK1 = blank.FieldPos("K1");
  if (gotRecs.empty() || k1 == 0 || blankK1 == 0 || !forms::NumberedAsConsolidated769(got)) return false;
  auto groupTotal = [](const forms::FormModel& m, long r, int k1Pos) {
    return forms::KindOf(m.Num(r, "KODPOKAZ"), m.Num(r, k1Pos)) == forms::Kind769::GroupTotal;
  };
  std::vector<double> blankTotals;
  for (long r : blankRecs)
    if (groupTotal(blank, r, blankK1)) blankTotals.push_back(blank.Num(r, blankK1));
  for (long r : gotRecs) {
    const double total = got.Num(r, k1);
    if (!groupTotal(got, r, k1)) continue;
    if (std::none_of(blankTotals.begin(), blankTotals.end(), [&](double t) { return AmountsEqual(t, total); }))
      return false;
  }
  return true;
}

}  // namespace

std::string WholeFileLineMismatch(const forms::FormModel& got, const std::vector<long>& gotRecs,
                                  const forms::FormModel& blank, const std::vector<long>& blankRecs,
                                  const std::string& here, forms::ConsolidatedLines layout) {
  if (layout == forms::ConsolidatedLines::ByCode769 && ConsolidatedLayoutOfBlank(got, gotRecs, blank, blankRecs))
    return "";
  return CodeMismatch(got, gotRecs, blank, blankRecs, here, "в бланке", kWholeFileJudgedLines);
}

std::string LinesDiffer(const forms::FormModel& got, const forms::FormModel& blank, const std::string& here,
                        bool ownLines, bool shorterTaken, forms::ConsolidatedLines layout) {
  const std::vector<long> gotRecs = VisibleRecords(got), blankRecs = VisibleRecords(blank);
  const long marked = got.RecCount() - static_cast<long>(gotRecs.size());
  const std::string deleted = marked > 0 ? " (помечены на удаление: " + std::to_string(marked) + ")" : "";
  const std::size_t want = ownLines ? std::min(blankRecs.size(), kWholeFileJudgedLines) : blankRecs.size();
  if (gotRecs.empty() && want > 0) return here + " нет строк" + deleted + ", в бланке " + std::to_string(blankRecs.size());
  if (std::string why = ownLines ? WholeFileLineMismatch(got, gotRecs, blank, blankRecs, here, layout)
                                 : CodeMismatch(got, gotRecs, blank, blankRecs, here, "в бланке");
      !why.empty())
    return why;
  if (ownLines || gotRecs.size() == blankRecs.size() || (shorterTaken && gotRecs.size() < blankRecs.size())) return "";
  return "строк " + here + " " + std::to_string(gotRecs.size()) + deleted + ", в бланке " + std::to_string(blankRecs.size());
}

std::string JudgeReceivedTable(const std::string& path, const std::string& blank, bool ownLines, const ReceivePath& how,
                               forms::ConsolidatedLines layout) {
  const std::optional<std::string> blankAt = os::Resolve(blank);
  if (!blankAt) return "нет бланка формы " + os::FileNameOf(blank) + ", сверить не с чем";
  TableBytes bytes;
  std::string why;
  if (!ReadTableBytes(path, &bytes, &why)) return why;
  if (why = RecordMarkFault(bytes); !why.empty()) return why;
  try {
    if (why = FieldsFault(table::ReadStructure(*blankAt), table::ReadStructure(path)); !why.empty()) return why;
    if (why = AmountFault(path); !why.empty()) return why;
    return LinesDiffer(forms::FormModel::Load(path), forms::FormModel::Load(*blankAt), how.here, ownLines,
                       how.shorterTaken, layout);
  } catch (const std::exception& e) {
    return std::string("не читается: ") + e.what();
  }
}

std::string HoldFormAlone(table::Workspace& held, const std::string& path) {
  table::OpenOptions alone;
  alone.exclusive = true;
  alone.newArea = true;
  try {
    held.Use(path, alone);
  } catch (const std::exception&) {
    return "открыта другим пользователем";
  }
  return "";
}

}  // namespace tamrel::exchange
