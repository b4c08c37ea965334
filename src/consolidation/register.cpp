/*
 * Registers the consolidation routines as named UI actions, wrapping their results in Value where
 * needed, and finishes by registering the line actions.
 */
#include "consolidation/consolidation.h"
#include "consolidation/lines.h"
#include "ui/actions.h"

namespace tamrel {

void RegisterConsolidationActions() {
  RegisterAction("ZAPSVOD", [](const ActionArgs& a) {
    // Only a logical true as first argument passes true.
    return Value(ZAPSVOD(!a.empty() && a[0].IsLogical() && a[0].logical()));
  });
  RegisterAction("MakeAllSvod", [](const ActionArgs&) { return Value(MakeAllSvod()); });
  RegisterAction("MakeAllSvod_GO", [](const ActionArgs&) { return Value(MakeAllSvod_GO()); });
  RegisterAction("CheckInterruptedAllFormsRun", [](const ActionArgs&) { return Value(CheckInterruptedAllFormsRun()); });
  RegisterAction("GetOTHArray", [](const ActionArgs&) { return GetOTHArray(); });
  RegisterLineActions();
}

}  // namespace tamrel
