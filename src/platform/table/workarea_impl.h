#pragma once
// The state behind a work area, shared by the engine's sources: the work area itself
// (table.cpp), the file format (dbf_file.cpp), runs and their journals (writerun.cpp) and the
// workspace that opens areas (workspace.cpp).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/table/internal.h"
#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"

namespace tamrel::table::detail {

constexpr int kBufferBytes = 64 * 1024;

// Little-endian fields of the header and the field descriptors.
inline uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(unsigned char* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
inline void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

// The table's code page from its header's language byte.
std::optional<text::CodePage> CodePageOfByte(unsigned char b);

struct Layout {
  Structure fields;
  std::vector<int> offsets;
  int headerSize = 0;
  int recordSize = 0;
  long recCount = 0;
  unsigned char cpByte = 0;
};

// Reads and checks the header of an open DBF file.
Layout ReadLayout(const os::File& file, const std::string& path);

// Writes today into the header's three date bytes.
void StampDate(unsigned char* h);

// Whether deleted records are hidden (SetDeleted); read on every record visited.
extern bool g_deletedHidden;

// A journal beside a table being opened: put back when its run is dead (writerun.cpp).
std::optional<RestoreNotice> RecoverOnOpen(os::File& f, const std::string& path);
// Logs a table put back and hands it to the notice sink.
void Tell(const RestoreNotice& n);

struct IndexSlot {
  std::unique_ptr<Ntx> ntx;
  std::unique_ptr<KeyNode> node;
  KeyFunction fn;
  bool numeric = false;
  char keyType = 'C';
};

}  // namespace tamrel::table::detail

namespace tamrel::table {

// Only the engine's own sources include this header, and all of them work in detail's names.
using namespace detail;

struct WorkArea::Impl {
  WorkArea* owner = nullptr;
  os::File file;
  std::string path, alias;
  text::CodePage cp = text::CodePage::CP866;
  bool readOnly = false, exclusive = false;
  Layout layout;
  std::vector<std::string> names;  // upper case
  std::vector<int> lengths;
  std::vector<char> numeric;
  std::vector<int> fieldDecimals;
  long recNo = 0;
  bool eof = true, bof = true, found = false;
  std::string record;   // the current record's bytes when not in the read buffer
  const char* cur = nullptr;  // the current record: into buf or record
  // Copies the current record out of the read buffer before it is changed.
  void Own() {
    if (cur != record.data()) {
      record.assign(cur, layout.recordSize);
      cur = record.data();
    }
  }
  std::string blank;    // the phantom record
  std::vector<char> buf;
  long bufFirst = 0, bufCount = 0;
  FilterFunction filter, locateFor;
  std::vector<IndexSlot> indexes;
  int order = 0;
  std::optional<Ntx::Entry> cursor;  // the index entry of the current record
  std::set<long> locks;
  bool fileLocked = false;
  bool journalOn = true;
  std::shared_ptr<WriteRun::State> run;  // the run going on in this area

  ~Impl();
  // Before record rec first changes in a run: its original bytes into the journal.
  void Keeping(long rec);
  // After the table was put back behind this area: what it holds is read afresh.
  void AfterRestore() {
    DropBuffer();
    ReadCount();
    cursor.reset();
    if (!eof && (recNo > layout.recCount || !Load(recNo, false))) Phantom();
  }

  [[noreturn]] void Error(const std::string& m) const { Fail(m, path); }

  long ReadCount() {
    unsigned char c[4];
    if (file.ReadAt(4, c, 4) != 4) Error("Не удалось прочитать заголовок таблицы " + path);
    layout.recCount = static_cast<long>(Get32(c));
    return layout.recCount;
  }
  void DropBuffer() { bufCount = 0; }

