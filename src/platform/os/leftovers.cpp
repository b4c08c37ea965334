// The maker of the program's leftover names, their registry and the one sweep of them.
#include "platform/os/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>

#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::os {

namespace {

constexpr std::string_view kMark = ".tamrel-";
constexpr std::size_t kBody = 8, kCheck = 4, kToken = kBody + kCheck;
constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* kLiveMark = ".live";

bool TokenChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Four characters a user's name of that shape matches by chance once in 1.7 million.
std::string CheckOf(std::string_view body) {
  std::uint32_t h = 2166136261u;
  for (char c : std::string_view("tamrel-mark:")) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  for (char c : body) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  std::string out(kCheck, '0');
  for (std::size_t i = 0; i < kCheck; ++i, h /= 36) out[kCheck - 1 - i] = kChars[h % 36];
  return out;
}

std::mutex& KindsLock() {
  static std::mutex m;
  return m;
}

std::map<std::string, LeftoverKind>& Kinds() {
  static std::map<std::string, LeftoverKind> kinds = [] {
    std::map<std::string, LeftoverKind> k;
    LeftoverKind safe;
    safe.id = kSafeWriteKind;
    safe.tag = "tmp";
    safe.where = "beside the file a safe write replaces (any folder)";
    safe.sweeper = "the start-up (data root, EXPORT/, EXPORT/DONE/, IMPORT/, the forms folders, the program folder)";
    safe.sampleBase = "REINN.DBF";
    k[safe.id] = safe;
    LeftoverKind run;
    run.id = kRunTemporaryKind;
    run.hidden = true;
    run.where = "beside a run's record or the forms it rewrites";
    run.sweeper = "whoever holds the run: its next run, the start-up's settle of its record";
    run.sampleBase = "F1263.DBF";
    k[run.id] = run;
    return k;
  }();
  return kinds;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The file kind whose mark the name (companions already off) carries.
std::optional<MarkedLeftover> MarkOfPlain(std::string_view name, const std::map<std::string, LeftoverKind>& kinds) {
  if (name.size() < kToken + kMark.size() + 1 || !IsMarkToken(name.substr(name.size() - kToken))) return std::nullopt;
  const std::string_view head = name.substr(0, name.size() - kToken);
  for (const auto& [id, kind] : kinds) {
    if (kind.shape != LeftoverKind::Shape::File) continue;
    const std::string tail = std::string(kMark) + (kind.tag.empty() ? "" : kind.tag + ".");
    if (!EndsWith(head, tail)) continue;
    std::string_view base = head.substr(0, head.size() - tail.size());
    if (kind.hidden) {
      if (base.size() < 2 || base[0] != '.') continue;
      base.remove_prefix(1);
    } else if (base.empty()) {
      continue;
    }
    if (!IsBareFileName(base)) continue;
    MarkedLeftover m;
    m.kind = id;
    m.base = std::string(base);
    m.token = std::string(name.substr(name.size() - kToken));
    return m;
  }
  return std::nullopt;
}

// Whether no maker holds the file live: a read lock meets its write lock (opened for reading, so a
// temporary that took a read-only target's permissions is judged too).
bool LockFree(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  const bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  ::close(fd);
  return free;
}

}  // namespace

std::string NewMarkToken() {
  static std::mutex m;
  static std::mt19937_64 gen = [] {
    std::random_device device;
    return std::mt19937_64((static_cast<std::uint64_t>(device()) << 32) ^ device());
  }();
  std::string body(kBody, 'a');
  {
    std::lock_guard<std::mutex> lock(m);
    for (char& c : body) c = kChars[gen() % 36];
  }
  return body + CheckOf(body);
}

std::string MarkTokenOf(std::string_view body) {
  if (body.size() != kBody) return {};
  for (char c : body)
    if (!TokenChar(c)) return {};
  return std::string(body) + CheckOf(body);
}

bool IsMarkToken(std::string_view token) {
  if (token.size() != kToken) return false;
  for (char c : token)
    if (!TokenChar(c)) return false;
  return CheckOf(token.substr(0, kBody)) == token.substr(kBody);
}

void RegisterLeftoverKind(LeftoverKind kind) {
  std::lock_guard<std::mutex> lock(KindsLock());
  Kinds()[kind.id] = std::move(kind);
}

std::vector<LeftoverKind> LeftoverKinds() {
  std::lock_guard<std::mutex> lock(KindsLock());
  std::vector<LeftoverKind> out;
  for (const auto& [id, kind] : Kinds()) out.push_back(kind);
  return out;
}

std::optional<LeftoverKind> LeftoverKindOf(const std::string& id) {
  std::lock_guard<std::mutex> lock(KindsLock());
  const auto it = Kinds().find(id);
  if (it == Kinds().end()) return std::nullopt;
  return it->second;
}

std::string MarkedName(const std::string& kindId, const std::string& base, const std::string& token) {
  const std::optional<LeftoverKind> kind = LeftoverKindOf(kindId);
  if (!kind || kind->shape != LeftoverKind::Shape::File || !IsMarkToken(token) || !IsBareFileName(base))
    throw PathError("Не удалось составить имя временного файла для «" + base + "».");
  return (kind->hidden ? "." : "") + base + std::string(kMark) + (kind->tag.empty() ? "" : kind->tag + ".") + token;
}

bool IsWorkFolderName(std::string_view name, const std::string& tag) {
  if (tag.empty() || name.size() != tag.size() + 6 || name.compare(0, tag.size(), tag) != 0) return false;
  for (std::size_t i = tag.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::optional<MarkedLeftover> MarkOf(std::string_view name) {
  std::map<std::string, LeftoverKind> kinds;
  {
    std::lock_guard<std::mutex> lock(KindsLock());
    kinds = Kinds();
  }
  // The safe write's temporary of a marked name (a kill before its rename) is of that name's run.
  if (std::optional<MarkedLeftover> m = MarkOfPlain(name, kinds)) {
    if (m->kind != kSafeWriteKind) return m;
    if (std::optional<MarkedLeftover> inner = MarkOfPlain(m->base, kinds); inner && inner->kind != kSafeWriteKind) {
      inner->throughSafeWrite = true;
      return inner;
    }
    return m;
  }
  for (const auto& [id, kind] : kinds)
    for (const std::string& companion : kind.companions)
      if (name.size() > companion.size() && EndsWith(name, companion))
        if (std::optional<MarkedLeftover> m = MarkOfPlain(name.substr(0, name.size() - companion.size()), kinds);
            m && m->kind == id) {
          m->companion = companion;
          return m;
        }
  return std::nullopt;
}

bool LockAsLive(int fd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

std::vector<SweptLeftover> SweepLeftovers(const std::string& folder, const LeftoverSweep& ask) {
  std::vector<SweptLeftover> swept;
  if (folder.empty() || folder[0] != '/') return swept;
  const std::optional<std::string> resolved = Resolve(WithoutSeparator(folder));
  if (!resolved || KindAt(*resolved) != EntryKind::Folder) return swept;
  const std::string at = WithSeparator(*resolved);
  for (const std::string& name : FolderEntryNames(at)) {
    std::optional<MarkedLeftover> m = MarkOf(name);
    if (!m) continue;
    if (!ask.kinds.empty() && std::find(ask.kinds.begin(), ask.kinds.end(), m->kind) == ask.kinds.end()) continue;
    if (!ask.only.empty() && UpperAscii(m->base) != UpperAscii(ask.only)) continue;
    if (!ask.bases.empty() && std::none_of(ask.bases.begin(), ask.bases.end(), [&](const std::string& b) {
          return UpperAscii(b) == UpperAscii(m->base);
        }))
      continue;
    if (KindAt(at + name) != EntryKind::File) continue;  // a link or a folder of that name is no leftover of ours
    if (!ask.callerHoldsRun) {
      const std::optional<LeftoverKind> kind = LeftoverKindOf(m->kind);
      if (!kind) continue;
      // A safe write's temporary is live while its writer holds it; a companion is judged by the
      // run of the name it goes with.
      const bool live = kind->live && !m->throughSafeWrite ? kind->live(at, m->base, m->token) : !LockFree(at + name);
      if (live) continue;
    }
    WritePoint();
    if (::unlink((at + name).c_str()) == 0) swept.push_back({at + name, *m});
  }
  return swept;
}

std::vector<SweptLeftover> SweepDeadSafeWritesOf(const std::string& path) {
  const std::string target = ResolveOrSame(path);
  LeftoverSweep ask;
  ask.kinds = {kSafeWriteKind};
  ask.only = FileNameOf(target);
  if (ask.only.empty()) return {};
  return SweepLeftovers(FolderOf(target), ask);
}

std::string LiveMarkText(const std::string& token) { return "tamrel-live " + token + "\n"; }

bool IsLiveMarkFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  char text[64];
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(sizeof text))
    got = ::pread(fd, text, sizeof text, 0);
  ::close(fd);
  if (got <= 0) return false;
  constexpr std::string_view head = "tamrel-live ";
  const std::string_view t(text, static_cast<std::size_t>(got));
  return t.size() == head.size() + kToken + 1 && t.substr(0, head.size()) == head && t.back() == '\n' &&
         IsMarkToken(t.substr(head.size(), kToken));
}

bool RemoveMarkedFolder(const std::string& folder) {
  // Judged once, while the folder still carries its mark (a work folder under the data root is
  // the program's by that mark alone); what it holds is then removed, the mark last.
  if (!RemovalRefusal(folder).empty()) return false;
  const std::string at = WithSeparator(folder);
  // The kill tests' cut: once the first entry is gone (or before the mark, when it is alone).
  const bool cut = FolderRemovalBegins();
  bool ok = true;
  for (const std::string& name : FolderEntryNames(at)) {
    if (name == kLiveMark) continue;
    const std::string path = at + name;
    if (KindAt(path) == EntryKind::Folder) {
      ok = RemoveFolderTree(path) && ok;
    } else {
      WritePoint();
      ok = (::unlink(path.c_str()) == 0 || errno == ENOENT) && ok;
    }
    if (cut) EndProcessAtOnce();
  }
  if (cut) EndProcessAtOnce();
  if (!ok) return false;
  // The mark goes last: until it is gone the folder is still known as a dead run's.
  WritePoint();
  ::unlink((at + kLiveMark).c_str());
  // Empty now, and no longer marked: a removal judged again would refuse a folder under /var.
  return ::rmdir(WithoutSeparator(folder).c_str()) == 0 || errno == ENOENT;
}

}  // namespace tamrel::os
