#pragma once
// File and folder helpers the whole system uses instead of the file-system services.
// A folder path ends with a separator; both '/' and '\' count as separators when a
// path is taken apart (old data carries '\').
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

std::string GetPathFromDir(std::string_view path);   // up to and including the last separator
std::string GetFileFromDir(std::string_view path);   // after the last separator
// The file name less its last 4 characters (".DBF"); the whole text when it holds no
// separator.
std::string GetFNameFromDir(std::string_view path);
bool DirExists(std::string_view folder);
// Creates the folder (its path ends with a separator) and its missing parents; true when
// it exists at the end. False for a path without any separator.
bool CreateLongDir(std::string_view folder);
// Copies source over target (whose folder must exist); a failed copy keeps the old target.
bool MyCopyFile(std::string_view source, std::string_view target);
// Appends the full paths of every file below the folder, sub-folders at any depth.
std::vector<std::string>& GetFilesFromDir(std::string_view folder, std::vector<std::string>& list);
// Appends the full paths of the folder's own files.
std::vector<std::string>& GetFilesFromCurDir(std::string_view folder, std::vector<std::string>& list);
// Makes sure the folder (given without closing separator) exists and holds "est.txt".
// A failed creation shows errorText + CR + the folder. Returns 0.
int SOZ_DIIR(std::string_view NOOIMM, std::string_view S_OHIBKA);
// The greatest value of the numeric field over the table's visible rows + 1 (1 for no
// rows); 0 when the file or the field is missing. The caller's current work area and
// record are kept.
long GetNewID(const std::string& tablePath, const std::string& fieldName);

}  // namespace tamrel
