#pragma once
// A low-level file: positioned reads and writes, size, truncate, flush to disk and
// open-file-description byte-range locks (shared between handles of one process and
// between processes; closing one handle never drops another handle's locks).
#include <functional>
#include <string>
#include <string_view>

namespace tamrel::os {

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens an existing file. When writable is asked but the file is read-only on disk,
  // fails (the caller may retry read-only). False and *error (Russian) on failure.
  bool Open(std::string_view path, bool writable, std::string* error = nullptr);
  // Creates the file, or truncates an existing plain file; opened read-write. The one way a
  // file is created for writing: a link at the path is removed as a link (its target never
  // touched) and the file made afresh; a FIFO or device there is refused.
  bool Create(std::string_view path, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  bool Writable() const { return writable_; }
  const std::string& path() const { return path_; }
  // The system's handle, for a library that writes to an open file; -1 when closed.
  int NativeHandle() const { return fd_; }

  // Reads up to size bytes at offset; the count read (short at end of file), -1 on error.
  long long ReadAt(long long offset, void* buffer, std::size_t size) const;
  // Writes all bytes at offset; false on error.
  bool WriteAt(long long offset, const void* data, std::size_t size);
  long long Size() const;  // -1 on error
  // The file's identity on its volume (device and number), the same through every path and
  // handle to it and different for a file put in its place; empty when unknown.
  std::string Identity() const;
  bool Truncate(long long size);
  bool Sync();
  // Flushes a folder's entries (a file created, renamed or removed in it) to disk.
  static bool SyncFolder(std::string_view folder);

  enum class LockKind { Shared, Exclusive };
  // Non-blocking: false when another open handle holds a conflicting lock.
  bool TryLock(long long offset, long long length, LockKind kind);
  // Waits for the lock; false only on error.
  bool WaitLock(long long offset, long long length, LockKind kind);
  void Unlock(long long offset, long long length);

  // The system's text of the last failed call.
  static std::string LastErrorText();

 private:
  int fd_ = -1;
  bool writable_ = false;
  std::string path_;
};

// A byte-range lock of a File held by its owner: released when the guard goes, by an exception
// too, so no failure between a lock and its release leaves the range locked. Moved to whatever
// holds the lock longer (a run, an index write); Keep() hands the lock to an owner that tracks
// its locks itself (the record locks of a work area).
class RangeLock {
 public:
  RangeLock() = default;
  // Holds nothing when the lock is refused (Try) or the call fails (Wait).
  static RangeLock Try(File& file, long long offset, long long length, File::LockKind kind);
  static RangeLock Wait(File& file, long long offset, long long length, File::LockKind kind);
  ~RangeLock() { Release(); }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
  RangeLock(RangeLock&& other) noexcept;
  RangeLock& operator=(RangeLock&& other) noexcept;
  explicit operator bool() const { return file_ != nullptr; }
  void Release() noexcept;
  void Keep() noexcept { file_ = nullptr; }

 private:
  RangeLock(File* file, long long offset, long long length) : file_(file), offset_(offset), length_(length) {}
  File* file_ = nullptr;
  long long offset_ = 0, length_ = 0;
};

// Tests of work cut off midway: every change of a file made through this layer (a write, a
// truncation, a creation, a rename, a removal) passes here first. With TAMREL_KILL_AT_WRITE=N
// in the environment the N-th of them ends the process at once (SIGKILL, before that change is
// made), as a kill from the task list would; with TAMREL_WRITE_COUNT=path the number of them is
// written to that file when the process ends normally.
void WritePoint();
// The same for the removal of a marked work folder: with TAMREL_KILL_AT_REMOVAL=N the N-th of them
// is cut off midway (see RemoveMarkedFolder), with TAMREL_REMOVAL_COUNT=path their number is
// written there at the end. Whether the removal begun now is the one to cut.
bool FolderRemovalBegins();
// Ends the process at once (SIGKILL), as a kill from the task list would.
[[noreturn]] void EndProcessAtOnce();

// What lies at the path itself, a link not followed.
enum class EntryKind { Missing, File, Folder, Link, Special };
EntryKind KindAt(std::string_view path);

// Adds text at the end of a log file (the error log), made when missing: what it holds is
// never read and written again, so an error logged costs the same however long the log is. A
// link in its place is replaced by a file of its own, never written through. False when the
// text could not be added.
bool AppendToLog(std::string_view path, std::string_view text);

// Bytes free for this user on the disk of the folder; -1 when the system does not say. Tests:
// with TAMREL_FREE_BYTES=N in the environment no disk has more than N bytes free.
long long FreeBytes(std::string_view folder);

// Reads the first bytes (at most `size`) of a plain file, a link not followed and a FIFO or
// device never opened; the file's size in *fileSize. False with *error (Russian) otherwise.
bool ReadHead(std::string_view path, std::size_t size, std::string* head, long long* fileSize, std::string* error);

// Copies a plain file of a place the program does not own (a medium, a share) to dst, made
// afresh: a link is not followed and a FIFO or device never opened (judged on the opened
// file), a file above maxBytes is refused before a byte is written, and no more than its size
// as opened is read. False with *error (Russian); a partial copy is removed.
bool CopyPlainFile(std::string_view src, std::string_view dst, long long maxBytes, std::string* error);

// Reads the whole of a small plain file of a place the program does not own (a medium's card or
// inventory) into *bytes, judged as CopyPlainFile judges: a link, a FIFO or a device refused on
// the opened file, a file above maxBytes refused before a byte is read, and no more than its size
// as opened read. False with *error (Russian).
bool ReadPlainFile(std::string_view path, long long maxBytes, std::string* bytes, std::string* error);

// Holds a folder for one run while the object lives (a lock on the folder itself, so nothing is
// written into it for the hold and none is left behind): two runs that each write or read a
// folder as a whole (a medium) never meet in it, here or at another workplace. Busy: another run
// holds it; Unheld: the folder's file system keeps no such locks (the run goes on unheld).
class FolderHold {
 public:
  enum class Result { Held, Busy, Unheld };
  FolderHold() = default;
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  Result Take(std::string_view folder);

 private:
  int fd_ = -1;
};

}  // namespace tamrel::os
