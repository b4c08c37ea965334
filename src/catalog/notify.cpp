/*
 * Forwards the catalog's messages, questions and timed notices to the UI port behind gui::Ui().
 */
#include "catalog/notify.h"

#include "platform/gui/ui_port.h"

namespace tamrel {

void ShowMessage(const std::string& text, const std::string& title) {
  gui::Ui().Message(text, title);
}

bool AskYesNo(const std::string& text, const std::string& title, bool defaultNo) {
  // The flag is inverted for the port: defaultNo true is passed as false.
  return gui::Ui().Confirm(text, title, gui::ConfirmButtons::YesNo, !defaultNo,
                           gui::MsgIcon::Question);
}

void ShowTimedInfo(const std::string& text, double seconds) { gui::Ui().TimedInfo(text, 6, seconds); }

}  // namespace tamrel
