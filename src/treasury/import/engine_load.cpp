#include "treasury/import/engine.h"
#include "treasury/import/engine_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "forms/passes.h"
#include "platform/xbase/functions.h"
#include "treasury/format/exchange_file.h"
#include "ui/boundedlist.h"

namespace tamrel::treasury::fkimport {

using internal::LeftOutName;
using internal::Loader;
using internal::LoadSteps;
using internal::RowInfo;
using internal::SumsOf;

namespace {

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

}  // namespace

namespace internal {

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

}  // namespace internal

void OOBNUULIT(forms::FormModel& model, int grupa, int mediki) {
  const std::vector<int> columns = ZeroedColumns(grupa, mediki);
  for (long rec = 1; rec <= model.RecCount(); ++rec) {
    if (model.Deleted(rec)) continue;
    for (int column : columns)
      if (model.NPos(column)) model.SetN(rec, column, 0);
  }
}

namespace internal {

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

}  // namespace internal

namespace {

// The steps a layout's `write` hook names; none for a layout without one.
std::unique_ptr<LoadSteps> StepsOf(const Layout* layout) {
  if (layout && layout->write == "769") return internal::MakeSteps769();
  return nullptr;
}

}  // namespace

LoadResult LoadIntoModel(const Layout* layout, int grupa, int mediki, std::vector<ParsedLine>& lines,
                         forms::FormModel& model, text::CodePage codePage) {
  const std::unique_ptr<LoadSteps> steps = StepsOf(layout);
  return Loader(layout, grupa, mediki, model, codePage).Run(lines, steps.get());
}

}  // namespace tamrel::treasury::fkimport
