#include "ui/services.h"

#include "platform/gui/ui_port.h"
#include "ui/printing.h"

namespace tamrel {

void InitOfficeHooks();  // office_hooks.cpp

void ShowError(const std::string& text) { gui::Ui().Message(text, "Ошибка", gui::MsgIcon::Warning); }

void InitUiServices() {
  DeclarePrintingPublics();
  InitOfficeHooks();
}

}  // namespace tamrel
