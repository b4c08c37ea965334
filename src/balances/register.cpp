/*
 * Binds action names to the balances routines and turns untyped action arguments into typed ones,
 * so a missing or wrongly typed argument becomes a default instead of an error.
 */
#include "balances/balances.h"
#include "ui/actions.h"

namespace tamrel {

void RegisterBalancesActions() {
  RegisterAction("GetOstPred", [](const ActionArgs&) { return Value(balances::GetOstPred()); });
  RegisterAction("ConfirmOstPred", [](const ActionArgs& a) {
    return Value(balances::ConfirmOstPred(!a.empty() && a[0].IsChar() ? a[0].str() : std::string()));
  });
  RegisterAction("osttat", [](const ActionArgs&) { return Value(balances::osttat()); });
  RegisterAction("OST_PERE", [](const ActionArgs& a) {
    // Both texts are tested separately, so a call with one argument still passes an empty second
    // text.
    auto text = [&a](std::size_t i) { return i < a.size() && a[i].IsChar() ? a[i].str() : std::string(); };
    return Value(balances::OST_PERE(text(0), text(1)));
  });
  RegisterAction("SVER0910_2", [](const ActionArgs& a) {
    std::string text;
    // SVER0910_2 answers through its second parameter.
    balances::SVER0910_2(!a.empty() && a[0].IsNum() ? static_cast<int>(a[0].num()) : 1, text);
    return Value(text);
  });
  RegisterAction("CheckAllOstatki", [](const ActionArgs&) { return Value(balances::CheckAllOstatki()); });
}

}  // namespace tamrel
