#include "exchange/formjudge.h"

#include <algorithm>

#include "catalog/tables.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"

namespace tamrel::exchange {

namespace {

unsigned Le(std::string_view b, std::size_t at, int bytes) {
  unsigned v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// Digits with at most one point, "-" in front, blanks around; all blanks is no figure.
bool IsNumberText(std::string_view raw) {
  std::size_t i = 0, n = raw.size();
  while (i < n && raw[i] == ' ') ++i;
  while (n > i && raw[n - 1] == ' ') --n;
  if (i == n) return true;
  if (raw[i] == '-') ++i;
  bool digit = false, point = false;
  for (; i < n; ++i) {
    const char c = raw[i];
    if (c >= '0' && c <= '9') digit = true;
    else if (c == '.' && !point) point = true;
    else return false;
  }
  return digit;
}

}  // namespace

std::string TableHeadFault(std::string_view head, long long size, long long maxBytes, long long* cap) {
  if (head.size() < 12) return "не таблица: нет заголовка";
  const long long records = Le(head, 4, 4), headerLen = Le(head, 8, 2), recordLen = Le(head, 10, 2);
  // A header holds at least one field (32 bytes each) after its own 32 and its end mark.
  if (headerLen < 65 || recordLen < 2) return "не таблица: заголовок не читается";
  const long long want = headerLen + records * recordLen;
  if (want > maxBytes)
    return "по заголовку таблица больше допустимого (" + std::to_string(want) + " байт, допустимо " +
           std::to_string(maxBytes) + ")";
  // The table and its end mark; nothing after them.
  if (size > want + 1)
    return "размер " + std::to_string(size) + " байт больше, чем по заголовку таблицы (" + std::to_string(want) + ")";
  if (cap) *cap = want + 1;
  return "";
}

std::string NotANumber(const std::string& path) {
  ScopedTable t(path, true);
  if (!t) return "";  // the reader's own refusal names it
  std::vector<int> amounts;
  for (int pos = 1; pos <= t->FieldCount(); ++pos)
    if (t->Field(pos).type == 'N') amounts.push_back(pos);
  long row = 0;
  for (t->GoTop(); !t->Eof(); t->Skip()) {
    ++row;
    for (int pos : amounts) {
      const std::string_view raw = t->Raw(pos);
      if (IsNumberText(raw)) continue;
      std::string shown(raw);
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
      return "графа " + t->Field(pos).name + ", строка " + std::to_string(row) + ": «" + AllTrim(shown) + "» не число";
    }
  }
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
      return "строка " + std::to_string(k + 1) + ": код " + here + " «" + a + "», " + theirs + " «" + b + "»";
    }
  }
  return "";
}

std::string LinesDiffer(const forms::FormModel& got, const forms::FormModel& blank, const std::string& here,
                        bool ownLines) {
  const std::vector<long> gotRecs = VisibleRecords(got), blankRecs = VisibleRecords(blank);
  const long marked = got.RecCount() - static_cast<long>(gotRecs.size());
  const std::string deleted = marked > 0 ? " (помечены на удаление: " + std::to_string(marked) + ")" : "";
  const std::size_t want = ownLines ? std::min(blankRecs.size(), kWholeFileJudgedLines) : blankRecs.size();
  if (gotRecs.empty() && want > 0) return here + " нет строк" + deleted + ", в бланке " + std::to_string(blankRecs.size());
  if (std::string why = CodeMismatch(got, gotRecs, blank, blankRecs, here, "в бланке", ownLines ? want : SIZE_MAX);
      !why.empty())
    return why;
  if (ownLines || gotRecs.size() == blankRecs.size()) return "";
  return "строк " + here + " " + std::to_string(gotRecs.size()) + deleted + ", в бланке " + std::to_string(blankRecs.size());
}

}  // namespace tamrel::exchange
