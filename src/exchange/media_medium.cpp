// The exchange folder's names and what stands under them: a form's file is found by its name in
// any letter case, and a link or a special file under a name the run writes is named.
#include "exchange/media_internal.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::exchange::media_internal {

std::string NotWritableTarget(const MediumNames& names, const std::string& path) {
  const std::string folder = os::FolderOf(path);
  for (const std::string& name : names.Of(os::FileNameOf(path))) {
    const os::EntryKind kind = os::KindAt(folder + name);
    if (kind == os::EntryKind::Missing || kind == os::EntryKind::File) continue;
    if (kind == os::EntryKind::Link) return "в папке обмена на его месте символическая ссылка";
    return "в папке обмена на его месте папка или особый файл";
  }
  return "";
}

MediumEntry OnMedium(const MediumNames& names, const std::string& folder, const std::string& name) {
  MediumEntry out;
  std::vector<std::string> plain;
  for (const std::string& spelled : names.Of(name)) {
    const std::string path = folder + spelled;
    const os::EntryKind kind = os::KindAt(path);
    if (kind == os::EntryKind::Missing) continue;
    if (kind == os::EntryKind::File) plain.push_back(spelled);
    if (out.kind == os::EntryKind::Missing || kind != os::EntryKind::File) out = {kind, path, {}};
    if (kind != os::EntryKind::File) return out;
  }
  if (plain.size() > 1) out.twins = plain;
  return out;
}

}  // namespace tamrel::exchange::media_internal
