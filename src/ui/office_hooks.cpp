// The workbook layer tells the user things through hooks; here they reach the UI port.
#include "platform/gui/ui_port.h"
#include "platform/os/process.h"
#include "platform/workbook/myoffice.h"

namespace tamrel {

void InitOfficeHooks() {
  OfficeHooks hooks = DefaultOfficeHooks();
  hooks.showMessage = [](const std::string& text) { gui::Ui().Message(text); };
  hooks.openFile = [](const std::string& path, std::string* error) {
    std::string why;
    if (os::OpenWithDesktop(path, &why)) return true;
    if (error) *error = why;
    return false;
  };
  SetOfficeHooks(std::move(hooks));
}

}  // namespace tamrel
