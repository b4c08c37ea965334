#include "platform/os/swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::os {

namespace {

constexpr const char* kHead = "TAMREL-SWAP 1";
constexpr const char* kRecordExt = ".SWAP";
constexpr const char* kLockExt = ".SWAPLCK";
constexpr const char* kStageExt = ".SWAPDIR";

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
  bool done = false;
  struct Line {
    bool hadOld = false;
    std::string target, staged, backup;
  };
  std::vector<Line> lines;
};

std::string FormatRecord(const Record& r) {
  std::string body = std::string(kHead) + "\n";
  body += "kind\t" + Escape(r.kind) + "\n";
  body += std::string("state\t") + (r.done ? "done" : "planned") + "\n";
  for (const Record::Line& l : r.lines)
    body += std::string("item\t") + (l.hadOld ? "1" : "0") + "\t" + Escape(l.target) + "\t" + Escape(l.staged) +
            "\t" + Escape(l.backup) + "\n";
  body += "end\t" + std::to_string(Checksum(body)) + "\n";
  return body;
}

// A record is written through a temporary and renamed into place, so it is whole or absent;
// the checksum guards against a record damaged on the medium all the same.
bool ParseRecord(const std::string& text, Record* r) {
  const std::size_t endAt = text.rfind("end\t");
  if (endAt == std::string::npos || text.compare(0, std::strlen(kHead), kHead) != 0) return false;
  const std::string body = text.substr(0, endAt);
  std::string sum = text.substr(endAt + 4);
  while (!sum.empty() && (sum.back() == '\n' || sum.back() == '\r')) sum.pop_back();
  if (sum != std::to_string(Checksum(body))) return false;
  for (const std::string& line : Split(body, '\n')) {
    const std::vector<std::string> f = Split(line, '\t');
    if (f[0] == "kind" && f.size() == 2) r->kind = Unescape(f[1]);
    else if (f[0] == "state" && f.size() == 2) r->done = f[1] == "done";
    else if (f[0] == "item" && f.size() == 5)
      r->lines.push_back({f[1] == "1", Unescape(f[2]), Unescape(f[3]), Unescape(f[4])});
  }
  return true;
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

void SyncFoldersOf(const std::vector<Record::Line>& lines) {
  std::set<std::string> folders;
  for (const Record::Line& l : lines) folders.insert(WithoutSeparator(FolderOf(l.target)));
  for (const std::string& f : folders) File::SyncFolder(f.empty() ? "." : f);
}

// Puts every old file back. The state of each line tells how far its swap went: a backup
// means the old file was moved aside; a staged file gone means the new one was moved in.
bool Undo(const Record& r, std::string* error) {
  bool ok = true;
  for (auto it = r.lines.rbegin(); it != r.lines.rend(); ++it) {
    const Record::Line& l = *it;
    const bool newMovedIn = !l.staged.empty() && !Present(l.staged);
    if (l.hadOld) {
      if (!Present(l.backup)) continue;  // this swap never began: the old file is in place
      if (newMovedIn && Present(l.target) && !Unlink(l.target)) ok = false;
      if (!Rename(l.backup, l.target)) {
        ok = false;
        if (error) *error = "Не удалось вернуть файл «" + l.target + "»: " + SystemError();
      }
    } else if (newMovedIn && Present(l.target) && !Unlink(l.target)) {
      ok = false;
    }
  }
  SyncFoldersOf(r.lines);
  return ok;
}

bool Finish(const Record& r, std::string* error) {
  bool ok = true;
  for (const Record::Line& l : r.lines) {
    if (!l.backup.empty() && !Unlink(l.backup)) {
      ok = false;
      if (error) *error = "Не удалось удалить файл «" + l.backup + "»: " + SystemError();
    }
  }
  return ok;
}

void ClearStage(const std::string& stage) {
  if (!Present(stage)) return;
  WritePoint();
  RemoveFolderTree(stage);
}

std::string Base(const std::string& folder, const std::string& name) {
  return WithSeparator(folder) + name;
}

// Settles a run left behind: its lock must already be held (or the run known dead).
bool SettleDeadRun(const std::string& folder, const std::string& name, SwapRecovery* out) {
  const std::string base = Base(folder, name);
  Unlink(base + kRecordExt + std::string(".tmp"));
  const std::string recordPath = base + kRecordExt;
  bool had = false;
  if (Present(recordPath)) {
    auto text = ReadFile(recordPath);
    Record r;
    out->name = name;
    if (text && ParseRecord(*text, &r)) {
      had = true;
      out->kind = r.kind;
      out->completed = r.done;
      for (const Record::Line& l : r.lines) out->targets.push_back(l.target);
      std::string error;
      const bool ok = r.done ? Finish(r, &error) : Undo(r, &error);
      if (!ok) {
        // The record stays so the next start tries again rather than forgetting the set.
        out->error = error.empty() ? "Не удалось восстановить файлы" : error;
        return true;
      }
    }
    ClearStage(base + kStageExt);
    Unlink(recordPath);
    File::SyncFolder(folder);
    return had;
  }
  ClearStage(base + kStageExt);
  return false;
}

int OpenLock(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

bool TryLockFd(int fd) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

}  // namespace

std::string DescribeSwapRecovery(const SwapRecovery& r) {
  std::string list;
  const std::size_t shown = std::min<std::size_t>(r.targets.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) list += "\r" + r.targets[i];
  if (r.targets.size() > shown) list += "\rи еще " + std::to_string(r.targets.size() - shown);
  const std::string what = "«" + (r.kind.empty() ? r.name : r.kind) + "»";
  if (!r.error.empty())
    return "Не удалось привести в порядок файлы после прерванной операции " + what + ":\r" + r.error +
           "\rПопытка будет повторена при следующем запуске." + list;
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
  if (!IsBareFileName(name_)) {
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
  if (SettleDeadRun(folder_, name_, &rec)) {
    recovered_.push_back(rec);
    if (!rec.error.empty()) {
      if (error) *error = DescribeSwapRecovery(rec);
      return false;
    }
  }
  WritePoint();
  if (::mkdir(stage_.c_str(), 0755) != 0) {
    if (error) *error = "Не удалось создать папку «" + stage_ + "»: " + SystemError();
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
  Record r;
  r.kind = kind_;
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
    r.lines.push_back({i.hadOld, i.target, i.staged, i.hadOld ? i.backup : std::string()});
  }
  File::SyncFolder(stage_);
  const std::string recordPath = Base(folder_, name_) + kRecordExt;
  if (!WriteRecord(folder_, recordPath, r, error)) {
    Abandon();
    return false;
  }
  for (const Record::Line& l : r.lines) {
    bool ok = true;
    if (l.hadOld) ok = Rename(l.target, l.backup);
    if (ok && !l.staged.empty()) ok = Rename(l.staged, l.target);
    if (!ok) {
      const std::string why = SystemError();
      Undo(r, nullptr);
      if (error) *error = "Не удалось заменить файл «" + l.target + "»: " + why;
      ClearStage(stage_);
      Unlink(recordPath);
      File::SyncFolder(folder_);
      begun_ = false;
      return false;
    }
  }
  SyncFoldersOf(r.lines);
  r.done = true;
  // Once the record says done, a kill keeps the new set: the next start only drops the old files.
  if (!WriteRecord(folder_, recordPath, r, error)) {
    std::string ignored;
    Undo(r, &ignored);
    ClearStage(stage_);
    Unlink(recordPath);
    File::SyncFolder(folder_);
    begun_ = false;
    return false;
  }
  Finish(r, nullptr);
  ClearStage(stage_);
  Unlink(recordPath);
  File::SyncFolder(folder_);
  begun_ = false;
  items_.clear();
  return true;
}

void FileSwap::Abandon() {
  ClearStage(stage_);
  items_.clear();
  begun_ = false;
}

std::vector<SwapRecovery> RecoverFileSwaps(const std::string& folder) {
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
  for (const std::string& name : names) {
    const int fd = OpenLock(Base(f, name) + kLockExt);
    if (fd < 0) continue;
    if (TryLockFd(fd)) {  // a live run holds its lock: its files are its own
      SwapRecovery rec;
      if (SettleDeadRun(f, name, &rec)) out.push_back(rec);
    }
    ::close(fd);
  }
  return out;
}

}  // namespace tamrel::os
