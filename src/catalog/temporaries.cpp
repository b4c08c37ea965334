/*
 * Replaces files so that a reader finds either the old content or the whole new one. WriteMarked
 * writes a temporary beside the target, named by MarkedTemporaryName, and renames it into place;
 * CopyMarked reads a file and hands its bytes to WriteMarked. A run that breaks off between the
 * two steps leaves a marked temporary, which EraseMarkedTemporaries can find by its name.
 */
#include "catalog/temporaries.h"

#include <optional>

#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"

namespace tamrel {

std::string NewRunToken() { return os::NewMarkToken(); }

std::string MarkedTemporaryName(const std::string& target, const std::string& token) {
  return os::MarkedName(os::kRunTemporaryKind, target, token);
}

std::string TargetOfMarkedTemporary(std::string_view name) {
  // A mark of another kind, or one that names a companion, is answered with an empty string, just
  // like a name without a mark.
  const std::optional<os::MarkedLeftover> m = os::MarkOf(name);
  return m && m->kind == os::kRunTemporaryKind && m->companion.empty() ? m->base : std::string();
}

bool WriteMarked(const std::string& path, std::string_view bytes, const std::string& token, std::string* error) {
  // Resolved first so that the temporary lies in the real file's folder and the rename replaces
  // that file, not a link to it.
  const std::string target = os::ResolveOrSame(path);
  const std::string folder = os::FolderOf(target);
  if (os::KindAt(target) == os::EntryKind::Folder || !os::IsBareFileName(os::FileNameOf(target))) {
    if (error) *error = "«" + target + "» — это папка, а не файл";
    return false;
  }
  // Written whole and flushed under the marked name, then renamed over the target.
  // A token is never one the mark does not check: such a name is no mark the sweep knows.
  const std::string temp =
      folder + MarkedTemporaryName(os::FileNameOf(target), os::IsMarkToken(token) ? token : NewRunToken());
  std::string why;
  if (!os::WriteFileSafe(temp, bytes, &why)) {
    // The user knows the target, not the temporary, so the message is rewritten. Each pass
    // shortens the text, because the temporary's path is longer than the target's, so the loop
    // ends.
    for (std::size_t at; (at = why.find(temp)) != std::string::npos;) why.replace(at, temp.size(), target);
    if (error) *error = why;
    return false;
  }
  if (!os::ReplaceFile(temp, target)) {
    // The target still has its old content here; only the temporary has to go.
    os::EraseFile(temp);
    if (error) *error = "Не удалось записать файл «" + target + "»";
    return false;
  }
  // Flushing the folder makes the rename itself last through a power loss; the file's bytes were
  // flushed earlier.
  os::File::SyncFolder(os::WithoutSeparator(folder));
  return true;
}

bool CopyMarked(const std::string& from, const std::string& to, const std::string& token, std::string* error) {
  const std::optional<std::string> src = os::Resolve(from);
  if (!src || os::KindAt(*src) != os::EntryKind::File) {
    if (error) *error = "Файл «" + from + "» не найден";
    return false;
  }
  // The source is read completely before anything is written, so a read error leaves the
  // destination untouched.
  const std::optional<std::string> bytes = os::ReadFile(*src);
  if (!bytes) {
    if (error) *error = "Не удалось прочитать файл «" + *src + "»";
    return false;
  }
  return WriteMarked(to, *bytes, token, error);
}

int EraseMarkedTemporaries(const std::string& folder, const std::string& only) {
  os::LeftoverSweep ask;
  ask.kinds = {os::kRunTemporaryKind};
  ask.only = only;
  // Tells the sweep that the caller holds the run, so call this only from code that does.
  ask.callerHoldsRun = true;
  return static_cast<int>(os::SweepLeftovers(folder, ask).size());
}

}  // namespace tamrel
