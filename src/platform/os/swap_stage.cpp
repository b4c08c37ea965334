// The stage of a run: its new files written and flushed beside the old ones, the record written
// whole, the swaps, the files held while they are replaced; and the hold of a run's name.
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
#include "platform/os/paths.h"
#include "platform/os/swap_internal.h"

namespace tamrel::os {

using namespace swap_internal;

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

}  // namespace tamrel::os
