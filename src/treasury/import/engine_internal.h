#pragma once
// The import engine's parts shared between its files: the form's rows as the matching sees
// them, how messages name rows and figures, how a line is named or summed by its layout, and
// the load with the steps a form adds to it.
// Only treasury/import/engine_*.cpp include it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "forms/formmodel.h"
#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"
#include "treasury/import/engine.h"
#include "treasury/import/layouts.h"

namespace tamrel::treasury::fkimport::internal {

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

std::vector<RowInfo> RowsOf(const forms::FormModel& model);

// Whether a number can stand in the numeric field at `pos` without asterisks: plainly so when
// it has a digit less than the field holds, else as the field's text shows it.
bool Fits(const forms::FormModel& model, int pos, double value);

std::string Figure(double value);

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

// A line left out is named by its line code first, then by its list text when that says more.
std::string LeftOutName(const Layout* layout, const ParsedLine& line);

// The sums of the layout a line of this key and second code belongs to: a total's code is all
// "*" or a group of expense kinds (three digits ending in "00", "000" aside).
const Layout::SumLines* SumsOf(const Layout* layout, const ParsedLine& line);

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
                                  " не помещается в графу" +
                                  forms::WhyNotWholeDecimals(model.structure()[static_cast<std::size_t>(pos - 1)], value));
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

// 0503769's steps (engine_load769.cpp).
std::unique_ptr<LoadSteps> MakeSteps769();

}  // namespace tamrel::treasury::fkimport::internal
