#include "treasury/import/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "forms/passes.h"
#include "platform/xbase/functions.h"
#include "treasury/export/exchange_file.h"
#include "ui/boundedlist.h"

namespace tamrel::treasury::fkimport {

namespace {

bool Ascii(std::string_view s) {
  for (unsigned char ch : s)
    if (ch >= 0x80) return false;
  return true;
}

// One line of the file with its characters counted once: positions are characters, and a
// line of ASCII alone (the usual case) is cut by bytes.
struct Line {
  const std::string& text;
  bool ascii;
  explicit Line(const std::string& t) : text(t), ascii(Ascii(t)) {}
  int Length() const { return ascii ? static_cast<int>(text.size()) : Len(text); }
  std::string Sub(int from, int count = -1) const {
    if (!ascii) return count < 0 ? SubStr(text, from) : SubStr(text, from, count);
    if (from < 1) from = 1;
    if (static_cast<std::size_t>(from) > text.size()) return std::string();
    return text.substr(static_cast<std::size_t>(from - 1), count < 0 ? std::string::npos : static_cast<std::size_t>(count));
  }
};

// A template over one line (see layouts.h).
std::string Expand(const std::string& templ, const Line& line, const ParseContext& ctx) {
  std::string out;
  std::size_t i = 0;
  while (i < templ.size()) {
    const std::size_t open = templ.find('{', i);
    if (open == std::string::npos) {
      out.append(templ, i, std::string::npos);
      break;
    }
    out.append(templ, i, open - i);
    const std::size_t close = templ.find('}', open);
    const std::string body = templ.substr(open + 1, close - open - 1);
    i = close + 1;
    if (body == "$GLAVVA") {
      out += ctx.glavva;
      continue;
    }
    const std::size_t dash = body.find('-');
    const int from = std::stoi(body.substr(0, dash));
    const int to = dash == std::string::npos ? from : std::stoi(body.substr(dash + 1));
    out += line.Sub(from, to - from + 1);
  }
  return out;
}

// Why a row of a block the layout reads lacks the layout's shape, or "" when it has it.
std::string Misshapen(const Layout& l, const Line& line) {
  if (line.text.find('|') == std::string::npos) return "в строке нет ни одного знака \"|\": поля не разделены";
  if (l.longerThan > 0 && line.Length() <= l.longerThan)
    return "строка не длиннее " + std::to_string(l.longerThan) + " знаков: в ней нет всех кодов строки";
  if (l.barWithin > 0 && line.Sub(1, l.barWithin).find('|') == std::string::npos)
    return "в первых " + std::to_string(l.barWithin) +
           " знаках нет знака \"|\" (код длиннее, чем его пишет выгрузка)";
  for (int p : l.barsAt)
    if (line.Sub(p, 1) != "|") return "на позиции " + std::to_string(p) + " нет знака \"|\"";
  return std::string();
}

// A file line as a message quotes it: its own text, cut after 60 characters.
std::string Quoted(const Line& line) {
  const bool cut = line.Length() > 60;
  return "\xC2\xAB" + (cut ? line.Sub(1, 60) + "\xE2\x80\xA6" : line.text) + "\xC2\xBB";
}

// A code field among the amounts: digits as the export writes them (blanks in front, at most
// `width` characters), all "*" of a total line, or empty (no code); anything else (a letter, a
// sign, an exponent, a wider code) would be read as another number.
std::string CodeFieldProblem(const std::string& field, const Layout::CodeField& f) {
  const std::string t = AllTrim(field);
  if (t.empty() || t == std::string(static_cast<std::size_t>(f.width), '*')) return std::string();
  bool digits = true;
  for (char ch : t) digits = digits && ch >= '0' && ch <= '9';
  if (!digits || Len(RTrim(field)) > f.width)
    return "код " + f.name + " пишется цифрами, не более " + std::to_string(f.width) + " знаков";
  return std::string();
}

// A 0503769 total line: its classification code is all asterisks (account, group and grand
// totals).
bool Total769(const Line& line) { return line.Sub(1, 17) == std::string(17, '*'); }

// The 0503769 taking test: autonomous and budget institutions take lines whose target article
// is all zeros, state-owned ones those of financing kind 1 without a starred code.
bool Takes769(const Line& line, int mediki) {
  const std::string head = line.Sub(1, 30);
  if (Total769(line)) return true;
  if (mediki == 1) return head.find("0000000000") != std::string::npos;
  if (mediki == 2) return head.find("|1|") != std::string::npos && head.find("**********") == std::string::npos;
  return false;
}

// Financing kind 2 of an autonomous or budget institution: two accounts are loaded under
// another line key (the list text keeps the line's own account).
void Replace769(const Line& line, int mediki, std::string& key) {
  if (mediki != 1 || line.Sub(19, 1) != "2") return;
  const std::string account = line.Sub(21, 5);
  if (account == "20589") key = "180220581000";
  if (account == "20582") key = "180220582000";
}

template <typename T>
const T* ByKey(const std::vector<std::pair<std::string, T>>& list, const std::string& key) {
  for (const auto& [k, v] : list)
    if (k == key) return &v;
  return nullptr;
}

// The row side of the matching, computed once per row.
struct RowInfo {
  long rec = 0;
  double kodn = 0;
  std::string kodstr;   // trimmed
  std::string kodstr3;  // its last three characters
  std::string name3;    // the last three characters of the trimmed NAME
  std::string account;  // financing kind and account of an account row, "" otherwise
  std::string code12;   // the twelve digits of an account row, "" otherwise
  double k1 = 0;        // a 0503769 total row's account, group or 88000000; 0 otherwise
};

std::vector<RowInfo> RowsOf(const forms::FormModel& m) {
  std::vector<RowInfo> rows;
  rows.reserve(static_cast<std::size_t>(m.RecCount()));
  const int pKodn = m.FieldPos("KODN"), pKodstr = m.FieldPos("KODSTR"), pName = m.FieldPos("NAME"),
            pKp = m.FieldPos("KODPOKAZ"), pK1 = m.FieldPos("K1");
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    RowInfo i;
    i.rec = r;
    i.kodn = pKodn ? m.Num(r, pKodn) : 0;
    if (pKodstr) {
      i.kodstr = AllTrim(m.Text(r, pKodstr));
      i.kodstr3 = Right(i.kodstr, 3);
    }
    if (pName) i.name3 = Right(AllTrim(m.Text(r, pName)), 3);
    if (pKp) {
      const double kp = m.Num(r, pKp);
      // Twelve digits: expense kind, financing kind, account, KOSGU. An expense kind with
      // leading zeros makes a shorter number; its digits are still counted from the left of twelve.
      if (kp > 100000000) {
        i.code12 = PadL(std::to_string(static_cast<long long>(std::trunc(kp))), 12, U'0');
        i.account = SubStr(i.code12, 4, 6);
      } else if (pK1) {
        i.k1 = m.Num(r, pK1);
      }
    }
    rows.push_back(std::move(i));
  }
  return rows;
}

// `account`: characters 4 to 9 of the key (financing kind and account of a 0503769 line).
bool Holds(const RowRule& rule, const RowInfo& row, const ParsedLine& line, const std::string& key,
           const std::string& account) {
  if (!(row.kodn >= rule.lo && row.kodn < rule.hi)) return false;
  switch (rule.test) {
    case RowTest::KodstrIsKey: return row.kodstr == key;
    case RowTest::KodstrEndsKey: return row.kodstr3 == key;
    case RowTest::NameEndsCode: return row.name3 == line.code;
    case RowTest::KodnIsHint: return line.hint != 0 && row.kodn == static_cast<double>(line.hint);
    case RowTest::RecordIsHint: return line.hint != 0 && row.rec == line.hint;
    case RowTest::AccountOfKey: return !line.total && !row.account.empty() && row.account == account;
    case RowTest::TotalOfAccount: {
      if (!line.total || row.k1 <= 0) return false;
      const std::string acc = line.key.substr(1);
      if (acc == "*****") return row.k1 == 88000000;
      const double a = Val(acc);
      return acc.size() == 5 && a > 0 && (row.k1 == a || row.k1 == a * 1000);
    }
    case RowTest::KeyIs: return key == rule.text;
  }
  return false;
}

// Whether a number can stand in the numeric field at `pos` without asterisks: plainly so when
// it has a digit less than the field holds, else as the field's text shows it.
bool Fits(const forms::FormModel& m, int pos, double v) {
  const table::FieldDef& f = m.structure()[static_cast<std::size_t>(pos - 1)];
  const double r = Round(v, f.decimals);
  const int digits = f.length - (f.decimals > 0 ? f.decimals + 1 : 0) - 1;
  if (digits > 0 && digits < 300 && std::fabs(r) < std::pow(10.0, digits)) return true;
  return Str(r, f.length, f.decimals).find('*') == std::string::npos;
}

std::string Figure(double v) { return AllTrim(Str(v, 30, 2)); }

// The rows as messages name them: the line code, else the name (a 0503769 account row's
// codes), else the record number; a name two rows share gets the record number too, so that
// the two 401.60 lines of one account (expense kinds 111 and 119) are told apart.
class RowNames {
 public:
  explicit RowNames(const forms::FormModel& m) : m_(m) {
    pKodstr_ = m.FieldPos("KODSTR"), pName_ = m.FieldPos("NAME");
    for (long r = 1; r <= m.RecCount(); ++r)
      if (!m.Deleted(r)) ++count_[Plain(r)];
  }
  std::string operator()(long rec) const {
    const std::string id = Plain(rec);
    if (id.empty()) return "запись " + std::to_string(rec);
    const auto it = count_.find(id);
    return it != count_.end() && it->second > 1 ? id + " (запись " + std::to_string(rec) + ")" : id;
  }

