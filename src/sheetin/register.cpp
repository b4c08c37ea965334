#include "sheetin/sheetin.h"
#include "ui/actions.h"

namespace tamrel::sheetin {

void RegisterSheetinActions() {
  RegisterAction("ImportXLS", [](const ActionArgs& a) {
    ImportXLS(!a.empty() && a[0].IsNum() ? static_cast<int>(a[0].num()) : 0);
    return Value();
  });
  RegisterAction("ChangeParamIM", [](const ActionArgs&) {
    ChangeParamIM();
    return Value();
  });
}

}  // namespace tamrel::sheetin
