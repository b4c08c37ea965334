#include <filesystem>

#include "catalog/paths.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "sheetin/sheetin.h"
#include "ui/actions.h"

namespace tamrel::sheetin {

void RegisterSheetinActions() {
  RegisterImportWorkKind();
  RegisterAction("ImportXLS", [](const ActionArgs& a) {
    ImportXLS(!a.empty() && a[0].IsNum() ? static_cast<int>(a[0].num()) : 0);
    return Value();
  });
  // At start: what imports cut off midway left beside the institutions' forms.
  RegisterAction("SweepDeadImportTemporaries", [](const ActionArgs&) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(os::ResolveOrSame(DataPath("DBF/")), ec))
      if (e.is_directory(ec))
        for (const std::string& form : SweepDeadImportTemporaries(e.path().string()))
          gui::Ui().Message(CutOffImportText(form), "Внимание");
    return Value();
  });
  // No step of the import asks for it: the date under the form-code cell of a file, for scripts.
  RegisterAction("GetDataLOadBal", [](const ActionArgs& a) {
    const std::string file = !a.empty() && a[0].IsChar() ? a[0].str() : "";
    const int nType = a.size() > 1 && a[1].IsNum() ? static_cast<int>(a[1].num()) : 1;
    return Value(GetDataLOadBal(file, GetMainCell(file, nType), nType));
  });
  RegisterAction("ChangeParamIM", [](const ActionArgs&) {
    ChangeParamIM();
    return Value();
  });
}

}  // namespace tamrel::sheetin
