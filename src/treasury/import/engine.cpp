#include "treasury/import/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "forms/passes.h"
#include "platform/xbase/functions.h"
#include "treasury/format/exchange_file.h"
#include "ui/boundedlist.h"
#include "forms/line769.h"
#include "forms/lineplan.h"

namespace tamrel::treasury::fkimport {

namespace {

bool Ascii(std::string_view text) {
  for (unsigned char ch : text)
    if (ch >= 0x80) return false;
  return true;
}

// One line of the file with its characters counted once: positions are characters, and a
// line of ASCII alone (the usual case) is cut by bytes.
struct Line {
  const std::string& text;
  bool ascii;
  explicit Line(const std::string& lineText) : text(lineText), ascii(Ascii(lineText)) {}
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
  std::size_t at = 0;
  while (at < templ.size()) {
    const std::size_t open = templ.find('{', at);
    if (open == std::string::npos) {
      out.append(templ, at, std::string::npos);
      break;
    }
    out.append(templ, at, open - at);
    const std::size_t close = templ.find('}', open);
    const std::string body = templ.substr(open + 1, close - open - 1);
    at = close + 1;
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
std::string Misshapen(const Layout& layout, const Line& line) {
  if (line.text.find('|') == std::string::npos) return "в строке нет ни одного знака \"|\": поля не разделены";
  if (layout.longerThan > 0 && line.Length() <= layout.longerThan)
    return "строка не длиннее " + std::to_string(layout.longerThan) + " знаков: в ней нет всех кодов строки";
  if (layout.barWithin > 0 && line.Sub(1, layout.barWithin).find('|') == std::string::npos)
    return "в первых " + std::to_string(layout.barWithin) +
           " знаках нет знака \"|\" (код длиннее, чем его пишет выгрузка)";
  for (int position : layout.barsAt)
    if (line.Sub(position, 1) != "|") return "на позиции " + std::to_string(position) + " нет знака \"|\"";
  return std::string();
}

// A file line as a message quotes it: its own text, cut after 60 characters.
std::string Quoted(const Line& line) {
  const bool cut = line.Length() > 60;
  return "\xC2\xAB" + (cut ? line.Sub(1, 60) + "\xE2\x80\xA6" : line.text) + "\xC2\xBB";
}

// A code field among the amounts: digits as the export writes them (blanks in front, at most
// `width` characters), all "*" on a total line (`total`), or empty (no code); anything else (a
// letter, a sign, an exponent, a wider code, stars on a detail line, which would read 0) would
// be read as another number.
std::string CodeFieldProblem(const std::string& field, const Layout::CodeField& codeField, bool total) {
  const std::string trimmed = AllTrim(field);
  if (trimmed.empty()) return std::string();
  if (trimmed == std::string(static_cast<std::size_t>(codeField.width), '*')) {
    if (total) return std::string();
    return "звездочки вместо кода " + codeField.name + " пишутся только в строке итога (первой строке раздела)";
  }
  bool digits = true;
  for (char ch : trimmed) digits = digits && ch >= '0' && ch <= '9';
  if (!digits || Len(RTrim(field)) > codeField.width)
    return "код " + codeField.name + " пишется цифрами, не более " + std::to_string(codeField.width) + " знаков";
  // The export puts blanks in front of a short code only: one after it ("21 ") is a code cut
  // short, which would read as another code.
  if (RTrim(field) != field)
    return "код " + codeField.name + " пишется цифрами без пробелов после них (пробелы ставятся только перед кодом)";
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

// A form's own steps of the parse, chosen by its layout's `take` hook.
class ParseSteps {
 public:
  virtual ~ParseSteps() = default;
  // Why a line of the layout's shape is not one of the form's (named, never loaded); "" when it is.
  virtual std::string NotTaken(const Line&, const ParseContext&) const { return std::string(); }
  // The key the layout's template cut, changed where the form loads a line under another one.
  virtual void ReplaceKey(const Line&, const ParseContext&, std::string& /*key*/) const {}
  // Once key and list text are cut: a total line marked as one, with its own key and list text.
  virtual void MarkTotal(const Line&, ParsedLine&) const {}
  // Why a code of the line can't go into the row's code columns (its field and what is wrong), or "".
  virtual std::string CodeProblem(const Line&) const { return std::string(); }
};

class Parse769 : public ParseSteps {
 public:
  // A line of another financing kind (or target article) than the form's.
  std::string NotTaken(const Line& line, const ParseContext& ctx) const override {
    if (Takes769(line, ctx.mediki)) return std::string();
    return ctx.mediki == 2 ? "не вид финансового обеспечения 1 (или код со звездочками)" : "целевая статья не из нулей";
  }
  void ReplaceKey(const Line& line, const ParseContext& ctx, std::string& key) const override {
    Replace769(line, ctx.mediki, key);
  }
  void MarkTotal(const Line& line, ParsedLine& parsed) const override {
    if (!Total769(line)) return;
    const std::string account = line.Sub(21, 5);
    parsed.total = true, parsed.key = "*" + account;
    parsed.list = account == "*****" ? "итого по отчету" : "итого " + account;
  }
  // The codes go into the row's code columns as numbers: a letter or a sign there would be
  // written as another code.
  std::string CodeProblem(const Line& line) const override {
    if (Total769(line)) return TotalCodeProblem(line);
    const struct {
      int from, count, field;
      const char* name;
    } codes769[] = {{1, 4, 1, "раздел-подраздел"}, {15, 3, 1, "КВР"}, {19, 1, 2, "КФО"}, {21, 5, 3, "счет"}, {27, 3, 4, "КОСГУ"}};
    for (const auto& code : codes769) {
      const std::string digits = line.Sub(code.from, code.count);
      if (digits.find_first_not_of("0123456789") == std::string::npos) continue;
      return "поле " + std::to_string(code.field) + " \xC2\xAB" + digits + "\xC2\xBB: код " + code.name + " пишется цифрами";
    }
    return std::string();
  }

 private:
  // A total line's codes as the export writes them: the report's total "*|*****|***", an
  // account's or a group's the activity digit, the account and "000". Any other would find
  // another total row, or none.
  static std::string TotalCodeProblem(const Line& line) {
    const std::string kfo = line.Sub(19, 1), account = line.Sub(21, 5), kosgu = line.Sub(27, 3);
    auto field = [](int number, const std::string& text, const std::string& why) {
      return "поле " + std::to_string(number) + " \xC2\xAB" + text + "\xC2\xBB: " + why;
    };
    if (account == "*****") {
      if (kfo != "*") return field(2, kfo, "в строке итога по отчету вид финансового обеспечения пишется звездочкой");
      if (kosgu != "***") return field(4, kosgu, "в строке итога по отчету код КОСГУ пишется звездочками");
      return std::string();
    }
    if (kfo.size() != 1 || kfo.find_first_not_of("0123456789") != std::string::npos)
      return field(2, kfo, "в строке итога код КФО пишется цифрой");
    if (account.size() != 5 || account.find_first_not_of("0123456789") != std::string::npos)
      return field(3, account, "в строке итога код счета пишется цифрами");
    if (kosgu != "000") return field(4, kosgu, "в строке итога код КОСГУ пишется нулями (000)");
    return std::string();
  }
};

// The steps a layout's `take` hook names; none for a layout without one.
const ParseSteps* ParseStepsOf(const Layout& layout) {
  static const Parse769 steps769;
  return layout.take == "769" ? &steps769 : nullptr;
}

template <typename T>
const T* ByKey(const std::vector<std::pair<std::string, T>>& list, const std::string& key) {
  for (const auto& [entryKey, value] : list)
    if (entryKey == key) return &value;
  return nullptr;
}

// The row side of the matching, computed once per row.
struct RowInfo {
  long rec = 0;
  double kodn = 0;
  std::string kodstr;   // trimmed
  std::string kodstr3;  // its last three characters
  std::string name3;    // the last three characters of the trimmed NAME
  std::string name5;    // the last five
  bool formula = false; // the row has a formula (the recalculation makes its figures)
  std::string account;  // financing kind and account of an account row, "" otherwise
  std::string code12;   // the twelve digits of an account row, "" otherwise
  double k1 = 0;        // a 0503769 total row's account, group or 88000000; 0 otherwise
};

std::vector<RowInfo> RowsOf(const forms::FormModel& model) {
  std::vector<RowInfo> rows;
  rows.reserve(static_cast<std::size_t>(model.RecCount()));
  const int pKodn = model.FieldPos("KODN"), pKodstr = model.FieldPos("KODSTR"), pName = model.FieldPos("NAME"),
            pKp = model.FieldPos("KODPOKAZ"), pK1 = model.FieldPos("K1"), pFormula = model.FieldPos("FORMULA");
  for (long rec = 1; rec <= model.RecCount(); ++rec) {
    if (model.Deleted(rec)) continue;
    RowInfo info;
    info.rec = rec;
    info.kodn = pKodn ? model.Num(rec, pKodn) : 0;
    if (pKodstr) {
      info.kodstr = AllTrim(model.Text(rec, pKodstr));
      info.kodstr3 = Right(info.kodstr, 3);
    }
    if (pName) {
      const std::string name = AllTrim(model.Text(rec, pName));
      info.name3 = Right(name, 3), info.name5 = Right(name, 5);
    }
    if (pFormula) info.formula = !AllTrim(model.Text(rec, pFormula)).empty();
    if (pKp) {
      const double kodpokaz = model.Num(rec, pKp);
      // Twelve digits: expense kind, financing kind, account, KOSGU. An expense kind with
      // leading zeros makes a shorter number; its digits are still counted from the left of twelve.
      if (forms::IsDetail769(kodpokaz)) {
        info.code12 = PadL(std::to_string(static_cast<long long>(std::trunc(kodpokaz))), 12, U'0');
        info.account = SubStr(info.code12, 4, 6);
      } else if (pK1) {
        info.k1 = model.Num(rec, pK1);
      }
    }
    rows.push_back(std::move(info));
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
      const double accountValue = Val(acc);
      return acc.size() == 5 && accountValue > 0 && (row.k1 == accountValue || row.k1 == accountValue * 1000);
    }
    case RowTest::KeyIs: return key == rule.text;
    case RowTest::GroupRowOfCode:
      return !row.formula && line.code.size() == 3 && row.name5 == "(" + line.code + ")";
  }
  return false;
}

// Whether a number can stand in the numeric field at `pos` without asterisks: plainly so when
// it has a digit less than the field holds, else as the field's text shows it.
bool Fits(const forms::FormModel& model, int pos, double value) {
  const table::FieldDef& fieldDef = model.structure()[static_cast<std::size_t>(pos - 1)];
  const double rounded = Round(value, fieldDef.decimals);
  const int digits = fieldDef.length - (fieldDef.decimals > 0 ? fieldDef.decimals + 1 : 0) - 1;
  if (digits > 0 && digits < 300 && std::fabs(rounded) < std::pow(10.0, digits)) return true;
  return Str(rounded, fieldDef.length, fieldDef.decimals).find('*') == std::string::npos;
}

std::string Figure(double value) { return AllTrim(Str(value, 30, 2)); }

// The rows as messages name them: the line code, else the name (a 0503769 account row's
// codes), else the record number; a name two rows share gets the record number too, so that
// the two 401.60 lines of one account (expense kinds 111 and 119) are told apart.
class RowNames {
 public:
  explicit RowNames(const forms::FormModel& model) : m_(model) {
    pKodstr_ = model.FieldPos("KODSTR"), pName_ = model.FieldPos("NAME");
    for (long rec = 1; rec <= model.RecCount(); ++rec)
      if (!model.Deleted(rec)) ++count_[Plain(rec)];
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
// The row code a 73x or 56x line of the export may stand for (83x, 66x); "" for any other.
std::string RecodedFrom769(const std::string& key) {
  if (key.size() != 12) return std::string();
  const std::string kosgu = key.substr(9, 3);
  if (kosgu.rfind("73", 0) == 0) return key.substr(0, 9) + "83" + kosgu.substr(2);
  if (kosgu.rfind("56", 0) == 0) return key.substr(0, 9) + "66" + kosgu.substr(2);
  return std::string();
}

// An account row's code as the export writes it: from its name (chapter, section, target
// article, КВР, КФО, account, КОСГУ: the last twelve digits without blanks), which a КОСГУ typed
// into the name changes even where the row's KODPOKAZ kept the old one; with the replacements of
// the parse (Replace769). The row's KODPOKAZ code where the name holds no such code.
std::string NameCode769(const std::string& name, const std::string& code12, int mediki) {
  std::string packed;
  for (char ch : name)
    if (ch != ' ') packed += ch;
  if (packed.size() >= 29) packed.erase(0, 3);
  if (packed.size() != 26 || packed.find_first_not_of("0123456789") != std::string::npos) return code12;
  std::string code = packed.substr(14);
  const std::string account = code.substr(4, 5);
  if (mediki == 1 && code[3] == '2' && account == "20589") code = "180220581000";
  if (mediki == 1 && code[3] == '2' && account == "20582") code = "180220582000";
  return code;
}

// The section and target article a line of the file gives (its first fourteen characters), as
// forms::SectionOf769 reads them from a row's name.
std::string Section769(const ParsedLine& line) {
  if (line.codes.size() < 4) return std::string();
  const std::string section = line.codes[0] + line.codes[3];
  return section.size() == 14 && section.find_first_not_of("0123456789") == std::string::npos ? section : std::string();
}
// A line's code in the plan: its section where it has one, then its twelve digits.
std::string Sectioned(const std::string& section, const std::string& code) {
  return section.empty() || code.empty() ? code : section + code;
}
std::string Unsectioned(const std::string& code) { return code.size() > 12 ? code.substr(code.size() - 12) : code; }

// The code the export writes a row of this code with: 73x for 83x, 56x for 66x; "" for any other.
std::string WrittenAs769(const std::string& code) {
  if (code.size() != 12) return std::string();
  const std::string kosgu = code.substr(9, 3);
  if (kosgu.rfind("83", 0) == 0) return code.substr(0, 9) + "73" + kosgu.substr(2);
  if (kosgu.rfind("66", 0) == 0) return code.substr(0, 9) + "56" + kosgu.substr(2);
  return std::string();
}

std::vector<std::string> Keys769(const ParsedLine& line) {
  const std::string& key = line.key;
  std::vector<std::string> out{key};
  if (key.size() != 12) return out;
  const std::string kvr = key.substr(0, 3), fin = key.substr(3, 1), acc = key.substr(4, 5), kosgu = key.substr(9, 3);
  if (const std::string other = RecodedFrom769(key); !other.empty()) out.push_back(other);
  std::vector<std::string> balance;
  if (line.table == 3 && acc == "40140" && (kosgu == "131" || kosgu == "152")) {
    balance.push_back(kvr + fin + acc + "000");
    if (kvr == "130" || kvr == "150") balance.push_back("000" + fin + acc + "000");
  }
  if (line.table == 4 && acc == "40160" && (kosgu == "211" || kosgu == "213")) balance.push_back(kvr + fin + acc + "000");
  out.insert(out.begin(), balance.begin(), balance.end());
  return out;
}

// The lines of a file seen so far, so that one given twice is told.
struct SeenLines {
  std::map<std::string, int> details;   // the figures of a block's detail lines, to their file line
  std::map<std::string, int> numbered;  // the key and codes of a numbered section's lines, to their file line

  // Why the line repeats an earlier one (": повторяет строку 12 файла …"), or "".
  std::string Repeated(const Layout& layout, const ParsedLine& parsed, bool totalLine, int fileLine) {
    auto said = [](const char* what, int earlier) {
      return std::string(": повторяет ") + what + (earlier > 0 ? std::to_string(earlier) + " " : "") +
             "файла (одна строка раздела дважды)";
    };
    // A detail line given twice would be counted twice against the total.
    if (layout.totalSlot > 0 && !totalLine) {
      std::string figures;  // its codes and amount
      for (int slot = 1; slot <= 13; ++slot)
        if (parsed.read[static_cast<std::size_t>(slot)])
          figures += std::to_string(Kopecks(parsed.slot[static_cast<std::size_t>(slot)])) + "|";
      const auto [at, fresh] = details.emplace(figures, fileLine);
      return fresh ? std::string() : said("строку ", at->second);
    }
    // A numbered section (0503127's and 0503128's "200" and "010" lines) puts every line into a
    // row of its own: one given twice would be two rows with one code, its figures counted twice.
    if (layout.totalSlot == 0 && !layout.numbering.empty() && parsed.hint > 0) {
      const auto [at, fresh] = numbered.emplace(parsed.key + "|" + parsed.list, fileLine);
      return fresh ? std::string() : said("код строки ", at->second);
    }
    return std::string();
  }
};

// The line's key, code and list as the layout builds them, and whether it is a total line.
void ReadKeys(const Layout& lineLayout, const ParseSteps* steps, const Line& line, const ParseContext& ctx,
              ParsedLine& parsed) {
  parsed.notCarried = lineLayout.notCarried;
  parsed.key = Expand(lineLayout.key, line, ctx);
  if (steps) steps->ReplaceKey(line, ctx, parsed.key);
  if (lineLayout.trimKey) parsed.key = AllTrim(parsed.key);
  parsed.code = Expand(lineLayout.code, line, ctx);
  const std::string* listTempl = ByKey(lineLayout.listByKey, parsed.key);
  parsed.list = Expand(listTempl ? *listTempl : lineLayout.list, line, ctx);
  if (steps) steps->MarkTotal(line, parsed);
}

// Codes stand at fixed places: a "|" must close each where the layout puts it. The damage of
// the first that does not, or "".
std::string MisplacedBar(const Layout& lineLayout, const Line& line, const ParseContext& ctx, const std::string& where) {
  const std::vector<int>* barsOfKey = ByKey(lineLayout.codeBarsByKey, Expand(lineLayout.key, line, ctx));
  const std::vector<int>& bars = barsOfKey ? *barsOfKey : lineLayout.codeBars;
  for (std::size_t barIndex = 0; barIndex < bars.size(); ++barIndex) {
    if (line.Sub(bars[barIndex], 1) == "|") continue;
    const int from = barIndex == 0 ? 1 : bars[barIndex - 1] + 1;
    const std::string field = line.Sub(from, bars[barIndex] - from + 1);
    const std::size_t bar = field.find('|');
    return where + ", поле " + std::to_string(barIndex + 1) + " \xC2\xAB" +
           (bar == std::string::npos ? field : field.substr(0, bar)) + "\xC2\xBB: на позиции " +
           std::to_string(bars[barIndex]) + " нет знака \"|\" (код длиннее или короче, чем его пишет выгрузка)";
  }
  return {};
}

// A row code (and the code beside it) of the right width but with a letter, a sign or an
// exponent finds no row: the line would be dropped and its row read as empty. A code at fixed
// places fills them: a blank in it (" 80", "80 ", " 44") would find no row by the code it
// stands for. The damage, or "".
std::string NonDigitCode(const Layout& lineLayout, const Line& line, const ParseContext& ctx, const std::string& where) {
  auto notCode = [](const std::string& t, bool stars) {
    if (stars && !t.empty() && t.find_first_not_of('*') == std::string::npos) return false;
    return t.find_first_not_of("0123456789") != std::string::npos;
  };
  auto fieldOf = [&line](const std::string& templ) {
    const int from = templ.size() > 1 && templ[0] == '{' ? std::atoi(templ.c_str() + 1) : 1;
    const std::string before = line.Sub(1, from > 1 ? from - 1 : 0);
    return static_cast<int>(std::count(before.begin(), before.end(), '|')) + 1;
  };
  const std::string key = Expand(lineLayout.key, line, ctx),
                    code = lineLayout.code.empty() ? "" : Expand(lineLayout.code, line, ctx);
  const bool badKey = lineLayout.keyIsLineCode && notCode(key, false), badCode = !badKey && notCode(code, true);
  if (!badKey && !badCode) return {};
  const std::string& bad = badKey ? key : code;
  return where + ", поле " + std::to_string(fieldOf(badKey ? lineLayout.key : lineLayout.code)) + " \xC2\xAB" + bad +
         "\xC2\xBB: код " + (badKey ? "строки" : "аналитики") + " пишется цифрами" +
         (bad.find(' ') != std::string::npos ? ", без пробелов" : "");
}

// A code field the layout reads for no column that is not what the export writes (digits, or
// all "*" where the layout allows it; blanks are no code): the damage, or "".
std::string NonDigitField(const Layout& lineLayout, const Line& line, const ParseContext& ctx, const std::string& where) {
  const std::vector<Layout::DigitField>* byKey = ByKey(lineLayout.digitFieldsByKey, Expand(lineLayout.key, line, ctx));
  for (const Layout::DigitField& field : byKey ? *byKey : lineLayout.digitFields) {
    const std::string text = line.Sub(field.from, field.count);
    if (field.stars && text == std::string(static_cast<std::size_t>(field.count), '*')) continue;
    if (AllTrim(text).empty()) continue;  // no code: nothing to read as another
    if (Len(text) == field.count && text.find_first_not_of("0123456789") == std::string::npos) continue;
    const std::string before = line.Sub(1, field.from - 1);
    return where + ", поле " + std::to_string(std::count(before.begin(), before.end(), '|') + 1) + " \xC2\xAB" + text +
           "\xC2\xBB: код " + field.name + " пишется цифрами" + (field.stars ? " (или звездочками)" : "");
  }
  return {};
}

// The line's record within its numbered section; past the section's ceiling it gets none and
// the file is marked as past it.
void NumberLine(const Layout& lineLayout, long (&counters)[2], ParsedLine& parsed, bool& pastCeiling) {
  for (const Numbering& numbering : lineLayout.numbering) {
    if (numbering.key != parsed.key) continue;
    long& counter = counters[numbering.counter];
    ++counter;
    if (numbering.jumpFrom != 0 && counter == numbering.jumpFrom) counter = numbering.jumpTo;
    if (numbering.ceiling != 0 && counter > numbering.ceiling) {
      counter = numbering.ceiling;
      pastCeiling = true;
    } else {
      parsed.hint = counter;
    }
    break;
  }
}

int SlotOfAmount(const Layout& lineLayout, int amount) {
  return amount <= static_cast<int>(lineLayout.slotOf.size()) ? lineLayout.slotOf[static_cast<std::size_t>(amount - 1)]
                                                              : amount;
}

// The line's amounts into their slots, the code fields among them judged first. The damage,
// or "".
std::string ReadAmounts(const Layout& lineLayout, const Line& line, bool totalLine, const std::string& where,
                        ParsedLine& parsed) {
  const int* from = ByKey(lineLayout.amountsFromByKey, parsed.key);
  const int amountsFrom = from ? *from : lineLayout.amountsFrom;
  std::string rest = line.Sub(amountsFrom);
  int placeholders = 0;
  if (lineLayout.dropPlaceholder) {
    for (std::size_t at = rest.find("|-|"); at != std::string::npos; at = rest.find("|-|", at + 1)) ++placeholders;
    rest = StrTran(rest, "|-|", "|");
  }
  std::vector<int> codeFields;
  for (int amount = 1; amount <= lineLayout.amounts; ++amount)
    if (SlotOfAmount(lineLayout, amount) <= lineLayout.wholeSlots) codeFields.push_back(amount);
  // The field's number on the line counts the fields before the amounts too, and the "-"
  // placeholder between the codes and the amount.
  const std::string before = line.Sub(1, amountsFrom - 1);
  auto fieldNo = [&](int amount) {
    return std::count(before.begin(), before.end(), '|') + (amount > lineLayout.wholeSlots ? placeholders : 0) + amount;
  };
  {
    const std::vector<std::string> fields = SplitFields(rest);
    for (std::size_t codeIndex = 0; codeIndex < lineLayout.codeFields.size() && codeIndex < fields.size(); ++codeIndex) {
      const std::string why = CodeFieldProblem(fields[codeIndex], lineLayout.codeFields[codeIndex], totalLine);
      if (why.empty()) continue;
      return where + ", поле " + std::to_string(fieldNo(static_cast<int>(codeIndex) + 1)) + " \xC2\xAB" +
             fields[codeIndex] + "\xC2\xBB: " + why;
    }
  }
  const CheckedAmounts checked = ReadAmountFieldsChecked(rest, lineLayout.amounts, codeFields);
  if (checked.badField > 0)
    return where + ", поле " + std::to_string(fieldNo(checked.badField)) + " \xC2\xAB" + checked.field +
           "\xC2\xBB: " + checked.problem;
  const std::vector<double>& amounts = checked.values;
  for (int amount = 1; amount <= lineLayout.amounts; ++amount) {
    const int slot = SlotOfAmount(lineLayout, amount);
    if (slot < 1 || slot > 13) continue;
    double value = amounts[static_cast<std::size_t>(amount - 1)];
    if (slot <= lineLayout.wholeSlots) value = std::trunc(value);
    parsed.slot[static_cast<std::size_t>(slot)] = value;
    parsed.text[static_cast<std::size_t>(slot)] = checked.texts[static_cast<std::size_t>(amount - 1)];
    parsed.held[static_cast<std::size_t>(slot)] = checked.held[static_cast<std::size_t>(amount - 1)];
    parsed.read[static_cast<std::size_t>(slot)] = true;
  }
  // Figures past the layout's fields have no column; a 0 there loses nothing.
  for (const std::string& figure : checked.extra)
    if (figure.find_first_not_of("0.- ") != std::string::npos) parsed.extra.push_back(figure);
  return {};
}

}  // namespace

double CodeValue(const std::string& text) { return std::trunc(Val(LTrim(text))); }

ParseResult ParseRows(const Layout& layout, int grupa, const std::vector<FileRow>& rows, const ParseContext& ctx) {
  ParseResult res;
  long counters[2] = {grupa == 724 ? 0 : 199, grupa == 724 ? 0 : 9};
  SeenLines seen;
  std::size_t done = 0;
  for (const FileRow& row : rows) {
    if (ctx.progress && ++done % kProgressStep == 0) ctx.progress(done, rows.size());
    const Layout* cut = LayoutOfTable(layout, row.table);
    if (!cut) continue;
    const Layout& lineLayout = *cut;
    const std::string text = RTrim(row.text);
    const Line line(text);
    // Every row of a block the layout reads is one of its lines: one of another shape is a
    // damaged one, never passed over in silence.
    const std::string where = (row.line > 0 ? "строка " + std::to_string(row.line) + " файла " : "строка файла ") +
                              Quoted(line);
    auto damaged = [&res](const std::string& said) {
      if (++res.damaged <= 11) res.damagedList.push_back(said);
    };
    if (const std::string why = Misshapen(lineLayout, line); !why.empty()) {
      damaged(where + ": " + why);
      continue;
    }
    ParsedLine parsed;
    const ParseSteps* steps = ParseStepsOf(lineLayout);
    if (const std::string why = steps ? steps->NotTaken(line, ctx) : std::string(); !why.empty()) {
      // A line the layout's shape takes but the form does not: named, not loaded.
      parsed.table = row.table, parsed.fileLine = row.line;
      parsed.passedOver = where + ": " + why;
      res.lines.push_back(std::move(parsed));
      continue;
    }
    parsed.table = row.table;
    parsed.fileLine = row.line;
    ReadKeys(lineLayout, steps, line, ctx, parsed);
    if (const std::string said = MisplacedBar(lineLayout, line, ctx, where); !said.empty()) {
      damaged(said);
      continue;
    }
    if (const std::string said = NonDigitField(lineLayout, line, ctx, where); !said.empty()) {
      damaged(said);
      continue;
    }
    // A layout with parse steps of its own judges its codes there.
    if (const std::string said = steps ? std::string() : NonDigitCode(lineLayout, line, ctx, where); !said.empty()) {
      damaged(said);
      continue;
    }
    if (const std::string why = steps ? steps->CodeProblem(line) : std::string(); !why.empty()) {
      damaged(where + ", " + why);
      continue;
    }
    // A block of one key: a line of another is no line of it, and numbering it apart would move
    // every later line to the next record.
    if (!lineLayout.onlyKey.empty() && parsed.key != lineLayout.onlyKey) {
      damaged(where + ", поле 1 \xC2\xAB" + parsed.key + "\xC2\xBB: код строки этого раздела " + lineLayout.onlyKey);
      continue;
    }
    for (const std::string& codeTemplate : lineLayout.codes) parsed.codes.push_back(Expand(codeTemplate, line, ctx));
    NumberLine(lineLayout, counters, parsed, res.pastCeiling);
    // The first line of a block of a total and its details is the total.
    const bool totalLine = lineLayout.totalSlot > 0 && parsed.hint == 1;
    if (const std::string said = ReadAmounts(lineLayout, line, totalLine, where, parsed); !said.empty()) {
      damaged(said);
      continue;
    }
    if (const std::string said = seen.Repeated(lineLayout, parsed, totalLine, row.line); !said.empty()) {
      damaged(where + said);
      continue;
    }
    res.lines.push_back(std::move(parsed));
  }
  return res;
}

void OOBNUULIT(forms::FormModel& model, int grupa, int mediki) {
  const std::vector<int> columns = ZeroedColumns(grupa, mediki);
  for (long rec = 1; rec <= model.RecCount(); ++rec) {
    if (model.Deleted(rec)) continue;
    for (int column : columns)
      if (model.NPos(column)) model.SetN(rec, column, 0);
  }
}

namespace {

// Positions cut from a line whose fields are shorter than the layout's carry the bars between
// them ("21| 02|"): the bars are no part of a name.
std::string Unbarred(const std::string& text) {
  std::string out;
  for (char ch : text) {
    const char spaced = ch == '|' ? ' ' : ch;
    if (spaced == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += spaced;
  }
  return AllTrim(out);
}

// A line left out is named by its line code first, then by its list text when that says more.
std::string LeftOutName(const Layout* layout, const ParsedLine& line) {
  std::string named = Unbarred(line.list);
  const std::string code = AllTrim(line.key.substr(0, line.key.find('|')));
  const bool codeFirst = named == code || named.rfind(code + " ", 0) == 0;
  if (layout && layout->keyIsLineCode && !code.empty() && !codeFirst)
    named = "код строки " + code + (named.empty() ? std::string() : ": " + named);
  return named;
}

// The sums of the layout a line of this key and second code belongs to: a total's code is all
// "*" or a group of expense kinds (three digits ending in "00", "000" aside).
const Layout::SumLines* SumsOf(const Layout* layout, const ParsedLine& line) {
  if (!layout) return nullptr;
  const std::string code = AllTrim(line.code);
  const bool stars = !code.empty() && code.find_first_not_of('*') == std::string::npos;
  const bool group = code.size() == 3 && code.find_first_not_of("0123456789") == std::string::npos &&
                     code.substr(1) == "00" && code != "000";
  if (!stars && !group) return nullptr;
  for (const Layout::SumLines& sums : layout->sums)
    if (AllTrim(line.key) == sums.key) return &sums;
  return nullptr;
}

struct Loader;

// A form's own steps around the generic load, chosen by its layout's `write` hook. One object
// serves one run, so that what a step keeps before the zeroing is there after the lines.
class LoadSteps {
 public:
  virtual ~LoadSteps() = default;
  // Before the zeroing: what the form holds that the file may not give back.
  virtual void BeforeZeroing(Loader&) {}
  // The row tried for a line before the layout's row rules, or nullptr; *ownRow: the row keeps
  // its own name and codes.
  // *noOther: the line takes no row by the layout's rules either (its own rows are taken).
  virtual const RowInfo* RowFirstTried(Loader&, const ParsedLine&, bool* /*ownRow*/, bool* /*noOther*/) { return nullptr; }
  // After the zeroing, before the first line: rows set aside for the lines of their own codes
  // (Loader::reserved), which no other line takes by the layout's rules.
  virtual void Plan(Loader&, std::vector<ParsedLine>&) {}
  // After a loaded line's amounts and name: its further writes into the row.
  virtual void WriteRow(Loader&, const ParsedLine&, const RowInfo&) {}
  // After every line: the form's rows the file says nothing of, named.
  virtual void AfterLines(Loader&) {}
};

// One run of the load: the form's rows, which of them the lines took, and what is said of it.
struct Loader {
  Loader(const Layout* layoutOfForm, int groupOfForm, int medikiOfForm, forms::FormModel& form, text::CodePage page)
      : layout(layoutOfForm), grupa(groupOfForm), mediki(medikiOfForm), model(form), codePage(page),
        rows(RowsOf(form)), rowName(form) {}

  const Layout* layout;
  const int grupa, mediki;
  forms::FormModel& model;
  const text::CodePage codePage;
  const std::vector<RowInfo> rows;
  const RowNames rowName;
  LoadResult result;
  std::vector<char> used;                  // by record: a line went into the row
  std::vector<const ParsedLine*> takenBy;  // by record: the line that did
  std::vector<char> reserved;              // by record: set aside for a line of its own code (LoadSteps::Plan)
  int namePos = 0;

  bool Used(long rec) const { return used[static_cast<std::size_t>(rec)] != 0; }
  bool Reserved(long rec) const { return reserved[static_cast<std::size_t>(rec)] != 0; }

  // A line as a refusal names it: its list text, or its line code where the list text has no
  // digit (the "***" of a total line).
  std::string Named(const ParsedLine& line) const {
    const std::string list = AllTrim(line.list);
    if (list.find_first_of("0123456789") != std::string::npos) return list;
    const std::string code = AllTrim(line.key.substr(0, line.key.find('|')));
    return "код строки " + code + (list.empty() ? std::string() : " (" + list + ")");
  }

  // `text`: the file's own text of the value, which a refusal quotes.
  void SetNum(long rec, int pos, double value, const ParsedLine& line, const std::string& field, const std::string& text) {
    if (!Fits(model, pos, value)) {
      result.unwritable.push_back(Named(line) + ": " + field + " = " + (text.empty() ? Figure(value) : text) +
                                  " не помещается в графу");
      return;
    }
    model.SetNum(rec, pos, value);
  }

  void SetText(long rec, int pos, const std::string& value, const ParsedLine& line, const std::string& field) {
    std::string bytes;
    text::EncodeFailure failure;
    if (!text::Encode(value, codePage, bytes, &failure)) {
      result.unwritable.push_back(Named(line) + ": " + field + " \xC2\xAB" + value + "\xC2\xBB: символа \xC2\xAB" +
                                  text::FromChar(failure.ch) + "\xC2\xBB нет в кодировке формы");
      return;
    }
    model.SetText(rec, pos, value);
  }

  LoadResult Run(std::vector<ParsedLine>& lines, LoadSteps* steps);

 private:
  void LoadLine(ParsedLine& line, LoadSteps* steps);
  const RowInfo* RowByRules(const ParsedLine& line) const;
  void NameRival(ParsedLine& line) const;
  const ColumnRule* ColumnsOf(const RowInfo& row) const;
  void WriteAmounts(const ParsedLine& line, const RowInfo& row, const ColumnRule& columns);
  void NameOperations();
  void NameRowsNotInFile();
  void ListLinesLeftOut(const std::vector<ParsedLine>& lines);
  void CompareTotal(const std::vector<ParsedLine>& lines);
};

LoadResult Loader::Run(std::vector<ParsedLine>& lines, LoadSteps* steps) {
  if (steps) steps->BeforeZeroing(*this);
  // The rows the export never writes keep their figures: the file cannot give them back.
  std::vector<std::pair<long, std::vector<double>>> kept;
  if (layout)
    for (const RowInfo& row : rows)
      if (std::find(layout->rowsNotInFile.begin(), layout->rowsNotInFile.end(), row.kodstr) != layout->rowsNotInFile.end()) {
        std::vector<double> figures;
        for (const int column : ZeroedColumns(grupa, mediki)) figures.push_back(model.NPos(column) ? model.N(row.rec, column) : 0);
        kept.emplace_back(row.rec, std::move(figures));
      }
  OOBNUULIT(model, grupa, mediki);
  for (const auto& [rec, figures] : kept) {
    const std::vector<int> columns = ZeroedColumns(grupa, mediki);
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (model.NPos(columns[i])) model.SetN(rec, columns[i], figures[i]);
  }
  used.assign(static_cast<std::size_t>(model.RecCount()) + 1, 0);
  takenBy.assign(used.size(), nullptr);
  reserved.assign(used.size(), 0);
  namePos = model.FieldPos("NAME");
  if (layout && steps) steps->Plan(*this, lines);
  if (layout)
    for (ParsedLine& line : lines) LoadLine(line, steps);
  if (layout && layout->totalSlot > 0) CompareTotal(lines);
  if (layout && layout->operationNames && namePos && model.NPos(1)) NameOperations();
  if (steps) steps->AfterLines(*this);
  if (layout && !layout->rowsNotInFile.empty()) NameRowsNotInFile();
  ListLinesLeftOut(lines);
  return std::move(result);
}

void Loader::LoadLine(ParsedLine& line, LoadSteps* steps) {
  if (!line.passedOver.empty()) return;
  bool ownRow = false, noOther = false;
  const RowInfo* found = steps ? steps->RowFirstTried(*this, line, &ownRow, &noOther) : nullptr;
  if (!found && !noOther) found = RowByRules(line);
  if (!found && SumsOf(layout, line)) {
    line.state = ParsedLine::State::Sum;
    return;
  }
  if (!found) {
    NameRival(line);
    return;
  }
  // The first line of a block of a total and its details goes to the form's total row: with a
  // real code it is a payment, which the form then holds as its total. Said as it happened (the
  // lines go to the records in their order), so that no one takes it for a load.
  if (layout->totalSlot > 0 && line.hint == 1 && found->kodn == 900) {
    std::string codes;
    for (int slot = 1; slot <= layout->wholeSlots; ++slot) {
      const std::string code = AllTrim(line.text[static_cast<std::size_t>(slot)]);
      if (code.find_first_not_of("*0") != std::string::npos) codes += (codes.empty() ? "" : ", ") + code;
    }
    if (!codes.empty())
      result.notCarried.push_back((line.fileLine > 0 ? "строка " + std::to_string(line.fileLine) + " файла" : "первая строка раздела") +
                                  " (" + Unbarred(line.list) + ") записана в строку итога формы (запись " +
                                  std::to_string(found->rec) + "), хотя в ней коды платежа (" + codes +
                                  "): строки раздела записываются в записи формы по порядку, первая - в строку итога");
  }
  used[static_cast<std::size_t>(found->rec)] = 1;
  takenBy[static_cast<std::size_t>(found->rec)] = &line;
  line.row = found->rec;
  const ColumnRule* columns = ColumnsOf(*found);
  if (!columns) {
    line.state = ParsedLine::State::NoColumns;
    return;
  }
  line.state = ParsedLine::State::Loaded;
  ++result.loadedLines;
  WriteAmounts(line, *found, *columns);
  if (ownRow || line.total) return;
  const bool keep = std::find(layout->keepName.begin(), layout->keepName.end(), found->kodn) != layout->keepName.end() ||
                    found->kodn >= layout->keepNameFrom;
  if (layout->nameFromList && namePos && !keep) SetText(found->rec, namePos, line.list, line, "NAME");
  if (steps) steps->WriteRow(*this, line, *found);
}

// The first row a rule of the layout holds for (a free one where a row takes one line).
const RowInfo* Loader::RowByRules(const ParsedLine& line) const {
  const std::string account = SubStr(line.key, 4, 6);
  for (const RowInfo& row : rows) {
    if (layout->usedRows && (Used(row.rec) || Reserved(row.rec))) continue;
    for (const RowRule& rule : layout->rows)
      if (Holds(rule, row, line, line.key, account)) return &row;
  }
  return nullptr;
}

// A row that would take the line but took an earlier one: both lines are named.
void Loader::NameRival(ParsedLine& line) const {
  const std::string account = SubStr(line.key, 4, 6);
  for (const RowInfo& row : rows) {
    if (line.rival || !layout->usedRows || !Used(row.rec)) continue;
    for (const RowRule& rule : layout->rows)
      if (Holds(rule, row, line, line.key, account)) {
        line.rival = takenBy[static_cast<std::size_t>(row.rec)];
        break;
      }
  }
}

const ColumnRule* Loader::ColumnsOf(const RowInfo& row) const {
  for (const ColumnRule& rule : layout->columns)
    if (row.kodn >= rule.lo && row.kodn < rule.hi) return &rule;
  return nullptr;
}

// Only the cells the line really held count; a field a cut line lacks reads 0 and is named.
void Loader::WriteAmounts(const ParsedLine& line, const RowInfo& row, const ColumnRule& columns) {
  std::string missing;
  std::set<int> slotsTaken;
  for (int offset = 0; offset < columns.count; ++offset) {
    const int column = columns.firstColumn + offset, slot = columns.firstSlot + offset;
    if (!model.NPos(column) || slot < 1 || slot > 13) continue;
    const auto si = static_cast<std::size_t>(slot);
    slotsTaken.insert(slot);
    SetNum(row.rec, model.NPos(column), line.slot[si], line, "N" + std::to_string(column), line.text[si]);
    result.written.push_back({row.rec, column, line.slot[si], line.text[si], line.held[si], slot <= layout->wholeSlots});
    if (line.held[si]) ++result.loadedCells;
    else if (line.read[si]) missing += (missing.empty() ? "" : ", ") + ("N" + std::to_string(column));
  }
  const std::string lineName = (line.fileLine > 0 ? "строка " + std::to_string(line.fileLine) + " файла" : "строка файла") +
                               " (" + rowName(row.rec) + ")";
  if (!missing.empty())
    result.notCarried.push_back(lineName + ": в строке нет граф " + missing + " (записан 0)");
  // An amount the export would have written otherwise ("1000,5", "+7", "1 000.00"): read, and said
  // how, since the file is then not the program's own.
  std::string respelled;
  for (int offset = 0; offset < columns.count; ++offset) {
    const int slot = columns.firstSlot + offset;
    if (slot < 1 || slot > 13 || slot <= layout->wholeSlots) continue;
    const auto si = static_cast<std::size_t>(slot);
    const std::string& text = line.text[si];
    if (!line.held[si] || text == AmountText(line.slot[si]) || (line.slot[si] == 0 && text == "0.00")) continue;
    respelled += (respelled.empty() ? "\xC2\xAB" : ", \xC2\xAB") + text + "\xC2\xBB как " + AmountText(line.slot[si]);
  }
  if (!respelled.empty())
    result.notCarried.push_back(lineName + ": суммы записаны не так, как их пишет выгрузка, прочитаны " + respelled);
  std::string unplaced;
  for (int slot = 1; slot <= 13; ++slot) {
    const auto si = static_cast<std::size_t>(slot);
    if (line.held[si] && line.slot[si] != 0 && !slotsTaken.count(slot))
      unplaced += (unplaced.empty() ? "\xC2\xAB" : ", \xC2\xAB") + line.text[si] + "\xC2\xBB";
  }
  for (const std::string& figure : line.extra)
    unplaced += (unplaced.empty() ? "\xC2\xAB" : ", \xC2\xAB") + figure + "\xC2\xBB";
  if (!unplaced.empty())
    result.notCarried.push_back(lineName + ": не записано " + unplaced + " (в строке формы нет для них граф)");
  if (!line.notCarried.empty()) {
    std::string named;
    for (int column : line.notCarried) named += (named.empty() ? "" : ", ") + ("N" + std::to_string(column));
    result.notCarried.push_back(rowName(row.rec) + ": " + named + " (в файле нет этих граф)");
  }
}

// Rows holding an operation code in N1 get its short name; a name the row held before that is
// another is said to be replaced.
void Loader::NameOperations() {
  for (const RowInfo& row : rows) {
    if (row.kodn == 900) continue;
    const double n1 = model.N(row.rec, 1);
    if (n1 <= 100) continue;
    const std::string code = Str(std::trunc(n1), 3, 0);
    if (code.find('*') != std::string::npos) continue;  // not an operation code
    const std::string short_ = ShortName724(code);
    const std::string name = short_.empty() ? code : short_;
    const std::string was = AllTrim(model.Text(row.rec, namePos));
    if (was.empty())
      result.notCarried.push_back("запись " + std::to_string(row.rec) + ": записано наименование КОСГУ " + AllTrim(code) +
                                  " \xC2\xAB" + AllTrim(name) + "\xC2\xBB");
    else if (was != AllTrim(name))
      result.notCarried.push_back("запись " + std::to_string(row.rec) + ": наименование \xC2\xAB" + was +
                                  "\xC2\xBB заменено наименованием КОСГУ " + AllTrim(code) + " \xC2\xAB" + AllTrim(name) +
                                  "\xC2\xBB");
    model.SetText(row.rec, namePos, name);
  }
}

// The block's total line against the sum of its details, every detail of the file counted
// (those past the form's rows too): a disagreement is named, never settled silently.
void Loader::CompareTotal(const std::vector<ParsedLine>& lines) {
  const auto slot = static_cast<std::size_t>(layout->totalSlot);
  const ParsedLine* total = nullptr;
  long long details = 0;
  for (const ParsedLine& line : lines) {
    if (!line.passedOver.empty()) continue;
    if (line.hint == 1 && !total) total = &line;
    else details += Kopecks(line.slot[slot]);
  }
  if (!total || Kopecks(total->slot[slot]) == details) return;
  const std::string where = total->fileLine > 0 ? " (строка " + std::to_string(total->fileLine) + " файла)" : "";
  const std::string name = total->row > 0 ? rowName(total->row) : "итог";
  result.notCarried.push_back(name + ": итог в файле " + AmountText(total->slot[slot]) + where + ", а сумма строк раздела в файле " +
                              AmountTextKopecks(details));
}

void Loader::NameRowsNotInFile() {
  for (const RowInfo& row : rows) {
    if (Used(row.rec)) continue;
    if (std::find(layout->rowsNotInFile.begin(), layout->rowsNotInFile.end(), row.kodstr) == layout->rowsNotInFile.end())
      continue;
    result.notCarried.push_back(row.kodstr + ": строка в файле не передается, ее графы оставлены как были");
  }
}

void Loader::ListLinesLeftOut(const std::vector<ParsedLine>& lines) {
  auto nameOf = [this](const ParsedLine& line) { return LeftOutName(layout, line); };
  for (const ParsedLine& line : lines) {
    if (line.state == ParsedLine::State::Loaded || line.state == ParsedLine::State::Sum) continue;
    if (line.state == ParsedLine::State::NoColumns) {
      if (++result.noColumns <= 11) result.noColumnsList.push_back(nameOf(line));
      continue;
    }
    if (!line.passedOver.empty()) {
      if (++result.notLoaded <= 11) result.notLoadedList.push_back(line.passedOver);
      continue;
    }
    if (layout && std::find(layout->silent.begin(), layout->silent.end(), AllTrim(line.key)) != layout->silent.end())
      continue;
    if (++result.notLoaded > 11) continue;
    std::string named = nameOf(line);
    if (line.rival && line.fileLine > 0 && line.rival->fileLine > 0)
      named += " (строка " + std::to_string(line.fileLine) + " файла; ее строку формы заняла строка " +
               std::to_string(line.rival->fileLine) + " файла)";
    result.notLoadedList.push_back(named);
  }
}

// 0503769: lines the export recoded go back to the rows they came from, a line writes its
// codes into the row, and the account totals and turnover rows the file has no line for are named.
class Steps769 : public LoadSteps {
 public:
  // The debt a year ago (N11-N13) of an account total is entered there and rebuilt by no
  // recalculation; the file may have no line for it (the export leaves out the totals of
  // 401.40 and 401.60, and of group 401): such a row keeps it, and the message says so.
  void BeforeZeroing(Loader& load) override {
    forms::FormModel& model = load.model;
    if (!model.NPos(13)) return;
    for (const RowInfo& row : load.rows) {
      if (row.k1 <= 0) continue;
      TotalRow total{row.rec, forms::KindOf(0, row.k1) == forms::Kind769::AccountTotal, false,
                     {model.N(row.rec, 11), model.N(row.rec, 12), model.N(row.rec, 13)}};
      for (int column = 1; column <= 13; ++column) total.any = total.any || model.N(row.rec, column) != 0;
      // The totals the export never writes are named whatever they hold.
      total.any = total.any || Left(PadL(std::to_string(static_cast<long long>(row.k1)), 5, U'0'), 3) == "401";
      totals_.push_back(total);
    }
    for (const RowInfo& row : load.rows)
      if (!row.code12.empty())
        for (int column = 4; column <= 7; ++column) turnoversBefore_[{row.rec, column}] = model.N(row.rec, column);
    for (const RowInfo& row : load.rows) {
      if (row.code12.empty()) continue;
      std::array<long long, 13>& figures = figuresBefore_[row.rec];
      for (int column = 1; column <= 13; ++column)
        figures[static_cast<std::size_t>(column - 1)] = model.NPos(column) ? Kopecks(model.N(row.rec, column)) : 0;
    }
    if (const int posName = model.FieldPos("NAME"))
      for (const RowInfo& row : load.rows)
        if (!row.code12.empty()) namesBefore_[row.rec] = AllTrim(model.Text(row.rec, posName));
  }

  // The whole file is planned over the form before a line is written (forms::PlanWithPairs):
  // every line goes to the row of its own code and place among that code's rows. The export
  // writes a row of КОСГУ 83x (66x) with the code 73x (56x), in the form's row order, so where no
  // line of the file names the 83x row as its own, the k-th 73x line of the file is the k-th of
  // the rows written 73x; only where the counts differ (a file from elsewhere, a row with no
  // figures) the figures tell them apart: the increase of the debt (N4, N5: 73x, 56x) or its
  // decrease (N6, N7: 83x, 66x); a line of both or neither takes the one row of the pair left
  // free, else it is not loaded, named. A line whose code has no row takes a row of a code it
  // may have been recoded from, never one another line of the file names as its own; a line
  // still without a row takes the first free row of its account by the layout's rule.
  void Plan(Loader& load, std::vector<ParsedLine>& lines) override {
    lines_ = &lines;
    std::vector<const RowInfo*> rows;
    std::set<std::string> hasRows, writtenRows;
    forms::PairedLines in;
    for (const RowInfo& row : load.rows) {
      if (row.code12.empty()) continue;
      const std::string name = load.namePos ? load.model.Text(row.rec, load.namePos) : std::string();
      const std::string own = load.namePos ? NameCode769(name, row.code12, load.mediki) : row.code12;
      const std::string section = forms::SectionOf769(name);
      recOf_.push_back(row.rec);
      rows.push_back(&row);
      hasRows.insert(Sectioned(section, own));
      ownCode_[row.rec] = own;
      sectionOf_[row.rec] = section;
      const std::string written = WrittenAs769(own);
      writtenRows.insert(Sectioned(section, written));
      in.targetCodes.push_back(Sectioned(section, own));
      in.writtenCodes.push_back(Sectioned(section, written));
      in.targetSides.push_back(!written.empty()               ? forms::PairSide::Decrease
                               : !RecodedFrom769(own).empty() ? forms::PairSide::Increase
                                                              : forms::PairSide::None);
    }
    std::vector<std::vector<std::string>> keys(lines.size());
    for (std::size_t s = 0; s < lines.size(); ++s) {
      ParsedLine& line = lines[s];
      std::string code;
      if (line.passedOver.empty() && !line.total) {
        keys[s] = Keys769(line);
        // The balance codes of tables 03 and 04 stand before the line's own; the code a 73x (56x)
        // line may have been recoded from is no code of its own.
        // The section tells two rows of one code apart; a row whose name holds no section is
        // known by the twelve digits alone.
        const std::string recoded = RecodedFrom769(line.key), section = Section769(line);
        code = Sectioned(section, line.key);
        if (!hasRows.count(code) && !writtenRows.count(code) && (hasRows.count(line.key) || writtenRows.count(line.key)))
          code = line.key;
        for (const std::string& key : keys[s])
          if (key != recoded && (hasRows.count(Sectioned(section, key)) || hasRows.count(key))) {
            code = hasRows.count(Sectioned(section, key)) ? Sectioned(section, key) : key;
            break;
          }
      }
      const bool up = line.slot[4] != 0 || line.slot[5] != 0, down = line.slot[6] != 0 || line.slot[7] != 0;
      in.sourceCodes.push_back(code);
      in.sourceSides.push_back(up && down ? forms::PairSide::Both
                               : up       ? forms::PairSide::Increase
                               : down     ? forms::PairSide::Decrease
                                          : forms::PairSide::None);
    }
    forms::PairedPlan paired = forms::PlanWithPairs(in);
    SettleByFigures(lines, in, paired);
    const std::set<std::size_t> undecided(paired.undecided.begin(), paired.undecided.end());
    forms::PlaceRestByRank(paired.plan, in.sourceCodes, paired.planCodes, [&](std::size_t s, std::size_t t) {
      if (in.sourceCodes[s].empty() || undecided.count(s)) return -1;
      // A row of the line's codes in another section only after every row of its own section.
      const auto at = std::find(keys[s].begin(), keys[s].end(), Unsectioned(in.targetCodes[t]));
      if (at == keys[s].end()) return -1;
      const bool otherSection = in.targetCodes[t].size() > 12 && in.targetCodes[t] != Sectioned(Section769(lines[s]), *at);
      return static_cast<int>(at - keys[s].begin()) * 2 + (otherSection ? 1 : 0);
    });
    for (std::size_t s = 0; s < lines.size(); ++s) {
      const long t = paired.plan.targetOf[s];
      if (t == forms::kNoLine) continue;
      const RowInfo* row = rows[static_cast<std::size_t>(t)];
      load.reserved[static_cast<std::size_t>(row->rec)] = 1;
      planned_[&lines[s]] = row;
    }
    auto takerOf = [&](std::size_t t) -> const ParsedLine* {
      const long s = paired.plan.sourceOf[t];
      return s == forms::kNoLine ? nullptr : &lines[static_cast<std::size_t>(s)];
    };
    // A line whose code has rows, all taken by earlier lines (one given twice, or more lines than
    // rows): it takes no row of another code, and names the line that took its own.
    for (std::size_t s = 0; s < lines.size(); ++s) {
      if (paired.plan.targetOf[s] != forms::kNoLine || in.sourceCodes[s].empty() || undecided.count(s)) continue;
      const forms::PairSide side = in.sourceSides[s];
      const bool sided = side == forms::PairSide::Increase || side == forms::PairSide::Decrease;
      std::size_t first = rows.size();
      for (std::size_t t = 0; t < rows.size() && first == rows.size(); ++t)
        if (paired.planCodes[t] == in.sourceCodes[s] && (!sided || in.targetSides[t] == forms::PairSide::None ||
                                                         in.targetSides[t] == side))
          first = t;
      for (std::size_t t = 0; t < rows.size() && first == rows.size(); ++t)
        if (paired.planCodes[t] == in.sourceCodes[s]) first = t;
      if (first == rows.size()) continue;
      exhausted_.insert(&lines[s]);
      lines[s].rival = takerOf(first);
    }
    for (const std::size_t s : paired.undecided) {
      ParsedLine* line = &lines[s];
      const std::string other = RecodedFrom769(line->key);
      const bool up = in.sourceSides[s] == forms::PairSide::Both;
      const std::string own = line->key.size() > 9 ? line->key.substr(9) : line->key,
                        theirs = other.size() == 12 ? other.substr(9) : std::string();
      line->passedOver = (line->fileLine > 0 ? "строка " + std::to_string(line->fileLine) + " файла" : std::string("строка файла")) +
                         " (" + AllTrim(line->list) + "): кодом КОСГУ " + own + " выгрузка пишет и строку " + own +
                         ", и строку " + theirs + " формы, а в строке " +
                         (up ? "есть и увеличение, и уменьшение задолженности" : "нет ни увеличения, ни уменьшения задолженности") +
                         ": не определить, в какую из них ее записать";
    }
    for (const std::size_t t : paired.undecidedTargets) undecided_.insert(rows[t]->rec);
    // The rows of a code whose count of lines the file does not match, where the form as it was
    // did not tell: which line was written from which row is a guess, said of every such row.
    std::set<long> bySideRecs;
    for (const std::size_t s : paired.bySide) bySideRecs.insert(rows[static_cast<std::size_t>(paired.plan.targetOf[s])]->rec);
    for (std::size_t t = 0; t < rows.size(); ++t) {
      const std::string& code = paired.planCodes[t];
      if (!guessed_.count(code)) continue;
      guessedRows_.insert(rows[t]->rec);
      const long s = paired.plan.sourceOf[t];
      const std::string counts = ": строк с кодом КОСГУ " + Unsectioned(code).substr(std::min<std::size_t>(9, Unsectioned(code).size())) +
                                 " этого счета, как их пишет выгрузка, в форме " +
                                 std::to_string(std::count(paired.planCodes.begin(), paired.planCodes.end(), code)) +
                                 ", а в файле " +
                                 std::to_string(std::count(in.sourceCodes.begin(), in.sourceCodes.end(), code));
      if (s == forms::kNoLine) {
        guessedFree_[rows[t]->rec] = counts + ", для этой строки формы строки файла не осталось";
        continue;
      }
      const ParsedLine& line = lines[static_cast<std::size_t>(s)];
      load.result.notCarried.push_back(
          load.rowName(rows[t]->rec) + ": все графы взяты из " +
          (line.fileLine > 0 ? "строки " + std::to_string(line.fileLine) + " файла" : std::string("строки файла")) +
          (bySideRecs.count(rows[t]->rec) ? " по графам увеличения и уменьшения задолженности" : " по порядку строк") + counts +
          ": какая строка файла из какой строки формы, не определить");
    }
  }

  // Where a code's lines in the file are not as many as its rows (a row with no figures the
  // export left out, a file from elsewhere), the form as it was may still tell: when every line of
  // the code, in file order, finds a row of it further down whose figures are the line's (the
  // file read back into the form it was written from), that is the plan; otherwise the code's
  // placing is a guess, said (guessed_).
  void SettleByFigures(const std::vector<ParsedLine>& lines, const forms::PairedLines& in, forms::PairedPlan& paired) {
    std::map<std::string, std::vector<std::size_t>> rowsOf, linesOf;
    for (std::size_t t = 0; t < paired.planCodes.size(); ++t)
      if (!paired.planCodes[t].empty()) rowsOf[paired.planCodes[t]].push_back(t);
    for (std::size_t s = 0; s < in.sourceCodes.size(); ++s)
      if (!in.sourceCodes[s].empty()) linesOf[in.sourceCodes[s]].push_back(s);
    for (const auto& [code, sources] : linesOf) {
      const auto rowsIt = rowsOf.find(code);
      if (rowsIt == rowsOf.end() || rowsIt->second.size() == sources.size()) continue;
      const std::vector<std::size_t>& targets = rowsIt->second;
      std::vector<std::size_t> found;
      std::size_t next = 0;
      for (const std::size_t s : sources) {
        while (next < targets.size() && !SameFigures(lines[s], recOf_[targets[next]])) ++next;
        if (next == targets.size()) break;
        found.push_back(targets[next++]);
      }
      if (found.size() != sources.size()) {
        guessed_.insert(code);
        continue;
      }
      for (const std::size_t t : targets) paired.plan.sourceOf[t] = forms::kNoLine;
      for (std::size_t i = 0; i < sources.size(); ++i) {
        paired.plan.targetOf[sources[i]] = static_cast<long>(found[i]);
        paired.plan.sourceOf[found[i]] = static_cast<long>(sources[i]);
      }
      auto of = [&](std::size_t s) { return in.sourceCodes[s] == code; };
      paired.bySide.erase(std::remove_if(paired.bySide.begin(), paired.bySide.end(), of), paired.bySide.end());
      paired.undecided.erase(std::remove_if(paired.undecided.begin(), paired.undecided.end(), of), paired.undecided.end());
      paired.undecidedTargets.erase(std::remove_if(paired.undecidedTargets.begin(), paired.undecidedTargets.end(),
                                                   [&](std::size_t t) { return paired.planCodes[t] == code; }),
                                    paired.undecidedTargets.end());
    }
  }

  bool SameFigures(const ParsedLine& line, long rec) const {
    const auto it = figuresBefore_.find(rec);
    if (it == figuresBefore_.end()) return false;
    for (std::size_t k = 1; k <= 13; ++k)
      if (Kopecks(line.slot[k]) != it->second[k - 1]) return false;
    return true;
  }

  const RowInfo* RowFirstTried(Loader&, const ParsedLine& line, bool* ownRow, bool* noOther) override {
    *noOther = exhausted_.count(&line) != 0;
    const auto it = planned_.find(&line);
    if (it == planned_.end()) return nullptr;
    // A row of the code the line was recoded from keeps its own name and codes.
    const auto own = ownCode_.find(it->second->rec);
    *ownRow = (own != ownCode_.end() ? own->second : it->second->code12) != line.key;
    return it->second;
  }

  void WriteRow(Loader& load, const ParsedLine& line, const RowInfo& row) override {
    forms::FormModel& model = load.model;
    // A line takes a free row of its account whatever that row's expense kind and КОСГУ: the row
    // then carries the line's codes, which is said (a row of 30226730 taking a line of 30226226).
    if (const auto was = namesBefore_.find(row.rec); was != namesBefore_.end() && !was->second.empty()) {
      auto packed = [](const std::string& text) { return StrTran(text, " ", ""); };
      const std::string now = AllTrim(line.list);
      if (packed(was->second) != packed(now))
        load.result.notCarried.push_back("\xC2\xAB" + was->second + "\xC2\xBB: строка формы заняла строка файла" +
                                         (line.fileLine > 0 ? " " + std::to_string(line.fileLine) : std::string()) +
                                         " с другими кодами, ее коды заменены: \xC2\xAB" + now + "\xC2\xBB");
    }
    // The row's code follows the codes its name took (КВР, КОСГУ), so that the code, the name
    // and the code columns say one thing, and a КОСГУ typed later moves the code again.
    if (const int posKp = model.FieldPos("KODPOKAZ"); posKp && load.namePos) {
      const auto was = namesBefore_.find(row.rec);
      const double kodpokaz = model.Num(row.rec, posKp);
      const double moved = was == namesBefore_.end()
                               ? kodpokaz
                               : forms::IndicatorCodeAfterRename(kodpokaz, was->second, model.Text(row.rec, load.namePos));
      if (moved != kodpokaz) load.SetNum(row.rec, posKp, moved, line, "KODPOKAZ", "");
    }
    auto code = [&](const char* field, const std::string& text) {
      const int pos = model.FieldPos(field);
      if (pos && model.structure()[static_cast<std::size_t>(pos - 1)].type == 'N')
        load.SetNum(row.rec, pos, CodeValue(text), line, field, AllTrim(text));
    };
    code("TTN1", line.codes[0]);
    code("TTN3", line.codes[1]);
    code("TTN5", line.codes[2]);
    const int posTtn2 = model.FieldPos("TTN2");
    if (load.mediki == 2 && posTtn2 && model.structure()[static_cast<std::size_t>(posTtn2 - 1)].type == 'C')
      load.SetText(row.rec, posTtn2, line.codes[3], line, "TTN2");
  }

  void AfterLines(Loader& load) override {
    // The rows of the codes of a line not loaded: the file does say something of them.
    if (lines_)
      for (const ParsedLine& line : *lines_) {
        if (line.state != ParsedLine::State::Pending || line.total || line.key.empty()) continue;
        const std::vector<std::string> keys = Keys769(line);
        const std::string section = Section769(line);
        for (const RowInfo& row : load.rows) {
          if (row.code12.empty() || load.Used(row.rec) || !SameSection(section, row.rec)) continue;
          const auto own = ownCode_.find(row.rec);
          const std::string& code = own != ownCode_.end() ? own->second : row.code12;
          if (std::find(keys.begin(), keys.end(), code) != keys.end()) undecided_.insert(row.rec);
        }
      }
    load.result.undecided.assign(undecided_.begin(), undecided_.end());
    NameOtherSide(load);
    for (const auto& [rec, said] : guessedFree_)
      if (!load.Used(rec)) load.result.notCarried.push_back(load.rowName(rec) + ": все графы пусты" + said);
    PlaceTurnovers(load);
    NameTotalsNotInFile(load);
    NameTurnovers(load);
  }

 private:
  struct TotalRow {
    long rec;
    bool account, any;
    std::array<double, 3> yearAgo;
  };

  // A line placed by its code and place on a row of the pair's other side (an increase on a
  // 66x row, which the export writes 56x), where that row did not hold these figures and a row
  // of the line's own side of the same account is left free (institution 3's 564 row beside its
  // 660 row, and a treasury file without a decrease): the file cannot tell which of the two the
  // line is meant for, so the figures stay where the code puts them and the user is told.
  void NameOtherSide(Loader& load) const {
    if (!lines_) return;
    // The pair a row's code is of (КВР, КФО, account and 56 or 73), and its side.
    auto pairOf = [](const std::string& code) -> std::string {
      if (code.size() != 12) return {};
      const std::string k = code.substr(9, 2);
      if (k == "56" || k == "66") return code.substr(0, 9) + "56";
      if (k == "73" || k == "83") return code.substr(0, 9) + "73";
      return {};
    };
    auto ownOf = [&](const RowInfo& row) {
      const auto own = ownCode_.find(row.rec);
      return own != ownCode_.end() ? own->second : row.code12;
    };
    for (const ParsedLine& line : *lines_) {
      if (line.state != ParsedLine::State::Loaded || line.total || line.row <= 0 || SameFigures(line, line.row)) continue;
      const bool up = line.slot[4] != 0 || line.slot[5] != 0, down = line.slot[6] != 0 || line.slot[7] != 0;
      if (up == down) continue;
      const RowInfo* row = nullptr;
      for (const RowInfo& r : load.rows)
        if (r.rec == line.row) row = &r;
      if (!row || row->code12.empty()) continue;
      const std::string own = ownOf(*row), pair = pairOf(own);
      const bool rowDown = !WrittenAs769(own).empty();
      if (pair.empty() || rowDown == down) continue;
      // A row of the account in another section is no candidate: the section tells.
      for (const RowInfo& other : load.rows) {
        if (other.code12.empty() || other.rec == row->rec || load.Used(other.rec) || !SameSection(sectionOf_.at(row->rec), other.rec))
          continue;
        const std::string code = ownOf(other);
        if (pairOf(code) != pair || WrittenAs769(code).empty() != rowDown) continue;
        load.result.notCarried.push_back(
            load.rowName(row->rec) + ": записана строка " +
            (line.fileLine > 0 ? std::to_string(line.fileLine) + " " : std::string()) + "файла (" + AllTrim(line.list) +
            ") с " + (up ? "увеличением" : "уменьшением") + " задолженности, а строка формы - строка " +
            (rowDown ? "уменьшения" : "увеличения") + " (выгрузка пишет ее кодом КОСГУ " +
            (rowDown ? WrittenAs769(own) : own).substr(9) + "); строка " + load.rowName(other.rec) +
            " того же счета свободна: в какую из них записать строку файла, не определить");
        break;
      }
    }
  }

  void NameTotalsNotInFile(Loader& load) const {
    for (const TotalRow& total : totals_) {
      if (load.Used(total.rec) || !total.any) continue;
      std::string said = load.rowName(total.rec) + ": в файле нет строки итога";
      std::string kept;
      if (total.account) {
        for (int column = 11; column <= 13; ++column) {
          const double value = total.yearAgo[static_cast<std::size_t>(column - 11)];
          load.model.SetN(total.rec, column, value);
          if (value != 0) kept += (kept.empty() ? "" : ", ") + ("N" + std::to_string(column) + " " + Figure(value));
        }
      }
      // The debt a year ago is spoken of only where the row holds one (the year-end report).
      said += kept.empty() ? ", итог пересчитывается из строк формы" : ", остаток прошлого года оставлен как был (" + kept + ")";
      load.result.notCarried.push_back(said);
    }
  }

  // A balance line of the file (КОСГУ 000, its turnovers summed in, as the export writes 401.40
  // and 401.60) whose turnover rows the file carries none of: the recalculation rebuilds the
  // balance row's turnovers from its turnover rows, so the line's turnovers (N4-N7) go into one
  // of them too, the one of the line's own КОСГУ, else the first; any other is named.
  void PlaceTurnovers(Loader& load) {
    forms::FormModel& model = load.model;
    if (!load.namePos || !model.NPos(7)) return;
    const int posK1 = model.FieldPos("K1");
    auto nameOf = [&](long rec) { return AllTrim(model.Text(rec, load.namePos)); };
    auto summed = [&](long rec) { return !posK1 || model.Num(rec, posK1) < 1; };
    for (const RowInfo& balance : load.rows) {
      const ParsedLine* line = load.takenBy[static_cast<std::size_t>(balance.rec)];
      if (!line || line->total || line->state != ParsedLine::State::Loaded || !summed(balance.rec)) continue;
      const std::string name = nameOf(balance.rec);
      if (!forms::IsBalanceName769(name)) continue;
      std::vector<long> turnovers;
      bool inFile = false;
      for (const RowInfo& row : load.rows) {
        if (!summed(row.rec) || forms::BalanceNameOf769(nameOf(row.rec)) != name) continue;
        turnovers.push_back(row.rec);
        inFile = inFile || load.Used(row.rec) || undecided_.count(row.rec);
      }
      if (turnovers.empty() || inFile) continue;
      // A second balance line of one name (a line the form editor added below the balance row):
      // the turnover rows took the first one's turnovers, which the recalculation sums into it.
      if (std::any_of(turnovers.begin(), turnovers.end(), [this](long rec) { return placed_.count(rec) != 0; })) {
        std::string lost;
        for (int column = 4; column <= 7; ++column)
          if (line->slot[static_cast<std::size_t>(column)] != 0)
            lost += (lost.empty() ? "" : ", ") + ("N" + std::to_string(column) + " " + Figure(line->slot[static_cast<std::size_t>(column)]));
        if (!lost.empty())
          load.result.notCarried.push_back(load.rowName(balance.rec) + ": обороты строки файла (" + lost +
                                           ") не записаны: строки оборотов счета уже взяли обороты строки выше");
        continue;
      }
      // The recalculation sums the turnover rows into the first balance row of the name alone: a
      // row below it keeps its own turnovers, which are no turnover row's.
      const auto first = std::find_if(load.rows.begin(), load.rows.end(), [&](const RowInfo& row) {
        return summed(row.rec) && !row.code12.empty() && nameOf(row.rec) == name;
      });
      if (first != load.rows.end() && first->rec != balance.rec) continue;
      // The turnover rows as the form holds them sum to the line's turnovers (the file read back
      // into the form it was written from): each keeps its own.
      if (turnovers.size() > 1) {
        bool split = true;
        for (int column = 4; column <= 7 && split; ++column) {
          long long sum = 0;
          for (const long rec : turnovers)
            if (const auto was = turnoversBefore_.find({rec, column}); was != turnoversBefore_.end()) sum += Kopecks(was->second);
          split = sum == Kopecks(line->slot[static_cast<std::size_t>(column)]);
        }
        if (split) {
          for (const long rec : turnovers) {
            for (int column = 4; column <= 7; ++column) {
              const auto was = turnoversBefore_.find({rec, column});
              const double value = was != turnoversBefore_.end() ? was->second : 0;
              load.SetNum(rec, model.NPos(column), value, *line, "N" + std::to_string(column), "");
              load.result.written.push_back({rec, column, value, "", line->held[static_cast<std::size_t>(column)], false});
            }
            placed_.insert(rec);
          }
          continue;
        }
      }
      const std::string kosgu = line->key.size() == 12 ? line->key.substr(9) : std::string();
      long into = turnovers.front();
      for (const long rec : turnovers)
        if (Right(nameOf(rec), 3) == kosgu) {
          into = rec;
          break;
        }
      // A turnover row that held other figures (a form not recalculated since) is told what changed.
      std::string changed;
      for (int column = 4; column <= 7; ++column) {
        const auto slot = static_cast<std::size_t>(column);
        load.SetNum(into, model.NPos(column), line->slot[slot], *line, "N" + std::to_string(column), line->text[slot]);
        load.result.written.push_back({into, column, line->slot[slot], line->text[slot], line->held[slot], false});
        const auto was = turnoversBefore_.find({into, column});
        if (was != turnoversBefore_.end() && was->second != 0 && Round(was->second, 2) != Round(line->slot[slot], 2))
          changed += (changed.empty() ? "" : ", ") + ("N" + std::to_string(column) + " " + Figure(was->second) + " -> " +
                                                      Figure(line->slot[slot]));
      }
      if (!changed.empty())
        load.result.notCarried.push_back(load.rowName(into) + ": обороты из строки файла " + load.rowName(balance.rec) +
                                         " (в файле одной суммой): " + changed);
      // The balance row itself was a guess among rows of one code: so is the row of its turnovers.
      bool any = false;
      for (int column = 4; column <= 7; ++column) any = any || line->slot[static_cast<std::size_t>(column)] != 0;
      if (any && changed.empty() && guessedRows_.count(balance.rec))
        load.result.notCarried.push_back(load.rowName(into) + ": записаны обороты строки файла, взятой в строку " +
                                         load.rowName(balance.rec) + " по порядку строк: какая строка файла из какой строки формы, не определить");
      // The row that took the sum is named too: its turnovers are those of every turnover row.
      if (turnovers.size() > 1 && any)
        load.result.notCarried.push_back(load.rowName(into) + ": обороты счета в файле переданы одной суммой, в эту строку записана "
                                         "сумма всех строк оборотов счета");
      for (const long rec : turnovers) {
        placed_.insert(rec);
        if (rec != into)
          load.result.notCarried.push_back(load.rowName(rec) + ": обороты счета в файле переданы одной суммой, записаны в строку " +
                                           load.rowName(into));
      }
    }
  }

  // The turnover rows of 401.40 and 401.60 the file gave nothing for: the export writes only
  // their balance lines, whose turnover columns the form sums from them again.
  void NameTurnovers(Loader& load) const {
    std::vector<std::string> balances;
    for (const RowInfo& row : load.rows) {
      if (load.Used(row.rec) || placed_.count(row.rec) || row.code12.empty()) continue;
      const std::string account = row.code12.substr(4, 5), kosgu = row.code12.substr(9, 3);
      if ((account == "40140" || account == "40160") && kosgu != "000") {
        load.result.notCarried.push_back(load.rowName(row.rec) + ": обороты счета в файле не передаются");
        const std::string balance = row.code12.substr(0, 9) + "000";
        if (std::find(balances.begin(), balances.end(), balance) == balances.end()) balances.push_back(balance);
      }
    }
    for (const RowInfo& row : load.rows)
      if (std::find(balances.begin(), balances.end(), row.code12) != balances.end())
        load.result.notCarried.push_back(load.rowName(row.rec) +
                                         ": обороты и остаток на конец пересчитываются без строк, не переданных в файле");
  }

  std::vector<TotalRow> totals_;
  std::vector<ParsedLine>* lines_ = nullptr;
  std::map<const ParsedLine*, const RowInfo*> planned_;  // the row set aside for a line (Plan)
  std::set<const ParsedLine*> exhausted_;                 // lines whose own rows are all taken (Plan)
  std::map<long, std::string> ownCode_;                   // an account row's code as the export writes it (Plan)
  std::map<long, std::string> sectionOf_;                 // an account row's section, "" when its name has none (Plan)
  // Whether an account row lies in this section (either not told: it may).
  bool SameSection(const std::string& section, long rec) const {
    const auto it = sectionOf_.find(rec);
    return section.empty() || it == sectionOf_.end() || it->second.empty() || it->second == section;
  }
  std::vector<long> recOf_;                               // the account rows' records, in the plan's order
  std::map<long, std::array<long long, 13>> figuresBefore_;  // N1-N13 of the account rows before the zeroing
  std::set<std::string> guessed_;                         // codes whose placing the file does not tell (Plan)
  std::set<long> guessedRows_;                            // the rows of those codes
  std::map<long, std::string> guessedFree_;               // their rows left without a line: what is said of each
  std::set<long> undecided_;  // rows of the codes of a line not loaded (LoadResult::undecided)
  std::set<long> placed_;  // turnover rows that took their balance line's turnovers (or were named)
  std::map<std::pair<long, int>, double> turnoversBefore_;  // N4-N7 of the account rows before the zeroing
  std::map<long, std::string> namesBefore_;                 // the account rows' names before the load
};

// The steps a layout's `write` hook names; none for a layout without one.
std::unique_ptr<LoadSteps> StepsOf(const Layout* layout) {
  if (layout && layout->write == "769") return std::make_unique<Steps769>();
  return nullptr;
}

}  // namespace

LoadResult LoadIntoModel(const Layout* layout, int grupa, int mediki, std::vector<ParsedLine>& lines,
                         forms::FormModel& model, text::CodePage codePage) {
  const std::unique_ptr<LoadSteps> steps = StepsOf(layout);
  return Loader(layout, grupa, mediki, model, codePage).Run(lines, steps.get());
}

bool SettleSums(const Layout* layout, std::vector<ParsedLine>& lines, const forms::FormModel& before,
                const forms::FormModel& recalculated, forms::FormModel& model, LoadResult& loaded) {
  if (!layout || layout->sums.empty()) return false;
  const std::vector<RowInfo> rows = RowsOf(model);
  std::set<long> taken;
  for (const ParsedLine& line : lines)
    if (line.row > 0 && line.state != ParsedLine::State::Sum) taken.insert(line.row);
  auto columnsOf = [layout](const RowInfo& row) -> const ColumnRule* {
    for (const ColumnRule& rule : layout->columns)
      if (row.kodn >= rule.lo && row.kodn < rule.hi) return &rule;
    return nullptr;
  };
  // Whether the row's figures (each column the layout gives it) are the line's.
  auto same = [&](const forms::FormModel& form, const RowInfo& row, const ParsedLine& line) {
    const ColumnRule* columns = columnsOf(row);
    if (!columns || columns->count == 0) return false;
    for (int offset = 0; offset < columns->count; ++offset) {
      const int column = columns->firstColumn + offset, slot = columns->firstSlot + offset;
      if (!form.NPos(column) || slot < 1 || slot > 13) continue;
      if (Kopecks(form.N(row.rec, column)) != Kopecks(line.slot[static_cast<std::size_t>(slot)])) return false;
    }
    return true;
  };
  bool changed = false;
  std::map<long, const ParsedLine*> settledBy;
  auto settle = [&](ParsedLine& line, const RowInfo& row) {
    const ColumnRule* columns = columnsOf(row);
    for (int offset = 0; columns && offset < columns->count; ++offset) {
      const int column = columns->firstColumn + offset, slot = columns->firstSlot + offset;
      if (!model.NPos(column) || slot < 1 || slot > 13) continue;
      const auto si = static_cast<std::size_t>(slot);
      changed = changed || model.N(row.rec, column) != line.slot[si];
      model.SetN(row.rec, column, line.slot[si]);
      loaded.written.push_back({row.rec, column, line.slot[si], line.text[si], line.held[si], false});
      if (line.held[si]) ++loaded.loadedCells;
    }
    line.state = ParsedLine::State::Loaded, line.row = row.rec;
    ++loaded.loadedLines;
    taken.insert(row.rec);
    settledBy[row.rec] = &line;
  };
  auto fits = [&](const RowInfo& row, const ParsedLine& line) {
    const ColumnRule* columns = columnsOf(row);
    for (int offset = 0; columns && offset < columns->count; ++offset) {
      const int column = columns->firstColumn + offset, slot = columns->firstSlot + offset;
      if (model.NPos(column) && slot >= 1 && slot <= 13 &&
          !Fits(model, model.NPos(column), line.slot[static_cast<std::size_t>(slot)]))
        return false;
    }
    return columns != nullptr;
  };
  for (const Layout::SumLines& sums : layout->sums) {
    std::vector<const RowInfo*> candidates;
    for (const RowInfo& row : rows)
      if (row.kodn >= sums.lo && row.kodn < sums.hi && !taken.count(row.rec) && !model.Deleted(row.rec))
        candidates.push_back(&row);
    std::vector<ParsedLine*> pending;
    for (ParsedLine& line : lines)
      if (line.state == ParsedLine::State::Sum && SumsOf(layout, line) == &sums) pending.push_back(&line);
    // By the figures the form sums to, rows in file order (the export writes them in the form's order).
    std::size_t from = 0;
    std::vector<ParsedLine*> left;
    std::vector<std::pair<ParsedLine*, const ParsedLine*>> repeats;  // and the copy settled before
    for (ParsedLine* line : pending) {
      std::size_t at = from;
      while (at < candidates.size() && (taken.count(candidates[at]->rec) || !same(recalculated, *candidates[at], *line)))
        ++at;
      if (at < candidates.size() && fits(*candidates[at], *line)) {
        settle(*line, *candidates[at]);
        from = at + 1;
        continue;
      }
      // A total given twice agrees with the sum an earlier copy of it was settled into.
      const ParsedLine* copy = nullptr;
      for (const RowInfo* row : candidates)
        if (const auto it = settledBy.find(row->rec); !copy && it != settledBy.end() && same(recalculated, *row, *line))
          copy = it->second;
      if (copy) repeats.emplace_back(line, copy);
      else left.push_back(line);
    }
    // The others, in order, to the rows that held figures before the load, when they are as many
    // (the export writes every row with a figure and no other).
    std::vector<const RowInfo*> figured;
    for (const RowInfo* row : candidates) {
      if (taken.count(row->rec)) continue;
      bool any = false;
      for (int column = 1; column <= before.NCount() && !any; ++column) any = before.N(row->rec, column) != 0;
      if (any) figured.push_back(row);
    }
    bool placeable = !left.empty() && left.size() == figured.size();
    for (std::size_t i = 0; placeable && i < left.size(); ++i) placeable = fits(*figured[i], *left[i]);
    if (placeable) {
      for (std::size_t i = 0; i < left.size(); ++i) settle(*left[i], *figured[i]);
      left.clear();
    }
    auto notLoaded = [&](ParsedLine& line, const std::string& why) {
      line.state = ParsedLine::State::Pending;
      if (++loaded.notLoaded > 11) return;
      loaded.notLoadedList.push_back(LeftOutName(layout, line) + " (" +
                                     (line.fileLine > 0 ? "строка " + std::to_string(line.fileLine) + " файла: " : "") + why +
                                     ")");
    };
    for (const auto& [line, copy] : repeats)
      notLoaded(*line, "итог повторяет " +
                           (copy->fileLine > 0 ? "строку " + std::to_string(copy->fileLine) + " файла" : std::string("итог выше")) +
                           ", уже загруженный в строку формы (один итог дважды)");
    for (ParsedLine* line : left) notLoaded(*line, "итог не сходится ни с одной суммой строк формы");
    if (!left.empty())
      for (const RowInfo* row : candidates)
        if (!taken.count(row->rec)) loaded.unsettled.push_back(row->rec);
  }
  return changed;
}

std::string RowId(const forms::FormModel& model, long rec) { return RowNames(model)(rec); }

std::vector<std::string> ChangedAfterLoad(const LoadResult& loaded, const forms::FormModel& before, const forms::FormModel& after,
                                          int grupa, int mediki) {
  const RowNames rowName(after);
  // The last write of each cell is what the file said of it.
  std::map<std::pair<long, int>, const LoadResult::Written*> written;
  for (const LoadResult::Written& cell : loaded.written) written[{cell.rec, cell.column}] = &cell;
  const std::vector<int> zeroed = ZeroedColumns(grupa, mediki);
  std::vector<std::string> out;
  for (long rec = 1; rec <= after.RecCount(); ++rec) {
    if (after.Deleted(rec)) continue;
    std::string cells;
    auto add = [&cells](const std::string& said) { cells += (cells.empty() ? "" : "; ") + said; };
    // A row that held codes before (the analytics' KOSGU, KVR, section): every code the file
    // gives it otherwise is named, a section it lacked too.
    bool hadCodes = false;
    for (int column : zeroed) {
      const auto it = written.find({rec, column});
      hadCodes = hadCodes || (it != written.end() && it->second->code && before.Num(rec, before.NPos(column)) != 0);
    }
    for (int column : zeroed) {
      const int pos = after.NPos(column);
      if (!pos) continue;
      const double now = Round(after.Num(rec, pos), 2), was = Round(before.Num(rec, before.NPos(column)), 2);
      const std::string col = "N" + std::to_string(column);
      const auto it = written.find({rec, column});
      if (it == written.end()) {
        // A figure no line gave: the zeroing or the recalculation changed it. A row a total line
        // of the file agreeing with no sum may have been meant for is not said to lack one.
        const bool unsettled = std::find(loaded.unsettled.begin(), loaded.unsettled.end(), rec) != loaded.unsettled.end();
        const bool undecided = std::find(loaded.undecided.begin(), loaded.undecided.end(), rec) != loaded.undecided.end();
        if (was != now)
          add(col + " " + Figure(was) + " -> " + Figure(now) +
              (unsettled    ? " (сумма строк формы; итог из файла с ней не сходится)"
               : undecided ? " (строка файла с кодом этой строки не загружена)"
                           : " (в файле нет значения)"));
        continue;
      }
      const LoadResult::Written& cell = *it->second;
      const std::string text = cell.text.empty() ? Figure(cell.value) : cell.text;
      if (!cell.held) continue;  // named with its cut line
      if (now != Round(cell.value, 2))
        add(col + " в файле " + text + ", после пересчета " + Figure(now));
      else if (cell.code && hadCodes && was != now)
        add(col + " код " + Figure(was).substr(0, Figure(was).find('.')) + " заменен кодом из файла " + text);
    }
    if (!cells.empty()) out.push_back(rowName(rec) + ": " + cells);
  }
  return out;
}

std::vector<std::string> NotReturned(const LoadResult& loaded, const std::vector<std::string>& changed) {
  std::vector<std::string> out = loaded.notCarried;
  out.insert(out.end(), changed.begin(), changed.end());
  return out;
}

std::string FinalMessage(const LoadResult& loaded, const std::vector<std::string>& notReturned, const std::string& logPath) {
  std::string text = "Загрузка выполнена.\r\rЗагружено   " + Str(loaded.loadedLines, 8) + " строк, " + Str(loaded.loadedCells, 8) +
                     " ячеек\r\rНе загружено" + Str(loaded.notLoaded, 8) + " строк:\r";
  for (const std::string& entry : loaded.notLoadedList) text += entry + "\r";
  if (loaded.noColumns > 0) {
    text += "\rНе записано" + Str(loaded.noColumns, 8) + " строк: строка формы не принимает сумм\r";
    for (const std::string& entry : loaded.noColumnsList) text += entry + "\r";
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
