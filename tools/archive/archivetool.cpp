// The archive helper from the command line: list, check, unpack and pack as the program
// does (developers; the unpacking benchmark pairs it with 7-Zip).
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/archive.h"

using namespace tamrel::os;

namespace {

// Returns 2 for a malformed command line, so main can end with `return Usage()`; 1 is left for an
// archive operation that failed.
int Usage() {
  std::fprintf(stderr,
               "usage: archivetool list ARCHIVE\n"
               "       archivetool check ARCHIVE [--top FOLDER]\n"
               "       archivetool unpack ARCHIVE [--top FOLDER] [--into PARENT]\n"
               "       archivetool pack FOLDER ARCHIVE.zip\n");
  return 2;
}

int Report(const ArchiveResult& r) {
  if (!r.ok) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string command = argv[1], path = argv[2];
  ArchiveLimits limits;
  std::string into;
  // Options are read as flag and value pairs after the archive path. A valid pack call has argc 4,
  // so the loop does not run for it and argv[3] stays the target archive.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--top")) limits.topFolder = argv[i + 1];
    else if (!std::strcmp(argv[i], "--into")) into = argv[i + 1];
    else if (command != "pack") return Usage();
  }
  if (command == "list") {
    ArchiveResult r = ListArchive(path);
    // Entries are printed before the result is judged, so whatever the call returned is listed
    // even when Report then gives 1.
    for (const ArchiveEntry& e : r.entries)
      std::printf("%s\t%lld\t%s\n", e.kind == ArchiveEntryKind::Folder ? "folder" : e.kind == ArchiveEntryKind::File ? "file" : e.kind == ArchiveEntryKind::Link ? "link" : "other",
                  e.size, e.name.c_str());
    return Report(r);
  }
  if (command == "check") return Report(CheckArchive(path, limits));
  if (command == "unpack") {
    ArchiveResult r = UnpackArchive(path, limits, into);
    // Standard output carries just the folder, and only on success; errors go to standard error
    // through Report.
    if (r.ok) std::printf("%s\n", r.folder.c_str());
    return Report(r);
  }
  if (command == "pack" && argc == 4) {
    std::string error;
    if (PackFolder(path, argv[3], &error)) return 0;
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return Usage();
}
