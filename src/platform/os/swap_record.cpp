// The run record's format: its lines, escapes and checksum, the stamps of the files it names,
// the names of its stage's files, and the lock file a live run holds.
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

#include "platform/os/file.h"
#include "platform/os/fnv.h"
#include "platform/os/paths.h"
#include "platform/os/swap_internal.h"

namespace tamrel::os {

namespace swap_internal {

// A file name may hold any byte but the separator; tabs and line ends are escaped so a record
// line always splits the same way.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%') out += "%25";
    else if (c == '\t') out += "%09";
    else if (c == '\n') out += "%0A";
    else if (c == '\r') out += "%0D";
    else out.push_back(c);
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const std::string hex = s.substr(i + 1, 2);
      if (hex == "25") out.push_back('%');
      else if (hex == "09") out.push_back('\t');
      else if (hex == "0A") out.push_back('\n');
      else if (hex == "0D") out.push_back('\r');
      else {
        out.push_back(s[i]);
        continue;
      }
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return out;
}

std::uint64_t Checksum(const std::string& s) { return Fnv1a(s); }

// Present as an entry of its own (a link counts as itself, never as what it points at).
bool Present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool Unlink(const std::string& path) {
  if (!Present(path)) return true;
  WritePoint();
  return ::unlink(path.c_str()) == 0;
}

bool Rename(const std::string& from, const std::string& to) {
  WritePoint();
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string SystemError() { return std::strerror(errno); }

std::string FormatRecord(const Record& r) {
  std::string body = std::string(kHead) + "\n";
  body += "kind\t" + Escape(r.kind) + "\n";
  if (!r.grant.empty()) body += "grant\t" + Escape(r.grant) + "\n";
  if (!r.choice.empty()) {
    body += "choice\t" + r.choice;
    if (r.choice == "keep") {
      body += "\t";
      for (std::size_t i = 0; i < r.keep.size(); ++i) body += (i ? "," : "") + std::to_string(r.keep[i]);
    }
    body += "\n";
  }
  body += std::string("state\t") + (!r.settled.empty() ? "settled" : r.done ? "done" : "planned") + "\n";
  if (!r.settled.empty()) body += "outcome\t" + r.settled + "\n";
  for (const Record::Line& l : r.lines)
    body += std::string("item\t") + (l.hadOld ? "1" : "0") + "\t" + Escape(l.target) + "\t" + Escape(l.staged) +
            "\t" + Escape(l.backup) + "\t" + Escape(l.stamp) + "\t" + Escape(l.oldStamp) + "\n";
  body += "end\t" + std::to_string(Checksum(body)) + "\n";
  return body;
}

// A path of a record as it must be: relative, no step up, no empty or "." step.
bool InsideRelative(const std::string& rel) {
  if (rel.empty() || rel.front() == '/') return false;
  for (const std::string& step : Split(rel, '/'))
    if (step.empty() || step == "." || step == "..") return false;
  return true;
}

// A record is written through a temporary and renamed into place, so it is whole or absent;
// the checksum guards against a record damaged on the medium all the same. A version-1 record's
// absolute paths are taken only where they lie in the folder as it is reached now.
bool ParseRecord(const std::string& text, const std::string& folder, Record* r) {
  const std::size_t endAt = text.rfind("end\t");
  auto headed = [&](const char* head) {
    const std::size_t n = std::strlen(head);
    return text.compare(0, n, head) == 0 && text.size() > n && text[n] == '\n';
  };
  const bool v1 = headed(kHeadV1), v2 = headed(kHeadV2), v3 = headed(kHeadV3);
  if (endAt == std::string::npos || (!v1 && !v2 && !v3 && !headed(kHead))) return false;
  const std::size_t itemFields = v1 ? 5u : v2 ? 6u : 7u;
  const std::string body = text.substr(0, endAt);
  std::string sum = text.substr(endAt + 4);
  while (!sum.empty() && (sum.back() == '\n' || sum.back() == '\r')) sum.pop_back();
  if (sum != std::to_string(Checksum(body))) return false;
  const std::string prefix = WithSeparator(folder);
  auto relative = [&](const std::string& path) {
    if (!v1 || path.empty()) return path;
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : "/" + path;
  };
  const std::vector<std::string> lines = Split(body, '\n');
  for (std::size_t n = 1; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "kind" && f.size() == 2) r->kind = Unescape(f[1]);
    else if (f[0] == "grant" && f.size() == 2 && !v1 && !v2 && !v3) r->grant = Unescape(f[1]);
    else if (f[0] == "choice" && f.size() == 2 && f[1] == "finish" && !v1 && !v2 && !v3) r->choice = f[1];
    else if (f[0] == "choice" && f.size() == 3 && f[1] == "keep" && !v1 && !v2 && !v3) {
      r->choice = f[1];
      if (!f[2].empty())
        for (const std::string& kept : Split(f[2], ',')) {
          if (kept.empty() || kept.size() > 6 || kept.find_first_not_of("0123456789") != std::string::npos) return false;
          r->keep.push_back(static_cast<std::size_t>(std::stoul(kept)));
        }
    }
    else if (f[0] == "state" && f.size() == 2) r->done = f[1] == "done";
    else if (f[0] == "outcome" && f.size() == 2 && !v1 && (f[1] == "undone" || f[1] == "done" || f[1] == "forward"))
      r->settled = f[1];
    else if (f[0] == "item" && f.size() == itemFields && (f[1] == "0" || f[1] == "1"))
      r->lines.push_back({f[1] == "1", relative(Unescape(f[2])), relative(Unescape(f[3])), relative(Unescape(f[4])),
                          v1 ? std::string() : Unescape(f[5]), itemFields == 7 ? Unescape(f[6]) : std::string()});
    else if (!line.empty()) return false;
  }
  for (std::size_t i : r->keep)
    if (i >= r->lines.size()) return false;
  return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && UpperAscii(s.substr(s.size() - tail.size())) == tail;
}

bool WriteRecord(const std::string& folder, const std::string& path, const Record& r, std::string* error) {
  const std::string tmp = path + ".tmp";
  File f;
  std::string bytes = FormatRecord(r);
  if (!f.Create(tmp, error) || !f.WriteAt(0, bytes.data(), bytes.size()) || !f.Sync()) {
    if (error && error->empty()) *error = "Не удалось записать файл «" + tmp + "»: " + File::LastErrorText();
    f.Close();
    Unlink(tmp);
    return false;
  }
  f.Close();
  if (!Rename(tmp, path) || !File::SyncFolder(folder)) {
    if (error) *error = "Не удалось записать файл «" + path + "»: " + SystemError();
    return false;
  }
  return true;
}

std::string At(const std::string& folder, const std::string& rel) {
  return rel.empty() ? rel : WithSeparator(folder) + rel;
}

std::string Base(const std::string& folder, const std::string& name) {
  return WithSeparator(folder) + name;
}

// The folders of the targets and the stage, flushed after their renames.
void SyncFoldersOf(const std::string& folder, const std::vector<Record::Line>& lines) {
  std::set<std::string> folders;
  for (const Record::Line& l : lines)
    for (const std::string* rel : {&l.target, &l.staged, &l.backup})
      if (!rel->empty()) folders.insert(WithoutSeparator(FolderOf(At(folder, *rel))));
  for (const std::string& f : folders) File::SyncFolder(f.empty() ? "." : f);
}

// A version-2 stamp: the file's size and change time.
std::string LegacyStampOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  return std::to_string(static_cast<long long>(st.st_size)) + ":" + std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) +
         "." + std::to_string(static_cast<long long>(st.st_mtim.tv_nsec));
}

