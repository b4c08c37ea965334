#include <filesystem>

#include "catalog/paths.h"
#include "platform/os/paths.h"
#include "sheetin/sheetin.h"
#include "ui/actions.h"

namespace tamrel::sheetin {

void RegisterSheetinActions() {
  RegisterAction("ImportXLS", [](const ActionArgs& a) {
    ImportXLS(!a.empty() && a[0].IsNum() ? static_cast<int>(a[0].num()) : 0);
    return Value();
  });
  // At start: what imports cut off midway left beside the institutions' forms.
  RegisterAction("SweepDeadImportTemporaries", [](const ActionArgs&) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(os::ResolveOrSame(DataPath("DBF/")), ec))
      if (e.is_directory(ec)) SweepDeadImportTemporaries(e.path().string());
    return Value();
  });
  RegisterAction("ChangeParamIM", [](const ActionArgs&) {
    ChangeParamIM();
    return Value();
  });
}

}  // namespace tamrel::sheetin
