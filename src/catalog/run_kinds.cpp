/*
 * Describes runs over one folder under "DBF/" to the swap engine, and marks institutions held by a
 * consolidation with byte locks. FormsFolderRunKind builds its callbacks on one name parser, so
 * ownership, wording, folders and permitted writes agree about a run; ReceiveRunKind applies it to
 * receives. MarkMemberHeld locks the byte belonging to an institution's code, and
 * ConsolidationHoldingMember tests that same byte in the mark file of each folder, so both must
 * keep to one offset.
 */
#include "catalog/run_kinds.h"

#include <vector>

#include "catalog/paths.h"
#include "platform/os/paths.h"

namespace tamrel {

os::RunKind FormsFolderRunKind(const std::string& prefix, std::function<bool(const std::string& folder)> folderOk,
                               std::function<std::string(const std::string& folder)> words) {
  // Gives the folder part of a run's name, or "" when the name is not of this kind: with prefix
  // "RECEIVE-", "RECEIVE-D1" gives "D1" and a bare "RECEIVE-" gives "". The size test also
  // guarantees that folder[0] exists. Captures are copies because the callbacks outlive this call.
  auto folderOf = [prefix, folderOk](const std::string& name) -> std::string {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string folder = name.substr(prefix.size());
    return os::IsBareFileName(folder) && folder[0] != '.' && folderOk(folder) ? folder : std::string();
  };
  os::RunKind k;
  k.owns = [folderOf](const std::string& name) { return !folderOf(name).empty(); };
  k.words = [folderOf, words](const std::string& name) { return words(folderOf(name)); };
  k.writes = [folderOf](const std::string&, const std::string& name) {
    const std::string folder = os::UpperAscii(folderOf(name));
    return std::function<bool(const std::string&)>([folder](const std::string& target) {
      // Exactly two slashes are required: in "DBF/D1/F1213.DBF" a is 3, b is 6 and the file starts
      // at 7. "DBF/F1.DBF" lacks the second slash and "DBF/D1/X/F1.DBF" has a third, so both are
      // refused.
      const std::size_t a = target.find('/'), b = a == std::string::npos ? a : target.find('/', a + 1);
      if (folder.empty() || b == std::string::npos || target.find('/', b + 1) != std::string::npos) return false;
      const std::string file = os::UpperAscii(target.substr(b + 1));
      // Folder and extension are compared in upper case, so letter case does not matter; a file
      // named just ".DBF" is too short to pass.
      return os::UpperAscii(target.substr(0, a)) == "DBF" && os::UpperAscii(target.substr(a + 1, b - a - 1)) == folder &&
             file.size() > 4 && file.compare(file.size() - 4, 4, ".DBF") == 0;
    });
  };
  k.folders = [folderOf](const std::string&, const std::string& name) {
    return std::vector<std::string>{"DBF/" + folderOf(name)};
  };
  return k;
}

namespace {

// Beyond the run's own live byte (3000000010) and any institution's code.
constexpr long long kMemberBase = 5000000000LL;

}  // namespace

// Code 34 locks the byte at 5000000034. The caller owns marks, and one open file gathers the bytes
// of many members; once it is open, kindFolder has no further effect.
bool MarkMemberHeld(os::File& marks, const std::string& kindFolder, long kod) {
  if (kod <= 0) return false;
  const std::string path = os::WithSeparator(os::ResolveOrSame(kindFolder)) + kAllFormsMarkName;
  if (!marks.IsOpen() && !marks.Open(path, true) && !marks.Create(path)) return false;
  return marks.TryLock(kMemberBase + kod, 1, os::File::LockKind::Exclusive);
}

std::string ConsolidationHoldingMember(long kod) {
  if (kod <= 0 || DataRoot().empty()) return "";
  const std::optional<std::string> dbf = os::Resolve(DataRoot() + "DBF");
  if (!dbf) return "";
  for (const std::string& name : os::FolderEntryNames(*dbf)) {
    const std::string mark = os::WithSeparator(*dbf) + name + "/" + kAllFormsMarkName;
    // The presence of the file proves nothing by itself, since it may outlast its run; only a
    // refused lock counts as a hold.
    if (os::KindAt(mark) != os::EntryKind::File) continue;
    os::File f;
    if (!f.Open(mark, false)) continue;
    // Held by another: the lock cannot be taken (a shared one is refused by an exclusive hold).
    if (!f.TryLock(kMemberBase + kod, 1, os::File::LockKind::Shared))
      return "идет формирование свода по всем формам (папка DBF/" + name + ")";
  }
  return "";
}

std::string ReceiveRunName(const std::string& institutionFolder) {
  // The trailing separator goes first, so "DBF/D1/" and "D1" both give "RECEIVE-D1".
  return kReceiveRunPrefix + os::FileNameOf(os::WithoutSeparator(institutionFolder));
}

os::RunKind ReceiveRunKind() {
  return FormsFolderRunKind(
      kReceiveRunPrefix,
      // An institution's folder, or a consolidated kind's ("S<period><kind>"): a send of the
      // consolidated report holds it as the consolidation of all forms does.
      [](const std::string& folder) {
        // Accepts "D1" and "S34", refuses "D1A" and "d1". The size test is needed because a lone
        // "D" has no non-digit after it and would otherwise pass.
        return folder.size() > 1 && (folder[0] == 'D' || folder[0] == 'S') &&
               folder.find_first_not_of("0123456789", 1) == std::string::npos;
      },
      [](const std::string& folder) {
        return folder[0] == 'S' ? "Сводный отчет: папка DBF/" + folder : "Прием отчетов: подразделение " + folder.substr(1);
      });
}

}  // namespace tamrel
