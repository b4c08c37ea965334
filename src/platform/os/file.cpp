/*
 * Wraps POSIX descriptors for positioned reads and writes, byte-range and folder locks, and the
 * copying and reading of whole files. Creating, writing and truncating through File pass
 * WritePoint before the system call, which is where a test can end the process. ReadHead,
 * CopyPlainFile and ReadPlainFile share OpenPlain, which judges the opened descriptor and not the
 * path. Failures come back as return values, and their texts are built from errno, so
 * LastErrorText has to run before another system call overwrites it.
 */
#include "platform/os/file.h"
#include "platform/os/testing.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tamrel::os {

namespace {
// Process-wide counts of changes and of folder removals, with the number at which a test wants the
// process cut off; 0 means never.
struct WriteCounter {
  long long killAt = 0;
  long long count = 0;
  std::string countFile;
  long long killAtRemoval = 0;
  long long removals = 0;
  std::string removalCountFile;
  WriteCounter() {
#ifdef TAMREL_TEST_SEAMS
    // The kill tests' seam: a build without tests never reads these.
    if (const char* v = std::getenv("TAMREL_KILL_AT_WRITE")) killAt = std::atoll(v);
    if (const char* v = std::getenv("TAMREL_WRITE_COUNT")) countFile = v;
    if (const char* v = std::getenv("TAMREL_KILL_AT_REMOVAL")) killAtRemoval = std::atoll(v);
    if (const char* v = std::getenv("TAMREL_REMOVAL_COUNT")) removalCountFile = v;
#endif
  }
  // Runs at normal exit, since the one instance is a function static. SIGKILL skips it, so a
  // killed run leaves no count.
  ~WriteCounter() {
    Put(countFile, count);
    Put(removalCountFile, removals);
  }
  static void Put(const std::string& path, long long n) {
    if (path.empty()) return;
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
      std::fprintf(f, "%lld\n", n);
      std::fclose(f);
    }
  }
};

// Built on first use, which is when the environment is read; a process that never gets here writes
// no count file.
WriteCounter& Counter() {
  static WriteCounter counter;
  return counter;
}
}  // namespace

void WritePoint() {
  WriteCounter& c = Counter();
  ++c.count;
  // The count is raised first, so with killAt at 3 two changes are made and the third is not.
  if (c.killAt > 0 && c.count == c.killAt) ::kill(::getpid(), SIGKILL);
}

long long WritesCounted() { return Counter().count; }

bool FolderRemovalBegins() {
  WriteCounter& c = Counter();
  ++c.removals;
  return c.killAtRemoval > 0 && c.removals == c.killAtRemoval;
}

void EndProcessAtOnce() {
  ::kill(::getpid(), SIGKILL);
  // Keeps the noreturn promise should kill ever return; 137 is 128 + 9, the status a shell shows
  // for SIGKILL.
  std::_Exit(137);
}

namespace {
std::function<void(const std::string&, bool)>& SyncObserver() {
  static std::function<void(const std::string&, bool)> observer;
  return observer;
}
}  // namespace

void SetSyncObserverForTests(std::function<void(const std::string& path, bool folder)> observer) {
  SyncObserver() = std::move(observer);
}

