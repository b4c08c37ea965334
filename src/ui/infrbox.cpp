/*
 * Turns the text into a caption and hands it to the user interface port with the scheme number and
 * time unchanged; the port gets the number itself, not the colour that the background lookup gives
 * for it.
 */
#include "ui/infrbox.h"

#include "platform/gui/ui_port.h"
#include "platform/xbase/functions.h"

namespace tamrel {

InfRBoxRgb InfRBoxBackground(int mcol) {
  switch (mcol) {
    case 2: return {175, 235, 245};
    case 3: return {175, 245, 220};
    case 4: return {200, 0, 0};
    case 5: return {0, 0, 102};
    case 6: return {241, 239, 224};
    default: return {200, 200, 200};
  }
}

std::string InfRBoxCaption(const std::string& cccText) { return StrTran(cccText, ";", "\r"); }

int InfRBox(const std::string& cccText, int mcol, double mtime) {
  gui::Ui().TimedInfo(InfRBoxCaption(cccText), mcol, mtime);
  return 0;
}

int InfRBox3(const std::string& cccText, int mcol, double mtime) { return InfRBox(cccText, mcol, mtime); }

}  // namespace tamrel
