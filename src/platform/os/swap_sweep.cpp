// The work folders of runs: made and marked live, removed when their run ends, and swept by
// their free mark when a kill left them.
#include "platform/os/swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/os/swap_internal.h"

namespace tamrel::os {

using namespace swap_internal;

namespace {
constexpr const char* kLiveMark = ".live";
}  // namespace

LiveFolder::~LiveFolder() {
  // Removed while still marked live, so no sweep takes it for a dead one's meanwhile; its mark
  // last, so a kill midway leaves a folder the next sweep knows.
  if (!folder_.empty()) RemoveMarkedFolder(folder_);
  if (fd_ >= 0) ::close(fd_);
}

void RegisterWorkFolderKind(const std::string& prefix, const std::string& where, const std::string& sweeper) {
  LeftoverKind kind;
  kind.id = "work-folder " + prefix;
  kind.shape = LeftoverKind::Shape::Folder;
  kind.tag = prefix;
  kind.where = where;
  kind.sweeper = sweeper;
  RegisterLeftoverKind(std::move(kind));
}

namespace {

// The mark of a work folder being made: created and locked under a name no sweep judges, then
// renamed to ".live" inside its folder (the lock goes with the file), so a ".live" a sweep can
// open is either held by its run or its run is dead.
int MakeHeldMark(const std::string& folder) {
  const std::string fresh = WithSeparator(folder) + kLiveMark + ".new";
  const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  // The checked token in the mark tells the run's folder from a user's holding a ".live" of its own.
  const std::string text = LiveMarkText();
  if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) || !TryLockFd(fd) ||
      ::rename(fresh.c_str(), (WithSeparator(folder) + kLiveMark).c_str()) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the mark file is there (a plain file carrying the run's token) and no live run holds it.
bool MarkFileDead(const std::string& path) {
  if (!IsLiveMarkFile(path)) return false;
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool dead = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && TryLockFd(fd);
  ::close(fd);
  return dead;
}

// The held mark of a dead run's folder: its ".live" free, or (a kill before the mark's rename) its
// only entry a free ".live.new", taken and held here until the folder is gone, so a run that has
// just made that ".live.new" cannot lock it meanwhile and makes another folder. -1: not dead.
int TakeDeadMark(const std::string& folder) {
  const std::string at = WithSeparator(folder);
  for (const std::string& mark : {std::string(kLiveMark), std::string(kLiveMark) + ".new"}) {
    if (mark != kLiveMark) {
      const std::vector<std::string> names = FolderEntryNames(at);
      if (names.size() != 1 || names[0] != mark) return -1;
    }
    // A mark without the run's token (a user's ".live", an older version's empty one) is no run's.
    if (!IsLiveMarkFile(at + mark)) {
      if (mark == kLiveMark && KindAt(at + mark) != EntryKind::Missing) return -1;
      continue;
    }
    const int fd = ::open((at + mark).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && TryLockFd(fd)) return fd;
    ::close(fd);
    if (mark == kLiveMark) return -1;  // held: a live run's
  }
  return -1;
}

// A work folder of the prefix as Make names it: prefix + six letters or digits (a user's copy of
// one, "unpack-Ab3xY9.copy01", carries another name).
bool WorkFolderName(std::string_view name, const std::string& prefix) { return IsWorkFolderName(name, prefix); }

// The same before its rename: "." + prefix + six letters or digits.
bool HiddenWorkFolderName(const std::string& name, const std::string& prefix) {
  return !name.empty() && name[0] == '.' && WorkFolderName(std::string_view(name).substr(1), prefix);
}

// Removes the hidden work folders of the prefix that a run killed before their rename left,
// each by its mark: one without a mark (cut before it was made, or a user's) stays.
int SweepDeadHiddenWorkFolders(const std::string& base, const std::string& prefix) {
  int removed = 0;
  for (const std::string& name : FolderEntryNames(base)) {
    if (!HiddenWorkFolderName(name, prefix) || KindAt(base + name) != EntryKind::Folder) continue;
    const int held = TakeDeadMark(base + name);
    if (held < 0) continue;
    if (RemoveMarkedFolder(base + name)) ++removed;
    ::close(held);
  }
  return removed;
}

}  // namespace

bool LiveFolder::Make(const std::string& parent, const std::string& prefix, std::string* error) {
  // Made and marked under a hidden name the named sweep never takes, then renamed into the
  // prefix: a sweep of another program can meet the folder only once its mark is held.
  if (parent.empty() || parent[0] != '/') {
    if (error) *error = "Не удалось создать временную папку: не задана папка, в которой ее создать.";
    return false;
  }
  const std::string base = WithSeparator(parent);
  if (!LeftoverKindOf("work-folder " + prefix)) RegisterWorkFolderKind(prefix, parent, "the next run of its kind");
  // What a run of this kind killed before its rename left goes first.
  SweepDeadHiddenWorkFolders(base, prefix);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string hidden = base + "." + prefix + "XXXXXX";
    WritePoint();
    if (!::mkdtemp(hidden.data())) {
      if (error) *error = "Не удалось создать временную папку в " + parent + ": " + SystemError();
      return false;
    }
    const int fd = MakeHeldMark(hidden);
    if (fd < 0) {
      // A sweep took the fresh mark for a dead one's (or the mark cannot be made): another folder.
      RemoveMarkedFolder(hidden);
      continue;
    }
    const std::string named = base + prefix + hidden.substr(hidden.size() - 6);
    if (RenameNoReplace(hidden, named)) {
      folder_ = WithSeparator(named);
      fd_ = fd;
      return true;
    }
    const int failed = errno;
    // The mark let go first: a file system through FUSE keeps a folder whose open file is removed.
    ::close(fd);
    RemoveMarkedFolder(hidden);
    if (failed != EEXIST) {
      errno = failed;
      if (error) *error = "Не удалось создать временную папку в " + parent + ": " + SystemError();
      return false;
    }
  }
  if (error) *error = "Не удалось создать временную папку в " + parent + ".";
  return false;
}

int SweepDeadWorkFolders(const std::string& parent, const std::string& prefix) {
  if (prefix.empty() || !FolderExists(parent)) return 0;
  const std::string base = WithSeparator(ResolveOrSame(parent));
  if (!LeftoverKindOf("work-folder " + prefix)) RegisterWorkFolderKind(prefix, parent, "the next run of its kind");
  int removed = SweepDeadHiddenWorkFolders(base, prefix);
  for (const std::string& name : ListFolder(base, prefix + "*", ListKind::Folders)) {
    if (!WorkFolderName(name, prefix)) continue;  // the mask ignores case and takes any tail
    // A live run (here or in another program of this computer) holds its mark; a folder without
    // one is not a work folder of this version (an older program's, which may still be at work).
    if (KindAt(base + name) != EntryKind::Folder || !MarkFileDead(base + name + "/" + kLiveMark)) continue;
    if (RemoveMarkedFolder(base + name)) ++removed;
  }
  return removed;
}

}  // namespace tamrel::os
