#pragma once
// The import engine's parts shared between its files: the form's rows as the matching sees
// them, how messages name rows and figures, and how a line is named or summed by its layout.
// Only treasury/import/engine_*.cpp include it.
#include <map>
#include <string>
#include <vector>

#include "forms/formmodel.h"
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

}  // namespace tamrel::treasury::fkimport::internal
