#pragma once
// Internals shared by the table engine's sources.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/swap.h"
#include "platform/table/table.h"

namespace tamrel::table::detail {

// Byte-range lock positions (beyond any real file size).
constexpr long long kLockBase = 1000000000LL;     // record n locks kLockBase + n
constexpr long long kFileLockLength = 1000000000LL;
constexpr long long kOpenModeByte = os::kTableOpenByte;  // shared: read lock; exclusive: write lock
constexpr long long kAppendByte = 3000000001LL;    // serialises appends
constexpr long long kIndexByte = 3000000002LL;     // on an NTX file: readers shared, writers exclusive
constexpr long long kRunByte = 3000000003LL;       // on a DBF: held by a run from its start until its journal is gone
constexpr long long kRestoreByte = 3000000004LL;   // on a DBF: held while a dead run's journal is put back

std::string Upper(std::string_view ascii);
// Notes what the engine mended on its own (the error log; see SetRepairLog).
void LogRepair(const std::string& text);
[[noreturn]] void Fail(const std::string& message, const std::string& file);

// Numbers in N fields.
double ParseNumber(std::string_view raw);
// Formats v into exactly width characters with decimals, rounding half away from zero;
// false when it does not fit.
bool FormatNumber(double v, int width, int decimals, std::string& out);

// Upper-casing of single-byte code page text.
std::string UpperBytes(std::string_view bytes, text::CodePage cp);

// A parsed key expression evaluated over a record's bytes.
struct KeyResult {
  bool numeric = false;
  double num = 0;
  int width = 10, decimals = 0;
  std::string bytes;  // character keys, in the table's code page
};
class KeyNode {
 public:
  virtual ~KeyNode() = default;
  virtual KeyResult Eval(const char* record) const = 0;
};
// Throws TableError for an expression the built-in parser does not support.
std::unique_ptr<KeyNode> ParseKey(const std::string& expr, const Structure& fields,
                                  const std::vector<int>& offsets, text::CodePage cp,
                                  const std::string& file);

// Key bytes of a value (character padded/cut, numeric in NTX form, date YYYYMMDD).
std::string NumericKey(double v, int length, int decimals);

struct NtxItem {
  uint32_t child = 0;
  uint32_t rec = 0;
  std::string key;
};
struct NtxPage {
  std::vector<NtxItem> items;
  uint32_t right = 0;  // child after the last item
  bool IsLeaf() const { return right == 0 && (items.empty() || items[0].child == 0); }
};

// One NTX file: the B-tree over 1024-byte pages. Every operation reads the pages
// afresh (another handle may have changed them) under the file's index lock.
class Ntx {
 public:
  static std::unique_ptr<Ntx> Create(const std::string& path, const std::string& expr, int keyLen,
                                     int decimals, bool unique);
  static std::unique_ptr<Ntx> Open(const std::string& path, bool writable);
  // Sets the being-written mark of an index whose table was put back behind its back (a
  // run undone): its next user rebuilds it. Nothing when the file is missing.
  static void MarkStale(const std::string& path);

  const std::string& path() const { return path_; }
  const std::string& expression() const { return expr_; }
  int keyLength() const { return keyLen_; }
  int decimals() const { return decimals_; }
  bool unique() const { return unique_; }
  void SetLocking(bool on) { locking_ = on; }
  // Refills an index found half-written by a writer that died: called under the write lock
  // on an emptied tree, it inserts every record's key with Insert.
  void SetRebuild(std::function<void(Ntx&)> fn) { rebuild_ = std::move(fn); }

  // One write across several calls: a table change and its key updates happen between
  // BeginWrite and EndWrite under the index's write lock, with the file marked as being
  // written; AbortWrite gives up without writing the pending pages, leaving the mark, so the
  // next user rebuilds the index.
  void BeginWrite() { Begin(true); }
  void EndWrite() { End(); }
  void AbortWrite() { Abandon(); }
  // Reads the header once (and mends the index if a dead writer left it marked).
  void Check();

  // Bulk mode keeps pages in memory until EndBulk() (index creation).
  void BeginBulk();
  void EndBulk();

  void Insert(const std::string& key, uint32_t rec);
  void Remove(const std::string& key, uint32_t rec);
  struct Entry {
    std::string key;
    uint32_t rec = 0;
  };
  std::optional<Entry> First();
  std::optional<Entry> Last();
  // The first entry whose key starts at or after prefix (comparing prefix.size() bytes).
  std::optional<Entry> LowerBound(const std::string& prefix);
  std::optional<Entry> Next(const Entry& at);
  std::optional<Entry> Prev(const Entry& at);
  // Every entry in key order, walked in place: f sees each key and record number and
  // returns false to stop. Only the pages on the current path are held.
  void ForEach(const std::function<bool(std::string_view key, uint32_t rec)>& f);
  std::vector<Entry> All();  // tests
  void Sync();

