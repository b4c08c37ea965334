#pragma once
// Paths, files and folders. Paths are built with '/'; every lookup of an existing
// file or folder resolves names case-insensitively (exact spelling first).
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamrel::os {

// The text with its ASCII letters upper-cased and every other byte as it was: the one casing of
// the names the program compares as the system did (run and file names, aliases, fields).
std::string UpperAscii(std::string_view s);

// Joins two path pieces with exactly one '/' between them.
std::string JoinPath(std::string_view a, std::string_view b);
// True when the path ends with '/' (or '\\', which old data may carry).
bool EndsWithSeparator(std::string_view path);
// A path that cannot be used as it stands (an empty folder path asked for its separator, which
// would make it the root): thrown with the reason in Russian, so the run that met it stops and
// the user is told why, never handed "/".
class PathError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
// The path with one trailing separator ("folder path ends with a separator"). An empty path is
// no folder: PathError, never "/".
std::string WithSeparator(std::string_view path);
// The path without trailing separators (the root "/" stays).
std::string WithoutSeparator(std::string_view path);
// Converts '\\' to '/' (paths stored in old settings tables).
std::string NormalizeSeparators(std::string_view path);
// Last component / everything before it (with its separator).
std::string FileNameOf(std::string_view path);
std::string FolderOf(std::string_view path);
// "name.ext" -> "name"; "name" -> "name".
std::string StemOf(std::string_view fileName);
std::string ExtensionOf(std::string_view fileName);  // without the dot, may be empty

// Case-insensitive resolution of an existing path: each component is matched exactly
// first, then case-insensitively (Cyrillic included). Missing -> nullopt.
std::optional<std::string> Resolve(std::string_view path);
// The resolved path if it exists, else the path as given (for creating new files).
std::string ResolveOrSame(std::string_view path);

bool FileExists(std::string_view path);    // regular file, case-insensitive
bool FolderExists(std::string_view path);  // folder, case-insensitive
bool Exists(std::string_view path);        // either
// Makes the folder and its parents; true when it exists afterwards.
bool MakeFolders(std::string_view path);

enum class ListKind { Files, Folders, Both };
// Entries of a folder whose names match an Xbase mask ("*.DBF", "D???", case-insensitive);
// hidden entries (leading '.') skipped; names only, sorted.
std::vector<std::string> ListFolder(std::string_view folder, std::string_view mask = "*",
                                    ListKind kind = ListKind::Files);
bool MaskMatches(std::string_view mask, std::string_view name);
// The names of a folder's entries as they lie there, unsorted, hidden ones included, none of
// them looked at: one walk over a folder that may hold very many (a medium). Empty when the
// folder cannot be read.
std::vector<std::string> FolderEntryNames(std::string_view folder);

// Copies src over dst through a temporary file in dst's folder renamed over dst, so a
// failed copy never loses the old dst. On failure returns false and sets *error.
bool CopyFileSafe(std::string_view src, std::string_view dst, std::string* error = nullptr);
// Writes bytes to path the same safe way: a link at path is replaced, never written through.
bool WriteFileSafe(std::string_view path, std::string_view bytes, std::string* error = nullptr);
// The same for a file that must be new: written whole beside it and put in place only where no
// entry of that name (in any letter case) is; *taken when one is (another run wrote it first),
// nothing replaced.
bool WriteNewFileSafe(std::string_view path, std::string_view bytes, bool* taken, std::string* error = nullptr);
// Renames `from` to `to` only where no entry `to` stands (false, errno EEXIST, when one does),
// in one step where the file system takes a rename that refuses to replace. Where it takes none
// (FAT through FUSE: EINVAL) a file's new name is first held by an exclusive create of an empty
// file the rename then replaces, and a folder's is looked at just before its rename (a window
// only another run making the same random name could meet). False with errno otherwise.
bool RenameNoReplace(const std::string& from, const std::string& to);
// The temporary CopyFileSafe and WriteFileSafe make beside their target, left by a run killed
// before its rename: "<target>.tamrel-tmp.<token>" (the mark of platform/os/leftovers.h), which
// no user's copy carries ("F1263.DBF.backup", "X.tamrel-tmp.backup" are not). The target's name
// for such a name, else empty.
std::string TargetOfSafeTemporary(std::string_view name);
std::optional<std::string> ReadFile(std::string_view path);
// The lines "key<TAB>rest" of a run's own record text, in order; a line without a tab is left out.
std::vector<std::pair<std::string, std::string>> KeyedLines(std::string_view text);
bool EraseFile(std::string_view path);
bool RenameFile(std::string_view from, std::string_view to);
// Renames over an existing target in one step (a finished ".part" over its final name).
bool ReplaceFile(std::string_view from, std::string_view to);
// Why the program may not remove or clear this folder, in Russian; empty when it may. Refused:
// an empty or relative path, the root or a folder just below it, a home folder of any account
// or a folder holding one; and any folder that is not the program's by what it is — one below a
// temporary folder (TMPDIR, the one the program started with, /tmp) or the program folder, or a
// folder the program made and marked (a work folder holding its live mark, a stage of a swap)
// or lying in one. No list of the system's trees: a data root under /var/lib or /usr is served
// as any other. Judged as written and as the removal walks it (resolved in any letter case, the
// parents' links followed, a closing "." or ".." through its link), a home also by identity.
// Every removing or clearing routine here asks it first and then removes that very entry, so a
// failure that came back as "" or "/" from elsewhere can never empty a disk.
std::string RemovalRefusal(std::string_view path);
// Its refusals of every path whatever it holds (empty, relative, the root or the first level, a
// home or a folder holding one): for a tool that clears only a folder carrying its own mark,
// which it has checked itself (make_demo's demo root).
std::string FloorRefusal(std::string_view path);
// Removes a folder with everything in it; a link anywhere in it, or at the path itself, is
// removed as a link and what it points to is never touched. A path RemovalRefusal refuses is
// left alone (false, *error says why).
bool RemoveFolderTree(std::string_view path, std::string* error = nullptr);
// The one way to make a work folder empty (a send's packing folder, the download folder):
// afterwards a real, empty folder stands at the path, its parents made when missing. Every
// link in it is removed as a link; a link at the path itself is removed and a folder made in
// its place; a file there is not touched and refuses the clear. A folder to empty is judged by
// RemovalRefusal; a link or nothing at the path by its refusals of every path only. False with
// *error (Russian).
bool ClearWorkFolder(std::string_view folder, std::string* error = nullptr);
// Erases the listed files of a work folder (and the sub-folders they leave empty, and the
// folder itself when nothing is left): a file reached through a link below or at `folder` lies
// elsewhere (an institution's folder, say) and is left alone, and so is every file when the
// folder is one RemovalRefusal refuses (false, *error says why). A listed file that does not
// lie in the folder (a full path elsewhere, ".." out of it) is left alone and told (false).
bool EraseFilesUnder(const std::vector<std::string>& files, std::string_view folder, std::string* error = nullptr);
std::optional<long long> FileSize(std::string_view path);
// Whether the folder `inner` is the folder `outer` or lies inside it, however either is
// reached: names matched in any letter case as every lookup is, links and ".." resolved, and
// each of inner's folders compared with outer by identity (device and inode), so that another
// path to the same folder (a bind mount, a letter case the file system ignores) counts too.
// A path that does not exist yet is judged by the folders it would lie in.
bool FolderWithin(std::string_view inner, std::string_view outer);

// A name from data that goes into a path must be a bare file name: not empty,
// no separator, not "." or "..", no NUL.
bool IsBareFileName(std::string_view name);

// The executable's folder (with a trailing separator). Tests may override it.
std::string ProgramFolder();
void SetProgramFolder(std::string folder);
// The program's error log, "tamrel_error.log" in the program folder (AppendToLog adds to it).
std::string ErrorLogPath();
// Removable media folder ("A:\" of old): a setting; default the first mount point under
// /media/<user> or /run/media/<user>, else the home folder.
std::string MediaFolder();
void SetMediaFolder(std::string folder);
std::string HomeFolder();
// A temporary folder that cannot be had: what() is the reason, in Russian, for the user.
class TempFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The system's temporary folder (TMPDIR, else /tmp) when it is an existing, writable folder given
// by a full path and not the root; otherwise nullopt and *why (Russian). Never "" or "/".
std::optional<std::string> UsableTempFolder(std::string* why = nullptr);
// The same, a folder that cannot be had thrown as TempFolderError.
std::string SystemTempFolder();
// A fresh, empty folder in SystemTempFolder(), without a closing separator (caller removes it);
// one that cannot be made is thrown as TempFolderError with the reason, never returned as "".
std::string MakeTempFolder(std::string_view prefix = "tamrel");

}  // namespace tamrel::os
