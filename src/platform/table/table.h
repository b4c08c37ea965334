#pragma once
// DBF tables (dBase III / Clipper family) with NTX indexes, work areas and aliases,
// and real record and file locks shared between work areas and processes.
//
// Texts are UTF-8 in the program and the table's code page in the file. Record numbers
// are identities (tables are never packed). Deleted records are hidden while the
// program-wide setting is on (default). At end of file the current record is the
// phantom blank record: every field reads empty.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/codepage.h"
#include "platform/xbase/value.h"

namespace tamrel::table {

// Open, create, read and write failures. The message is Russian and names the file.
class TableError : public std::runtime_error {
 public:
  TableError(const std::string& message, std::string file)
      : std::runtime_error(message), file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

// One field of a structure: type 'C', 'N', 'L' or 'D'.
struct FieldDef {
  std::string name;  // up to 10 characters, stored upper case
  char type = 'C';
  int length = 10;
  int decimals = 0;
  bool operator==(const FieldDef&) const = default;
};
using Structure = std::vector<FieldDef>;

struct OpenOptions {
  bool exclusive = false;   // fails while any other handle has the file open
  bool readOnly = false;
  text::CodePage codePage = text::CodePage::CP866;  // a code-page byte in the file wins
  bool codePageGiven = false;  // true: use codePage even when the file carries another byte
  std::string alias{};      // default: the file stem, upper case
  bool newArea = true;      // true: the lowest free work area; false: the current one
  // false: a table built whole beside its place, which then replaces the old one by a rename:
  // its runs (WriteRun) keep no journal.
  bool journal = true;
};

// Creates a new table (overwriting an existing file) from a structure. Validates names,
// types and sizes; throws TableError.
void CreateTable(const std::string& path, const Structure& structure,
                 text::CodePage codePage = text::CodePage::CP866);

// True while some handle (this process or another) has the table open.
bool TableHeldOpen(const std::string& path);

class WorkArea;
// Caller-supplied index key: the key value of the current record (character, numeric
// or date); used instead of the key expression text when given.
using KeyFunction = std::function<Value(const WorkArea&)>;
using FilterFunction = std::function<bool(const WorkArea&)>;

// An open table in a work area: navigation, fields, locks, indexes.
class WorkArea {
 public:
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  int number() const { return number_; }  // 1-based work area number
  const std::string& alias() const;
  const std::string& path() const;
  text::CodePage codePage() const;
  bool readOnly() const;
  bool exclusive() const;

  // ---- structure ----
  const Structure& structure() const;
  int FieldCount() const { return fieldCount_; }
  // 1-based position of a field (case-insensitive; "ALIAS->NAME" and "FIELD->NAME"
  // accepted); 0 when missing.
  int FieldPos(std::string_view name) const;
  bool HasField(std::string_view name) const { return FieldPos(name) > 0; }
  const FieldDef& Field(int pos) const;  // 1-based

  // ---- navigation ----
  void GoTop();
  void GoBottom();
  void Skip(long n = 1);
  void GoTo(long recNo);  // goes to deleted records too; out of range -> phantom record
  long RecNo() const;     // the phantom record is LastRec() + 1
  long LastRec();         // records in the file (re-reads the header)
  long RecCount() { return LastRec(); }
  bool Eof() const;
  bool Bof() const;
  bool Found() const;
  bool Deleted() const;   // deletion mark of the current record

  void SetFilter(FilterFunction filter);  // empty function clears
  // Locate: from the top (or from the next record with Continue) to the first visible
  // record satisfying the predicate; Found() tells.
  bool Locate(FilterFunction predicate);
  bool Continue();

