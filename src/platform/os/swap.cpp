#include "platform/os/swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::os {

namespace {

// Version 1 named files by absolute path; version 2 names them relative to the record's folder,
// so a record follows its folder when it is moved, copied or reached by another mount path;
// version 3 stamps the old files in place as well as the new ones, by their content; version 4
// may carry the run's grant (what it may write, as its kind reads it), so a settle needs nothing
// outside the record and its stage.
constexpr const char* kHeadV1 = "TAMREL-SWAP 1";
constexpr const char* kHeadV2 = "TAMREL-SWAP 2";
constexpr const char* kHeadV3 = "TAMREL-SWAP 3";
constexpr const char* kHead = "TAMREL-SWAP 4";
constexpr const char* kRecordExt = ".SWAP";
constexpr const char* kLockExt = ".SWAPLCK";
constexpr const char* kStageExt = ".SWAPDIR";
// The stage while it is being made, before its rename into place.
constexpr const char* kStageMakingExt = ".MAKING";
// In the stage from its making on: the run's words, so that a run cut off before its record is
// still told by them ("Установка обновления O0000004.ZIP"), not by its kind alone.
constexpr const char* kStageLabel = "RUN.TXT";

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

std::uint64_t Checksum(const std::string& s) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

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

struct Record {
  std::string kind;
  std::string grant;  // what the run may write, in its kind's words ("" none: the kind tells by the name)
  // The user's way out of a kept run, written before the settle acts, so a settle cut off is
  // finished the user's way at the next start: "finish", or "keep" with the lines (numbers from
  // 0) written since that stay.
  std::string choice;
  std::vector<std::size_t> keep;
  bool done = false;
  // Put right by a sweep whose message may not have been shown yet: "undone", "done" or
  // "forward"; empty while the run is unsettled.
  std::string settled;
  struct Line {
    bool hadOld = false;
    // Relative to the record's folder ('/' separated); staged and backup lie in the run's stage.
    std::string target, staged, backup;
    // What the new file and the old one were when the record was written ("" unknown): the
    // content's size and hash (ContentStamp); a version-2 record has the new file's size and
    // change time, and no old stamp.
    std::string stamp, oldStamp;
  };
  std::vector<Line> lines;
};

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

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() > tail.size() && UpperAscii(s.substr(s.size() - tail.size())) == tail;
}

// The kinds of run the subsystems registered, by id.
std::mutex& KindsLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, RunKind>& Kinds() {
  static std::map<std::string, RunKind> kinds;
  return kinds;
}

std::optional<RunKind> KindOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(KindsLock());
  for (const auto& [id, kind] : Kinds())
    if (kind.owns && kind.owns(name)) return kind;
  return std::nullopt;
}

// What a run may write: by its grant when its record has one (the kind must take it), else by
// its name. Empty: nothing.
std::function<bool(const std::string&)> WritesOf(const std::optional<RunKind>& kind, const std::string& folder,
                                                 const std::string& name, const std::string& grant) {
  if (!kind) return {};
  if (!grant.empty()) return kind->granted ? kind->granted(folder, name, grant) : std::function<bool(const std::string&)>();
  return kind->writes ? kind->writes(folder, name) : std::function<bool(const std::string&)>();
}

// Why a record must not be acted on: a file outside the record's folder, a staged or kept file
// outside the run's own stage folder, a file its kind of run never writes, or a file named twice
// (no run names one twice: acting on such a record would put one file in two places). Empty when
// it may be.
std::string RefusedPaths(const std::string& folder, const Record& r, const std::string& name, bool kindCheck = true) {
  const std::string stage = name + kStageExt + "/";
  const std::optional<RunKind> kind = KindOf(name);
  const std::function<bool(const std::string&)> writes = WritesOf(kind, folder, name, r.grant);
  auto inStage = [&](const std::string& rel) {
    return rel.compare(0, stage.size(), stage) == 0 && rel.size() > stage.size() &&
           rel.find('/', stage.size()) == std::string::npos && InsideRelative(rel);
  };
  std::set<std::string> targets, kept;
  for (const Record::Line& l : r.lines) {
    if (!InsideRelative(l.target) || l.target.compare(0, stage.size(), stage) == 0)
      return "файл «" + l.target + "» лежит вне папки данных";
    if ((!l.staged.empty() && !inStage(l.staged)) || (l.hadOld && !inStage(l.backup)) ||
        (!l.hadOld && !l.backup.empty()))
      return "файл «" + (l.staged.empty() ? l.backup : l.staged) + "» лежит вне папки операции";
    if (kindCheck && (!writes || !writes(l.target)))
      return "файл «" + l.target + "» эта операция не записывает";
    if (!targets.insert(UpperAscii(l.target)).second) return "файл «" + l.target + "» назван в записи дважды";
    for (const std::string* f : {&l.staged, &l.backup})
      if (!f->empty() && !kept.insert(*f).second) return "файл «" + *f + "» назван в записи дважды";
  }
  return {};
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
  std::uint64_t h = 14695981039346656037ULL;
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
    for (ssize_t i = 0; i < n; ++i) {
      h ^= static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
      h *= 1099511628211ULL;
    }
    size += n;
  }
  ::close(fd);
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return "c" + std::to_string(size) + ":" + hex;
}

// A new file of the stage, as StagePath names it ("<n>.new"; older runs wrote the letters in
// any case).
bool IsStagedNew(const std::string& entry) { return EndsWithNoCase(entry, ".NEW"); }
bool IsStageLabel(const std::string& entry) {
  return entry == kStageLabel || TargetOfSafeTemporary(entry) == kStageLabel;
}
// The copy of a new file a safe copy was writing into the stage when the run was killed.
bool IsStagedCopy(const std::string& entry) {
  const std::string of = TargetOfSafeTemporary(entry);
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

}  // namespace

// Files held by the byte every table takes while it is open, so no workplace opens one of them
// (nor has one open) while a set is being replaced or put back.
FileHolds::~FileHolds() { Release(); }

bool FileHolds::Take(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT || errno == EACCES || errno == EROFS;  // nobody writes what can't be opened so
  if (!LockByte(fd, kTableOpenByte)) {
    ::close(fd);
    return false;
  }
  fds_.push_back(fd);
  return true;
}

