/*
 * Cuts paths apart as plain text, creates and lists folders, copies files and works out the next
 * free number of a table's field. GetPathFromDir also serves CreateLongDir and MyCopyFile, which
 * use it to find the folder that must exist first. CreateLongDir and SOZ_DIIR both make folders
 * through MakeOneFolder, which adds a single level. Failures come back as false or 0, except in
 * SOZ_DIIR, which reports them on screen. GetNewID works on the shared set of work areas and has
 * to put the caller's selection back.
 */
#include "catalog/files.h"

#include <filesystem>
#include <system_error>

#include "catalog/notify.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

std::size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

// Creates one folder whose parent exists (the parent found without regard to case).
bool MakeOneFolder(std::string_view folder) {
  const std::string bare = os::WithoutSeparator(os::NormalizeSeparators(folder));
  if (bare.empty()) return false;
  // An existing folder counts as success, so callers may repeat the call freely.
  if (os::FolderExists(bare)) return true;
  const std::string parent = os::FolderOf(bare);
  std::string base = parent;
  if (!parent.empty()) {
    const auto resolved = os::Resolve(parent);
    // A missing parent is a failure here; building a whole chain is left to CreateLongDir.
    if (!resolved) return false;
    base = os::WithSeparator(*resolved);
  }
  std::error_code ec;
  std::filesystem::create_directory(std::filesystem::path(base + os::FileNameOf(bare)), ec);
  // create_directory returns false without an error when the folder is already there, so the
  // outcome is judged by ec and a fresh look at the disk.
  return !ec && os::FolderExists(bare);
}

}  // namespace

std::string GetPathFromDir(std::string_view path) {
  const auto h = LastSeparator(path);
  // Returning the whole text lets a caller recognise a path without a folder by comparing the
  // result with its input, as MyCopyFile does.
  if (h == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, h + 1));
}

std::string GetFileFromDir(std::string_view path) {
  const auto h = LastSeparator(path);
  if (h == std::string_view::npos) return std::string(path);
  return std::string(path.substr(h + 1));
}

std::string GetFNameFromDir(std::string_view path) {
  const auto h = LastSeparator(path);
  if (h == std::string_view::npos) return std::string(path);
  const std::string name(path.substr(h + 1));
  // The cut goes by count and doesn't look for a dot: "B.DBF" has 5 characters and keeps 1, while
  // "X.D" gives 3 - 4 = -1 and so an empty name.
  const int keep = Len(name) - 4;
  return keep > 0 ? Left(name, keep) : std::string();
}

bool DirExists(std::string_view folder) {
  if (folder.empty()) return false;
  return os::FolderExists(os::NormalizeSeparators(folder));
}

bool CreateLongDir(std::string_view folder) {
  // This also stops an empty path, for which size() - 1 below would wrap around.
  if (LastSeparator(folder) == std::string_view::npos) return false;
  // The closing separator is dropped before the parent is looked for.
  const std::string parent = GetPathFromDir(folder.substr(0, folder.size() - 1));
  // For "/A/B/" the parent is "/A/"; if that is missing, the call repeats itself with the shorter
  // path and makes the folders from the top down.
  if (DirExists(parent)) {
    MakeOneFolder(folder);
  } else if (parent != std::string(folder) && CreateLongDir(parent)) {
    MakeOneFolder(folder);
  }
  // The results of MakeOneFolder are ignored above because this check alone decides the answer.
  return DirExists(folder);
}

bool MyCopyFile(std::string_view source, std::string_view target) {
  if (source.empty() || target.empty()) return false;
  const auto src = os::Resolve(os::NormalizeSeparators(source));
  if (!src || !os::FileExists(*src)) return false;
  const std::string folder = GetPathFromDir(target);
  // The two are equal when the target has no separator or has nothing after its last one; either
  // way there is no folder and file name to copy to.
  if (folder == std::string(target) || !DirExists(folder)) return false;
  const std::string dst = os::ResolveOrSame(os::NormalizeSeparators(target));
  if (!os::CopyFileSafe(*src, dst)) return false;
  return os::FileExists(dst);
}

