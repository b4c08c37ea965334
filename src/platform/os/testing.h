#pragma once
// Test hooks of the platform layer's files, folders and clock. Only tests and the tools they
// run call them; every hook of the program is reached from tests/support/test_control.h.
#include <functional>
#include <optional>
#include <string>

#include "platform/os/clock.h"

namespace tamrel::os {

// Tests: fix the clock (nullopt returns to the real one).
void SetClockForTests(std::optional<DateTime> fixed);

// Tests: the changes counted so far (see WritePoint), and a kill at the n-th change from now
// (0: none).
long long WritesCounted();
void KillAtWriteForTests(long long n);
// Tests: told of every flush to disk before it is made (a file's path, or a folder's with
// folder true), to check what reaches the disk in which order. An empty function: none.
void SetSyncObserverForTests(std::function<void(const std::string& path, bool folder)> observer);
// Tests: bytes written by CopyPlainFile in this process so far.
long long PlainCopiedBytes();
// Tests: folder entries listed in this process so far (every walk over a folder's names).
long long FolderEntriesRead();
// Tests: bytes read by ReadPlainFile in this process so far.
long long PlainReadBytes();

// Test hook for CopyFileSafe: fail after writing this many bytes (-1: never).
void SetCopyFailureAfterBytesForTests(long long bytes);

// Bytes written by every unpacking of this process so far (tests bound work by it).
long long UnpackedBytes();

}  // namespace tamrel::os
