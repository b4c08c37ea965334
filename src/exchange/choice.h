#pragma once
// The chosen list of the exchange by choice, with the period and catalogue it was chosen
// from; and the test hooks of its dialogs.
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/parts.h"

namespace tamrel {
class XbpPicklistDialog;
}

namespace tamrel::exchange {

struct ChosenList {
  std::vector<std::string> items;
  int GODD = 0, nKvart = 0;
  std::string catalogPath;
  std::vector<std::string> catalogItems;  // the whole catalogue as it was at the choice
};
ChosenList TakeChoice(const std::vector<std::string>& items);
// False when the period or its catalogue changed since the choice (an empty list is valid).
bool ChoiceStillValid(const ChosenList& list);
// Refuses a stale list (false, the dialog stays open); otherwise runs the exchange and
// says "Передача отчетов завершена." after a send that got to its end. True once run.
bool RunChosen(int nTipVibora, const ChosenList& list);
// Headless: the exchange over the catalogue records given, as the dialog would run it.
int ViborOTHScripted(int nTipVibora, const std::vector<long>& records);

struct ChoiceDialogParts {
  gui::Dialog* dialog;
  gui::ListBox* list;
  gui::PushButton* choose;
  gui::PushButton* run;
  gui::PushButton* cancel;
};

}  // namespace tamrel::exchange
