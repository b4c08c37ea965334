#pragma once
// The program update: the download of a signed update archive through Pulvar and the
// hand-over to the installer Sevlan, and the record of the last installed update.
#include <functional>
#include <string>
#include <vector>

namespace tamrel::update {

// The menu item's action: checks the working context, then SetUpdatesGO.
void SetUpdates();
// The download and, for a verified new update, the hand-over (the program then ends).
void SetUpdatesGO();
// Erases the old log, runs Pulvar and waits under a progress window that can stop it; the
// download folder, or "" when Pulvar was not started (no server address). exitStatus:
// Pulvar's status, -1 when not started or stopped. A stop (*stopped) leaves the download
// folder empty.
// installed: the last installed update's archive name, given to Pulvar so that it judges the
// signed manifest against it before it fetches the archive. ended: why Pulvar ended without a
// status of its own (killed), "" otherwise.
std::string LoadOBFromServ(int* exitStatus = nullptr, bool* stopped = nullptr, const std::string& installed = {},
                           std::string* ended = nullptr);
// The number after the last "ExitCode" of Pulvar's log and one separator; -1 when there
// is no log, no key or no number.
int ReadKodResultPulvar();
// The newest update archive in the download folder (its sub-folders included); "" if none.
std::string GetDirFileOB();
// The text of the PRM_LASTOB row of PARAMOB.dbf ("" when the row or the table is missing;
// the table's absence is said). tableFound: false when the table is missing.
std::vector<std::string> GetLastOBInfo(bool* tableFound = nullptr);
// Records cFileOB (a file name with extension) as the last installed update, today.
void SetParamLastOB(const std::string& cFileOB);

// The download folder: MARV + "ARH/".
std::string DownloadFolder();
// The program file of an outside program in the program folder ("Pulvar", "Sevlan"),
// with or without ".exe", letter case aside; "" when missing. Never taken from PATH.
std::string ProgramInFolder(const std::string& name);
// The update number recorded in a PRM_LASTOB text ("Обновление O0000125.ZIP от …"); 0 if none.
long InstalledUpdateNumber(const std::string& lastText);
// The archive name recorded in a PRM_LASTOB text; "" if none.
std::string InstalledUpdateName(const std::string& lastText);

// How the program ends after the hand-over (tables closed, no question). The shell installs
// its own; without one nothing ends (a headless run).
void SetProgramEnd(std::function<void()> end);

void RegisterUpdateDownloadActions();

}  // namespace tamrel::update