 private:
  std::string Plain(long rec) const {
    std::string id = pKodstr_ ? AllTrim(m_.Text(rec, pKodstr_)) : std::string();
    if (id.empty() && pName_) id = AllTrim(m_.Text(rec, pName_));
    return id;
  }
  const forms::FormModel& m_;
  int pKodstr_ = 0, pName_ = 0;
  std::map<std::string, int> count_;
};

// The row codes a 0503769 line of the export may stand for, its own first: the export writes
// KOSGU 83x as 73x and 66x as 56x, and the balance lines of 401.40 (table 03) and 401.60
// (table 04) with the KOSGU (and for 401.40 the expense kind) the treasury expects.
// In the order they are tried: tables 03 and 04 carry balance lines only, so there the codes
// recoded from come first; a 73x or 56x line is its own code first.
std::vector<std::string> Keys769(const ParsedLine& line) {
  const std::string& k = line.key;
  std::vector<std::string> out{k};
  if (k.size() != 12) return out;
  const std::string kvr = k.substr(0, 3), fin = k.substr(3, 1), acc = k.substr(4, 5), kosgu = k.substr(9, 3);
  if (kosgu.rfind("73", 0) == 0) out.push_back(kvr + fin + acc + "83" + kosgu.substr(2));
  if (kosgu.rfind("56", 0) == 0) out.push_back(kvr + fin + acc + "66" + kosgu.substr(2));
  std::vector<std::string> balance;
  if (line.table == 3 && acc == "40140" && (kosgu == "131" || kosgu == "152")) {
    balance.push_back(kvr + fin + acc + "000");
    if (kvr == "130" || kvr == "150") balance.push_back("000" + fin + acc + "000");
  }
  if (line.table == 4 && acc == "40160" && (kosgu == "211" || kosgu == "213")) balance.push_back(kvr + fin + acc + "000");
  out.insert(out.begin(), balance.begin(), balance.end());
  return out;
}

}  // namespace

