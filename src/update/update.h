#pragma once
// Bringing tables written by earlier versions up to the current structure: the year's
// institutions table (at start-up) and a 0503769 form table without its code columns (when
// the editor opens it). Every rebuild is built beside the table and renamed over it.
#include <functional>
#include <string>

#include "platform/table/table.h"

namespace tamrel::update {

bool UpdateSchool();
bool CheckLastDB(const std::string& cDirDB, const std::string& cNameField, int nLenField = 0);
bool UpdateDBField(const std::string& cDirDB, const std::string& cNameField, int nLenField,
                   const std::string& cTypeField = "C", int nDecField = 0);
bool Update769();
bool UpdatDBF769(const std::string& cDirDB, const std::string& cNameField, int nLenField,
                 const std::string& cTypeField = "C", int nDecField = 0);

// Carries the forms of the institution in the folder to the period's current blanks (refused
// from 2018 on); Update_CurGO is false when it could not start (no catalogue).
void Update_Cur(const std::string& cFolderOrg, const std::string& cNameOrg);
bool Update_CurGO(const std::string& cFolderOrg);

// The rebuild file: the path less its extension, plus "_TEMP.DBF".
std::string RebuildPath(const std::string& path);
// Rebuilds the table into `structure`, carrying every visible row field by field by name;
// `adjust` may change each new row (the area is on it). The old file stays until the rebuilt
// one replaces it; a table held open elsewhere is skipped with a message. False: unchanged.
using RowAdjust = std::function<void(const table::WorkArea& from, table::WorkArea& to, long row)>;
bool RebuildTable(const std::string& path, const table::Structure& structure, const RowAdjust& adjust = {});
// Tests: a rebuild fails after writing this many rows (-1: never).
void SetRebuildFailureAfterRowsForTests(long rows);

// "GGG RRRRCCCCCCCCCC VVV FSSSSSKKK" from the 29 digits of an account code stored with or
// without blanks.
std::string NormalisedAccountName(const std::string& name);

void RegisterUpdateActions();

}  // namespace tamrel::update