void KillAtWriteForTests(long long n) {
  WriteCounter& c = Counter();
  // Counted from now: after 5 changes, n = 2 kills at the 7th. Zero or less turns the kill off.
  c.killAt = n > 0 ? c.count + n : 0;
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd_(other.fd_), writable_(other.writable_), path_(std::move(other.path_)) {
  // The descriptor has one owner; without this the source's destructor would close it under the
  // new one.
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed first, or its descriptor would leak; the self check keeps a
    // self-move from closing its own file.
    Close();
    fd_ = other.fd_;
    writable_ = other.writable_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

std::string File::LastErrorText() { return std::strerror(errno); }

bool File::Open(std::string_view path, bool writable, std::string* error) {
  Close();
  // open needs a terminating zero byte, which a string_view does not promise.
  std::string p(path);
  int fd;
  do {
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor, which would hold
    // the file's locks after Close.
    fd = ::open(p.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = "Не удалось открыть файл " + p + ": " + LastErrorText();
    return false;
  }
  struct stat st;
  // A folder opens read-only without an error, so the kind is checked on the descriptor.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "Не удалось открыть файл " + p + ": это не обычный файл";
    ::close(fd);
    return false;
  }
  // Set only after every check has passed, so a failed Open leaves the object closed.
  fd_ = fd;
  writable_ = writable;
  path_ = std::move(p);
  return true;
}

// Tries an exclusive creation, and when the name is taken either empties the plain file there or
// unlinks the entry and tries again. All of this is one write point, however many system calls it
// takes.
bool File::Create(std::string_view path, std::string* error) {
  Close();
  WritePoint();
  std::string p(path);
  auto fail = [&](const std::string& why) {
    if (error) *error = "Не удалось создать файл " + p + ": " + why;
    return false;
  };
  // Made afresh with O_EXCL, so nothing standing at the name is ever written through: a link
  // (symbolic or hard), a FIFO or a device there is removed as an entry and the file made anew.
  // A plain file of one name only is emptied in place, so a lock another handle holds on it
  // still meets this one.
  auto exclusive = [&]() {
    int f;
    do {
      f = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    } while (f < 0 && errno == EINTR);
    return f;
  };
  int fd = exclusive();
  // Another process can change the entry between any two calls, so each round looks at it afresh.
  // The limit of 8 keeps a name that is recreated again and again from holding the loop forever.
  for (int attempt = 0; fd < 0 && errno == EEXIST && attempt < 8; ++attempt) {
    struct stat at;
    // The entry has usually gone since the failed creation, so creation is simply tried again.
    if (::lstat(p.c_str(), &at) != 0) {
      fd = exclusive();
      continue;
    }
    if (S_ISDIR(at.st_mode)) return fail("на его месте папка");
    // A file with a second hard link would be emptied under its other name as well, so it goes on
    // to unlink, which takes away this name only.
    if (S_ISREG(at.st_mode) && at.st_nlink == 1) {
      int f;
      do {
        f = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      } while (f < 0 && errno == EINTR);
      struct stat opened;
      // Emptied only when what was opened is that one plain file, still of one name.
      if (f >= 0 && ::fstat(f, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
          opened.st_dev == at.st_dev && opened.st_ino == at.st_ino) {
        if (::ftruncate(f, 0) != 0) {
          // Taken before close, which may change errno.
          const std::string why = LastErrorText();
          ::close(f);
          return fail(why);
        }
        fd = f;
        break;
      }
      if (f >= 0) ::close(f);
    }
    // ENOENT means somebody else removed the entry first, which serves just as well.
    if (::unlink(p.c_str()) != 0 && errno != ENOENT)
      return fail(std::string(S_ISLNK(at.st_mode) ? "на его месте символическая ссылка, она не удаляется: "
                                                  : "стоящий на его месте файл не удаляется: ") +
                  LastErrorText());
    fd = exclusive();
  }
  if (fd < 0) return fail(LastErrorText());
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("на его месте не обычный файл (канал или устройство)");
  }
  // O_NONBLOCK matters only while opening; it is cleared so that the handle behaves like one from
  // Open.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  writable_ = true;
  path_ = std::move(p);
  return true;
}

// A second call does nothing, as fd_ is already -1. path_ stays, so path() still names the last
// file.
void File::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  writable_ = false;
}

long long File::ReadAt(long long offset, void* buffer, std::size_t size) const {
  char* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  // pread may return less than asked without being at the end, so the loop goes on until the
  // buffer is full or a read gives 0. Asking for 100 bytes at offset 50 of an 80-byte file returns
  // 30.
  while (done < size) {
    ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long long>(done);
}

bool File::WriteAt(long long offset, const void* data, std::size_t size) {
  // One write point for the call, even when pwrite needs several rounds. After a failure the bytes
  // already written stay in the file.
  WritePoint();
  const char* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_, in + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without progress the loop would never end, so a zero count is a failure.
    if (n == 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

long long File::Size() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

// Device 2049 and inode 131 give "2049:131". A file system may reuse an inode number once its file
// is gone, so a stored identity is firm only while the file exists.
std::string File::Identity() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
  return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool File::Truncate(long long size) {
  WritePoint();
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

// fdatasync flushes the data and the metadata needed to read it back, such as a new size. The name
// of a newly created file belongs to the folder and needs SyncFolder.
bool File::Sync() {
  if (SyncObserver()) SyncObserver()(path_, false);
  return ::fdatasync(fd_) == 0;
}

bool File::SyncFolder(std::string_view folder) {
  const std::string p = folder.empty() ? std::string(".") : std::string(folder);
  if (SyncObserver()) SyncObserver()(p, true);
  // A folder cannot be opened for writing; a read-only descriptor is enough for fsync.
  const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

namespace {
// Shared by locking, waiting and unlocking, which differ only in command and type. A length of 0
// reaches to the end of the file however far it grows. An exclusive lock needs a descriptor open
// for writing, a shared one a descriptor open for reading.
bool OfdLock(int fd, int cmd, short type, long long offset, long long length) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for OFD locks
  int rc;
  // Only the waiting command is repeated after a signal; the others report their failure at once.
  do {
    rc = ::fcntl(fd, cmd, &fl);
  } while (rc != 0 && errno == EINTR && cmd == F_OFD_SETLKW);
  return rc == 0;
}
}  // namespace

bool File::TryLock(long long offset, long long length, LockKind kind) {
  // A closed file is refused here, and any fcntl error gives false too, so false alone does not
  // prove that another handle holds the range.
  if (fd_ < 0) return false;
  return OfdLock(fd_, F_OFD_SETLK, kind == LockKind::Shared ? F_RDLCK : F_WRLCK, offset, length);
}

bool File::WaitLock(long long offset, long long length, LockKind kind) {
  if (fd_ < 0) return false;
  return OfdLock(fd_, F_OFD_SETLKW, kind == LockKind::Shared ? F_RDLCK : F_WRLCK, offset, length);
}

void File::Unlock(long long offset, long long length) {
  if (fd_ >= 0) OfdLock(fd_, F_OFD_SETLK, F_UNLCK, offset, length);
}

// The guard keeps a pointer to the File, so the File must outlive it and stay where it is: after a
// move the pointer would lead to the emptied source, where Unlock does nothing.
RangeLock RangeLock::Try(File& file, long long offset, long long length, File::LockKind kind) {
  return file.TryLock(offset, length, kind) ? RangeLock(&file, offset, length) : RangeLock();
}

RangeLock RangeLock::Wait(File& file, long long offset, long long length, File::LockKind kind) {
  return file.WaitLock(offset, length, kind) ? RangeLock(&file, offset, length) : RangeLock();
}

RangeLock::RangeLock(RangeLock&& other) noexcept
    : file_(other.file_), offset_(other.offset_), length_(other.length_) {
  // Leaves one guard for the lock; otherwise the source's destructor would unlock the range while
  // the new guard counts on it.
  other.file_ = nullptr;
}

RangeLock& RangeLock::operator=(RangeLock&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other one is taken over.
    Release();
    file_ = other.file_;
    offset_ = other.offset_;
    length_ = other.length_;
    other.file_ = nullptr;
  }
  return *this;
}

void RangeLock::Release() noexcept {
  if (file_) file_->Unlock(offset_, length_);
  // Makes a second Release, or the destructor after it, do nothing.
  file_ = nullptr;
}

EntryKind KindAt(std::string_view path) {
  struct stat st;
  // Any lstat failure counts as Missing, so an entry in a folder that may not be searched looks
  // the same as none.
  if (::lstat(std::string(path).c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Special;
}

bool AppendToLog(std::string_view path, std::string_view text) {
  File log;
  // The order matters: Open follows links, so for a link it is not tried at all and Create puts a
  // plain file in its place.
  if ((KindAt(path) == EntryKind::Link || !log.Open(path, true)) && !log.Create(path)) return false;
  const long long end = log.Size();
  return end >= 0 && log.WriteAt(end, text.data(), text.size());
}

long long FreeBytes(std::string_view folder) {
  struct statvfs st;
  if (::statvfs(std::string(folder).c_str(), &st) != 0) return -1;
  // f_bavail leaves out the blocks reserved for the superuser and is counted in units of f_frsize:
  // 1000 blocks of 4096 give 4096000 bytes.
  long long free = static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
#ifdef TAMREL_TEST_SEAMS
  // A small disk for tests, in this process and in the programs it starts.
  if (const char* cap = std::getenv("TAMREL_FREE_BYTES")) {
    char* end = nullptr;
    const long long n = std::strtoll(cap, &end, 10);
    // A value that does not start with a number, or a negative one, is ignored; the cap can lower
    // the real figure but not raise it.
    if (end != cap && n >= 0) free = std::min(free, n);
  }
#endif
  return free;
}

namespace {

// Totals for the whole process; atomic, so copies in several threads add up without a lock.
std::atomic<long long> g_plainCopied{0};
std::atomic<long long> g_plainRead{0};

// A plain file opened for reading: O_NOFOLLOW refuses a link, O_NONBLOCK keeps a FIFO from
// holding the open, and the opened file itself is judged.
int OpenPlain(const std::string& p, long long* size, std::string* error) {
  int fd;
  do {
    fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link; links among
    // the folders before it are still followed.
    if (error) *error = errno == ELOOP ? "это символическая ссылка" : "не открывается: " + File::LastErrorText();
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "это не обычный файл (папка, канал или устройство)";
    return -1;
  }
  *size = static_cast<long long>(st.st_size);
  return fd;
}

}  // namespace

bool ReadHead(std::string_view path, std::size_t size, std::string* head, long long* fileSize, std::string* error) {
  long long total = 0;
  const int fd = OpenPlain(std::string(path), &total, error);
  if (fd < 0) return false;
  // The smaller of the two sizes: asking for 4096 of a 100-byte file prepares 100. An empty file
  // gives an empty head and true.
  head->assign(static_cast<std::size_t>(std::min<long long>(total, static_cast<long long>(size))), '\0');
  std::size_t got = 0;
  while (got < head->size()) {
    const ssize_t n = ::pread(fd, head->data() + got, head->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Drops the zero filling that no read replaced. A read that stops early still returns true, with
  // the shorter head.
  head->resize(got);
  if (fileSize) *fileSize = total;
  return true;
}

bool CopyPlainFile(std::string_view src, std::string_view dst, long long maxBytes, std::string* error) {
  long long size = 0;
  const int in = OpenPlain(std::string(src), &size, error);
  if (in < 0) return false;
  if (size > maxBytes) {
    ::close(in);
    if (error) *error = "размер " + std::to_string(size) + " байт больше допустимого (" + std::to_string(maxBytes) + ")";
    return false;
  }
  File out;
  // Created only after the source is open and its size accepted, so those refusals leave whatever
  // stands at dst untouched.
  if (!out.Create(dst, error)) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  long long done = 0;
  bool ok = true;
  while (ok && done < size) {
    // At most 65536 bytes a round: 150000 bytes go as 65536, 65536 and 18928 when no read falls
    // short.
    const std::size_t want = static_cast<std::size_t>(std::min<long long>(size - done, static_cast<long long>(buffer.size())));
    const ssize_t n = ::read(in, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    // The source ended before the size seen at opening, or the read failed; either way the copy is
    // incomplete.
    if (n <= 0) {
      ok = false;
      if (error) *error = "файл прочитан не полностью";
      break;
    }
    if (!out.WriteAt(done, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      if (error) *error = "не удалось записать " + std::string(dst) + ": " + File::LastErrorText();
      break;
    }
    done += n;
    g_plainCopied += n;
  }
  ::close(in);
  out.Close();
  if (!ok) {
    // Removing the partial copy is a change of its own, so a test can cut the process off here and
    // leave the partial file behind.
    WritePoint();
    ::unlink(std::string(dst).c_str());
  }
  return ok;
}

bool ReadPlainFile(std::string_view path, long long maxBytes, std::string* bytes, std::string* error) {
  long long size = 0;
  const int in = OpenPlain(std::string(path), &size, error);
  if (in < 0) return false;
  if (size > maxBytes) {
    ::close(in);
    if (error) *error = "размер " + std::to_string(size) + " байт больше допустимого (" + std::to_string(maxBytes) + ")";
    return false;
  }
  // The size has already passed the maxBytes check, which bounds this allocation.
  bytes->assign(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t n = ::pread(in, bytes->data() + got, bytes->size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(in);
  g_plainRead += static_cast<long long>(got);
  if (got < bytes->size()) {
    // Nothing partial is handed over, so a caller cannot take the beginning of a file for the
    // whole.
    bytes->clear();
    if (error) *error = "файл прочитан не полностью";
    return false;
  }
  return true;
}

FolderHold::~FolderHold() {
  // Closing the descriptor is what releases the folder lock.
  if (fd_ >= 0) ::close(fd_);
}

FolderHold::Result FolderHold::Take(std::string_view folder) {
  // An earlier hold is dropped before the new attempt, so after Busy or Unheld this object holds
  // nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // flock, unlike a record lock, is taken on a folder opened for reading, and by each opening
  // of it on its own, so a second run of this process is kept out as one of another is.
  const int fd = ::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::Unheld;
  int rc;
  do {
    // LOCK_NB makes a folder held elsewhere come back as Busy instead of waiting for it.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = fd;
    return Result::Held;
  }
  // Judged before close can change errno. EWOULDBLOCK means another holder; other errors mean that
  // no lock could be had.
  const bool busy = errno == EWOULDBLOCK;
  ::close(fd);
  return busy ? Result::Busy : Result::Unheld;
}

// Bytes of copies that later failed are counted too, since the total grows with each block
// written.
long long PlainCopiedBytes() { return g_plainCopied.load(); }
long long PlainReadBytes() { return g_plainRead.load(); }

}  // namespace tamrel::os
