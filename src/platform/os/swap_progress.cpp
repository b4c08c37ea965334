/*
 * Writes, reads back, checks and removes the tab-separated record by which an unfinished run is
 * told at the next start. Text goes out through ProgressRecordText and comes back through
 * ReadProgressRecord, and IsRecordOfKind then decides whether a file may be erased or written
 * over. The registry of kinds, shared behind one mutex, names older records by their file name and
 * drives SettleProgressRecords. Kinds must therefore be registered before such records are read or
 * settled.
 */
#include "platform/os/swap_progress.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::os {

namespace {

// These keys are the format on disk: with another header key, records already written would read
// as the previous version's.
constexpr const char* kKindKey = "run";
constexpr const char* kNamesKey = "names";
constexpr const char* kStartedKey = "started";

struct Registered {
  std::string id;
  ProgressKind kind;
};

// Built on first call, so a registration made during static initialization finds the mutex ready.
std::mutex& KindsLock() {
  static std::mutex m;
  return m;
}
// In the order registered: the start tells them in that order.
std::vector<Registered>& Kinds() {
  static std::vector<Registered> kinds;
  return kinds;
}
// Hands out a copy, so the kinds' callbacks run with the lock released. A settle that reads an
// older record comes back here through ProgressKindOfName, and would deadlock if the lock were
// still held.
std::vector<Registered> KindsNow() {
  std::lock_guard<std::mutex> lock(KindsLock());
  return Kinds();
}


}  // namespace

std::string ProgressRecord::Value(const std::string& key) const {
  for (const auto& [k, v] : lines)
    if (k == key) return v;
  return {};
}

std::string ProgressRecordText(const ProgressRecord& r) {
  std::string text = std::string(kKindKey) + "\t" + r.kind + "\n" + kNamesKey + "\t" + r.names + "\n" + kStartedKey +
                     "\t" + r.started + "\n";
  for (const auto& [key, value] : r.lines) text += key + "\t" + value + "\n";
  return text;
}

bool WriteProgressRecord(const std::string& path, const ProgressRecord& r, std::string* error) {
  const bool ok = WriteFileSafe(path, ProgressRecordText(r), error);
  // The rename reaches the disk with its folder entry: a power cut cannot take back a record.
  File::SyncFolder(WithoutSeparator(FolderOf(ResolveOrSame(path))));
  return ok;
}

std::optional<ProgressRecord> ReadProgressRecord(const std::string& path) {
  const std::optional<std::string> text = ReadFile(path);
  if (!text) return std::nullopt;
  ProgressRecord r;
  r.previous = true;
  for (auto& [key, value] : KeyedLines(*text)) {
    // Only a "run" line ahead of the others is the header. "run<TAB>carry-all", "names<TAB>D1"
    // gives kind carry-all and names D1; without the first line, "names" stays among the lines and
    // previous stays set.
    if (key == kKindKey && r.previous && r.lines.empty() && r.started.empty()) {
      r.kind = value;
      r.previous = false;
    } else if (key == kNamesKey && !r.previous) {
      r.names = value;
    } else if (key == kStartedKey && r.started.empty()) {
      r.started = value;
    } else {
      r.lines.emplace_back(std::move(key), std::move(value));
    }
  }
  if (r.previous) r.kind = ProgressKindOfName(FileNameOf(path));
  return r;
}

// An empty file reads as previous with no lines, so it is no record of any kind. A single key
// outside the given ones also disqualifies a file.
bool IsRecordOfKind(const ProgressRecord& r, const std::string& kind, const std::vector<std::string>& keys) {
  // The previous version's record is told by its lines alone (its kind is its file name's).
  if (r.previous ? r.lines.empty() || (!r.kind.empty() && r.kind != kind) : r.kind != kind) return false;
  for (const auto& [key, value] : r.lines)
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return false;
  return true;
}

// False covers an unreadable file, one of another kind and a failed removal alike.
bool EraseProgressRecord(const std::string& path, const std::string& kind, const std::vector<std::string>& keys) {
  const std::optional<ProgressRecord> r = ReadProgressRecord(path);
  if (!r || !IsRecordOfKind(*r, kind, keys)) return false;
  const bool erased = EraseFile(path);
  File::SyncFolder(WithoutSeparator(FolderOf(ResolveOrSame(path))));
  return erased;
}

std::string WhyNotRecordPlace(const std::string& path, const std::string& kind, const std::vector<std::string>& keys) {
  const std::optional<std::string> standing = Resolve(path);
  if (!standing || KindAt(*standing) == EntryKind::Missing) return {};
  // A folder, or a file that does not read, falls through to the refusal as well.
  if (KindAt(*standing) == EntryKind::File) {
    const std::optional<ProgressRecord> r = ReadProgressRecord(*standing);
    if (r && IsRecordOfKind(*r, kind, keys)) return {};
  }
  return "на его месте лежит «" + *standing +
         "», не записанный программой; он оставлен как есть (перенесите или переименуйте его и повторите)";
}

void RegisterProgressKind(const std::string& id, ProgressKind kind) {
  std::lock_guard<std::mutex> lock(KindsLock());
  for (Registered& r : Kinds())
    if (r.id == id) {
      // Replaced where it stands, so the kind keeps its turn at the start-up.
      r.kind = std::move(kind);
      return;
    }
  Kinds().push_back({id, std::move(kind)});
}

std::string ProgressKindOfName(const std::string& fileName) {
  for (const Registered& r : KindsNow())
    if (r.kind.owns && r.kind.owns(fileName)) return r.id;
  return {};
}

bool IsProgressKind(const std::string& id) {
  for (const Registered& r : KindsNow())
    if (r.id == id) return true;
  return false;
}

bool SettleProgressRecords(const std::string& root, std::vector<std::string>* refused) {
  if (root.empty() || !FolderExists(root)) return false;
  bool told = false;
  for (const Registered& r : KindsNow())
    if (r.kind.settle && r.kind.settle(root)) told = true;
  // A record of a kind this version does not make: never taken for another, never removed.
  const std::string at = WithSeparator(ResolveOrSame(root));
  for (const std::string& name : ListFolder(at, "*", ListKind::Files)) {
    const std::string upper = UpperAscii(name);
    // The upper-cased copy lets "x.run" match, while a bare ".RUN" is too short.
    if (upper.size() < 5 || upper.compare(upper.size() - 4, 4, ".RUN") != 0) continue;
    const std::optional<ProgressRecord> rec = ReadProgressRecord(at + name);
    // A file without the header names no kind, so it is passed over silently; registered kinds
    // were left to their own settle above.
    if (!rec || rec->previous || IsProgressKind(rec->kind)) continue;
    if (refused)
      refused->push_back("Запись прерванной операции «" + name + "» (вид «" + rec->kind + "»" +
                         (rec->started.empty() ? std::string() : ", начата " + rec->started) +
                         ") сделана не этой версией программы и не разобрана; она оставлена на месте для проверки: " +
                         at + name + ".");
    told = true;
  }
  return told;
}

}  // namespace tamrel::os