  // ---- fields (1-based positions or names) ----
  Value Get(int pos) const;
  Value Get(std::string_view name) const;  // TableError when the field is missing
  // Fast access without building a Value: numeric field value (0 for others), and the
  // raw bytes of a field in the file's code page.
  double GetNum(int pos) const {
    CheckPos(pos);
    const int k = pos - 1;
    if (!numeric_[k]) return 0.0;
    const char* p = *cur_ + offsets_[k];
    return fieldDecimals_[k] >= 0 ? ParseNumberAt(p, lengths_[k], fieldDecimals_[k])
                                  : ParseFieldNumber(std::string_view(p, static_cast<std::size_t>(lengths_[k])));
  }
  std::string_view Raw(int pos) const {
    CheckPos(pos);
    return std::string_view(*cur_ + offsets_[pos - 1], static_cast<std::size_t>(lengths_[pos - 1]));
  }
  // The number in the text of an N field (blank: 0); no locale, no allocation.
  static double ParseFieldNumber(std::string_view raw);
  // The same for a field of at most 19 digits whose point sits where its decimals put it:
  // the digits are read in two runs with no test for the point, and anything else (a blank
  // field with decimals, a plus sign, a misplaced point) goes to ParseFieldNumber.
  static double ParseNumberAt(const char* p, int length, int decimals) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    const char* end = p + length;
    const char* point = decimals > 0 ? end - decimals - 1 : end;
    const char* q = p;
    while (point - q >= 8) {
      std::uint64_t w;
      std::memcpy(&w, q, 8);
      if (w != 0x2020202020202020ULL) break;
      q += 8;
    }
    while (q < point && *q == ' ') ++q;
    const bool negative = q < point && *q == '-';
    q += negative;
    std::uint64_t m = 0;
    for (; q < point; ++q) {
      const unsigned d = static_cast<unsigned char>(*q) - '0';
      if (d > 9) return ParseFieldNumber(std::string_view(p, static_cast<std::size_t>(length)));
      m = m * 10 + d;
    }
    if (decimals > 0) {
      if (*point != '.') return ParseFieldNumber(std::string_view(p, static_cast<std::size_t>(length)));
      for (q = point + 1; q < end; ++q) {
        const unsigned d = static_cast<unsigned char>(*q) - '0';
        if (d > 9) return ParseFieldNumber(std::string_view(p, static_cast<std::size_t>(length)));
        m = m * 10 + d;
      }
    }
    double v = static_cast<double>(m);
    if (decimals > 0) v /= kPow10[decimals];
    return negative ? -v : v;
  }
  // Writes one field of the current record to the file at once (and keeps the open
  // indexes current). Throws TableError on a value that does not fit, a character the code
  // page cannot hold, a wrong type, the phantom record, a read-only table, or - in a shared
  // area - a record that this area has not locked.
  void Put(int pos, const Value& value);
  void Put(std::string_view name, const Value& value);
  // Several fields of the current record in one write (the record re-read first in a shared
  // area); the same failures as Put, found before anything is written.
  void PutFields(const std::vector<std::pair<int, Value>>& values);

  // ---- records ----
  // Appends a blank record and makes it current; the new record stays locked and the
  // area's earlier record locks are released. False (nothing appended) when the file is
  // locked by another handle.
  bool AppendBlank();
  void Delete();   // sets the deletion mark of the current record
  void Recall();   // clears it
  void Commit();   // flushes the file (and the indexes) to disk
  // Appends every record of another table, matching fields by name (structure updates);
  // deleted records of the source are skipped when the deleted setting is on.
  // Returns the number of records appended.
  long AppendFrom(const std::string& sourcePath,
                  text::CodePage sourceCodePage = text::CodePage::CP866);

  // ---- locks (a refused lock is false, never an exception) ----
  // Locks in an exclusive area always succeed. RLock() locks the current record, releases
  // the area's other record locks and re-reads the record; RLock(n) adds record n.
  bool RLock();
  bool RLock(long recNo);
  void Unlock(long recNo);  // one record
  void UnlockAll();         // every record lock and the file lock of this area
  bool FLock();
  bool IsLocked(long recNo) const;

  struct Impl;  // engine internals
  friend class WriteRun;

  // ---- indexes ----
  // Builds an NTX index on the key expression over fields (or on keyFn), opens it and
  // makes it the controlling order. The key expression is stored in the file.
  void CreateIndex(const std::string& ntxPath, const std::string& keyExpression,
                   bool unique = false, KeyFunction keyFn = {});
  // Opens an existing NTX; the first one opened becomes the controlling order.
  void OpenIndex(const std::string& ntxPath, KeyFunction keyFn = {});
  void CloseIndexes();
  void SetOrder(int order);  // 0: record order; n: the n-th open index
  int Order() const;
  std::string IndexKey(int order = 0) const;  // 0: the controlling one
  // Seeks the key in the controlling order. Character keys match by prefix. Soft seek
  // stays on the next greater key when there is no match; otherwise goes to end of file.
  bool Seek(const Value& key, bool soft = false);

 private:
  friend class Workspace;
  WorkArea(int number, std::unique_ptr<Impl> impl);
  void CheckPos(int pos) const {
    if (pos < 1 || pos > fieldCount_) FieldOutOfRange(pos);
  }
  [[noreturn]] void FieldOutOfRange(int pos) const;

  int number_;
  std::unique_ptr<Impl> impl_;
  // The scan path reads fields without a call into the engine.
  const char* const* cur_ = nullptr;  // -> the current record's bytes
  const int* offsets_ = nullptr;
  const int* lengths_ = nullptr;
  const char* numeric_ = nullptr;
  const int* fieldDecimals_ = nullptr;  // -1: wider than the digit runs hold, read by ParseFieldNumber
  int fieldCount_ = 0;
};

// The work areas of the program. One global instance (Areas()), replaceable in tests.
class Workspace {
 public:
  Workspace();
  ~Workspace();
  // Opens a table (case-insensitive path lookup). Throws TableError; the current work
  // area becomes the new one.
  WorkArea& Use(const std::string& path, const OpenOptions& options = {});
  // Select by alias (case-insensitive) or number; nullptr when there is none.
  WorkArea* Select(std::string_view alias);
  WorkArea* Select(int number);
  WorkArea* Find(std::string_view alias) const;  // does not change the current area
  WorkArea* Current() const;
  int CurrentNumber() const { return current_; }
  void Close(std::string_view alias);
  void Close(int number);
  void CloseAll();
  // "ALIAS->NAME" or a name in the current area.
  Value GetField(std::string_view qualifiedName) const;
  void PutField(std::string_view qualifiedName, const Value& value);

