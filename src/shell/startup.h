#pragma once
// Start-up settings (PUTI.DBF beside the program, the requisites REGIM.DBF), the start-up
// and main loop of the program, and its one way out.
#include <functional>
#include <string>

namespace tamrel {

// Reads PUTI.DBF in the program folder and the requisites. False (after its message) when
// either table is missing: the program must end.
bool AN_SETI();
int REKVIZ();

// Main's steps up to the event loop; false when the program must end (settings missing).
// Every kind of run this program makes or settles, registered with the swap engine once, at the
// start, before any record is read: a record of a kind not registered here is refused, named.
void RegisterAllRunKinds();
bool MainStartup();
// The same with the settings step given: AN_SETI for the program, DataRootSettings for a run
// on a data root named directly.
bool MainStartupWith(const std::function<bool()>& settings);
// The settings of a data root without a start-up table: the requisites and the data in
// `root` (REGIM.DBF must be there), the default kind of institution and user. False after
// its message when REGIM.DBF is missing.
bool DataRootSettings(const std::string& root);
// Main's steps between the start-up dialog and the event loop (tables closed, the
// institutions list brought up to date when that function is registered).
void AfterStartupDialog();
// The whole program: main window, start-up, event loop. Returns the exit code.
int Main();
// The program from start to end: services, registry, main window, Main. Needs a QApplication.
int RunTamrel();
// The confirmation and, on Yes, the end of the program (tables written and closed).
void AppQuit();
// The end without the question (the update hand-over): tables written and closed.
void AppEndNow();
// True once AppQuit was confirmed (the event loop then ends).
bool QuitRequested();

// Registers the shell's own functions and the catalog's entry points with the registry,
// installs the unexpected-error boundary and the catalog's hooks.
void RegisterShellActions();

}  // namespace tamrel