  // Loads record rec (1..count) into `record`; false when it is not in the file.
  bool Load(long rec, bool buffered) {
    const long long rs = layout.recordSize;
    if (buffered && rec >= bufFirst && rec < bufFirst + bufCount) {
      cur = buf.data() + (rec - bufFirst) * rs;
      return true;
    }
    if (buffered) {
      long n = std::max<long>(1, kBufferBytes / static_cast<long>(rs));
      n = std::min(n, std::max<long>(1, layout.recCount - rec + 1));
      buf.resize(n * rs);
      long long got = file.ReadAt(layout.headerSize + (rec - 1) * rs, buf.data(), buf.size());
      if (got < rs) {
        bufCount = 0;
        record = blank;
        cur = record.data();
        return false;
      }
      bufFirst = rec;
      bufCount = static_cast<long>(got / rs);
      cur = buf.data();
      return true;
    }
    record.resize(rs);
    cur = record.data();
    if (file.ReadAt(layout.headerSize + (rec - 1) * rs, record.data(), rs) == rs) return true;
    record = blank;
    cur = record.data();
    return false;
  }

  void Phantom() {
    // Another handle may have appended: the phantom must not take a real record's number.
    unsigned char c[4];
    if (file.ReadAt(4, c, 4) == 4) layout.recCount = static_cast<long>(Get32(c));
    recNo = layout.recCount + 1;
    record = blank;
    cur = record.data();
    eof = true;
    cursor.reset();
  }
  void SetAt(long rec) {
    recNo = rec;
    eof = false;
  }

  bool Visible() const {
    if (g_deletedHidden && cur[0] == '*') return false;
    if (filter && !filter(*owner)) return false;
    return true;
  }

  IndexSlot* Controlling() { return order > 0 ? &indexes[order - 1] : nullptr; }

  // ---- keys ----
  std::string KeyBytes(const IndexSlot& ix, const Value& v) const {
    int len = ix.ntx->keyLength();
    if (v.IsNum()) return NumericKey(v.num(), len, ix.ntx->decimals());
    std::string bytes;
    if (v.IsDate()) {
      bytes = DToS(v.date());
    } else if (v.IsLogical()) {
      bytes = v.logical() ? "T" : "F";
    } else {
      try {
        bytes = text::EncodeOrThrow(v.str(), cp);
      } catch (const text::EncodingError& e) {
        Error(std::string(e.what()) + " (" + path + ")");
      }
    }
    bytes.resize(len, ' ');
    return bytes;
  }
  std::string KeyOf(const IndexSlot& ix) const {
    if (ix.fn) return KeyBytes(ix, ix.fn(*owner));
    KeyResult r = ix.node->Eval(cur);
    int len = ix.ntx->keyLength();
    if (r.numeric) return NumericKey(r.num, len, ix.ntx->decimals());
    r.bytes.resize(len, ' ');
    return r.bytes;
  }

  // ---- navigation in record order or index order ----
  bool LoadForNav(long rec) {
    if (!Load(rec, order == 0)) return false;
    SetAt(rec);
    return true;
  }
  bool FromEntry(const std::optional<Ntx::Entry>& e) {
    if (!e) return false;
    cursor = e;
    if (!Load(static_cast<long>(e->rec), false)) return false;
    SetAt(static_cast<long>(e->rec));
    return true;
  }
  // Moves to the first visible record at or after (forward) / before the position.
  bool FirstVisible(bool forward, std::optional<Ntx::Entry> start, long startRec) {
    IndexSlot* ix = Controlling();
    if (ix) {
      auto e = start;
      while (e) {
        if (FromEntry(e) && Visible()) return true;
        e = forward ? ix->ntx->Next(*e) : ix->ntx->Prev(*e);
      }
      return false;
    }
    long count = layout.recCount;
    if (forward && startRec > count) count = ReadCount();  // another handle may have appended
    for (long r = startRec; forward ? r <= count : r >= 1; r += forward ? 1 : -1) {
      if (!LoadForNav(r)) {
        if (forward) {
          // The header may have grown since (another handle appended).
          if (r > ReadCount()) return false;
          continue;
        }
        return false;
      }
      if (Visible()) return true;
      if (forward && r == count) count = ReadCount();
    }
    return false;
  }

