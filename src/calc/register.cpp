#include "calc/register.h"

#include "calc/provsym.h"
#include "calc/recalc.h"
#include "forms/entry.h"
#include "platform/macro/macro.h"
#include "ui/actions.h"

namespace tamrel {

void RegisterCalcActions() {
  // The entry's cells ask the line's rules before a figure is written.
  SetRowFitJudge([](const std::string& field, double value, const ColumnNamer& columnName) {
    return calc::RowTotalRefusal(field, value, columnName);
  });
  // ZAPO_FO takes the entry dialog as its argument; it does not use it.
  RegisterAction("ZAPO_FO", [](const ActionArgs&) { return Value(calc::ZAPO_FO()); });
  RegisterAction("ZAPO_FODUBBL", [](const ActionArgs&) { return Value(calc::ZAPO_FODUBBL()); });
  RegisterAction("PROVSYM", [](const ActionArgs&) {
    calc::PROVSYM();
    return Value();
  });
  RegisterAction("PROV_LIN", [](const ActionArgs&) {
    calc::PROV_LIN();
    return Value();
  });
  RegisterAction("OBNUL_A", [](const ActionArgs&) {
    calc::OBNUL_A();
    return Value();
  });
  RegisterAction("OBRRA_FM", [](const ActionArgs& a) {
    return Value(macro::OBRRA_FM(a.empty() ? std::string() : a[0].str()));
  });
}

}  // namespace tamrel
