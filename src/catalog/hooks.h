#pragma once
// Actions of higher subsystems that the catalog's dialogs start. The subsystems that own
// them register them at start-up; an action not yet registered tells the user so.
#include <functional>
#include <string>

namespace tamrel::gui {
class Part;
}

namespace tamrel {

struct CatalogActions {
  // The report editor or spreadsheet output of the chosen report (mode, catalogue record
  // number, form number text).
  std::function<void(int che, long recNo, const std::string& izfor)> Korrekt;
  // The checks of all forms (2299 full, 2216 opening balances, 2217 links) and the making
  // of missing forms before a check.
  std::function<void(int ched)> Proverk2;
  std::function<void()> OpenAllForms;
  // Help of the period (dialog caption, section).
  std::function<void(const std::string& caption, const std::string& section)> ShowHelp;
  // Refreshes the banner of institution and period.
  std::function<void()> InfoBox;
  // Printer set-up and the print of the open reference book (by CKP).
  std::function<void()> Nast_Printer;
  std::function<void()> Peh_spra;
  // The main window (owner of the dialogs); the desktop when not set.
  std::function<gui::Part*()> RootWindow;
};

// The registry (filled by the shell, the report editor and the checks at start-up).
CatalogActions& Actions();

// Runs a registered action or shows that the function is not available yet.
void RunKorrekt(int che, long recNo, const std::string& izfor);
void RunProverk2(int ched);
void RunOpenAllForms();
void RunShowHelp(const std::string& caption, const std::string& section);
void RefreshBanner();
void RunNastPrinter();
void RunPehSpra();
gui::Part* RootWindowOrDesktop();

}  // namespace tamrel
