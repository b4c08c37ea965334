// The runs of the updates, as the swap engine knows them: a carry of a folder's forms to the
// current blanks, and an installation of an update package over the data root.
#include <filesystem>
#include <set>

#include "catalog/run_kinds.h"
#include "exchange/exchange.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "update/signing/signing.h"
#include "update/update.h"

namespace tamrel::update {

namespace {

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// What an installation over root may write: the files of every signed update package in its
// archive folder, each as the installer places it (its path under the package's top folder).
// Upper case, '/' separated.
std::set<std::string> PackageFiles(const std::string& root) {
  namespace fs = std::filesystem;
  std::set<std::string> out;
  std::error_code ec;
  const fs::path folder = fs::path(os::WithSeparator(root)) / "ARH";
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string archive = it->path().string();
    if (UpdateArchiveNumber(os::FileNameOf(archive), false) <= 0) continue;
    Manifest m;
    if (!ReadSignedManifest(archive, TrustedUpdateKey(), m)) continue;
    const std::string top = UpperAscii(os::StemOf(os::FileNameOf(archive))) + "/";
    for (const ManifestEntry& e : m.entries) {
      const std::string name = UpperAscii(e.name);
      if (name.size() > top.size() && name.compare(0, top.size(), top) == 0) out.insert(name.substr(top.size()));
    }
  }
  return out;
}

os::RunKind InstallRunKind() {
  os::RunKind k;
  k.owns = [](const std::string& name) { return name == kInstallRunName; };
  k.words = [](const std::string&) { return std::string("Установка обновления"); };
  k.writes = [](const std::string& root, const std::string&) {
    return std::function<bool(const std::string&)>(
        [files = PackageFiles(root)](const std::string& target) { return files.count(UpperAscii(target)) > 0; });
  };
  k.folders = [](const std::string& root, const std::string&) {
    std::set<std::string> folders;
    for (const std::string& f : PackageFiles(root)) folders.insert(os::WithoutSeparator(os::FolderOf(f)));
    return std::vector<std::string>(folders.begin(), folders.end());
  };
  return k;
}

}  // namespace

void RegisterRunKinds() {
  exchange::RegisterRunKinds();
  os::RegisterRunKind("carry", FormsFolderRunKind(
                                   kCarryRunPrefix, [](const std::string&) { return true; },
                                   [](const std::string& folder) { return "Перенос форм на текущие бланки: " + folder; }));
  os::RegisterRunKind("install", InstallRunKind());
}

}  // namespace tamrel::update
