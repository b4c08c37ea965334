#pragma once
// In-row calculated columns: the fixed rules per form group and period that recompute
// columns of one line from other columns of the same line (PROVSYM), and the browse's
// per-line hook (PROV_LIN). A line is written in steps, each under its record lock, and a
// step whose values the line already holds takes no lock and writes nothing.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/formmodel.h"

namespace tamrel::calc {

struct InRowContext {
  int N = 0;  // selector: the form group (or the report's catalogue code)
  int GODD = 0;
  int nKvart = 0;
  int MEDIKI = 1;
  int P_PRM_USER = 2;
  int kALGOR769 = 1;
};
InRowContext ContextInRow();  // from the working context (N as it stands)

struct Assign {
  std::string field;
  bool text = false;
  double num = 0;
  std::string str;
};

// One line as the rules see it.
class Line {
 public:
  virtual ~Line() = default;
  virtual long Rec() const = 0;
  virtual bool Has(std::string_view field) const = 0;
  virtual double Num(std::string_view field) const = 0;   // 0 when absent
  virtual std::string Text(std::string_view field) const = 0;
  // One write step. False when nothing was written: its lock was refused, or the table
  // lacks one of its fields (a step is never written in part).
  virtual bool Step(const std::vector<Assign>& step) = 0;
};

// Applies the rule set that the context selects to the line.
void ApplyInRow(Line& line, const InRowContext& ctx);

// The same on a line of a form held in memory (checks, auto-fill, imports: the caller
// writes the model back).
void ApplyInRow(forms::FormModel& m, long rec, const InRowContext& ctx);

// The current record of the current work area, N as it stands.
void PROVSYM();
// The browse's hook: PROVSYM with N set to the form group (when above 0) for the call.
void PROV_LIN();

// Were `field` of the current record to hold `value`: the refusal of the first column the line's
// rules (as PROV_LIN runs them) would write a figure its table cannot hold, in the words of a
// digit too many ("Число не помещается в графу: …"), or "" when every column holds its figure.
// Nothing is written. The judge the entry's cells ask before they write (SetRowFitJudge).
// `columnName` names the total's column as the user sees it (none: «поле N4»).
std::string RowTotalRefusal(const std::string& field, double value,
                            const std::function<std::string(const std::string&)>& columnName = {});

}  // namespace tamrel::calc
