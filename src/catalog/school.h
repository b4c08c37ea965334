#pragma once
// The institutions table "SCHOOL" + yy + ".dbf" of a reporting year: one row per
// institution, its code KOD equal to the record number and naming the institution's
// folder "DBF/D" + code + "/". Rows are never removed, only marked deleted.
#include <string>

#include "platform/table/table.h"

namespace tamrel {

// The path of the year's table; makes it (from the previous year's table or the template
// "SCHOOL.DBF", load marks cleared, deleted rows and codes kept) when it is missing and
// a period of the year has been opened. The caller's open tables stay as they were.
std::string GetDirSchool(bool lMsg = true);
// Sets every load mark (LOAD_K1..LOAD_K12 where present) of every row to 0. Returns 0.
int EmptySchoolLoad(const std::string& path);
// The code the next row appended to the table open in `area` receives: its row count,
// deleted rows included, + 1. The current row is kept.
long GetNewKodSchool(table::WorkArea& area);
// Codes have at most three digits (folder names and three-character code fields).
constexpr long kMaxInstitutionCode = 999;
// True when the institution's folder exists at the end; offers to create a missing one.
bool CheckExistsOrg(long nKod);
// Writes each institution's count of the period's report tables into KOD2. Returns 0.
int PODSHET();
// The structure of the template of the institutions table (the fields the system uses).
table::Structure SchoolStructure();

// An organisation's ИНН and КПП, judged by the tax service's types wherever they are entered or
// written: the ИНН is 10 digits, the КПП 9 characters, digits save its 5th and 6th, which may be
// capital Latin letters; neither begins with 00. A number of another length would be cut or
// padded into another taxpayer's.
enum class Identity { Inn, Kpp };
// The one judge of an institution's ИНН and КПП, for the institutions book, every export and the
// send: an ИНН of 10 digits, a КПП of 9 signs, neither starting with 00, and no ИНН holding the
// placeholder of eight ones.
inline constexpr const char* kPlaceholderInn = "11111111";
bool IsValidIdentity(Identity kind, const std::string& value);
// The refusal for `value` (trimmed, not empty) as `field`: empty when it is valid, else the
// field named with the rule and the value.
std::string IdentityFault(const std::string& field, const std::string& value, Identity kind);
// Where an institution's ИНН and КПП are mended.
inline constexpr const char* kInstitutionsBookHint = "(исправьте в Справочники->Справочник учреждений)";

}  // namespace tamrel