  void GoTop() {
    DropBuffer();
    ReadCount();
    bof = false;
    IndexSlot* ix = Controlling();
    bool ok = ix ? FirstVisible(true, ix->ntx->First(), 0) : FirstVisible(true, std::nullopt, 1);
    if (!ok) {
      Phantom();
      bof = true;
    }
  }
  void GoBottom() {
    DropBuffer();
    ReadCount();
    bof = false;
    IndexSlot* ix = Controlling();
    bool ok = ix ? FirstVisible(false, ix->ntx->Last(), 0) : FirstVisible(false, std::nullopt, layout.recCount);
    if (!ok) {
      Phantom();
      bof = true;
    }
  }
  void EnsureCursor() {
    IndexSlot* ix = Controlling();
    if (ix && !eof && (!cursor || cursor->rec != static_cast<uint32_t>(recNo)))
      cursor = Ntx::Entry{KeyOf(*ix), static_cast<uint32_t>(recNo)};
  }
  void SkipOne(bool forward) {
    IndexSlot* ix = Controlling();
    if (forward) {
      if (eof) return;
      bof = false;
      bool ok;
      if (ix) {
        EnsureCursor();
        ok = FirstVisible(true, ix->ntx->Next(*cursor), 0);
      } else {
        ok = FirstVisible(true, std::nullopt, recNo + 1);
      }
      if (!ok) Phantom();
      return;
    }
    bool ok;
    long from = recNo;
    if (eof) {
      GoBottom();
      if (eof) bof = true;
      return;
    }
    if (ix) {
      EnsureCursor();
      ok = FirstVisible(false, ix->ntx->Prev(*cursor), 0);
    } else {
      ok = FirstVisible(false, std::nullopt, from - 1);
    }
    if (!ok) {
      GoTop();
      bof = true;
    }
  }
};

// A run going on in an area; the area and the run reach each other through it.
struct WriteRun::State {
  WorkArea::Impl* m = nullptr;  // null once the area is closed
  JournalLabel label;
  std::unique_ptr<JournalWriter> journal;
  os::RangeLock lock;  // the run's lock on its table, from its start until its journal is gone

  JournalWriter& Writer() {
    if (!journal) {
      std::vector<std::string> indexes;
      for (const auto& ix : m->indexes) indexes.push_back(ix.ntx->path());
      journal = std::make_unique<JournalWriter>(m->file, m->path, m->layout.headerSize, m->layout.recordSize, label,
                                                std::move(indexes));
    }
    return *journal;
  }
  void Release() {
    if (!m) return;
    lock.Release();
    WorkArea::Impl* area = m;
    m = nullptr;
    area->run.reset();
  }
  // The run ends without its Commit: what it wrote is put back from its journal now. When that
  // fails the journal stays for the next opening.
  void Undo() noexcept {
    if (!m) return;
    try {
      if (journal && journal->Started()) {
        journal->Close();
        {
          const os::RangeLock restoring = os::RangeLock::Wait(m->file, kRestoreByte, 1, os::File::LockKind::Exclusive);
          try {
            RestoreFromJournal(m->file, m->path);
          } catch (const std::exception& e) {
            LogRepair(std::string("Таблица не восстановлена после прерванной записи: ") + e.what());
          }
        }
        m->AfterRestore();
      }
    } catch (const std::exception& e) {
      // Nothing may leave an undo (it runs in destructors); the journal stays for the next opening.
      LogRepair("Отмена прерванной записи в таблицу " + m->path + " не завершена: " + e.what());
    } catch (...) {
      LogRepair("Отмена прерванной записи в таблицу " + m->path + " не завершена");
    }
    Release();
  }
};

}  // namespace tamrel::table