// What a file is, by its content: "c<size>:<hash>" for a plain file, "l<hash>" for a link (its
// text), "s" for anything else, "" when it cannot be read. A copy, a move, another mount path or
// device keep it (times and inode numbers do not survive a copy); any write that changes a byte
// changes it.
std::string ContentStamp(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {};
  char hex[17];
  if (S_ISLNK(st.st_mode)) {
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
    if (n < 0) return {};
    text.resize(static_cast<std::size_t>(n));
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Checksum(text)));
    return std::string("l") + hex;
  }
  if (!S_ISREG(st.st_mode)) return "s";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::uint64_t h = kFnvOffsetBasis;
  long long size = 0;
  std::string buffer(1 << 20, '\0');
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    h = Fnv1a(std::string_view(buffer.data(), static_cast<std::size_t>(n)), h);
    size += n;
  }
  ::close(fd);
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return "c" + std::to_string(size) + ":" + hex;
}

// A new file of the stage, as StagePath names it ("<n>.new"; older runs wrote the letters in
// any case).
bool IsStagedNew(const std::string& entry) { return EndsWithNoCase(entry, ".NEW"); }
// Inside the stage, which is the run's own folder, the earlier version's temporaries
// ("<name>.XXXXXX", six letters or digits, without the mark) are the run's too.
std::string StageTemporaryTarget(const std::string& entry) {
  if (std::string of = TargetOfSafeTemporary(entry); !of.empty()) return of;
  constexpr std::size_t kSix = 6;
  if (entry.size() < kSix + 2 || entry[entry.size() - kSix - 1] != '.') return {};
  for (std::size_t i = entry.size() - kSix; i < entry.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(entry[i]))) return {};
  std::string of = entry.substr(0, entry.size() - kSix - 1);
  // The earlier version's safe write there: "<name>.tamrel-tmp.XXXXXX".
  constexpr std::string_view kOldMark = ".tamrel-tmp";
  if (of.size() > kOldMark.size() && of.compare(of.size() - kOldMark.size(), kOldMark.size(), kOldMark) == 0)
    of.resize(of.size() - kOldMark.size());
  return of;
}
bool IsStageLabel(const std::string& entry) {
  return entry == kStageLabel || StageTemporaryTarget(entry) == kStageLabel;
}
// The copy of a new file a safe copy was writing into the stage when the run was killed.
bool IsStagedCopy(const std::string& entry) {
  const std::string of = StageTemporaryTarget(entry);
  return !of.empty() && IsStagedNew(of);
}

// Whether the file is what the stamp says ("" unknown: taken as it is).
bool Matches(const std::string& path, const std::string& stamp) {
  if (stamp.empty()) return true;
  const char k = stamp[0];
  return (k == 'c' || k == 'l' || k == 's' ? ContentStamp(path) : LegacyStampOf(path)) == stamp;
}

// Every entry of a folder, as it lies there (dot files and links too).
std::vector<std::string> EntriesOf(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bool LockByte(int fd, long long at) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(at);
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

int OpenLock(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

bool TryLockFd(int fd) { return LockByte(fd, 0); }

SettleLock::SettleLock(std::string path) : path_(std::move(path)) {
  fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    made_ = fd_ >= 0;
  }
  held_ = fd_ >= 0 && TryLockFd(fd_);
}

SettleLock::~SettleLock() {
  // Removed while still held: a run that opened it meanwhile fails its lock and tries again.
  if (made_ && held_) Unlink(path_);
  if (fd_ >= 0) ::close(fd_);
}

// Whether a live run holds the name's lock; no lock file is made for the question (a run makes
// its own before it writes a record).
bool HeldByLiveRun(const std::string& folder, const std::string& name) {
  const int fd = ::open((Base(folder, name) + kLockExt).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool live = !TryLockFd(fd);
  ::close(fd);
  return live;
}

}  // namespace swap_internal

}  // namespace tamrel::os
