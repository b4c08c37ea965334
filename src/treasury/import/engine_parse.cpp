#include "treasury/import/engine.h"
#include "treasury/import/engine_internal.h"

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

}  // namespace tamrel::treasury::fkimport
