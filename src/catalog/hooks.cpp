/*
 * Joins the catalog to the rest of the program by action names, in both directions. Outgoing
 * wrappers pack their C++ arguments into Value lists in the order the named action takes them and
 * call it through the registry. Incoming calls arrive at the lambdas of RegisterCatalogActions,
 * which unpack an ActionArgs list, fill in defaults and wrap the result in a Value again.
 */
#include "catalog/hooks.h"

#include "catalog/book.h"
#include "catalog/files.h"
#include "catalog/notify.h"
#include "catalog/school.h"
#include "catalog/select.h"
#include "platform/gui/part.h"
#include "platform/xbase/context.h"
#include "ui/actions.h"

namespace tamrel {

void RunKorrekt(int che, long recNo, const std::string& izfor) {
  CallAction("Korrekt", {Value(che), Value(static_cast<double>(recNo)), Value(izfor)});
}

void RunProverk2(int ched, bool openFirst) {
  // The flag is sent only when set: otherwise the action gets a single argument and finds the
  // second absent, not false.
  if (openFirst) CallAction("Proverk2", {Value(ched), Value(true)});
  else CallAction("Proverk2", {Value(ched)});
}

void RunOpenAllForms() {
  if (HasAction("OpenAllForms")) CallAction("OpenAllForms", {Value()});
}

void RunShowHelp(const std::string& caption, const std::string& section) {
  // Asked first because help has its own fallback: without the action the user gets a message
  // titled with the caption.
  if (HasAction("ShowHelp")) {
    CallAction("ShowHelp", {Value(), Value(caption), Value(section)});
    return;
  }
  ShowMessage("Справка не загружена.", caption);
}

void RefreshBanner() {
  if (HasAction("InfoBox")) CallAction("InfoBox", {Value(Ctx().Imma), Value(Ctx().nam_peri), Value()});
}

void RunNastPrinter() { CallAction("Nast_Printer"); }
void RunPehSpra() { CallAction("Peh_spra"); }

gui::Part* RootWindowOrDesktop() {
  if (gui::Part* root = RootWindow()) return root;
  return gui::AppDesktop();
}

namespace {

// A missing or non-numeric argument becomes dflt and a fraction is cut off: Vibor_OTHE called with
// (2) runs as mode 2, action 1.
int IntArg(const ActionArgs& a, std::size_t i, int dflt) {
  return i < a.size() && a[i].IsNum() ? static_cast<int>(a[i].num()) : dflt;
}
std::string TextArg(const ActionArgs& a, std::size_t i) { return i < a.size() ? a[i].str() : std::string(); }

}  // namespace

void RegisterCatalogActions() {
  RegisterAction("Vibor_Podr", [](const ActionArgs& a) { return Value(Vibor_Podr(IntArg(a, 0, 1))); });
  RegisterAction("Vibor_OTHE",
                 [](const ActionArgs& a) { return Value(Vibor_OTHE(IntArg(a, 0, 1), IntArg(a, 1, 1))); });
  RegisterAction("Vibor_SVOD", [](const ActionArgs&) { return Value(Vibor_SVOD()); });
  RegisterAction("Sprav1", [](const ActionArgs&) { return Value(Sprav1()); });
  RegisterAction("Sprav2", [](const ActionArgs&) { return Value(Sprav2()); });
  RegisterAction("Sprav3", [](const ActionArgs&) { return Value(Sprav3()); });
  RegisterAction("Sprav4", [](const ActionArgs&) { return Value(Sprav4()); });
  RegisterAction("Sprav5", [](const ActionArgs&) { return Value(Sprav5()); });
  RegisterAction("Sprav33", [](const ActionArgs&) { return Value(Sprav33()); });
  RegisterAction("SpravSono", [](const ActionArgs&) { return Value(SpravSono()); });
  RegisterAction("PRIEM2", [](const ActionArgs&) { return Value(PRIEM2()); });
  RegisterAction("PODSHET", [](const ActionArgs&) { return Value(PODSHET()); });
  // Only an explicit logical false passes false; no argument, or one of another type, counts as
  // true.
  RegisterAction("GetDirSchool", [](const ActionArgs& a) {
    return Value(GetDirSchool(a.empty() || !a[0].IsLogical() || a[0].logical()));
  });
  RegisterAction("EmptySchoolLoad", [](const ActionArgs& a) { return Value(EmptySchoolLoad(TextArg(a, 0))); });
  RegisterAction("SOZ_DIIR", [](const ActionArgs& a) { return Value(SOZ_DIIR(TextArg(a, 0), TextArg(a, 1))); });
  RegisterAction("GetNewID", [](const ActionArgs& a) {
    return Value(static_cast<double>(GetNewID(TextArg(a, 0), TextArg(a, 1))));
  });
}

}  // namespace tamrel
