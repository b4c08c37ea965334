#pragma once
// The exchange of one form and the run over the catalogue, shared by the two media
// exchanges (all forms, chosen forms).
#include <string>
#include <vector>

#include "forms/properties.h"

namespace tamrel::exchange {

struct FormJob {
  std::string source;  // a copy of the source table, read whole
  std::string target;
  std::string blank;   // the period's blank of the form
  bool wholeFile = false;  // the form's properties say the exchange carries it whole
  // A form received from outside, judged before the carry (JudgeReceivedTable); `ownLines`:
  // a form whose lines below the blank's first are its own (forms::LineIdentity::OwnLines).
  bool received = false;
  bool ownLines = false;
  // How the form's consolidated table numbers its lines (a body sends that table on).
  forms::ConsolidatedLines consolidatedLines = forms::ConsolidatedLines::AsBlank;
  // The two sides as the user knows them, in the text of a line whose codes differ; a target
  // made from the blank is the blank.
  std::string sourceSide = "на носителе";
  std::string targetSide = "в форме учреждения";
  // The run's token: a form replaced whole or made from the blank goes through its marked
  // temporary (catalog/temporaries.h), which the sweep of a cut-off run knows.
  std::string token;
};
struct FormOutcome {
  bool written = false;
  std::string refused;     // why the form was left unchanged
  long sourceRecords = 0;
  long surplusTarget = 0;  // target rows the source had no figures for
  long droppedSource = 0;  // source rows beyond the target
};
// Lines by position, their codes compared first, each line's amounts, codes and texts written
// with every changed record locked first; a whole-file form is checked against its blank and
// replaced while held for the run alone.
FormOutcome CarryForm(const FormJob& job);

// PRIEM (chosen == nullptr) and PRIEM_VIB. True when the run got to its end.
bool RunMediaExchange(int NABB, const std::vector<std::string>* chosen);

}  // namespace tamrel::exchange
