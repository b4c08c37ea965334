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

namespace internal {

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

// Whether a number can stand in the numeric field at `pos` without asterisks: plainly so when
// it has a digit less than the field holds, else as the field's text shows it.
bool Fits(const forms::FormModel& model, int pos, double value) {
  const table::FieldDef& fieldDef = model.structure()[static_cast<std::size_t>(pos - 1)];
  // More decimals than the field holds is no figure of it either (forms::WhyNotWhole).
  if (!forms::WhyNotWholeDecimals(fieldDef, value).empty()) return false;
  const double rounded = Round(value, fieldDef.decimals);
  const int digits = fieldDef.length - (fieldDef.decimals > 0 ? fieldDef.decimals + 1 : 0) - 1;
  if (digits > 0 && digits < 300 && std::fabs(rounded) < std::pow(10.0, digits)) return true;
  return Str(rounded, fieldDef.length, fieldDef.decimals).find('*') == std::string::npos;
}

std::string Figure(double value) { return AllTrim(Str(value, 30, 2)); }

}  // namespace internal

}  // namespace tamrel::treasury::fkimport