 private:
  Ntx() = default;
  void Begin(bool write);
  void End();
  void Abandon();
  void ReadHeader();
  void SetMark();
  void WriteHeader(bool clearMark);
  void Repair();
  void FlushPages();
  NtxPage& Page(uint32_t off);
  void MarkDirty(uint32_t off) { dirty_.insert(off); }
  uint32_t Allocate();
  void FreePage(uint32_t off);
  std::optional<NtxItem> InsertRec(uint32_t off, NtxItem item, bool& exists);
  bool RemoveRec(uint32_t off, const std::string& key, uint32_t rec);
  void FixChild(uint32_t parentOff, std::size_t childIndex);
  NtxItem TakeMax(uint32_t off);
  int Cmp(const std::string& ka, uint32_t ra, const std::string& kb, uint32_t rb) const;
  std::optional<Entry> Bound(uint32_t off, const std::string& key, uint32_t rec, int mode);
  std::optional<Entry> BoundBack(uint32_t off, const std::string& key, uint32_t rec);
  bool Walk(uint32_t off, const std::function<bool(std::string_view, uint32_t)>& f, int depth);
  uint32_t ChildAt(const NtxPage& p, std::size_t i) const {
    return i < p.items.size() ? p.items[i].child : p.right;
  }

  os::File file_;
  std::string path_, expr_;
  int keyLen_ = 0, decimals_ = 0, maxKeys_ = 0, half_ = 0;
  bool unique_ = false;
  uint16_t signature_ = 6, version_ = 0;
  uint32_t root_ = 0, free_ = 0;
  std::vector<char> header_;
  std::map<uint32_t, NtxPage> cache_;
  std::set<uint32_t> dirty_;
  bool headerDirty_ = false;
  bool bulk_ = false;
  bool markOnDisk_ = false;  // the header carries the being-written mark
  bool broken_ = false;      // a call inside the current write failed: nothing more is written
  std::function<void(Ntx&)> rebuild_;
  int depth_ = 0;  // nesting of Begin/End
  int recursion_ = 0;
  template <class F>
  auto Reading(F f) {
    Begin(false);
    try {
      auto r = f();
      End();
      return r;
    } catch (...) {
      Abandon();
      throw;
    }
  }
  bool locking_ = true;
  os::RangeLock lock_;  // the index's lock from Begin to End or Abandon
  bool writeLocked_ = false;
  bool allowWrite_ = true;
};

// ---- the rollback journal of a run (journal.cpp)

// "<table file>-journal", beside the table.
std::string JournalPath(const std::string& tablePath);
// Whether a journal of the program's (its magic) stands beside the table.
bool JournalExists(const std::string& tablePath);
// Whether the file at path carries the journal's magic (a file the program wrote as a journal).
bool IsJournalFile(const std::string& path);

// What a journal tells of its run.
struct JournalLabel {
  std::string work, form, started, workplace;
  std::string keptAs;  // not applied (the table was replaced since): the journal kept under this name
};

// The writing side: the file is made at the first save. Every save reaches the disk (the new
// file's folder entry too) before the caller changes the table.
class JournalWriter {
 public:
  JournalWriter(os::File& table, std::string tablePath, int headerSize, int recordSize, JournalLabel label,
                std::vector<std::string> indexes);
  // The original bytes of the records not saved yet (and not appended by this run), one write.
  void Save(const std::vector<long>& records);
  // Before this run's first append: the header and the end of the file as they are.
  void BeforeAppend();
  void Appended(long rec) { ownAppends_.insert(rec); }
  bool Started() const { return file_.IsOpen(); }
  // Lets go of the file without removing it (the table is put back from it next).
  void Close() { file_.Close(); }
  // The run's writes are all in the table (flushed to disk first, by the caller): the journal
  // goes and its folder is flushed, so a finished run never comes back to be undone.
  void Remove();

 private:
  void Start();
  void Append(const std::string& bytes);

  os::File& table_;
  std::string tablePath_, path_;
  int headerSize_, recordSize_;
  JournalLabel label_;
  std::vector<std::string> indexes_;
  os::File file_;
  std::uint64_t nonce_ = 0;
  long long end_ = 0;
  bool appendMarked_ = false;
  bool entryFlushed_ = false;
  std::set<long> saved_, ownAppends_;
};

// Puts a table back from the journal beside it and removes the journal once the table is on
// disk (and flushes the folder after). The caller holds the
// run and restore locks and the file lock of the table. nullopt when there was nothing to put
// back (no journal, or one that never got as far as the table); the run's label otherwise, with
// keptAs set when the journal belongs to another file and was kept aside unapplied.
std::optional<JournalLabel> RestoreFromJournal(os::File& table, const std::string& tablePath);

}  // namespace tamrel::table::detail