std::vector<std::string>& GetFilesFromDir(std::string_view folder, std::vector<std::string>& list) {
  // Names are joined to the folder as they are, so it must end with a separator; the recursive
  // call adds one for that reason. The list is only appended to, never cleared.
  const std::string base(folder);
  for (const auto& name : os::ListFolder(base, "*", os::ListKind::Both)) {
    // Following "." would list the same folder again without end.
    if (name == "." || name == "..") continue;
    if (os::FolderExists(base + name)) {
      GetFilesFromDir(base + name + "/", list);
    } else {
      list.push_back(base + name);
    }
  }
  return list;
}

std::vector<std::string>& GetFilesFromCurDir(std::string_view folder, std::vector<std::string>& list) {
  const std::string base(folder);
  for (const auto& name : os::ListFolder(base, "*", os::ListKind::Files)) {
    if (name == "." || name == "..") continue;
    list.push_back(base + name);
  }
  return list;
}

int SOZ_DIIR(std::string_view NOOIMM, std::string_view S_OHIBKA) {
  const std::string folder = os::WithoutSeparator(os::NormalizeSeparators(NOOIMM));
  // Refused before the probe path is built, which for an empty name would be "/est.txt" in the
  // root.
  if (folder.empty() || folder == "/") {
    ShowMessage(std::string(S_OHIBKA) + "\r" + std::string(NOOIMM));
    return 0;
  }
  const std::string probe = folder + "/est.txt";
  // A probe file that is found proves the folder exists, so the usual case ends here with nothing
  // shown.
  if (os::FileExists(probe)) return 0;
  if (const auto resolved = os::Resolve(folder); resolved && os::FolderExists(*resolved)) {
    if (os::WriteFileSafe(os::WithSeparator(*resolved) + "est.txt", folder)) return 0;
  }
  ShowTimedInfo("Директория " + folder + "\r\rне найдена. Создаю", 1);
  if (!MakeOneFolder(folder)) {
    ShowMessage(std::string(S_OHIBKA) + "\r" + folder);
    return 0;
  }
  const std::string made = os::ResolveOrSame(folder);
  if (!os::WriteFileSafe(os::WithSeparator(made) + "est.txt", folder)) {
    ShowMessage(std::string(S_OHIBKA) + "\r" + folder);
  }
  return 0;
}

long GetNewID(const std::string& tablePath, const std::string& fieldName) {
  auto& ws = table::Areas();
  table::WorkArea* before = ws.Current();
  const int beforeNumber = before ? before->number() : 0;
  const long beforeRec = before ? before->RecNo() : 0;
  long result = 0;
  if (os::FileExists(tablePath)) {
    // Stays 0 until the table is open, so the closing step below touches only an area opened by
    // this call.
    int opened = 0;
    try {
      table::OpenOptions opt;
      opt.alias = "NEWID_" + std::to_string(ws.CurrentNumber());
      auto& area = ws.Use(tablePath, opt);
      opened = area.number();
      const int pos = area.FieldPos(fieldName);
      if (pos > 0) {
        // Starting from 0 makes an empty table give 1, and a field with only negative values does
        // too.
        double greatest = 0;
        for (area.GoTop(); !area.Eof(); area.Skip()) {
          const double v = area.GetNum(pos);
          if (v > greatest) greatest = v;
        }
        result = static_cast<long>(greatest) + 1;
      }
    } catch (const table::TableError&) {
      result = 0;
    }
    // Placed after the catch so that the area is closed whether or not the reading failed, and
    // before the caller's area is selected again.
    if (opened) ws.Close(opened);
  }
  if (beforeNumber) {
    if (auto* area = ws.Select(beforeNumber)) area->GoTo(beforeRec);
  }
  return result;
}

}  // namespace tamrel
