#pragma once
// Bringing tables written by earlier versions up to the current structure: the year's
// institutions table (at start-up) and a 0503769 form table without its code columns (when
// the editor opens it). Every rebuild is built beside the table and renamed over it.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/table/table.h"

namespace tamrel::update {

// The installation's own unpacking folders in the system's temporary folder ("<prefix>XXXXXX",
// marked live while it runs); a killed one's is removed at the next start.
inline const std::string kInstallUnpackPrefix = "tamrel-update-";

// The runs of the updates as the swap engine names them: the installation of a package over the
// data root, and the carry of a folder's forms ("CARRY-" + the folder's name).
inline const std::string kInstallRunName = "UPDATE";
inline const std::string kCarryRunPrefix = "CARRY-";
// Registers the update's kinds of run with the swap engine (an installation may write the files of
// the signed package its record names, a carry the forms of its folder) and the carry of every
// institution's progress record. Called once by each
// program's own registrar (shell::RegisterAllRunKinds, installer::RegisterAllRunKinds).
void RegisterRunKinds();
// What an installation's record carries of its package (its signed manifest), so the record
// alone tells what the installation writes. Empty when the signature is not one line.
std::string InstallGrant(const std::string& manifestText, const std::string& signature);

bool UpdateSchool();
bool CheckLastDB(const std::string& cDirDB, const std::string& cNameField, int nLenField = 0);
bool UpdateDBField(const std::string& cDirDB, const std::string& cNameField, int nLenField,
                   const std::string& cTypeField = "C", int nDecField = 0);
bool Update769();
bool UpdatDBF769(const std::string& cDirDB, const std::string& cNameField, int nLenField,
                 const std::string& cTypeField = "C", int nDecField = 0);

// Carries the forms of the institution in the folder to the period's current blanks (refused
// from 2018 on, here and in Update_AllGO); Update_CurGO is true only when the forms were
// carried (false: refused, no catalogue, or every form left as it was).
void Update_Cur(const std::string& cFolderOrg, const std::string& cNameOrg);
bool Update_CurGO(const std::string& cFolderOrg);

// What the carry did to one institution.
struct InstitutionCarry {
  std::string folder, name;
  long code = 0;
  bool started = false;  // the catalogue was read and the run begun
  bool stopped = false;  // the user stopped the run before this institution was done
  bool declined = false; // the plan was shown and not taken: nothing written
  int replaced = 0;      // forms replaced (all of the institution's, or none)
  std::vector<std::string> busy, failed, recovered;
  // Every old figure the blanks have no place for ("F2: строка 010, графа N3 — 1000.00"), and the
  // 0503769 account lines the blanks lack, added to the new forms ("F39: 40140152").
  std::vector<std::string> lost, added;
  std::string error;
  std::string cause;  // why the first of `failed` was not carried (a write failure: no space…)
};
// Carries every form of the institution as one set: all are replaced or none. stop is asked
// before each form; a stop leaves the institution as it was. confirm, when given, is shown the
// plan (lost, added) once every form is read and held and before anything is written; false
// leaves every form as it was (declined).
InstitutionCarry CarryInstitution(const std::string& cFolderOrg, const std::function<bool()>& stop = {},
                                  const std::function<bool(const InstitutionCarry&)>& confirm = {});
// The lines of a carry's outcome for the user ("" when there is nothing to say).
std::string DescribeCarry(const InstitutionCarry& r);
// Every institution of the year's table (no menu item offers them): plans each, asks naming
// every figure the blanks have no place for, carries each with a progress window ("Прервать"),
// and names each institution's result (with the figures left out) in one summary.
void Update_All();
// shown: the figures without a place that the question named, by institution folder; an
// institution whose forms now lose others is left as it was.
std::vector<InstitutionCarry> Update_AllGO(const std::string& cDirSchool,
                                           const std::map<std::string, std::vector<std::string>>* shown = nullptr);
// At start: an Update_AllGO cut off (between institutions or in one) left its record; the user is
// told the institutions carried and those not, and the record goes. False when there was none or
// the run is still going at another workplace.
bool CheckInterruptedUpdateAll();
// The same for the data root given: Update_AllGO's kind of progress record ("UPDATEALL.RUN"),
// settled by the start's one loop (os::SettleProgressRecords).
inline constexpr const char* kCarryAllKind = "carry-all";
bool SettleUpdateAllRecord(const std::string& root);
bool IsUpdateAllRecordName(const std::string& fileName);

// The rebuild file of a run (its token): the table's marked temporary beside it
// (".<name>.tamrel-<token>"), a name no user's file carries.
std::string RebuildPath(const std::string& path, const std::string& token);
// Rebuilds the table into `structure`, carrying every visible row field by field by name;
// `adjust` may change each new row (the area is on it). The old file stays until the rebuilt
// one replaces it; a table held open elsewhere is skipped with a message. False: unchanged.
using RowAdjust = std::function<void(const table::WorkArea& from, table::WorkArea& to, long row)>;
bool RebuildTable(const std::string& path, const table::Structure& structure, const RowAdjust& adjust = {});

// "GGG RRRRCCCCCCCCCC VVV FSSSSSKKK" from the 29 digits of an account code stored with or
// without blanks.
std::string NormalisedAccountName(const std::string& name);

void RegisterUpdateActions();

}  // namespace tamrel::update
