#include "balances/balances.h"
#include "ui/actions.h"

namespace tamrel {

void RegisterBalancesActions() {
  RegisterAction("GetOstPred", [](const ActionArgs&) { return Value(balances::GetOstPred()); });
  RegisterAction("ConfirmOstPred", [](const ActionArgs& a) {
    return Value(balances::ConfirmOstPred(!a.empty() && a[0].IsChar() ? a[0].str() : std::string()));
  });
}

}  // namespace tamrel
