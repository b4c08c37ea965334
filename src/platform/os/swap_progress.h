#pragma once
// The record of a run that writes a set of forms one at a time in place (a carry of every
// institution, a receive from a medium, a consolidation of every form): how far it got, so that
// a run cut off midway is told at the next start. Beside the swap engine, one format and one
// writer for every such kind: the run's kind, what it names (the institution's folder, the
// consolidated kind), when it started, and the kind's own words, as "key<TAB>value" lines. It is
// written whole (a temporary flushed and renamed over it, the folder flushed) and goes, its folder
// flushed, when the run has ended or its end has been told.
//
// A kind is registered by its subsystem with how the record is found (its file names, its folders
// under the data root) and how a left one is settled; the start-up settles every kind in one loop.
// A record in the format of the previous version (the kind's own lines without the kind's header)
// is read by the kind whose file name it has.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamrel::os {

struct ProgressRecord {
  std::string kind;     // the registered kind ("carry-all"); the file name's kind for an older record
  std::string names;    // what the run names ("D1", "DBF/PR0S01")
  std::string started;  // when it started, in the user's words
  std::vector<std::pair<std::string, std::string>> lines;  // the kind's own words, in order
  bool previous = false;  // read from the previous version's format (no kind's header)
  // The first value of key among lines, empty when none.
  std::string Value(const std::string& key) const;
};

// The record's text: "run", "names" and "started" first, then the kind's lines.
std::string ProgressRecordText(const ProgressRecord& r);
// Writes the record whole at path (temporary + rename, both flushed, then the folder).
bool WriteProgressRecord(const std::string& path, const ProgressRecord& r, std::string* error = nullptr);
// Reads a record: of the format above, or of the previous version's (taken as of the kind whose
// file name it has: previous set). Nothing when the file does not read.
std::optional<ProgressRecord> ReadProgressRecord(const std::string& path);
// Whether a record read is one the kind's runs write: of that kind, or of the previous version's
// format with at least one line; none but of the keys given. A file under a record's name
// that is not (a user's "svodall.run") says nothing of a run and is never removed.
bool IsRecordOfKind(const ProgressRecord& r, const std::string& kind, const std::vector<std::string>& keys);
// Removes the record, when it reads as one of that kind (IsRecordOfKind), and flushes its folder,
// so a power cut cannot bring it back; a file of the name that does not is kept. True when removed.
bool EraseProgressRecord(const std::string& path, const std::string& kind, const std::vector<std::string>& keys);
// Why a run may not write its record at path: a file stands there, in any letter case, that is no
// record of the kind (a user's "svodall.run"), and is never written over; "" when nothing or an
// earlier record of the kind stands there. The user's words, to follow the run's own.
std::string WhyNotRecordPlace(const std::string& path, const std::string& kind, const std::vector<std::string>& keys);

struct ProgressKind {
  // Whether a file name (upper or lower case) is a record of this kind ("UPDATEALL.RUN").
  std::function<bool(const std::string& fileName)> owns;
  // Tells every record of the kind left under the data root by a dead run and removes it (a
  // record of a run still going at another workplace stays); true when one was told.
  std::function<bool(const std::string& root)> settle;
};
// Registers (or replaces) the kind of that id; each subsystem registers its own in its run-kind
// registrar, which every program calls once at its start.
void RegisterProgressKind(const std::string& id, ProgressKind kind);
// The kind registered under id, or of the file name ("" when none).
std::string ProgressKindOfName(const std::string& fileName);
bool IsProgressKind(const std::string& id);

// The start-up loop: every registered kind settles what its dead runs left under root, in the
// order registered. What it cannot settle, the user is told in *refused: a record in the data root
// of a kind this version does not know ("run" names no registered kind) is left in place, named.
// True when anything was told.
bool SettleProgressRecords(const std::string& root, std::vector<std::string>* refused = nullptr);

}  // namespace tamrel::os
