#include "ui/services.h"

#include "platform/gui/ui_port.h"
#include "ui/checkerror_box.h"
#include "ui/printing.h"

namespace tamrel {

void InitOfficeHooks();  // office_hooks.cpp

void ShowError(const std::string& text) { gui::Ui().Message(text, "Ошибка", gui::MsgIcon::Warning); }

void InitUiServices() {
  DeclarePrintingPublics();
  InitOfficeHooks();
  // The program's port shows the check-error box in its own layout; a port a test has
  // installed stays in place.
  static ServicesUi port;
  if (gui::UiPort* previous = gui::SetUi(&port)) gui::SetUi(previous);
}

}  // namespace tamrel