double CodeValue(const std::string& text) { return std::trunc(Val(LTrim(text))); }

ParseResult ParseRows(const Layout& layout, int grupa, const std::vector<FileRow>& rows, const ParseContext& ctx) {
  ParseResult res;
  long counters[2] = {grupa == 724 ? 0 : 199, grupa == 724 ? 0 : 9};
  std::size_t done = 0;
  for (const FileRow& row : rows) {
    if (ctx.progress && ++done % kProgressStep == 0) ctx.progress(done, rows.size());
    const Layout* cut = LayoutOfTable(layout, row.table);
    if (!cut) continue;
    const Layout& l = *cut;
    const std::string text = RTrim(row.text);
    const Line line(text);
    // Every row of a block the layout reads is one of its lines: one of another shape is a
    // damaged one, never passed over in silence.
    const std::string where = (row.line > 0 ? "строка " + std::to_string(row.line) + " файла " : "строка файла ") +
                              Quoted(line);
    auto damaged = [&res](const std::string& said) {
      if (++res.damaged <= 11) res.damagedList.push_back(said);
    };
    if (const std::string why = Misshapen(l, line); !why.empty()) {
      damaged(where + ": " + why);
      continue;
    }
    ParsedLine p;
    if (l.take == "769" && !Takes769(line, ctx.mediki)) {
      // A line of another financing kind (or target article) than the form's: named, not loaded.
      p.table = row.table, p.fileLine = row.line;
      p.passedOver = where + ": " +
                     (ctx.mediki == 2 ? "не вид финансового обеспечения 1 (или код со звездочками)"
                                      : "целевая статья не из нулей");
      res.lines.push_back(std::move(p));
      continue;
    }
    p.table = row.table;
    p.fileLine = row.line;
    p.notCarried = l.notCarried;
    p.key = Expand(l.key, line, ctx);
    if (l.take == "769") Replace769(line, ctx.mediki, p.key);
    if (l.trimKey) p.key = AllTrim(p.key);
    p.code = Expand(l.code, line, ctx);
    const std::string* listTempl = ByKey(l.listByKey, p.key);
    p.list = Expand(listTempl ? *listTempl : l.list, line, ctx);
    if (l.take == "769" && Total769(line)) {
      const std::string acc = line.Sub(21, 5);
      p.total = true, p.key = "*" + acc;
      p.list = acc == "*****" ? "итого по отчету" : "итого " + acc;
    }
    // Codes stand at fixed places: a "|" must close each where the layout puts it.
    const std::vector<int>* barsOfKey = ByKey(l.codeBarsByKey, Expand(l.key, line, ctx));
    const std::vector<int>& bars = barsOfKey ? *barsOfKey : l.codeBars;
    bool shifted = false;
    for (std::size_t b = 0; b < bars.size() && !shifted; ++b) {
      if (line.Sub(bars[b], 1) == "|") continue;
      shifted = true;
      const int from = b == 0 ? 1 : bars[b - 1] + 1;
      const std::string field = line.Sub(from, bars[b] - from + 1);
      const std::size_t bar = field.find('|');
      damaged(where + ", поле " + std::to_string(b + 1) + " \xC2\xAB" +
              (bar == std::string::npos ? field : field.substr(0, bar)) + "\xC2\xBB: на позиции " +
              std::to_string(bars[b]) + " нет знака \"|\" (код длиннее или короче, чем его пишет выгрузка)");
    }
    if (shifted) continue;
    // A row code (and the code beside it) of the right width but with a letter, a sign or an
    // exponent finds no row: the line would be dropped and its row read as empty.
    if (l.take != "769") {
      auto notCode = [](const std::string& t, bool stars) {
        const std::string c = AllTrim(t);
        if (stars && !c.empty() && c.find_first_not_of('*') == std::string::npos) return false;
        return c.find_first_not_of("0123456789") != std::string::npos;
      };
      auto fieldOf = [&line](const std::string& templ) {
        const int from = templ.size() > 1 && templ[0] == '{' ? std::atoi(templ.c_str() + 1) : 1;
        const std::string before = line.Sub(1, from > 1 ? from - 1 : 0);
        return static_cast<int>(std::count(before.begin(), before.end(), '|')) + 1;
      };
      const std::string key = Expand(l.key, line, ctx), code = l.code.empty() ? "" : Expand(l.code, line, ctx);
      const bool badKey = l.keyIsLineCode && notCode(key, false), badCode = !badKey && notCode(code, true);
      if (badKey || badCode) {
        damaged(where + ", поле " + std::to_string(fieldOf(badKey ? l.key : l.code)) + " \xC2\xAB" +
                AllTrim(badKey ? key : code) + "\xC2\xBB: код " + (badKey ? "строки" : "аналитики") +
                " пишется цифрами");
        continue;
      }
    }
    // A 0503769 line's codes go into the row's code columns as numbers: a letter or a sign
    // there would be written as another code.
    if (l.take == "769" && !Total769(line)) {
      const struct {
        int from, count, field;
        const char* name;
      } codes769[] = {{1, 4, 1, "раздел-подраздел"}, {15, 3, 1, "КВР"}, {19, 1, 2, "КФО"}, {21, 5, 3, "счет"}, {27, 3, 4, "КОСГУ"}};
      bool bad = false;
      for (const auto& c : codes769) {
        const std::string t = line.Sub(c.from, c.count);
        if (t.find_first_not_of("0123456789") == std::string::npos) continue;
        damaged(where + ", поле " + std::to_string(c.field) + " \xC2\xAB" + line.Sub(c.from, c.count) + "\xC2\xBB: код " +
                c.name + " пишется цифрами");
        bad = true;
        break;
      }
      if (bad) continue;
    }
    for (const std::string& c : l.codes) p.codes.push_back(Expand(c, line, ctx));
    for (const Numbering& n : l.numbering) {
      if (n.key != p.key) continue;
      long& counter = counters[n.counter];
      ++counter;
      if (n.jumpFrom != 0 && counter == n.jumpFrom) counter = n.jumpTo;
      if (n.ceiling != 0 && counter > n.ceiling) {
        counter = n.ceiling;
        res.pastCeiling = true;
      } else {
        p.hint = counter;
      }
      break;
    }
    const int* from = ByKey(l.amountsFromByKey, p.key);
    const int amountsFrom = from ? *from : l.amountsFrom;
    std::string rest = line.Sub(amountsFrom);
    int placeholders = 0;
    if (l.dropPlaceholder) {
      for (std::size_t at = rest.find("|-|"); at != std::string::npos; at = rest.find("|-|", at + 1)) ++placeholders;
      rest = StrTran(rest, "|-|", "|");
    }
    std::vector<int> codeFields;
    for (int k = 1; k <= l.amounts; ++k) {
      const int slot = k <= static_cast<int>(l.slotOf.size()) ? l.slotOf[static_cast<std::size_t>(k - 1)] : k;
      if (slot <= l.wholeSlots) codeFields.push_back(k);
    }
    // The field's number on the line counts the fields before the amounts too, and the "-"
    // placeholder between the codes and the amount.
    const std::string before = line.Sub(1, amountsFrom - 1);
    auto fieldNo = [&](int k) {
      return std::count(before.begin(), before.end(), '|') + (k > l.wholeSlots ? placeholders : 0) + k;
    };
    bool badCode = false;
    {
      const std::vector<std::string> fields = SplitFields(rest);
      for (std::size_t k = 0; k < l.codeFields.size() && k < fields.size() && !badCode; ++k) {
        const std::string why = CodeFieldProblem(fields[k], l.codeFields[k]);
        if (why.empty()) continue;
        badCode = true;
        damaged(where + ", поле " + std::to_string(fieldNo(static_cast<int>(k) + 1)) + " \xC2\xAB" + fields[k] +
                "\xC2\xBB: " + why);
      }
    }
    if (badCode) continue;
    const CheckedAmounts checked = ReadAmountFieldsChecked(rest, l.amounts, codeFields);
    if (checked.badField > 0) {
      damaged(where + ", поле " + std::to_string(fieldNo(checked.badField)) + " \xC2\xAB" + checked.field +
              "\xC2\xBB: " + checked.problem);
      continue;
    }
    const std::vector<double>& amounts = checked.values;
    for (int k = 1; k <= l.amounts; ++k) {
      const int slot = k <= static_cast<int>(l.slotOf.size()) ? l.slotOf[static_cast<std::size_t>(k - 1)] : k;
      if (slot < 1 || slot > 13) continue;
      double v = amounts[static_cast<std::size_t>(k - 1)];
      if (slot <= l.wholeSlots) v = std::trunc(v);
      p.slot[static_cast<std::size_t>(slot)] = v;
      p.text[static_cast<std::size_t>(slot)] = checked.texts[static_cast<std::size_t>(k - 1)];
      p.held[static_cast<std::size_t>(slot)] = checked.held[static_cast<std::size_t>(k - 1)];
      p.read[static_cast<std::size_t>(slot)] = true;
    }
    // Figures past the layout's fields have no column; a 0 there loses nothing.
    for (const std::string& x : checked.extra)
      if (x.find_first_not_of("0.- ") != std::string::npos) p.extra.push_back(x);
    res.lines.push_back(std::move(p));
  }
  return res;
}

