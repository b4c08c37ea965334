// Fuzz target: any bytes as a received archive, checked and unpacked as the program would,
// with "T" as the expected top folder.
#include <cstdint>
#include <string>

#include "fuzz_folder.h"
#include "platform/os/archive.h"
#include "platform/os/paths.h"

using namespace tamrel;

namespace {

const std::string& Folder() {
  static const fuzz::RunFolder folder("fuzzarchive");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = os::JoinPath(Folder(), "input.zip");
  if (!os::WriteFileSafe(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  os::ArchiveLimits limits;
  limits.topFolder = "T";
  limits.maxTotalBytes = 64 << 20;
  (void)os::ListArchive(path);
  (void)os::CheckArchive(path, limits);
  os::ArchiveResult r = os::UnpackArchive(path, limits, Folder());
  if (r.ok) os::RemoveFolderTree(r.folder);
  return 0;
}