 private:
  std::vector<std::unique_ptr<WorkArea>> areas_;  // index = number - 1
  int current_ = 1;
};

Workspace& Areas();

// Program-wide: deleted records hidden (default true).
void SetDeleted(bool hidden);
bool DeletedHidden();

// Where the engine notes what it mends on its own, such as an index that a writer killed
// mid-write left behind and that was rebuilt from its table: by default a line in the error
// log of the program folder ("tamrel_error.log"). An empty function restores the default.
void SetRepairLog(std::function<void(const std::string&)> sink);

// Reads the structure of a table file without opening a work area.
Structure ReadStructure(const std::string& path);

// The sizes a table's header gives in its first 12 bytes.
struct HeadSizes {
  long long records = 0, headerSize = 0, recordSize = 0;
};
// The one judgement of a table's header sizes, for the engine, a table from outside and the
// opening that tells a table held elsewhere from a damaged one: "" when the first bytes `head`
// of a file of `size` bytes (-1: not known yet) can begin a table (a header of at least one
// field, records of at least one byte and their mark, as many as the header counts within the
// size), else why not. *sizes gets what the header says.
std::string HeadSizesFault(std::string_view head, long long size, HeadSizes* sizes = nullptr);
// Rewrites a table file with its live records only, when it has records marked deleted (the
// record number is a line's identity in a form). False with *error when it could not be.
bool PackLiveRecords(const std::string& path, std::string* error);

// ---- runs of writes that land whole or not at all ----

// What a run of writes is called, for the message when a run cut off midway is undone: the
// work ("пересчет") and the form's title. Held for a scope; a run takes the outermost work and
// the innermost form named when it starts.
class RunLabel {
 public:
  explicit RunLabel(std::string work, std::string form = {});
  ~RunLabel();
  RunLabel(const RunLabel&) = delete;
  RunLabel& operator=(const RunLabel&) = delete;
};

// A run of writes to one table with a rollback journal. While it lasts, before a record first
// changes (or the table first grows) its original bytes and the header go to the journal
// "<table file>-journal" beside the table; Keep saves a known list of records in one write.
// Commit removes the journal once every write is in the file. A run that ends without Commit
// (an exception) puts the saved records back at once; a run cut off midway (a kill, a crash)
// is undone by the next opening of the table, whose user is told (SetRestoreNotice).
// A run holds the table's run lock: a run of another area or workplace on the same table waits
// for it up to waitSeconds, then TableError. A run begun in an area already in one joins it
// (its Commit and end leave the decision to the first). A run that appends records should hold
// the file lock: putting the table back cuts it to its length before the run's first append.
// Commit and the end of the run come before the caller releases its record locks.
class WriteRun {
 public:
  // Every run reaches the disk in order: the journal (and its folder entry) before the table
  // changes, the table before the journal goes, the folder after, so that a power failure is
  // undone (or kept) as a killed program is. There is no way to run without it.
  explicit WriteRun(WorkArea& area, double waitSeconds = 5.0);
  ~WriteRun();
  WriteRun(const WriteRun&) = delete;
  WriteRun& operator=(const WriteRun&) = delete;
  void Keep(const std::vector<long>& records);
  // Flushes the table (and its indexes) when the run kept a journal, then removes it.
  void Commit();
  // Whether the run keeps a journal (an area opened without one, or read-only, keeps none).
  bool Journaled() const { return state_ != nullptr; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  bool first_ = false;
  bool done_ = false;
};

// A table a run cut off midway was put back.
struct RestoreNotice {
  std::string path;        // the table
  std::string work, form;  // the run's label
  std::string started;     // "dd.mm.yyyy в hh:mm"
  std::string workplace;   // where the run went on
  // Not put back: the journal belongs to a file that stood in the table's place then (the table
  // was replaced since); it was kept under this name.
  std::string keptAs;
};
std::string RestoreNoticeText(const RestoreNotice& notice);
// Besides the line in the error log, the engine tells each put-back table here (the shell
// shows a message). An empty function: the log only.
void SetRestoreNotice(std::function<void(const RestoreNotice&)> sink);
// Asked before every run that writes a table (its path): a non-empty answer refuses the run,
// with those words. The shell refuses writes into the forms of a file replacement left unsettled.
void SetWriteGuard(std::function<std::string(const std::string& path)> guard);
// The guard's answer for a write into that path (empty: allowed): asked also by a writer that
// makes a table without a run (a form made from its blank).
std::string WriteRefusal(const std::string& path);
// The user's words for a write into that path the guard refuses ("Таблица … не изменена. " and
// its answer), the same for a run and for one typed field; empty when allowed.
std::string RefusedWriteText(const std::string& path);
// Puts back a table that a run cut off midway left half-written, as its opening does (for
// code that copies the file without opening it). True when it did.
bool RecoverTable(const std::string& path);
// Whether a run's journal still lies beside the table: a live run at another workplace, or a dead
// one not put back (its records held elsewhere). Such a file is half-written as it stands.
bool JournalPending(const std::string& path);

}  // namespace tamrel::table
