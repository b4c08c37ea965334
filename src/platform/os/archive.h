#pragma once
// Archives on libarchive: zip is read and written; 7z and RAR are read. Every entry is
// listed and judged before anything is written, and unpacking writes only into a fresh
// temporary folder. Refused: absolute paths, "..", links, devices and other special
// entries, entries outside the expected top folder, oversize or encrypted entries, and
// damaged archives; the error names the archive and the entry.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::os {

// The largest report archive taken from outside: a report is some fifty forms of at most
// 4 MB each. Both the download from the exchange server and the unpacking of a received
// archive stop here, so neither takes in more than the other would accept.
inline constexpr long long kMaxReportArchiveBytes = 64LL << 20;

enum class ArchiveEntryKind { File, Folder, Link, Other };

struct ArchiveEntry {
  std::string name;  // as stored, UTF-8 (a name without the UTF-8 mark is read as CP866)
  ArchiveEntryKind kind = ArchiveEntryKind::File;
  long long size = -1;  // declared size of a file; -1 when the archive does not say
};

struct ArchiveLimits {
  // Every entry must lie under this folder (compared without regard to letter case and
  // written with this spelling); empty: entries may lie anywhere inside the folder.
  std::string topFolder;
  long long maxEntryBytes = 512LL << 20;  // one file
  long long maxTotalBytes = 2LL << 30;    // all files together
  long long maxEntries = 20000;
  // Judges a file entry by its first bytes before any of them is written or read on: at most
  // headBytes of them (fewer for a shorter file). Returns the reason to refuse, or ""; may
  // lower *maxBytes to what the head says the entry holds, and reading stops past it.
  std::size_t headBytes = 0;
  std::function<std::string(const ArchiveEntry&, std::string_view head, long long* maxBytes)> judgeHead;
};

struct ArchiveResult {
  bool ok = false;
  std::string error;  // Russian, for the user: names the archive and the refused entry
  std::string entry;  // the refused entry as stored; empty when the archive as a whole is bad
  std::vector<ArchiveEntry> entries;  // every entry read, in archive order
  // UnpackArchive only (on success): the fresh folder, ending with '/', which the caller
  // removes (RemoveFolderTree); `top` is folder + topFolder + '/' when a top folder was
  // asked, else the same as `folder`; `files` are the written files relative to `folder`
  // with '/' separators, in archive order.
  std::string folder;
  std::string top;
  std::vector<std::string> files;
};

// Lists every entry; fails only on an unreadable or damaged archive.
ArchiveResult ListArchive(std::string_view archivePath);
// Judges every entry (names, kinds, count, declared sizes) against the rules and the limits
// without reading any data: what UnpackArchive checks before its first write.
ArchiveResult JudgeArchive(std::string_view archivePath, const ArchiveLimits& limits = {});
// Judges every entry against the rules and the limits and reads all data (checksums
// included) without writing anything.
ArchiveResult CheckArchive(std::string_view archivePath, const ArchiveLimits& limits = {});
// Judges every entry, then unpacks into a fresh folder made under parentFolder (empty:
// the system's temporary folder) when the disk there has room for every declared byte.
// Writing stops the moment an entry passes its declared size or a limit. On failure nothing
// is left behind.
ArchiveResult UnpackArchive(std::string_view archivePath, const ArchiveLimits& limits = {},
                            std::string_view parentFolder = {});
// Packs a folder into a zip with its entries under the folder's own name ("NAME/...")
// (as "7z a -r ARCHIVE FOLDER/" does). The zip is written under a temporary name and
// renamed over archivePath only when complete. Links in the folder are refused.
bool PackFolder(std::string_view folder, std::string_view archivePath,
                std::string* error = nullptr);

// Whether the helper can read zip, 7z and RAR and write zip (the library in place of an
// outside archiver); false with *why (Russian) otherwise.
bool ArchiveHelperReady(std::string* why = nullptr);

}  // namespace tamrel::os
