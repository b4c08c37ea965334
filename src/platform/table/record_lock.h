#pragma once
// A record lock released when the scope ends, however it ends: a write that throws leaves no
// lock behind, and no caller unlocks by hand on each way out.
#include "platform/table/table.h"

namespace tamrel::table {

// Made right after the lock was taken. `release` false: the record was held before (by the
// caller), and that lock stays the caller's.
class RecordLockGuard {
 public:
  RecordLockGuard(WorkArea& area, long recNo, bool release = true) : area_(area), recNo_(recNo), release_(release) {}
  ~RecordLockGuard() {
    if (release_) area_.Unlock(recNo_);
  }
  RecordLockGuard(const RecordLockGuard&) = delete;
  RecordLockGuard& operator=(const RecordLockGuard&) = delete;

 private:
  WorkArea& area_;
  long recNo_;
  bool release_;
};

}  // namespace tamrel::table
