// The runs of the updates, as the swap engine knows them: a carry of a folder's forms to the
// current blanks, and an installation of an update package over the data root.
#include <filesystem>
#include <set>

#include "catalog/run_kinds.h"
#include "exchange/exchange.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/os/swap_progress.h"
#include "update/signing/signing.h"
#include "update/update.h"

namespace tamrel::update {

namespace {

// A package's files as the installer places them (its path under the package's top folder).
// Upper case, '/' separated.
void AddPackageFiles(const Manifest& m, std::set<std::string>& out) {
  const std::string top = os::UpperAscii(os::StemOf(m.archive)) + "/";
  for (const ManifestEntry& e : m.entries) {
    const std::string name = os::UpperAscii(e.name);
    if (name.size() > top.size() && name.compare(0, top.size(), top) == 0) out.insert(name.substr(top.size()));
  }
}

// What an installation recorded without its grant (an older version's record) may write: the
// files of every signed update package in its archive folder.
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
    if (ReadSignedManifest(archive, TrustedUpdateKey(), m)) AddPackageFiles(m, out);
  }
  return out;
}

// The grant of an installation's record: the package's signature, a line end, its manifest.
bool ReadInstallGrant(const std::string& grant, Manifest& m) {
  const std::size_t at = grant.find('\n');
  if (at == std::string::npos) return false;
  const std::string_view signature(grant.data(), at), text(grant.data() + at + 1, grant.size() - at - 1);
  return VerifyText(text, signature, TrustedUpdateKey()) && ParseManifest(text, m) &&
         UpdateArchiveNumber(m.archive, false) > 0;
}

os::RunKind InstallRunKind() {
  os::RunKind k;
  k.owns = [](const std::string& name) { return name == kInstallRunName; };
  k.words = [](const std::string&) { return std::string("Установка обновления"); };
  k.writes = [](const std::string& root, const std::string&) {
    return std::function<bool(const std::string&)>(
        [files = PackageFiles(root)](const std::string& target) { return files.count(os::UpperAscii(target)) > 0; });
  };
  // What it writes goes with its record: the package's signed manifest, so a settle after the
  // package has left "ARH/" (another workplace's download empties it) still knows it.
  k.granted = [](const std::string&, const std::string&, const std::string& grant) {
    Manifest m;
    if (!ReadInstallGrant(grant, m)) return std::function<bool(const std::string&)>();
    std::set<std::string> files;
    AddPackageFiles(m, files);
    return std::function<bool(const std::string&)>(
        [files](const std::string& target) { return files.count(os::UpperAscii(target)) > 0; });
  };
  k.folders = [](const std::string& root, const std::string&) {
    std::set<std::string> folders;
    for (const std::string& f : PackageFiles(root)) folders.insert(os::WithoutSeparator(os::FolderOf(f)));
    return std::vector<std::string>(folders.begin(), folders.end());
  };
  return k;
}

}  // namespace

std::string InstallGrant(const std::string& manifestText, const std::string& signature) {
  std::string sig = signature;
  while (!sig.empty() && (sig.back() == '\n' || sig.back() == '\r' || sig.back() == ' ')) sig.pop_back();
  return sig.find('\n') == std::string::npos ? sig + "\n" + manifestText : std::string();
}

void RegisterRunKinds() {
  os::RegisterRunKind("carry", FormsFolderRunKind(
                                   kCarryRunPrefix, [](const std::string&) { return true; },
                                   [](const std::string& folder) { return "Перенос форм на текущие бланки: " + folder; }));
  os::RegisterRunKind("install", InstallRunKind());
  os::RegisterProgressKind(kCarryAllKind, {IsUpdateAllRecordName, SettleUpdateAllRecord});
  os::RegisterWorkFolderKind(kInstallUnpackPrefix, "TMPDIR", "the start-up, the installer");
}

}  // namespace tamrel::update