void OOBNUULIT(forms::FormModel& m, int grupa, int mediki) {
  const std::vector<int> columns = ZeroedColumns(grupa, mediki);
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    for (int c : columns)
      if (m.NPos(c)) m.SetN(r, c, 0);
  }
}

LoadResult LoadIntoModel(const Layout* l, int grupa, int mediki, std::vector<ParsedLine>& lines, forms::FormModel& m,
                         text::CodePage codePage) {
  LoadResult res;
  const std::vector<RowInfo> rows = RowsOf(m);
  const RowNames rowName(m);
  // The debt a year ago (N11-N13) of a 0503769 account total is entered there and rebuilt by
  // no recalculation; the file may have no line for it (the export leaves out the totals of
  // 401.40 and 401.60, and of group 401): such a row keeps it, and the message says so.
  struct TotalRow {
    long rec;
    bool account, any;
    std::array<double, 3> yearAgo;
  };
  std::vector<TotalRow> totals;
  if (l && l->write == "769" && m.NPos(13))
    for (const RowInfo& r : rows) {
      if (r.k1 <= 0) continue;
      TotalRow t{r.rec, r.k1 > 1000 && r.k1 < 88888, false, {m.N(r.rec, 11), m.N(r.rec, 12), m.N(r.rec, 13)}};
      for (int c = 1; c <= 13; ++c) t.any = t.any || m.N(r.rec, c) != 0;
      // The totals the export never writes are named whatever they hold.
      t.any = t.any || Left(PadL(std::to_string(static_cast<long long>(r.k1)), 5, U'0'), 3) == "401";
      totals.push_back(t);
    }
  OOBNUULIT(m, grupa, mediki);

  std::vector<char> used(static_cast<std::size_t>(m.RecCount()) + 1, 0);
  std::vector<const ParsedLine*> takenBy(used.size(), nullptr);
  const int pName = m.FieldPos("NAME");
  // `text`: the file's own text of the value, which a refusal quotes.
  auto setNum = [&](long rec, int pos, double v, const ParsedLine& line, const std::string& field, const std::string& text) {
    if (!Fits(m, pos, v)) {
      res.unwritable.push_back(AllTrim(line.list) + ": " + field + " = " + (text.empty() ? Figure(v) : text) +
                               " не помещается в графу");
      return;
    }
    m.SetNum(rec, pos, v);
  };
  auto setText = [&](long rec, int pos, const std::string& v, const ParsedLine& line, const std::string& field) {
    std::string bytes;
    text::EncodeFailure f;
    if (!text::Encode(v, codePage, bytes, &f)) {
      res.unwritable.push_back(AllTrim(line.list) + ": " + field + " \xC2\xAB" + v + "\xC2\xBB: символа \xC2\xAB" +
                               text::FromChar(f.ch) + "\xC2\xBB нет в кодировке формы");
      return;
    }
    m.SetText(rec, pos, v);
  };
  for (ParsedLine& line : lines) {
    if (!l) break;
    if (!line.passedOver.empty()) continue;
    const RowInfo* found = nullptr;
    const std::string account = SubStr(line.key, 4, 6);
    // A 0503769 line the export may have recoded goes first to the free row of the code it
    // was recoded from; that row keeps its name and codes. Any other line takes the first
    // free row of its account.
    bool ownRow = false;
    if (l->write == "769") {
      const std::vector<std::string> keys = Keys769(line);
      bool recoded = false;  // the form has a row of a code the line may have been recoded from
      for (const RowInfo& row : rows)
        for (std::size_t i = 0; i < keys.size() && !recoded; ++i) recoded = keys[i] != line.key && row.code12 == keys[i];
      for (std::size_t i = 0; recoded && i < keys.size() && !found; ++i) {
        for (const RowInfo& row : rows) {
          if (row.code12 == keys[i] && !used[static_cast<std::size_t>(row.rec)]) {
            found = &row;
            ownRow = keys[i] != line.key;
            break;
          }
        }
      }
    }
    for (const RowInfo& row : rows) {
      if (found) break;
      if (l->usedRows && used[static_cast<std::size_t>(row.rec)]) continue;
      for (const RowRule& rule : l->rows) {
        if (Holds(rule, row, line, line.key, account)) {
          found = &row;
          break;
        }
      }
      if (found) break;
    }
    if (!found) {
      // A row that would take the line but took an earlier one: both lines are named.
      for (const RowInfo& row : rows) {
        if (line.rival || !l->usedRows || !used[static_cast<std::size_t>(row.rec)]) continue;
        for (const RowRule& rule : l->rows)
          if (Holds(rule, row, line, line.key, account)) {
            line.rival = takenBy[static_cast<std::size_t>(row.rec)];
            break;
          }
      }
      continue;
    }
    used[static_cast<std::size_t>(found->rec)] = 1;
    takenBy[static_cast<std::size_t>(found->rec)] = &line;
    line.row = found->rec;
    const ColumnRule* cols = nullptr;
    for (const ColumnRule& c : l->columns) {
      if (found->kodn >= c.lo && found->kodn < c.hi) {
        cols = &c;
        break;
      }
    }
    if (!cols) {
      line.state = ParsedLine::State::NoColumns;
      continue;
    }
    line.state = ParsedLine::State::Loaded;
    ++res.loadedLines;
    // Only the cells the line really held count; a field a cut line lacks reads 0 and is named.
    std::string missing;
    std::set<int> slotsTaken;
    for (int i = 0; i < cols->count; ++i) {
      const int c = cols->firstColumn + i, s = cols->firstSlot + i;
      if (!m.NPos(c) || s < 1 || s > 13) continue;
      const auto si = static_cast<std::size_t>(s);
      slotsTaken.insert(s);
      setNum(found->rec, m.NPos(c), line.slot[si], line, "N" + std::to_string(c), line.text[si]);
      res.written.push_back({found->rec, c, line.slot[si], line.text[si], line.held[si], s <= l->wholeSlots});
      if (line.held[si]) ++res.loadedCells;
      else if (line.read[si]) missing += (missing.empty() ? "" : ", ") + ("N" + std::to_string(c));
    }
    const std::string lineName = (line.fileLine > 0 ? "строка " + std::to_string(line.fileLine) + " файла" : "строка файла") +
                                 " (" + rowName(found->rec) + ")";
    if (!missing.empty())
      res.notCarried.push_back(lineName + ": в строке нет граф " + missing + " (записан 0)");
    std::string unplaced;
    for (int s = 1; s <= 13; ++s) {
      const auto si = static_cast<std::size_t>(s);
      if (line.held[si] && line.slot[si] != 0 && !slotsTaken.count(s))
        unplaced += (unplaced.empty() ? "\xC2\xAB" : ", \xC2\xAB") + line.text[si] + "\xC2\xBB";
    }
    for (const std::string& x : line.extra) unplaced += (unplaced.empty() ? "\xC2\xAB" : ", \xC2\xAB") + x + "\xC2\xBB";
    if (!unplaced.empty())
      res.notCarried.push_back(lineName + ": не записано " + unplaced + " (в строке формы нет для них граф)");
    if (!line.notCarried.empty()) {
      std::string cols;
      for (int c : line.notCarried) cols += (cols.empty() ? "" : ", ") + ("N" + std::to_string(c));
      res.notCarried.push_back(rowName(found->rec) + ": " + cols + " (в файле нет этих граф)");
    }
    const bool keep = std::find(l->keepName.begin(), l->keepName.end(), found->kodn) != l->keepName.end() ||
                      found->kodn >= l->keepNameFrom;
    if (ownRow || line.total) continue;
    if (l->nameFromList && pName && !keep) setText(found->rec, pName, line.list, line, "NAME");
    if (l->write == "769") {
      auto code = [&](const char* field, const std::string& text) {
        const int p = m.FieldPos(field);
        if (p && m.structure()[static_cast<std::size_t>(p - 1)].type == 'N')
          setNum(found->rec, p, CodeValue(text), line, field, AllTrim(text));
      };
      code("TTN1", line.codes[0]);
      code("TTN3", line.codes[1]);
      code("TTN5", line.codes[2]);
      const int p2 = m.FieldPos("TTN2");
      if (mediki == 2 && p2 && m.structure()[static_cast<std::size_t>(p2 - 1)].type == 'C')
        setText(found->rec, p2, line.codes[3], line, "TTN2");
    }
  }
  if (l && l->operationNames && pName && m.NPos(1)) {
    for (const RowInfo& r : rows) {
      if (r.kodn == 900) continue;
      const double n1 = m.N(r.rec, 1);
      if (n1 <= 100) continue;
      const std::string t = Str(std::trunc(n1), 3, 0);
      if (t.find('*') != std::string::npos) continue;  // not an operation code
      const std::string name = ShortName724(t);
      m.SetText(r.rec, pName, name.empty() ? t : name);
    }
  }
  for (const TotalRow& t : totals) {
    if (used[static_cast<std::size_t>(t.rec)] || !t.any) continue;
    std::string said = rowName(t.rec) + ": в файле нет строки итога";
    std::string kept;
    if (t.account) {
      for (int c = 11; c <= 13; ++c) {
        const double v = t.yearAgo[static_cast<std::size_t>(c - 11)];
        m.SetN(t.rec, c, v);
        if (v != 0) kept += (kept.empty() ? "" : ", ") + ("N" + std::to_string(c) + " " + Figure(v));
      }
    }
    // The debt a year ago is spoken of only where the row holds one (the year-end report).
    said += kept.empty() ? ", итог пересчитывается из строк формы" : ", остаток прошлого года оставлен как был (" + kept + ")";
    res.notCarried.push_back(said);
  }
  // The turnover rows of 401.40 and 401.60: the export writes only their balance lines, whose
  // turnover columns the form sums from them again.
  if (l && l->write == "769") {
    std::vector<std::string> balances;
    for (const RowInfo& r : rows) {
      if (used[static_cast<std::size_t>(r.rec)] || r.code12.empty()) continue;
      const std::string acc = r.code12.substr(4, 5), kosgu = r.code12.substr(9, 3);
      if ((acc == "40140" || acc == "40160") && kosgu != "000") {
        res.notCarried.push_back(rowName(r.rec) + ": обороты счета в файле не передаются");
        const std::string balance = r.code12.substr(0, 9) + "000";
        if (std::find(balances.begin(), balances.end(), balance) == balances.end()) balances.push_back(balance);
      }
    }
    for (const RowInfo& r : rows)
      if (std::find(balances.begin(), balances.end(), r.code12) != balances.end())
        res.notCarried.push_back(rowName(r.rec) + ": обороты и остаток на конец пересчитываются без строк, не переданных в файле");
  }
  if (l && !l->rowsNotInFile.empty())
    for (const RowInfo& r : rows)
      if (std::find(l->rowsNotInFile.begin(), l->rowsNotInFile.end(), r.kodstr) != l->rowsNotInFile.end())
        res.notCarried.push_back(r.kodstr + ": строка в файле не передается");
  // A line left out is named by its line code first, then by its list text when that says more.
  // Positions cut from a line whose fields are shorter than the layout's carry the bars
  // between them ("21| 02|"): the bars are no part of a name.
  auto unbarred = [](const std::string& text) {
    std::string out;
    for (char ch : text) {
      const char c = ch == '|' ? ' ' : ch;
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
    return AllTrim(out);
  };
  auto nameOf = [l, unbarred](const ParsedLine& line) {
    std::string named = unbarred(line.list);
    const std::string code = AllTrim(line.key.substr(0, line.key.find('|')));
    const bool codeFirst = named == code || named.rfind(code + " ", 0) == 0;
    if (l && l->keyIsLineCode && !code.empty() && !codeFirst)
      named = "код строки " + code + (named.empty() ? std::string() : ": " + named);
    return named;
  };
  for (const ParsedLine& line : lines) {
    if (line.state == ParsedLine::State::Loaded) continue;
    if (line.state == ParsedLine::State::NoColumns) {
      if (++res.noColumns <= 11) res.noColumnsList.push_back(nameOf(line));
      continue;
    }
    if (!line.passedOver.empty()) {
      if (++res.notLoaded <= 11) res.notLoadedList.push_back(line.passedOver);
      continue;
    }
    if (l && std::find(l->silent.begin(), l->silent.end(), AllTrim(line.key)) != l->silent.end()) continue;
    if (++res.notLoaded > 11) continue;
    std::string named = nameOf(line);
    if (line.rival && line.fileLine > 0 && line.rival->fileLine > 0)
      named += " (строка " + std::to_string(line.fileLine) + " файла; ее строку формы заняла строка " +
               std::to_string(line.rival->fileLine) + " файла)";
    res.notLoadedList.push_back(named);
  }
  return res;
}

std::string RowId(const forms::FormModel& m, long rec) { return RowNames(m)(rec); }

std::vector<std::string> ChangedAfterLoad(const LoadResult& r, const forms::FormModel& before, const forms::FormModel& after,
                                          int grupa, int mediki) {
  const RowNames rowName(after);
  // The last write of each cell is what the file said of it.
  std::map<std::pair<long, int>, const LoadResult::Written*> written;
  for (const LoadResult::Written& w : r.written) written[{w.rec, w.column}] = &w;
  const std::vector<int> zeroed = ZeroedColumns(grupa, mediki);
  std::vector<std::string> out;
  for (long rec = 1; rec <= after.RecCount(); ++rec) {
    if (after.Deleted(rec)) continue;
    std::string cells;
    auto add = [&cells](const std::string& s) { cells += (cells.empty() ? "" : "; ") + s; };
    // A row that held codes before (the analytics' KOSGU, KVR, section): every code the file
    // gives it otherwise is named, a section it lacked too.
    bool hadCodes = false;
    for (int c : zeroed) {
      const auto it = written.find({rec, c});
      hadCodes = hadCodes || (it != written.end() && it->second->code && before.Num(rec, before.NPos(c)) != 0);
    }
    for (int c : zeroed) {
      const int pos = after.NPos(c);
      if (!pos) continue;
      const double now = Round(after.Num(rec, pos), 2), was = Round(before.Num(rec, before.NPos(c)), 2);
      const std::string col = "N" + std::to_string(c);
      const auto it = written.find({rec, c});
      if (it == written.end()) {
        // A figure no line gave: the zeroing or the recalculation changed it.
        if (was != now) add(col + " " + Figure(was) + " -> " + Figure(now) + " (в файле нет значения)");
        continue;
      }
      const LoadResult::Written& w = *it->second;
      const std::string text = w.text.empty() ? Figure(w.value) : w.text;
      if (!w.held) continue;  // named with its cut line
      if (now != Round(w.value, 2))
        add(col + " в файле " + text + ", после пересчета " + Figure(now));
      else if (w.code && hadCodes && was != now)
        add(col + " код " + Figure(was).substr(0, Figure(was).find('.')) + " заменен кодом из файла " + text);
    }
    if (!cells.empty()) out.push_back(rowName(rec) + ": " + cells);
  }
  return out;
}

std::vector<std::string> NotReturned(const LoadResult& r, const std::vector<std::string>& changed) {
  std::vector<std::string> out = r.notCarried;
  out.insert(out.end(), changed.begin(), changed.end());
  return out;
}

std::string FinalMessage(const LoadResult& r, const std::vector<std::string>& notReturned, const std::string& logPath) {
  std::string text = "Загрузка выполнена.\r\rЗагружено   " + Str(r.loadedLines, 8) + " строк, " + Str(r.loadedCells, 8) +
                     " ячеек\r\rНе загружено" + Str(r.notLoaded, 8) + " строк:\r";
  for (const std::string& s : r.notLoadedList) text += s + "\r";
  if (r.noColumns > 0) {
    text += "\rНе записано" + Str(r.noColumns, 8) + " строк: строка формы не принимает сумм\r";
    for (const std::string& s : r.noColumnsList) text += s + "\r";
  }
  // Every cell the file did not bring back is named, never only counted; a long list is
  // shown in part and kept whole in the log.
  if (!notReturned.empty()) {
    text += "\rНе возвращено из файла" + Str(static_cast<double>(notReturned.size()), 8) + " строк:\r";
    text += BoundedList(notReturned, logPath, kShownNotReturned);
  }
  return text;
}

}  // namespace tamrel::treasury::fkimport
