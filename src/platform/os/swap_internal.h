#pragma once
// The swap engine's parts shared between its files: the record format and its lock, the
// registry of run kinds, the settle of a run left behind. Only platform/os/swap_*.cpp include it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "platform/os/swap.h"

namespace tamrel::os::swap_internal {

// Version 1 named files by absolute path; version 2 names them relative to the record's folder,
// so a record follows its folder when it is moved, copied or reached by another mount path;
// version 3 stamps the old files in place as well as the new ones, by their content; version 4
// may carry the run's grant (what it may write, as its kind reads it), so a settle needs nothing
// outside the record and its stage.
inline constexpr const char* kHeadV1 = "TAMREL-SWAP 1";
inline constexpr const char* kHeadV2 = "TAMREL-SWAP 2";
inline constexpr const char* kHeadV3 = "TAMREL-SWAP 3";
inline constexpr const char* kHead = "TAMREL-SWAP 4";
inline constexpr const char* kRecordExt = ".SWAP";
inline constexpr const char* kLockExt = ".SWAPLCK";
inline constexpr const char* kStageExt = ".SWAPDIR";
// In the stage from its making on: the run's words, so that a run cut off before its record is
// still told by them ("Установка обновления O0000004.ZIP"), not by its kind alone.
inline constexpr const char* kStageLabel = "RUN.TXT";
// The stage while it is being made, before its rename into place.
inline constexpr const char* kStageMakingExt = ".MAKING";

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

// How the files of a run left behind stand against its record.
struct Verdict {
  std::vector<std::string> unlike;      // files not as the run left them (the record does not match them)
  std::vector<std::string> changedOld;  // old files still in place, written into since the record
  bool changedNew = false;              // a new file the run moved in was written into (or made) since
};

// The record format and its files (swap_record.cpp).
std::string Escape(const std::string& s);
std::string Unescape(const std::string& s);
std::vector<std::string> Split(const std::string& s, char sep);
std::uint64_t Checksum(const std::string& s);
bool Present(const std::string& path);
bool Unlink(const std::string& path);
bool Rename(const std::string& from, const std::string& to);
bool SyncFile(const std::string& path);
std::string SystemError();
std::string FormatRecord(const Record& r);
bool InsideRelative(const std::string& rel);
bool ParseRecord(const std::string& text, const std::string& folder, Record* r);
bool EndsWithNoCase(const std::string& s, const std::string& tail);
bool WriteRecord(const std::string& folder, const std::string& path, const Record& r, std::string* error);
std::string At(const std::string& folder, const std::string& rel);
std::string Base(const std::string& folder, const std::string& name);
void SyncFoldersOf(const std::string& folder, const std::vector<Record::Line>& lines);
std::string LegacyStampOf(const std::string& path);
std::string ContentStamp(const std::string& path);
bool IsStagedNew(const std::string& entry);
std::string StageTemporaryTarget(const std::string& entry);
bool IsStageLabel(const std::string& entry);
bool IsStagedCopy(const std::string& entry);
bool Matches(const std::string& path, const std::string& stamp);
std::vector<std::string> EntriesOf(const std::string& folder);
bool LockByte(int fd, long long at);
int OpenLock(const std::string& path);
// A run's lock held for a settle of what its dead run left: the lock file made for the question
// (none stood) goes again when the settle lets go, so a user's entry of a run's shape gets no
// new file beside it.
class SettleLock {
 public:
  explicit SettleLock(std::string path);
  ~SettleLock();
  SettleLock(const SettleLock&) = delete;
  SettleLock& operator=(const SettleLock&) = delete;
  bool Held() const { return held_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool made_ = false, held_ = false;
};
bool TryLockFd(int fd);
bool HeldByLiveRun(const std::string& folder, const std::string& name);

// The registry of run kinds (swap_kinds.cpp).
std::mutex& KindsLock();
std::map<std::string, RunKind>& Kinds();
std::optional<RunKind> KindOf(const std::string& name);
std::function<bool(const std::string&)> WritesOf(const std::optional<RunKind>& kind, const std::string& folder,
                                                 const std::string& name, const std::string& grant);
std::string RefusedPaths(const std::string& folder, const Record& r, const std::string& name, bool kindCheck = true);
std::string KindOfName(const std::string& name);

// The settle of a run left behind (swap_settle.cpp).
bool Undo(const std::string& folder, const Record& r, std::string* error);
bool Forward(const std::string& folder, const Record& r, std::string* error);
Verdict Judge(const std::string& folder, const std::string& name, const Record& r);
std::vector<std::string> LeftInStage(const std::string& folder, const std::string& name, const Record& r, bool done);
bool Finish(const std::string& folder, const Record& r, std::string* error);
// Removes the stage; false (and *error says why) when it stays.
bool ClearStage(const std::string& stage, std::string* error = nullptr);
std::string Listed(const std::vector<std::string>& files);
bool RefuseUnknownKind(const std::string& folder, const std::string& name, const std::string& recordPath,
                       SwapRecovery* out);
bool SettleWithoutRecord(const std::string& name, const std::string& recordPath, const std::string& stage,
                         SwapRecovery* out);
bool FinishUsersChoice(const std::string& folder, const std::string& name, Record& r, SwapRecovery* out,
                       bool keepUntilTold);
bool SettleDeadRun(const std::string& folder, const std::string& name, SwapRecovery* out, bool keepUntilTold);
// The hidden name a stage is made under, and the clear of one a run was cut off making.
std::string MakingPathOf(const std::string& stage);
bool ClearUnfinishedStage(const std::string& stage, std::string* what = nullptr);

}  // namespace tamrel::os::swap_internal
