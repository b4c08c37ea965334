#pragma once
// The catalog's calls into higher subsystems, through the program's action registry
// (ui/actions.h): the owners register these names at start-up.
//   "Korrekt"(CHE, nNumRep, izfor)      report editor or spreadsheet output
//   "Proverk2"(CHED)                    checks of all forms (2299, 2216, 2217)
//   "OpenAllForms"(oDlgRoot)            missing forms made before a check (argument NIL)
//   "ShowHelp"(oDlgRoot, cNameRep, cRazdel)  help of the period (first argument NIL)
//   "InfoBox"(Imma, nam_peri, oParent)  banner of institution and period
//   "Nast_Printer"(), "Peh_spra"()      printer set-up, print of the open book
// An action not registered shows the registry's "not available" message.
#include <string>

namespace tamrel::gui {
class Part;
}

namespace tamrel {

void RunKorrekt(int che, long recNo, const std::string& izfor);
void RunProverk2(int ched, bool openFirst = false);
void RunOpenAllForms();
void RunShowHelp(const std::string& caption, const std::string& section);
void RefreshBanner();  // silent when no banner is registered
void RunNastPrinter();
void RunPehSpra();
// The main window, or the desktop before the shell has made it.
gui::Part* RootWindowOrDesktop();

// Registers the catalog's entry points under their system names, for the menu and for
// subsystems that call them by name: Vibor_Podr(kv), Vibor_OTHE(mode, action), Vibor_SVOD,
// Sprav1..Sprav5, Sprav33, SpravSono, PRIEM2, PODSHET, GetDirSchool([lMsg]),
// EmptySchoolLoad(path), SOZ_DIIR(folder, error text), GetNewID(path, field).
void RegisterCatalogActions();

}  // namespace tamrel