void FileHolds::Release() {
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

namespace {

// Puts every old file back. The state of each line tells how far its swap went: a backup
// means the old file was moved aside; a staged file gone means the new one was moved in. The
// new file goes back into the stage rather than away, so an undo cut off midway leaves a state
// the record still reads, from which either way can be taken.
bool Undo(const std::string& folder, const Record& r, std::string* error) {
  bool ok = true;
  for (auto it = r.lines.rbegin(); it != r.lines.rend(); ++it) {
    const Record::Line& l = *it;
    const std::string target = At(folder, l.target), staged = At(folder, l.staged), backup = At(folder, l.backup);
    const bool newMovedIn = !l.staged.empty() && !Present(staged);
    if (l.hadOld && !Present(backup)) continue;  // this swap never began or is undone: the old file is in place
    if (newMovedIn && Present(target) && !Rename(target, staged)) {
      ok = false;
      if (error) *error = "Не удалось убрать файл «" + target + "»: " + SystemError();
      continue;
    }
    if (l.hadOld && !Rename(backup, target)) {
      ok = false;
      if (error) *error = "Не удалось вернуть файл «" + target + "»: " + SystemError();
    }
  }
  SyncFoldersOf(folder, r.lines);
  return ok;
}

// Moves in what a cut-off run had not: used when a new file it moved in was written since, so
// those figures stay and the set is the new one whole.
bool Forward(const std::string& folder, const Record& r, std::string* error) {
  bool ok = true;
  for (const Record::Line& l : r.lines) {
    const std::string target = At(folder, l.target), staged = At(folder, l.staged), backup = At(folder, l.backup);
    const bool oldInPlace = l.hadOld && !Present(backup) && Present(target);
    if (!l.staged.empty() && !Present(staged)) continue;  // moved in already
    if (oldInPlace && !Rename(target, backup)) ok = false;
    if (ok && !l.staged.empty() && !Rename(staged, target)) ok = false;
    if (!ok) {
      if (error) *error = "Не удалось заменить файл «" + target + "»: " + SystemError();
      break;
    }
  }
  SyncFoldersOf(folder, r.lines);
  return ok;
}

// How the files of a run left behind stand against its record.
struct Verdict {
  std::vector<std::string> unlike;      // files not as the run left them (the record does not match them)
  std::vector<std::string> changedOld;  // old files still in place, written into since the record
  bool changedNew = false;              // a new file the run moved in was written into (or made) since
};

// Reads every line's files against its record. Each line lies in one of the states a run (or a
// settle cut off midway) leaves: not begun, the old file moved aside, swapped; and for a record
// marked done, swapped with or without the old file still aside. Anything else, or a file of the
// stage unlike its stamp, means the record is not this stage's: nothing is done by it.
Verdict Judge(const std::string& folder, const std::string& name, const Record& r) {
  Verdict v;
  std::set<std::string> named;
  for (const Record::Line& l : r.lines) {
    const std::string target = At(folder, l.target), staged = At(folder, l.staged), backup = At(folder, l.backup);
    const bool T = Present(target), S = !l.staged.empty() && Present(staged), B = l.hadOld && Present(backup);
    if (!l.staged.empty()) named.insert(FileNameOf(l.staged));
    if (l.hadOld) named.insert(FileNameOf(l.backup));
    auto unlike = [&](const std::string& path) { v.unlike.push_back(path); };
    if (B && !Matches(backup, l.oldStamp)) unlike(backup);
    if (S && !Matches(staged, l.stamp)) unlike(staged);
    if (r.done) {
      // Every new file was moved in before the record said done.
      if (S) unlike(staged);
      continue;
    }
    if (l.staged.empty() && !l.hadOld) {
      unlike(target);
    } else if (l.staged.empty()) {  // a removal
      if (T && !B) {
        if (!Matches(target, l.oldStamp)) v.changedOld.push_back(target);
      } else if (T && B) {
        v.changedNew = true;  // a file made in its place since
      } else if (!B) {
        unlike(target);
      }
    } else if (l.hadOld) {
      if (T && !B && S) {
        if (!Matches(target, l.oldStamp)) v.changedOld.push_back(target);
      } else if (T && B && !S) {
        if (!Matches(target, l.stamp)) v.changedNew = true;
      } else if (!(!T && B && S) && !(T && !B && !S)) {  // the latter: undone, its stage cleared
        unlike(target);
      }
    } else {  // an added file (absent with its staged file: undone, the stage cleared)
      if (T && S) v.changedOld.push_back(target);  // a file made in its place before the swap
      else if (T && !S && l.stamp.empty()) unlike(target);  // no stamp: whether it is the run's is unknown
      else if (T && !S && !Matches(target, l.stamp)) v.changedNew = true;
    }
  }
  // The stage holds only what the record names and the unfinished copies of its new files:
  // anything else is not the run's to clear.
  for (const std::string& entry : EntriesOf(Base(folder, name) + kStageExt))
    if (!named.count(entry) && !IsStagedCopy(entry) && !IsStageLabel(entry)) v.unlike.push_back(Base(folder, name) + kStageExt + "/" + entry);
  return v;
}

// After a settle, what its stage still holds that the settle did not put in place or back: an
// old file not returned, anything the record does not name. Empty: the stage may go.
std::vector<std::string> LeftInStage(const std::string& folder, const std::string& name, const Record& r, bool done) {
  std::set<std::string> mayGo;
  for (const Record::Line& l : r.lines)
    if (!done && !l.staged.empty()) mayGo.insert(FileNameOf(l.staged));  // the new files, put back
  std::vector<std::string> left;
  const std::string stage = Base(folder, name) + kStageExt;
  for (const std::string& entry : EntriesOf(stage))
    if (!mayGo.count(entry) && !IsStagedCopy(entry) && !IsStageLabel(entry)) left.push_back(stage + "/" + entry);
  return left;
}

bool Finish(const std::string& folder, const Record& r, std::string* error) {
  bool ok = true;
  for (const Record::Line& l : r.lines) {
    const std::string backup = At(folder, l.backup);
    if (!l.backup.empty() && !Unlink(backup)) {
      ok = false;
      if (error) *error = "Не удалось удалить файл «" + backup + "»: " + SystemError();
    }
  }
  return ok;
}

void ClearStage(const std::string& stage) {
  if (!Present(stage)) return;
  WritePoint();
  RemoveFolderTree(stage);
}

std::string Listed(const std::vector<std::string>& files) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(files.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + std::string("«") + files[i] + "»";
  if (files.size() > shown) out += " и еще " + std::to_string(files.size() - shown);
  return out;
}

// What a run's name says of it when its record is gone or unreadable.
std::string KindOfName(const std::string& name) {
  const std::optional<RunKind> kind = KindOf(name);
  return kind && kind->words ? kind->words(name) : name;
}

// A record under a name of no kind this version knows: kept and told, with what it names.
bool RefuseUnknownKind(const std::string& folder, const std::string& name, const std::string& recordPath,
                       SwapRecovery* out) {
  if (!Present(recordPath)) return false;
  out->refused = true;
  Record r;
  const auto text = ReadFile(recordPath);
  if (text && ParseRecord(*text, folder, &r)) {
    out->kind = r.kind;
    for (const Record::Line& l : r.lines) out->targets.push_back(At(folder, l.target));
    out->error = "вид операции «" + name + "» этой версии программы неизвестен (запись " + recordPath + ")";
  } else {
    out->error = "файл «" + recordPath + "» не является записью операции этой программы";
  }
  return true;
}

// Cut off before its record: nothing was swapped, the stage holds new files only, and the
// unfinished copies of them a kill left. An old file there (a record lost since), or anything
// else, is never cleared.
bool SettleWithoutRecord(const std::string& name, const std::string& recordPath, const std::string& stage,
                         SwapRecovery* out) {
  Unlink(recordPath + ".tmp");
  if (!Present(stage)) return false;
  out->kind = KindOfName(name);
  if (const auto label = ReadFile(stage + "/" + kStageLabel); label && !label->empty() && label->size() < 512 &&
                                                              label->find_first_of("\r\n") == std::string::npos)
    out->kind = *label;
  std::vector<std::string> olds;
  for (const std::string& entry : EntriesOf(stage))
    if (!IsStagedNew(entry) && !IsStagedCopy(entry) && !IsStageLabel(entry)) olds.push_back(stage + "/" + entry);
  if (!olds.empty()) {
    out->refused = true;
    out->error = "записи операции нет, а в ее папке лежат файлы " + Listed(olds);
    return true;
  }
  ClearStage(stage);
  out->abandoned = true;
  return true;
}

// A settle of the user's cut off: finished the user's way (true, told in out), unless a file
// was written since the choice (false: it waits for the user again, as any kept run).
bool FinishUsersChoice(const std::string& folder, const std::string& name, Record& r, SwapRecovery* out,
                       bool keepUntilTold) {
  const std::string recordPath = Base(folder, name) + kRecordExt;
  Record rest = r;
  if (r.choice == "keep") {
    rest.lines.clear();
    for (std::size_t i = 0; i < r.lines.size(); ++i)
      if (std::find(r.keep.begin(), r.keep.end(), i) == r.keep.end()) rest.lines.push_back(r.lines[i]);
  }
  const Verdict now = Judge(folder, name, rest);
  if (!now.changedOld.empty() || (r.choice == "keep" && now.changedNew)) return false;
  out->choice = r.choice;
  std::string error;
  bool ok = true;
  if (r.choice == "finish") {
    ok = Forward(folder, r, &error);
    r.done = true;
    ok = ok && WriteRecord(folder, recordPath, r, &error) && Finish(folder, r, &error);
  } else {
    ok = Undo(folder, rest, &error);
  }
  if (!ok) {
    out->error = error.empty() ? "Не удалось восстановить файлы" : error;
    return true;
  }
  out->completed = r.choice == "finish";
  ClearStage(Base(folder, name) + kStageExt);
  Unlink(recordPath + ".tmp");
  if (keepUntilTold) {
    Record told = r;
    told.settled = r.choice == "finish" ? "done" : "undone";
    told.choice = r.choice;
    std::string ignored;
    if (WriteRecord(folder, recordPath, told, &ignored)) return true;
  }
  Unlink(recordPath);
  File::SyncFolder(folder);
  return true;
}

// A stage a run was cut off making (before its rename into place) holds nothing but its words:
// cleared under the run's lock. False when it holds anything else (*what names it): left alone.
// Hidden, so that no listing takes it for a run: a run cut off before the rename changed nothing.
std::string MakingPathOf(const std::string& stage) {
  const std::size_t slash = stage.find_last_of('/');
  return slash == std::string::npos ? "." + stage + kStageMakingExt
                                    : stage.substr(0, slash + 1) + "." + stage.substr(slash + 1) + kStageMakingExt;
}

bool ClearUnfinishedStage(const std::string& stage, std::string* what = nullptr) {
  const std::string making = MakingPathOf(stage);
  if (!Present(making)) return true;
  for (const std::string& entry : EntriesOf(making))
    if (!IsStageLabel(entry)) {
      if (what) *what = making;
      return false;
    }
  ClearStage(making);
  return true;
}

// Settles a run left behind: its lock must already be held (or the run known dead). A record
// that does not read, names a file it must not touch or does not match its stage stays with its
// stage and is told; so does a run whose files are open at another workplace (left for a later
// start) and one whose old files were written into since (left for the user).
bool SettleDeadRun(const std::string& folder, const std::string& name, SwapRecovery* out, bool keepUntilTold) {
  const std::string base = Base(folder, name);
  const std::string recordPath = base + kRecordExt;
  const std::string stage = base + kStageExt;
  out->name = name;
  if (!IsRunName(name)) return RefuseUnknownKind(folder, name, recordPath, out);
  if (!Present(recordPath)) return SettleWithoutRecord(name, recordPath, stage, out);
  auto text = ReadFile(recordPath);
  Record r;
  if (!text || !ParseRecord(*text, folder, &r)) {
    out->refused = true;
    out->error = "запись операции «" + recordPath + "» не читается (повреждена)";
    return true;
  }
  out->kind = r.kind;
  for (const Record::Line& l : r.lines) out->targets.push_back(At(folder, l.target));
  if (const std::string why = RefusedPaths(folder, r, name); !why.empty()) {
    out->refused = true;
    out->error = "запись операции «" + recordPath + "» не принята: " + why;
    return true;
  }
  if (!r.settled.empty()) {
    // Put right by an earlier start that may have ended before telling: told again, and the
    // record goes once the message is out (or now, for a run that starts at once).
    out->completed = r.settled != "undone";
    out->forward = r.settled == "forward";
    out->choice = r.choice;
    if (!keepUntilTold) {
      Unlink(recordPath);
      File::SyncFolder(folder);
    }
    return true;
  }
  FileHolds holds;
  bool done = r.done;
  if (!done) {
    // Every file in place is held as the run held it: a workplace that has one open keeps it,
    // and the run is settled at a later start; none is written into while it is judged.
    for (const Record::Line& l : r.lines)
      if (Present(At(folder, l.target)) && !holds.Take(At(folder, l.target))) {
        out->deferred = true;
        return true;
      }
  }
  const Verdict v = Judge(folder, name, r);
  if (!v.unlike.empty()) {
    out->refused = true;
    out->error = "запись операции «" + recordPath + "» не соответствует ее папке: не такие, какими их оставила операция, " +
                 Listed(v.unlike);
    return true;
  }
  if (!done && !r.choice.empty() && FinishUsersChoice(folder, name, r, out, keepUntilTold)) return true;
  if (!done && !v.changedOld.empty()) {
    // Written into since while the run waited: neither way keeps every write, so both sets wait.
    out->changed = true;
    out->changedFiles = v.changedOld;
    out->stage = stage;
    out->record = recordPath;
    return true;
  }
  Unlink(recordPath + ".tmp");
  if (!done && v.changedNew) {
    // A new file moved in was written since: the run goes forward so those figures stay.
    std::string error;
    if (!Forward(folder, r, &error)) {
      out->error = error;
      return true;
    }
    out->forward = done = r.done = true;
    // Once forward, a kill while the old files go must not turn the run back.
    if (!WriteRecord(folder, recordPath, r, &error)) {
      out->error = error;
      return true;
    }
  }
  out->completed = done;
  if (done) out->choice = r.choice;  // a finish the user chose, cut off once its record said done
  std::string error;
  const bool ok = done ? Finish(folder, r, &error) : Undo(folder, r, &error);
  if (!ok) {
    // The record stays so the next start tries again rather than forgetting the set.
    out->error = error.empty() ? "Не удалось восстановить файлы" : error;
    return true;
  }
  if (const std::vector<std::string> left = LeftInStage(folder, name, r, done); !left.empty()) {
    out->error = "в папке операции остались файлы, не поставленные на место: " + Listed(left);
    return true;
  }
  ClearStage(stage);
  if (keepUntilTold) {
    r.settled = out->forward ? "forward" : done ? "done" : "undone";
    std::string ignored;
    if (WriteRecord(folder, recordPath, r, &ignored)) return true;
  }
  Unlink(recordPath);
  File::SyncFolder(folder);
  return true;
}

int OpenLock(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

bool TryLockFd(int fd) { return LockByte(fd, 0); }

// Whether a live run holds the name's lock; no lock file is made for the question (a run makes
// its own before it writes a record).
bool HeldByLiveRun(const std::string& folder, const std::string& name) {
  const int fd = ::open((Base(folder, name) + kLockExt).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool live = !TryLockFd(fd);
  ::close(fd);
  return live;
}

}  // namespace

void RegisterRunKind(const std::string& id, RunKind kind) {
  std::lock_guard<std::mutex> lock(KindsLock());
  Kinds()[id] = std::move(kind);
}

namespace {
std::string g_keptAdvice;  // the program's way out of a kept run (SetKeptRunAdvice)
}  // namespace
bool IsRunName(const std::string& name) { return IsBareFileName(name) && KindOf(name).has_value(); }

std::string DescribeSwapRecovery(const SwapRecovery& r) {
  std::string list;
  const std::size_t shown = std::min<std::size_t>(r.targets.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) list += "\r" + r.targets[i];
  if (r.targets.size() > shown) list += "\rи еще " + std::to_string(r.targets.size() - shown);
  const std::string what = "«" + (r.kind.empty() ? r.name : r.kind) + "»";
  if (r.refused)
    return "Прерванная операция " + what + " не приведена в порядок: " + r.error +
           ".\rПри запуске файлы операции не изменялись и оставлены как есть (часть из них операция могла уже "
           "заменить); запись операции и ее папка оставлены на месте для проверки." + list +
           (g_keptAdvice.empty() ? "" : "\r" + g_keptAdvice);
  if (r.changed) {
    std::string changed;
    for (const std::string& f : r.changedFiles) changed += "\r" + f;
    return "Операция " + what +
           " была прервана, а файлы, которые она еще не заменила, после этого изменялись:" + changed +
           "\rЧтобы эти изменения не пропали, операция не завершена и прежние файлы не восстановлены: запись операции " +
           r.record + " и ее папка " + r.stage +
           " (с прежними и новыми файлами) оставлены на месте для проверки. Пока они там, эти формы не изменяются "
           "ни одной операцией. Файлы операции:" + list + (g_keptAdvice.empty() ? "" : "\r" + g_keptAdvice);
  }
  if (r.abandoned)
    return "Операция " + what + " была прервана до замены файлов; файлы не изменялись.";
  if (r.deferred)
    return "Операция " + what +
           " была прервана, но ее файлы открыты на другом рабочем месте; восстановление отложено до следующего "
           "запуска программы:" + list;
  if (!r.error.empty())
    return "Не удалось привести в порядок файлы после прерванной операции " + what + ":\r" + r.error +
           "\rПопытка будет повторена при следующем запуске." + list;
  if (!r.choice.empty())
    return "Разбор прерванной операции " + what + ", выбранный пользователем, был прерван и закончен при запуске так, " +
           "как выбрал пользователь: " +
           (r.choice == "finish" ? std::string("операция завершена, на месте ее новые файлы:")
                                 : std::string("измененные после прерывания файлы оставлены, остальные файлы операции "
                                               "возвращены в прежний вид:")) +
           list;
  if (r.forward)
    return "Операция " + what +
           " была прервана, но замененные ею файлы уже изменялись после этого; операция завершена, на месте новые "
           "файлы с внесенными изменениями:" + list;
  if (r.completed)
    return "Операция " + what + " была прервана после замены файлов и завершена: на месте новые файлы:" + list;
  return "Операция " + what + " была прервана; восстановлены прежние файлы:" + list;
}

FileSwap::FileSwap(std::string folder, std::string name, std::string kind)
    : folder_(WithoutSeparator(folder)), name_(std::move(name)), kind_(std::move(kind)) {
  stage_ = Base(folder_, name_) + kStageExt;
}

FileSwap::~FileSwap() {
  if (begun_) Abandon();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool FileSwap::Begin(std::string* error) {
  if (!IsBareFileName(name_) || !IsRunName(name_)) {
    if (error) *error = "Недопустимое имя операции «" + name_ + "»";
    return false;
  }
  if (lockFd_ < 0) lockFd_ = OpenLock(Base(folder_, name_) + kLockExt);
  if (lockFd_ < 0) {
    if (error) *error = "Не удалось открыть файл «" + Base(folder_, name_) + kLockExt + "»: " + SystemError();
    return false;
  }
  if (!TryLockFd(lockFd_)) {
    if (error) *error = "Операция «" + kind_ + "» уже выполняется на другом рабочем месте. Повторите позже.";
    return false;
  }
  SwapRecovery rec;
  if (SettleDeadRun(folder_, name_, &rec, false)) {
    recovered_.push_back(rec);
    if (LeftUnsettled(rec)) {
      if (error) *error = DescribeSwapRecovery(rec);
      return false;
    }
  }
  // The stage is made whole under a name of its own, its words in it, and put in place by one
  // rename: a run cut off at any of these steps left no stage to tell without its words (the
  // unfinished one holds nothing but them and is cleared here, under the run's lock).
  const std::string making = MakingPathOf(stage_);
  if (std::string what; !ClearUnfinishedStage(stage_, &what)) {
    if (error) *error = "В папке «" + what + "» лежат файлы, которых операция не создавала; она не начата.";
    return false;
  }
  if (Present(stage_)) {
    if (error) *error = "Не удалось создать папку «" + stage_ + "»: такая уже есть";
    return false;
  }
  WritePoint();
  if (::mkdir(making.c_str(), 0755) != 0) {
    if (error) *error = "Не удалось создать папку «" + stage_ + "»: " + SystemError();
    return false;
  }
  // Words only: a label that could not be written leaves the run told by its kind.
  if (!kind_.empty()) (void)WriteFileSafe(WithSeparator(making) + kStageLabel, kind_);
  if (!Rename(making, stage_)) {
    const std::string why = SystemError();
    ClearStage(making);
    if (error) *error = "Не удалось создать папку «" + stage_ + "»: " + why;
    return false;
  }
  items_.clear();
  begun_ = true;
  return true;
}

std::string FileSwap::StagePath(const std::string& target) {
  const std::string t = ResolveOrSame(target);
  for (const Item& i : items_)
    if (i.target == t) return i.staged;
  Item i;
  i.target = t;
  const std::string n = std::to_string(items_.size() + 1);
  i.staged = WithSeparator(stage_) + n + ".new";
  i.backup = WithSeparator(stage_) + n + ".old";
  items_.push_back(i);
  return i.staged;
}

bool FileSwap::StageCopy(const std::string& source, const std::string& target, std::string* error) {
  // Streamed: an update's file may be hundreds of megabytes.
  File in;
  if (!in.Open(ResolveOrSame(source), false, error)) {
    if (error) *error = "Не удалось прочитать файл «" + source + "»";
    return false;
  }
  const std::string path = StagePath(target);
  File out;
  if (!out.Create(path, error)) return false;
  std::string buffer(1 << 20, '\0');
  for (long long at = 0;;) {
    const long long n = in.ReadAt(at, buffer.data(), buffer.size());
    if (n < 0) {
      if (error) *error = "Не удалось прочитать файл «" + source + "»";
      return false;
    }
    if (n == 0) break;
    if (!out.WriteAt(at, buffer.data(), static_cast<std::size_t>(n))) {
      if (error) *error = "Не удалось записать файл «" + path + "»: " + File::LastErrorText();
      return false;
    }
    at += n;
  }
  return true;
}

bool FileSwap::StageBytes(const std::string& bytes, const std::string& target, std::string* error) {
  const std::string path = StagePath(target);
  File f;
  if (!f.Create(path, error) || !f.WriteAt(0, bytes.data(), bytes.size())) {
    if (error && error->empty()) *error = "Не удалось записать файл «" + path + "»: " + File::LastErrorText();
    return false;
  }
  return true;
}

void FileSwap::StageRemoval(const std::string& target) {
  const std::string t = ResolveOrSame(target);
  for (Item& i : items_)
    if (i.target == t) {
      Unlink(i.staged);
      i.staged.clear();
      return;
    }
  Item i;
  i.target = t;
  i.backup = WithSeparator(stage_) + std::to_string(items_.size() + 1) + ".old";
  items_.push_back(i);
}

bool FileSwap::Commit(std::string* error) {
  if (!begun_) {
    if (error) *error = "Операция «" + kind_ + "» не начата";
    return false;
  }
  // Every path goes into the record relative to its folder, which holds every file of the set.
  const std::string at = WithSeparator(ResolveOrSame(folder_)), asGiven = WithSeparator(folder_);
  auto relative = [&](const std::string& path) -> std::optional<std::string> {
    for (const std::string* p : {&at, &asGiven})
      if (path.compare(0, p->size(), *p) == 0 && InsideRelative(path.substr(p->size()))) return path.substr(p->size());
    return std::nullopt;
  };
  Record r;
  r.kind = kind_;
  r.grant = grant_;
  for (Item& i : items_) {
    if (!i.staged.empty()) {
      if (!Present(i.staged) || !SyncFile(i.staged)) {
        if (error) *error = "Не удалось записать на диск файл «" + i.staged + "»";
        Abandon();
        return false;
      }
    }
    i.hadOld = Present(i.target);
    if (i.staged.empty() && !i.hadOld) continue;  // nothing to remove
    const auto target = relative(i.target), staged = relative(i.staged), backup = relative(i.backup);
    if (!target || (!i.staged.empty() && !staged) || !backup) {
      if (error) *error = "Файл «" + i.target + "» лежит вне папки данных " + folder_;
      Abandon();
      return false;
    }
    // Both files stamped by content: a settle finds out a write into either since.
    r.lines.push_back({i.hadOld, *target, i.staged.empty() ? std::string() : *staged,
                       i.hadOld ? *backup : std::string(), i.staged.empty() ? std::string() : ContentStamp(i.staged),
                       i.hadOld ? ContentStamp(i.target) : std::string()});
  }
  // A run writes only what its kind says it writes: a record the recovery would refuse is never
  // made.
  const auto writes = WritesOf(KindOf(name_), folder_, name_, grant_);
  for (const Record::Line& l : r.lines)
    if (!writes || !writes(l.target)) {
      if (error) *error = "Операция «" + kind_ + "» не записывает файл «" + l.target + "»";
      Abandon();
      return false;
    }
  File::SyncFolder(stage_);
  // The new files are held before the first rename, so they are held at their places from the
  // moment they get there until the record is gone.
  holds_.Release();
  for (const Item& i : items_)
    if (!i.staged.empty()) holds_.Take(i.staged);
  const std::string recordPath = Base(folder_, name_) + kRecordExt;
  auto fail = [&]() {
    ClearStage(stage_);
    Unlink(recordPath);
    File::SyncFolder(folder_);
    holds_.Release();
    begun_ = false;
    return false;
  };
  if (!WriteRecord(folder_, recordPath, r, error)) {
    holds_.Release();
    Abandon();
    return false;
  }
  for (const Record::Line& l : r.lines) {
    bool ok = true;
    if (l.hadOld) ok = Rename(At(folder_, l.target), At(folder_, l.backup));
    if (ok && !l.staged.empty()) ok = Rename(At(folder_, l.staged), At(folder_, l.target));
    if (!ok) {
      const std::string why = SystemError();
      Undo(folder_, r, nullptr);
      if (error) *error = "Не удалось заменить файл «" + At(folder_, l.target) + "»: " + why;
      return fail();
    }
  }
  SyncFoldersOf(folder_, r.lines);
  r.done = true;
  // Once the record says done, a kill keeps the new set: the next start only drops the old files.
  if (!WriteRecord(folder_, recordPath, r, error)) {
    std::string ignored;
    Undo(folder_, r, &ignored);
    return fail();
  }
  Finish(folder_, r, nullptr);
  ClearStage(stage_);
  Unlink(recordPath);
  File::SyncFolder(folder_);
  holds_.Release();
  begun_ = false;
  items_.clear();
  return true;
}

void FileSwap::Abandon() {
  ClearStage(stage_);
  items_.clear();
  begun_ = false;
}

std::vector<SwapRecovery> RecoverFileSwaps(const std::string& folder, bool keepUntilTold) {
  std::vector<SwapRecovery> out;
  const std::string f = WithoutSeparator(folder);
  std::set<std::string> names;
  for (const std::string& file : ListFolder(f, "*", ListKind::Both)) {
    for (const char* ext : {kRecordExt, kStageExt}) {
      const std::size_t n = std::strlen(ext);
      if (file.size() > n && file.compare(file.size() - n, n, ext) == 0) names.insert(file.substr(0, file.size() - n));
    }
    const std::string tmpExt = std::string(kRecordExt) + ".tmp";
    if (file.size() > tmpExt.size() && file.compare(file.size() - tmpExt.size(), tmpExt.size(), tmpExt) == 0)
      names.insert(file.substr(0, file.size() - tmpExt.size()));
  }
  // Stages cut off while being made (hidden, so listed apart): cleared without a word under their
  // run's lock, since nothing was written but their words.
  const std::string makingExt = std::string(kStageExt) + kStageMakingExt;
  for (const std::string& entry : FolderEntryNames(f)) {
    if (entry.size() <= makingExt.size() + 1 || entry[0] != '.' ||
        entry.compare(entry.size() - makingExt.size(), makingExt.size(), makingExt) != 0)
      continue;
    const std::string name = entry.substr(1, entry.size() - 1 - makingExt.size());
    if (!IsRunName(name) || names.count(name)) continue;
    const int fd = OpenLock(Base(f, name) + kLockExt);
    if (fd < 0) continue;
    if (TryLockFd(fd)) ClearUnfinishedStage(Base(f, name) + kStageExt);
    ::close(fd);
  }
  for (const std::string& name : names) {
    if (!IsRunName(name)) {  // not the program's: told, never touched (no lock file made for it)
      SwapRecovery rec;
      if (SettleDeadRun(f, name, &rec, true)) out.push_back(rec);
      continue;
    }
    const int fd = OpenLock(Base(f, name) + kLockExt);
    if (fd < 0) continue;
    if (TryLockFd(fd)) {  // a live run holds its lock: its files are its own
      // Cut off while making its stage: nothing was written but the stage's words.
      ClearUnfinishedStage(Base(f, name) + kStageExt);
      SwapRecovery rec;
      if (SettleDeadRun(f, name, &rec, keepUntilTold)) out.push_back(rec);
    }
    ::close(fd);
  }
  return out;
}

void ForgetToldSwap(const std::string& folder, const SwapRecovery& told) {
  if (!IsRunName(told.name)) return;
  const std::string f = WithoutSeparator(folder);
  const std::string recordPath = Base(f, told.name) + kRecordExt;
  const int fd = OpenLock(Base(f, told.name) + kLockExt);
  if (fd < 0) return;
  Record r;
  const auto text = ReadFile(recordPath);
  // Only a settled record goes: a new run of the name may have begun since.
  if (TryLockFd(fd) && text && ParseRecord(*text, f, &r) && !r.settled.empty()) {
    Unlink(recordPath);
    File::SyncFolder(f);
  }
  ::close(fd);
}

RunHold::~RunHold() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunHold::Take(const std::string& folder, const std::string& name) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = IsRunName(name) ? OpenLock(Base(WithoutSeparator(folder), name) + kLockExt) : -1;
  if (fd_ >= 0 && TryLockFd(fd_)) return true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return false;
}

bool RunHold::TakeSettled(const std::string& folder, const std::string& name, std::vector<SwapRecovery>* settled,
                          std::string* error, Refusal* refusal) {
  if (refusal) *refusal = Refusal::None;
  if (!Take(folder, name)) {
    if (error) *error = "Операция «" + KindOfName(name) + "» уже выполняется на другом рабочем месте. Повторите позже.";
    if (refusal) *refusal = Refusal::Live;
    return false;
  }
  SwapRecovery rec;
  if (!SettleDeadRun(WithoutSeparator(folder), name, &rec, false)) return true;
  if (LeftUnsettled(rec)) {
    if (error) *error = DescribeSwapRecovery(rec);
    if (refusal) *refusal = Refusal::Unsettled;
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (settled) settled->push_back(rec);
  return true;
}

namespace {

// The folders (relative to the data root, upper case) a record covers: those of the files it
// names, or, when it does not read, those its kind writes.
std::set<std::string> FoldersOfRecord(const std::string& root, const std::string& name, bool* settled) {
  std::set<std::string> out;
  *settled = false;
  Record r;
  const auto text = ReadFile(Base(root, name) + kRecordExt);
  if (text && ParseRecord(*text, root, &r)) {
    *settled = !r.settled.empty();
    for (const Record::Line& l : r.lines) out.insert(UpperAscii(WithoutSeparator(FolderOf(l.target))));
    return out;
  }
  if (const std::optional<RunKind> kind = KindOf(name); kind && kind->folders)
    for (const std::string& f : kind->folders(root, name)) out.insert(UpperAscii(WithoutSeparator(f)));
  return out;
}

}  // namespace

std::string UnsettledRunOver(const std::string& root, const std::string& folder) {
  if (root.empty()) return {};
  const std::string r = WithoutSeparator(ResolveOrSame(WithoutSeparator(root)));
  std::string rel;
  for (const std::string& f : {ResolveOrSame(WithoutSeparator(folder)), WithoutSeparator(folder)}) {
    const std::string at = WithSeparator(r);
    if (f.compare(0, at.size(), at) == 0) {
      rel = UpperAscii(f.substr(at.size()));
      break;
    }
  }
  if (rel.empty()) return {};
  for (const std::string& entry : EntriesOf(r)) {
    if (!EndsWithNoCase(entry, kRecordExt) || entry.size() <= std::strlen(kRecordExt)) continue;
    const std::string name = entry.substr(0, entry.size() - std::strlen(kRecordExt));
    // A record of a kind this version does not know blocks the folders it names as well: it is
    // a run of the program (its format and checksum) that nothing here may settle.
    if (!IsBareFileName(name)) continue;
    bool settled = false;
    const bool covers = FoldersOfRecord(r, name, &settled).count(rel) > 0;
    if (!covers || settled) continue;
    // A record under its live run's lock is that run's, in the middle of its swaps.
    const bool live = HeldByLiveRun(r, name);
    Record rec;
    const auto text = ReadFile(Base(r, name) + kRecordExt);
    const std::string kind = text && ParseRecord(*text, r, &rec) && !rec.kind.empty() ? rec.kind : KindOfName(name);
    if (live)
      return "Операция «" + kind + "» над этими файлами выполняется на другом рабочем месте. Повторите позже.";
    return "Операция «" + kind + "» над этими файлами была прервана и еще не приведена в порядок (запись операции " +
           Base(r, name) + kRecordExt + "). Пока она не завершена или не отменена при запуске программы, эти формы не " +
           "изменяются." + (g_keptAdvice.empty() ? "" : " " + g_keptAdvice);
  }
  return {};
}

namespace {
constexpr const char* kLiveMark = ".live";
}  // namespace

LiveFolder::~LiveFolder() {
  // Removed while still marked live, so no sweep takes it for a dead one's meanwhile.
  if (!folder_.empty()) RemoveFolderTree(folder_);
  if (fd_ >= 0) ::close(fd_);
}

bool LiveFolder::Make(const std::string& parent, const std::string& prefix, std::string* error) {
  // Made and marked under a hidden name the sweep never takes, then renamed into the prefix: a
  // sweep of another program can meet the folder only once its mark is held.
  if (parent.empty() || parent[0] != '/') {
    if (error) *error = "Не удалось создать временную папку: не задана папка, в которой ее создать.";
    return false;
  }
  const std::string base = WithSeparator(parent);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string hidden = base + "." + prefix + "XXXXXX";
    WritePoint();
    if (!::mkdtemp(hidden.data())) {
      if (error) *error = "Не удалось создать временную папку в " + parent + ": " + SystemError();
      return false;
    }
    const int fd = OpenLock(WithSeparator(hidden) + kLiveMark);
    if (fd < 0 || !TryLockFd(fd)) {
      if (fd >= 0) ::close(fd);
      RemoveFolderTree(hidden);
      if (error) *error = "Не удалось создать временную папку " + hidden + ".";
      return false;
    }
    const std::string named = base + prefix + hidden.substr(hidden.size() - 6);
    if (::renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) == 0) {
      folder_ = WithSeparator(named);
      fd_ = fd;
      return true;
    }
    const int failed = errno;
    RemoveFolderTree(hidden);
    ::close(fd);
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
  int removed = 0;
  for (const std::string& name : ListFolder(base, prefix + "*", ListKind::Folders)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;  // the mask ignores case
    // A live run (here or in another program of this computer) holds its mark; a folder without
    // one is not a work folder of this version (an older program's, which may still be at work).
    const int fd = ::open((base + name + "/" + kLiveMark).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    const bool keep = fd < 0 || !TryLockFd(fd);
    if (fd >= 0) ::close(fd);
    if (keep) continue;
    WritePoint();
    if (RemoveFolderTree(base + name)) ++removed;
  }
  return removed;
}


// ---- Ways out of a run kept for the user ----

namespace {

// A record of the folder that a live run does not hold, read and not refused, not yet settled.
struct DeadRecord {
  std::string name, path;
  Record r;
};
std::vector<DeadRecord> DeadRecords(const std::string& folder) {
  std::vector<DeadRecord> out;
  for (const std::string& entry : EntriesOf(folder)) {
    if (!EndsWithNoCase(entry, kRecordExt) || entry.size() <= std::strlen(kRecordExt)) continue;
    DeadRecord d;
    d.name = entry.substr(0, entry.size() - std::strlen(kRecordExt));
    d.path = Base(folder, entry);
    const auto text = ReadFile(d.path);
    if (!IsRunName(d.name) || !text || !ParseRecord(*text, folder, &d.r) || !d.r.settled.empty()) continue;
    if (!RefusedPaths(folder, d.r, d.name).empty()) continue;
    const int fd = OpenLock(Base(folder, d.name) + kLockExt);
    const bool live = fd < 0 || !TryLockFd(fd);
    if (fd >= 0) ::close(fd);
    if (!live) out.push_back(std::move(d));
  }
  return out;
}

// How one line's files stand, for a record not marked done (see Judge).
KeptRun::State StateOf(const std::string& folder, const Record::Line& l) {
  const std::string target = At(folder, l.target);
  const bool T = Present(target), S = !l.staged.empty() && Present(At(folder, l.staged)),
             B = l.hadOld && Present(At(folder, l.backup));
  if (!T) return B ? KeptRun::State::Aside : KeptRun::State::Old;
  // The new file still in the stage was never moved in: what is in place was made since, whatever its bytes.
  if (B) return !l.staged.empty() && !S && Matches(target, l.stamp) ? KeptRun::State::New : KeptRun::State::Written;
  if (!l.hadOld) return S ? KeptRun::State::Written : Matches(target, l.stamp) ? KeptRun::State::New
                                                                               : KeptRun::State::Written;
  return Matches(target, l.oldStamp) ? KeptRun::State::Old : KeptRun::State::Written;
}

// The run as it stands when it is kept for the user (not done, its stage as the record says,
// files it had not replaced written since); nothing otherwise.
std::optional<KeptRun> AsKept(const std::string& folder, const DeadRecord& d) {
  if (d.r.done) return std::nullopt;
  const Verdict v = Judge(folder, d.name, d.r);
  if (!v.unlike.empty() || v.changedOld.empty()) return std::nullopt;
  KeptRun k;
  k.name = d.name;
  k.kind = d.r.kind.empty() ? KindOfName(d.name) : d.r.kind;
  k.record = d.path;
  k.stage = Base(folder, d.name) + kStageExt;
  for (const Record::Line& l : d.r.lines) k.files.push_back({At(folder, l.target), StateOf(folder, l)});
  return k;
}

std::set<std::string> WrittenOf(const KeptRun& k) {
  std::set<std::string> out;
  for (const KeptRun::Entry& e : k.files)
    if (e.state == KeptRun::State::Written) out.insert(e.path);
  return out;
}

}  // namespace

namespace {

// A record the start refuses, as the user is shown it; nothing when the record is not refused.
// readable: its files are known and lie where a record may name them; canPutBack: its stage is
// as the record says, so its old files can be put back by it.
std::optional<KeptRun> AsRefused(const std::string& folder, const std::string& name) {
  KeptRun k;
  k.name = name;
  k.record = Base(folder, name) + kRecordExt;
  k.stage = Base(folder, name) + kStageExt;
  k.kind = KindOfName(name);
  const auto text = ReadFile(k.record);
  Record r;
  if (!text || !ParseRecord(*text, folder, &r)) {
    k.readable = false;
    k.refusal = IsRunName(name) ? "запись операции не читается (повреждена)"
                                : "файл не является записью операции этой программы";
    return k;
  }
  if (!r.settled.empty()) return std::nullopt;
  if (!r.kind.empty()) k.kind = r.kind;
  if (const std::string why = RefusedPaths(folder, r, name, false); !why.empty()) {
    k.readable = false;
    k.refusal = why;
    return k;
  }
  for (const Record::Line& l : r.lines) k.files.push_back({At(folder, l.target), StateOf(folder, l)});
  const Verdict v = Judge(folder, name, r);
  k.canPutBack = v.unlike.empty();
  if (!IsRunName(name)) k.refusal = "вид операции «" + name + "» этой версии программы неизвестен";
  else if (const std::string why = RefusedPaths(folder, r, name); !why.empty()) k.refusal = why;
  else if (!v.unlike.empty()) k.refusal = "запись не соответствует папке операции: " + Listed(v.unlike);
  else return std::nullopt;
  return k;
}

// Every record of the folder that no live run holds, kept for the user or refused.
std::optional<KeptRun> KeptOf(const std::string& folder, const std::string& name) {
  if (std::optional<KeptRun> refused = AsRefused(folder, name)) return refused;
  DeadRecord d;
  d.name = name;
  d.path = Base(folder, name) + kRecordExt;
  const auto text = ReadFile(d.path);
  if (!text || !ParseRecord(*text, folder, &d.r) || !d.r.settled.empty()) return std::nullopt;
  return AsKept(folder, d);
}

// The record and the stage of a refused run moved into "SWAPKEPT/" of the folder, nothing
// deleted: no start takes them as a record there, and whoever checks them finds them whole.
bool MoveAside(const std::string& folder, const std::string& name, std::string* where, std::string* error) {
  const std::string aside = Base(folder, "SWAPKEPT");
  if (!Present(aside)) {
    WritePoint();
    if (::mkdir(aside.c_str(), 0755) != 0 && errno != EEXIST) {
      if (error) *error = "Не удалось создать папку «" + aside + "»: " + SystemError();
      return false;
    }
    File::SyncFolder(folder);
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &tm);
  std::string base = WithSeparator(aside) + name + "." + when;
  for (int n = 2; Present(base + ".record") || Present(base + ".stage"); ++n)
    base = WithSeparator(aside) + name + "." + when + "-" + std::to_string(n);
  const std::string record = Base(folder, name) + kRecordExt, stage = Base(folder, name) + kStageExt;
  // The stage first: a kill between the two leaves the record, which is listed again.
  for (const auto& [from, to] : {std::pair{stage, base + ".stage"}, std::pair{record + ".tmp", base + ".record.tmp"},
                                 std::pair{record, base + ".record"}})
    if (Present(from) && !Rename(from, to)) {
      if (error) *error = "Не удалось перенести «" + from + "» в папку «" + aside + "»: " + SystemError();
      return false;
    }
  File::SyncFolder(aside);
  File::SyncFolder(folder);
  if (where) *where = aside;
  return true;
}

// The run's lock, taken for a settle whatever its kind (a record of an unknown kind too).
struct NameLock {
  int fd = -1;
  ~NameLock() {
    if (fd >= 0) ::close(fd);
  }
  bool Take(const std::string& folder, const std::string& name) {
    fd = OpenLock(Base(folder, name) + kLockExt);
    return fd >= 0 && TryLockFd(fd);
  }
};

}  // namespace

std::vector<KeptRun> KeptRuns(const std::string& folder) {
  std::vector<KeptRun> out;
  const std::string f = WithoutSeparator(folder);
  for (const std::string& entry : EntriesOf(f)) {
    if (!EndsWithNoCase(entry, kRecordExt) || entry.size() <= std::strlen(kRecordExt)) continue;
    const std::string name = entry.substr(0, entry.size() - std::strlen(kRecordExt));
    if (!IsBareFileName(name) || HeldByLiveRun(f, name)) continue;
    if (std::optional<KeptRun> k = KeptOf(f, name)) out.push_back(std::move(*k));
  }
  return out;
}

bool SettleKeptRun(const std::string& folder, const KeptRun& shown, KeptChoice choice, std::string* error,
                   std::string* movedTo) {
  const std::string f = WithoutSeparator(folder);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!IsBareFileName(shown.name)) return fail("Недопустимое имя операции «" + shown.name + "»");
  NameLock hold;
  if (!hold.Take(f, shown.name))
    return fail("Операция «" + shown.kind + "» сейчас выполняется или разбирается на другом рабочем месте. Повторите позже.");
  const std::string recordPath = Base(f, shown.name) + kRecordExt;
  const std::optional<KeptRun> now = KeptOf(f, shown.name);
  if (!now || now->refusal != shown.refusal || now->readable != shown.readable)
    return fail("Операция «" + shown.kind + "» уже приведена в порядок или не может быть разобрана: ее запись " +
                recordPath + " не такая, как была показана.");
  if (WrittenOf(*now) != WrittenOf(shown))
    return fail("Файлы операции «" + shown.kind + "» изменились с тех пор, как были показаны; ничего не сделано. "
                "Откройте команду снова.");
  const bool refused = !now->refusal.empty();
  if (refused ? choice == KeptChoice::Finish || (choice == KeptChoice::KeepWritten && !now->canPutBack)
              : choice == KeptChoice::KeepInPlace)
    return fail("Операцию «" + shown.kind + "» так разобрать нельзя; ничего не сделано.");
  // Held as the run held them: no workplace has one open, none is opened meanwhile.
  FileHolds holds;
  for (const KeptRun::Entry& e : now->files)
    if (Present(e.path) && !holds.Take(e.path))
      return fail("Файл «" + e.path + "» открыт на другом рабочем месте; ничего не сделано. Закройте его там и "
                  "повторите.");
  Record rec;
  const auto text = ReadFile(recordPath);
  if (now->readable && !(text && ParseRecord(*text, f, &rec)))
    return fail("Запись операции " + recordPath + " не читается; ничего не сделано.");
  std::string why;
  if (choice == KeptChoice::KeepWritten) {
    // Every line but the written ones put back as Undo does; a file written since stays, and the
    // old file a written new one replaced goes with the stage.
    Record rest = rec;
    rest.lines.clear();
    Record chosen = rec;
    chosen.choice = "keep";
    for (std::size_t i = 0; i < rec.lines.size(); ++i) {
      if (now->files[i].state != KeptRun::State::Written) rest.lines.push_back(rec.lines[i]);
      else chosen.keep.push_back(i);
    }
    // The choice is written first, so a cut here is finished this way at the next start. A
    // refused record is not written to: it goes aside whole.
    if (!refused && !WriteRecord(f, recordPath, chosen, &why))
      return fail("Не удалось записать выбор в запись операции: " + why + ". Ничего не сделано.");
    if (!Undo(f, rest, &why)) return fail("Не удалось вернуть прежние файлы: " + why + ". Запись операции оставлена.");
  } else if (choice == KeptChoice::Finish) {
    // The old files written since are stamped as they are now, so a kill while the run goes
    // forward leaves a record the start settles (forward, or back) with those figures kept.
    Record r = rec;
    r.choice = "finish";
    for (std::size_t i = 0; i < r.lines.size(); ++i)
      if (now->files[i].state == KeptRun::State::Written && r.lines[i].hadOld &&
          !Present(At(f, r.lines[i].backup)))
        r.lines[i].oldStamp = ContentStamp(At(f, r.lines[i].target));
    if (!WriteRecord(f, recordPath, r, &why) || !Forward(f, r, &why))
      return fail("Не удалось завершить операцию: " + why + ". Запись операции оставлена.");
    r.done = true;
    if (!WriteRecord(f, recordPath, r, &why) || !Finish(f, r, &why))
      return fail("Не удалось завершить операцию: " + why + ". Запись операции оставлена.");
  }
  if (refused) {
    // A record the start refuses is not this program's to clear: it goes aside whole, with what
    // its stage holds (the new files put back into it among them).
    if (!MoveAside(f, shown.name, movedTo, &why)) return fail(why + ". Запись операции оставлена.");
    return true;
  }
  ClearStage(Base(f, shown.name) + kStageExt);
  Unlink(recordPath + ".tmp");
  Unlink(recordPath);
  File::SyncFolder(f);
  return true;
}

std::string RunHoldingAside(const std::string& root, const std::string& path) {
  if (root.empty()) return {};
  const std::string r = WithoutSeparator(ResolveOrSame(WithoutSeparator(root)));
  const std::string at = WithSeparator(r);
  std::string rel;
  for (const std::string& p : {ResolveOrSame(path), path})
    if (p.compare(0, at.size(), at) == 0) {
      rel = UpperAscii(p.substr(at.size()));
      break;
    }
  if (rel.empty()) return {};
  for (const DeadRecord& d : DeadRecords(r))
    for (const Record::Line& l : d.r.lines)
      if (UpperAscii(l.target) == rel && l.hadOld && Present(At(r, l.backup)) && !Present(At(r, l.target)))
        return "«" + (d.r.kind.empty() ? KindOfName(d.name) : d.r.kind) + "» (запись операции " + d.path + ")";
  return {};
}

void SetKeptRunAdvice(std::string advice) { g_keptAdvice = std::move(advice); }

}  // namespace tamrel::os
