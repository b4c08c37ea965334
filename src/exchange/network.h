#pragma once
// Report exchange over the network: an institution packs its checked forms into one archive
// and has Halvit upload it; the consolidating body has Morvit fetch the archives and loads
// each into its institution's folder. Archives are made and read by the archive helper, in
// process; the transfer programs are started from the program folder and their result read
// from their log and their exit status.
#include "exchange/formjudge.h"
#include "platform/os/archive.h"

#include <string>
#include <utility>
#include <vector>

namespace tamrel::exchange {

// ---- sending ----

// The whole send of the chosen institution, with all messages. Returns 0.
int ArhData();
// "K" (kind 2) or "A" + the last seven characters of the trimmed INN.
std::string GetNameArh();
// The same for a sender of that ИНН.
std::string GetNameArh(const std::string& inn);
// The ИНН of a body as the tax service takes it (10 digits, not from 00, not the placeholder).
bool CheckInnForArh(const std::string& cInn);
// The one judge of the sender's ИНН for every send (network, medium, by choice): the chosen
// institution's, or the body's requisites for a consolidated report (`CHE` 3). "" when it may
// be sent, else the refusal to show.
std::string SenderInnRefusal();
// {source, copy} per form of the period's catalogue, copied into the folder (made afresh).
// Empty when a form is missing (*error empty: the caller's "not all forms" box) or a copy
// failed (*error names the form).
using FilePairs = std::vector<std::pair<std::string, std::string>>;
FilePairs CopyFilesForArh(const std::string& cFolderArh, std::string* error = nullptr);
// Packs the folder into cDirSave + cNameArh + ".zip"; the archive's path, or "" (with
// *error) when it was not made.
std::string ArfFolder(const std::string& cNameArh, const std::string& cDirArhTemp, const std::string& cDirSave,
                      std::string* error = nullptr);
// Erases the upload log, then runs Halvit on the archive and waits under a progress window
// that can stop it. Halvit's exit status, or -1 when it was not started (no archive, no
// server address, no program) or was stopped (*stopped then true). *ended: why a started Halvit
// ended with no exit status (killed by a signal or crashed), "" otherwise.
int TransferArfFolder(const std::string& cArhFile, bool* stopped = nullptr, std::string* ended = nullptr);
// The code of the last "ExitCode" of the upload log; -1 without a log, the word or a number.
int ReadKodResultSender();
// Erases the copies (second elements) and every folder this leaves empty, then cDir.
void DeleteArhTempFiles(const FilePairs& aDirs, const std::string& cDir);
// The same over a list of file paths (the update download empties its folder with it).
void DeleteFiles(const std::vector<std::string>& aDirs, const std::string& cDir);
// Moves a sent archive into the export folder's "DONE/"; true when it is there.
bool RemoveSendArhToDONE(const std::string& cDirArh);
// "форма", "формы" or "форм" for a count.
std::string WordFORMA(int nNum);

// ---- receiving ----

// The whole reception (consolidating body only), with all messages. Returns 0.
int ReArh();
// Morvit's result: whether it was started, its log code (-1 none) and exit status.
struct DownloadResult {
  bool started = false;
  bool stopped = false;  // the user stopped it; its unfinished files are gone
  std::string ended;     // why it did not end by itself (killed from outside, crashed); "" when it did
  int code = -1;
  int status = -1;
  // Archives left on the server as the import folder holds another file under their names, each
  // "NAME — в папке импорта уже есть файл PATH".
  std::vector<std::string> leftOnServer;
  bool ok() const { return started && code == 0 && status == 0; }
};
// Runs Morvit into the import folder when the server folder, address and import folder are
// set, and waits under a progress window that can stop it.
DownloadResult LoadArfFromServ2();
// Keeps the report archives: "A", "B" or "K", then characters 2 to 8 a number above 0;
// unfinished transfers ("*.part") are left out.
std::vector<std::string>& GetArhFiles(std::vector<std::string>& aDirs);
// The institution of an INN tail: code > 0 found; 0 its reports of the period are marked as
// loaded; -1 none. Several institutions with the tail: code -1 and `ambiguous` names them all.
struct OrgByInn {
  long code = -1;
  std::string name;
  std::vector<std::string> ambiguous;
  std::string error;  // the institutions table did not read: nothing was matched
};
OrgByInn CheckOrgByInn7(const std::string& cInn7);
// Loads one archive into the institution's folder: judged whole first (names, count and
// declared sizes before anything is written, then every table against its blank), the
// institution's forms replaced as one step that a kill cannot leave half done, CITY stamped,
// the archive moved to "DONE/". True when loaded; every refusal told. *summary (when given)
// names the forms replaced, added and kept from before, for the caller's message.
bool ReArhCur(const std::string& cDirArh, long nKod, const std::string& cNameOrg, std::string* summary = nullptr);

// Bounds of a report archive: one folder and one table per catalogue form, a form table at
// most kMaxFormTableBytes and no larger than its header says (judged on its first bytes
// before they are written), all of it at most kMaxReportArchiveBytes.
using ArchiveBounds = os::ArchiveLimits;
ArchiveBounds ReportArchiveBounds(std::size_t catalogueForms);

// The archive unpacked into a fresh temporary folder (checked by the archive helper, the
// entries under the archive's base name, within *bounds when given): that folder, ending
// with '/', or "" with *error. *unpackRoot is the fresh folder (made under parentFolder,
// empty: the system's temporary folder) that the caller removes; *files the unpacked files
// relative to the returned folder.
std::string ExtractArhFolder(const std::string& cDirArh, std::string* error, std::string* unpackRoot,
                             std::vector<std::string>* files = nullptr, const std::string& parentFolder = "",
                             const os::ArchiveLimits* bounds = nullptr);
// Removes the unpacking folders ("unpack-*") of dead runs in the folder.
// A name a sender writes: "A", "B" or "K", the seven INN characters, and the extension of an
// archive the receive reads (zip, 7z, rar in any letter case).
bool IsReportArchiveName(const std::string& name);
void SweepUnpackLeftovers(const std::string& folder);
// The send's own work folder in the export folder ("tamrel-send-XXXXXX", marked live).
inline constexpr const char* kSendFolderPrefix = "tamrel-send-";
// The note of an archive refused for what it holds ("IMPORT/REFUSED/<name>.txt"), and the stamp of
// its bytes that the note keeps ("" when the archive does not read within its bound).
std::string RefusalNotePath(const std::string& archive);
std::string ArchiveStamp(const std::string& archive);

// An archive the send packed (an earlier send's of any period, or one the receive moved into
// DONE/ before): a zip holding only the folder of its base name with form tables in it, each a
// table by its head.
bool IsSendArchive(const std::string& path, const std::string& base);

// The archive's name less its extension ("B1234567.7z" -> "B1234567").
std::string ArchiveBaseName(const std::string& path);

}  // namespace tamrel::exchange
