// DBF tables: file format, work areas, navigation, fields, locks.
#include "platform/table/table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>

#include <chrono>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/internal.h"

namespace tamrel::table {

using namespace detail;

namespace {

bool g_deletedHidden = true;

constexpr int kBufferBytes = 64 * 1024;

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = (v >> 8) & 0xFF;
}
void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

unsigned char CodePageByte(text::CodePage cp) { return cp == text::CodePage::CP1251 ? 0xC9 : 0x65; }

std::optional<text::CodePage> CodePageOfByte(unsigned char b) {
  switch (b) {
    case 0x26:
    case 0x65:
      return text::CodePage::CP866;
    case 0xC9:
      return text::CodePage::CP1251;
    default:
      return std::nullopt;
  }
}

[[noreturn]] void Damaged(const std::string& path, const std::string& why) {
  Fail("Файл " + path + " повреждён: " + why, path);
}

struct Layout {
  Structure fields;
  std::vector<int> offsets;
  int headerSize = 0;
  int recordSize = 0;
  long recCount = 0;
  unsigned char cpByte = 0;
};

// Reads and checks the header of an open DBF file.
Layout ReadLayout(const os::File& file, const std::string& path) {
  Layout l;
  // The header before the size: another workplace appends the record first and raises the
  // count after, so a size taken after the count always covers it. The other order reads a
  // table being appended to as damaged.
  unsigned char h[32];
  const long long got = file.ReadAt(0, h, 32);
  long long size = file.Size();
  if (size < 0) Fail("Не удалось прочитать файл " + path + ": " + os::File::LastErrorText(), path);
  if (got != 32) Damaged(path, "файл короче заголовка");
  unsigned char version = h[0];
  if ((version & 0x07) != 0x03 && version != 0x30 && version != 0x31 && version != 0xF5)
    Damaged(path, "неизвестная версия формата");
  l.recCount = static_cast<long>(Get32(h + 4));
  l.headerSize = Get16(h + 8);
  l.recordSize = Get16(h + 10);
  l.cpByte = h[29];
  if (l.headerSize < 65 || l.headerSize > size) Damaged(path, "неверная длина заголовка");
  if (l.recordSize < 2) Damaged(path, "неверная длина записи");
  std::vector<unsigned char> desc(l.headerSize - 32);
  if (file.ReadAt(32, desc.data(), desc.size()) != static_cast<long long>(desc.size()))
    Damaged(path, "файл короче заголовка");
  int offset = 1;
  std::size_t pos = 0;
  for (; pos + 32 <= desc.size() && desc[pos] != 0x0D; pos += 32) {
    const unsigned char* d = &desc[pos];
    FieldDef f;
    f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
    f.name = Upper(f.name);
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = static_cast<char>(std::toupper(d[11]));
    f.length = d[16];
    f.decimals = d[17];
    if (f.type == 'C') {
      f.length += f.decimals * 256;  // wide character fields
      f.decimals = 0;
    }
    if (f.name.empty() || f.length < 1) Damaged(path, "неверное описание поля");
    if (std::string("CNLDFM").find(f.type) == std::string::npos)
      Damaged(path, "неизвестный тип поля " + f.name);
    l.fields.push_back(f);
    l.offsets.push_back(offset);
    offset += f.length;
  }
  if (l.fields.empty() || pos >= desc.size()) Damaged(path, "нет описаний полей");
  if (offset != l.recordSize) Damaged(path, "длина записи не совпадает с описаниями полей");
  long long need = static_cast<long long>(l.headerSize) + static_cast<long long>(l.recCount) * l.recordSize;
  if (need > size) Damaged(path, "файл короче, чем указано в заголовке (" + std::to_string(l.recCount) + " записей)");
  return l;
}

void ValidateStructure(const Structure& s, const std::string& path) {
  if (s.empty()) Fail("Пустая структура таблицы " + path, path);
  // The header length is stored in 16 bits.
  if (32 + 32 * s.size() + 1 > 65535) Fail("Слишком много полей в структуре таблицы " + path, path);
  std::set<std::string> names;
  long total = 1;
  for (const FieldDef& f : s) {
    std::string name = Upper(f.name);
    bool ok = !name.empty() && name.size() <= 10 && std::isalpha(static_cast<unsigned char>(name[0]));
    for (char c : name) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok) Fail("Недопустимое имя поля «" + f.name + "» таблицы " + path, path);
    if (!names.insert(name).second) Fail("Поле " + name + " повторяется в структуре таблицы " + path, path);
    bool sizeOk = false;
    switch (std::toupper(f.type)) {
      case 'C':
        sizeOk = f.length >= 1 && f.length <= 65535 && f.decimals == 0;
        break;
      case 'N':
        sizeOk = f.length >= 1 && f.length <= 20 && f.decimals >= 0 &&
                 (f.decimals == 0 || (f.decimals <= 15 && f.decimals <= f.length - 2));
        break;
      case 'L':
        sizeOk = f.length == 1 && f.decimals == 0;
        break;
      case 'D':
        sizeOk = f.length == 8 && f.decimals == 0;
        break;
    }
    if (!sizeOk)
      Fail("Недопустимый тип или размер поля " + name + " таблицы " + path, path);
    total += f.length;
  }
  if (total > 65535) Fail("Слишком длинная запись таблицы " + path, path);
}

void StampDate(unsigned char* h) {
  os::DateTime now = os::Now();
  h[0] = static_cast<unsigned char>((now.year - 1900) % 256);
  h[1] = static_cast<unsigned char>(now.month);
  h[2] = static_cast<unsigned char>(now.day);
}

Workspace g_workspace;
Workspace* g_override = nullptr;

std::function<void(const std::string&)> g_repairLog;
std::function<void(const RestoreNotice&)> g_restoreNotice;
std::function<std::string(const std::string&)> g_writeGuard;
std::vector<std::pair<std::string, std::string>> g_runLabels;  // work, form; outermost first

void AppendToProgramLog(const std::string& text) {
  const os::DateTime t = os::Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d  ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::string line = stamp + text + "\n";
  os::File log;
  const std::string path = os::ProgramFolder() + "tamrel_error.log";
  if (!log.Open(path, true) && !log.Create(path)) return;
  const long long end = log.Size();
  if (end >= 0) log.WriteAt(end, line.data(), line.size());
}

}  // namespace

namespace detail {
void LogRepair(const std::string& text) {
  if (g_repairLog)
    g_repairLog(text);
  else
    AppendToProgramLog(text);
}
}  // namespace detail

void SetRepairLog(std::function<void(const std::string&)> sink) { g_repairLog = std::move(sink); }

void SetDeleted(bool hidden) { g_deletedHidden = hidden; }
bool DeletedHidden() { return g_deletedHidden; }

Workspace& Areas() { return g_override ? *g_override : g_workspace; }
void SetWorkspaceForTests(Workspace* ws) { g_override = ws; }

bool TableHeldOpen(const std::string& path) {
  os::File probe;
  return probe.Open(os::ResolveOrSame(path), true) &&
         !probe.TryLock(kOpenModeByte, 1, os::File::LockKind::Exclusive);
}

void CreateTable(const std::string& path, const Structure& structure, text::CodePage codePage) {
  ValidateStructure(structure, path);
  std::string target = os::ResolveOrSame(path);
  {
    // Never overwrite a table that some handle has open.
    os::File probe;
    if (probe.Open(target, true) && !probe.TryLock(kOpenModeByte, 1, os::File::LockKind::Exclusive))
      Fail("Таблица " + target + " открыта другим пользователем; создать её заново нельзя", target);
  }
  // A journal of the table replaced now would put the old records into the new one.
  if (JournalExists(target)) {
    os::WritePoint();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(JournalPath(target)), ec);
  }
  const int n = static_cast<int>(structure.size());
  const int headerSize = 32 + 32 * n + 1;
  int recordSize = 1;
  for (const FieldDef& f : structure) recordSize += f.length;
  std::vector<unsigned char> h(headerSize + 1, 0);
  h[0] = 0x03;
  StampDate(&h[1]);
  Put16(&h[8], headerSize);
  Put16(&h[10], recordSize);
  h[29] = CodePageByte(codePage);
  int offset = 1;
  for (int i = 0; i < n; ++i) {
    unsigned char* d = &h[32 + 32 * i];
    std::string name = Upper(structure[i].name);
    std::memcpy(d, name.data(), name.size());
    char type = static_cast<char>(std::toupper(structure[i].type));
    d[11] = static_cast<unsigned char>(type);
    Put32(d + 12, offset);
    if (type == 'C') {
      d[16] = structure[i].length & 0xFF;
      d[17] = (structure[i].length >> 8) & 0xFF;
    } else {
      d[16] = static_cast<unsigned char>(structure[i].length);
      d[17] = static_cast<unsigned char>(structure[i].decimals);
    }
    offset += structure[i].length;
  }
  h[headerSize - 1] = 0x0D;
  h[headerSize] = 0x1A;
  os::File file;
  std::string error;
  if (!file.Create(target, &error)) Fail(error, target);
  if (!file.WriteAt(0, h.data(), h.size()))
    Fail("Не удалось записать таблицу " + target + ": " + os::File::LastErrorText(), target);
}

Structure ReadStructure(const std::string& path) {
  auto resolved = os::Resolve(path);
  if (!resolved) Fail("Файл " + path + " не найден", path);
  os::File file;
  std::string error;
  if (!file.Open(*resolved, false, &error)) Fail(error, *resolved);
  return ReadLayout(file, *resolved).fields;
}

// ---------------------------------------------------------------------------------
struct IndexSlot {
  std::unique_ptr<Ntx> ntx;
  std::unique_ptr<KeyNode> node;
  KeyFunction fn;
  bool numeric = false;
  char keyType = 'C';
};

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

// ---- runs and their journals ----
struct WriteRun::State {
  WorkArea::Impl* m = nullptr;  // null once the area is closed
  JournalLabel label;
  std::unique_ptr<JournalWriter> journal;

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
    m->file.Unlock(kRunByte, 1);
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
        m->file.WaitLock(kRestoreByte, 1, os::File::LockKind::Exclusive);
        try {
          RestoreFromJournal(m->file, m->path);
        } catch (const std::exception& e) {
          LogRepair(std::string("Таблица не восстановлена после прерванной записи: ") + e.what());
        }
        m->file.Unlock(kRestoreByte, 1);
        m->AfterRestore();
      }
    } catch (...) {
    }
    Release();
  }
};

WorkArea::Impl::~Impl() {
  // An area closed in the middle of a run: the run did not finish.
  if (run && run->m == this) run->Undo();
}

void WorkArea::Impl::Keeping(long rec) {
  if (run && run->m == this) run->Writer().Save({rec});
}

namespace {

std::string StartedNow() {
  const os::DateTime t = os::Now();
  char when[40];
  std::snprintf(when, sizeof when, "%02d.%02d.%04d в %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
  return when;
}

JournalLabel CurrentLabel() {
  JournalLabel l;
  for (const auto& [work, form] : g_runLabels)
    if (l.work.empty() && !work.empty()) l.work = work;
  for (auto it = g_runLabels.rbegin(); it != g_runLabels.rend(); ++it)
    if (l.form.empty() && !it->second.empty()) l.form = it->second;
  if (l.work.empty()) l.work = "запись в таблицу";
  l.started = StartedNow();
  l.workplace = os::WorkplaceName();
  return l;
}

RestoreNotice NoticeOf(const std::string& path, const JournalLabel& l) {
  return RestoreNotice{path, l.work, l.form, l.started, l.workplace, l.keptAs};
}

void Tell(const RestoreNotice& n) {
  LogRepair(RestoreNoticeText(n));
  if (g_restoreNotice) g_restoreNotice(n);
}

// A journal beside a table being opened: put back when its run is dead. The records that run
// changed may be held by a live writer at this moment; then the table is left as it is for a
// later opening.
std::optional<RestoreNotice> RecoverOnOpen(os::File& f, const std::string& path) {
  if (!JournalExists(path)) return std::nullopt;
  if (!f.TryLock(kRunByte, 1, os::File::LockKind::Exclusive)) {
    // A live run, or another opening putting a dead one back: only the latter is waited for.
    f.WaitLock(kRestoreByte, 1, os::File::LockKind::Shared);
    f.Unlock(kRestoreByte, 1);
    return std::nullopt;
  }
  f.WaitLock(kRestoreByte, 1, os::File::LockKind::Exclusive);
  struct Held {
    os::File& f;
    bool range = false;
    ~Held() {
      if (range) f.Unlock(kLockBase, kFileLockLength);
      f.Unlock(kRestoreByte, 1);
      f.Unlock(kRunByte, 1);
    }
  } held{f};
  for (int i = 0; i < 60 && !(held.range = f.TryLock(kLockBase, kFileLockLength, os::File::LockKind::Exclusive)); ++i)
    os::SleepMs(50);
  if (!held.range) {
    LogRepair("Таблица " + path + " не дописана прерванной работой; восстановление отложено: ее записи заняты");
    return std::nullopt;
  }
  const std::optional<JournalLabel> label = RestoreFromJournal(f, path);
  if (!label) return std::nullopt;
  return NoticeOf(path, *label);
}

}  // namespace

RunLabel::RunLabel(std::string work, std::string form) { g_runLabels.emplace_back(std::move(work), std::move(form)); }
RunLabel::~RunLabel() {
  if (!g_runLabels.empty()) g_runLabels.pop_back();
}

WriteRun::WriteRun(WorkArea& area, double waitSeconds) {
  WorkArea::Impl& m = *area.impl_;
  if (m.run) {
    state_ = m.run;
    return;
  }
  if (!m.journalOn || m.readOnly) return;
  if (g_writeGuard)
    if (const std::string why = g_writeGuard(m.path); !why.empty())
      Fail("Таблица " + m.path + " не изменена. " + why, m.path);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000));
  while (!m.file.TryLock(kRunByte, 1, os::File::LockKind::Exclusive)) {
    if (std::chrono::steady_clock::now() >= until)
      Fail("Таблица " + m.path + " записывается на другом рабочем месте; изменения не внесены, повторите позже", m.path);
    os::SleepMs(50);
  }
  // A journal found under the run lock was left by a run that died since this area opened.
  std::optional<JournalLabel> dead;
  try {
    if (JournalExists(m.path)) {
      m.file.WaitLock(kRestoreByte, 1, os::File::LockKind::Exclusive);
      try {
        dead = RestoreFromJournal(m.file, m.path);
      } catch (...) {
        m.file.Unlock(kRestoreByte, 1);
        throw;
      }
      m.file.Unlock(kRestoreByte, 1);
      if (dead) m.AfterRestore();
    }
  } catch (...) {
    m.file.Unlock(kRunByte, 1);
    throw;
  }
  state_ = std::make_shared<State>();
  state_->m = &m;
  state_->label = CurrentLabel();
  m.run = state_;
  first_ = true;
  if (dead) Tell(NoticeOf(m.path, *dead));
}

WriteRun::~WriteRun() {
  if (first_ && !done_ && state_) state_->Undo();
}

void WriteRun::Keep(const std::vector<long>& records) {
  if (state_ && state_->m) state_->Writer().Save(records);
}

void WriteRun::Commit() {
  if (!first_ || done_ || !state_) return;
  State& s = *state_;
  if (s.m) {
    if (s.journal && s.journal->Started()) {
      if (!s.m->file.Sync())
        Fail("Не удалось сохранить таблицу " + s.m->path + " на диск: " + os::File::LastErrorText(), s.m->path);
      for (auto& ix : s.m->indexes) ix.ntx->Sync();
      s.journal->Remove();
    }
    s.Release();
  }
  done_ = true;
}

std::string RestoreNoticeText(const RestoreNotice& n) {
  const std::string form = n.form.empty() ? "Таблица " + n.path : "Форма «" + n.form + "» (" + n.path + ")";
  if (!n.keptAs.empty()) {
    std::string text = "Работа «" + n.work + "»";
    if (!n.started.empty()) text += ", начатая " + n.started;
    if (!n.workplace.empty()) text += " на рабочем месте " + n.workplace;
    return text + ", была прервана и оставила журнал восстановления. " + form +
           " с тех пор заменена другим файлом, поэтому журнал к ней не применен и сохранен как " + n.keptAs +
           ". Проверьте цифры формы; при необходимости выполните работу заново.";
  }
  std::string text = form + " восстановлена в прежнем виде.\rРабота «" + n.work + "»";
  if (!n.started.empty()) text += ", начатая " + n.started;
  if (!n.workplace.empty()) text += " на рабочем месте " + n.workplace;
  text += ", была прервана и записала ее не полностью. В ней снова цифры, бывшие до начала этой работы; при "
          "необходимости выполните ее заново.";
  return text;
}

void SetRestoreNotice(std::function<void(const RestoreNotice&)> sink) { g_restoreNotice = std::move(sink); }
void SetWriteGuard(std::function<std::string(const std::string& path)> guard) { g_writeGuard = std::move(guard); }

bool JournalPending(const std::string& path) { return JournalExists(os::ResolveOrSame(path)); }

bool RecoverTable(const std::string& path) {
  const std::string resolved = os::ResolveOrSame(path);
  if (!JournalExists(resolved)) return false;
  os::File f;
  if (!f.Open(resolved, true)) return false;
  // Held for exclusive use elsewhere: that user's opening has done or does it.
  if (!f.TryLock(kOpenModeByte, 1, os::File::LockKind::Shared)) return false;
  const std::optional<RestoreNotice> n = RecoverOnOpen(f, resolved);
  if (n) Tell(*n);
  return n.has_value();
}


namespace {
// Holds every open index of an area for writing across a table change and its key updates:
// while it lasts the indexes carry the being-written mark under a lock only this live writer
// holds, so a writer killed in between leaves an index that its next user rebuilds.
class IndexWrite {
 public:
  explicit IndexWrite(WorkArea::Impl& m) {
    for (auto& ix : m.indexes) held_.push_back(ix.ntx.get());
    // One order for every writer: two of them never wait for each other's index.
    std::sort(held_.begin(), held_.end(), [](Ntx* a, Ntx* b) { return a->path() < b->path(); });
    for (; begun_ < held_.size(); ++begun_) held_[begun_]->BeginWrite();
  }
  void Done() {
    while (begun_ > 0) {
      Ntx* n = held_[--begun_];
      n->EndWrite();
    }
  }
  ~IndexWrite() {
    while (begun_ > 0) held_[--begun_]->AbortWrite();
  }
  IndexWrite(const IndexWrite&) = delete;
  IndexWrite& operator=(const IndexWrite&) = delete;

 private:
  std::vector<Ntx*> held_;
  std::size_t begun_ = 0;
};
}  // namespace

WorkArea::WorkArea(int number, std::unique_ptr<Impl> impl) : number_(number), impl_(std::move(impl)) {
  impl_->owner = this;
  for (const FieldDef& f : impl_->layout.fields) {
    impl_->lengths.push_back(f.length);
    impl_->numeric.push_back(f.type == 'N' || f.type == 'F');
    // At most 19 digits keep the integer of the digit runs exact.
    const int digits = f.length - (f.decimals > 0 ? 1 : 0);
    impl_->fieldDecimals.push_back(digits <= 19 && f.decimals >= 0 && f.decimals < f.length ? f.decimals : -1);
  }
  fieldDecimals_ = impl_->fieldDecimals.data();
  cur_ = &impl_->cur;
  offsets_ = impl_->layout.offsets.data();
  lengths_ = impl_->lengths.data();
  numeric_ = impl_->numeric.data();
  fieldCount_ = static_cast<int>(impl_->layout.fields.size());
}

void WorkArea::FieldOutOfRange(int pos) const {
  impl_->Error("Нет поля с номером " + std::to_string(pos) + " в таблице " + impl_->path);
}

double WorkArea::ParseFieldNumber(std::string_view raw) {
  // The scan path: no locale, no allocation. Digits gather in an integer, divided once
  // by a power of ten (exact for the widths of N fields).
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                  1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
  const char* p = raw.data();
  const char* end = p + raw.size();
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w != 0x2020202020202020ULL) break;
    p += 8;
  }
  while (p < end && *p == ' ') ++p;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  if (end - p <= 19) {  // every N field: at most 19 digits, no overflow check
    uint64_t m = 0;
    int frac = 0;
    bool dot = false;
    for (; p < end; ++p) {
      unsigned d = static_cast<unsigned char>(*p) - '0';
      if (d <= 9) {
        m = m * 10 + d;
        frac += dot;
      } else if (*p == '.' && !dot) {
        dot = true;
      } else {
        break;
      }
    }
    double v = static_cast<double>(m);
    if (frac > 0) v /= kPow10[frac];
    return neg ? -v : v;
  }
  uint64_t mant = 0;
  int digits = 0, scale = -1;
  double big = 0;
  for (; p < end; ++p) {
    unsigned d = static_cast<unsigned char>(*p) - '0';
    if (d <= 9) {
      if (digits < 19) {
        mant = mant * 10 + d;
      } else {
        if (digits == 19) big = static_cast<double>(mant);
        big = big * 10 + d;
      }
      ++digits;
    } else if (*p == '.' && scale < 0) {
      scale = digits;
    } else {
      break;
    }
  }
  double v = digits > 19 ? big : static_cast<double>(mant);
  int frac = scale < 0 ? 0 : digits - scale;
  if (frac > 0) v = frac <= 20 ? v / kPow10[frac] : v / std::pow(10.0, frac);
  return neg ? -v : v;
}

WorkArea::~WorkArea() = default;

const std::string& WorkArea::alias() const { return impl_->alias; }
const std::string& WorkArea::path() const { return impl_->path; }
text::CodePage WorkArea::codePage() const { return impl_->cp; }
bool WorkArea::readOnly() const { return impl_->readOnly; }
bool WorkArea::exclusive() const { return impl_->exclusive; }
const Structure& WorkArea::structure() const { return impl_->layout.fields; }

namespace {
// Field and alias names are ASCII; compared without building upper-case copies, as
// formulas look fields up by name on every evaluation.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

int WorkArea::FieldPos(std::string_view name) const {
  std::string_view n = name;
  std::size_t arrow = n.find("->");
  if (arrow != std::string_view::npos) {
    std::string_view qual = n.substr(0, arrow);
    while (!qual.empty() && qual.back() == ' ') qual.remove_suffix(1);
    if (!SameNameNoCase(qual, "FIELD") && !SameNameNoCase(qual, "_FIELD") && !SameNameNoCase(qual, impl_->alias))
      return 0;
    n = n.substr(arrow + 2);
  }
  std::size_t b = n.find_first_not_of(' '), e = n.find_last_not_of(' ');
  if (b == std::string_view::npos) return 0;
  n = n.substr(b, e - b + 1);
  for (std::size_t i = 0; i < impl_->names.size(); ++i)
    if (SameNameNoCase(n, impl_->names[i])) return static_cast<int>(i) + 1;
  return 0;
}

const FieldDef& WorkArea::Field(int pos) const {
  if (pos < 1 || pos > FieldCount())
    impl_->Error("Нет поля с номером " + std::to_string(pos) + " в таблице " + impl_->path);
  return impl_->layout.fields[pos - 1];
}

// Every move but Seek, Locate and Continue clears Found().
void WorkArea::GoTop() {
  impl_->found = false;
  impl_->GoTop();
}
void WorkArea::GoBottom() {
  impl_->found = false;
  impl_->GoBottom();
}

void WorkArea::Skip(long n) {
  impl_->found = false;
  if (n == 0) {
    impl_->DropBuffer();
    if (!impl_->eof && !impl_->Load(impl_->recNo, false)) impl_->Phantom();
    return;
  }
  for (long i = 0; i < std::labs(n); ++i) {
    impl_->SkipOne(n > 0);
    if ((n > 0 && impl_->eof) || (n < 0 && impl_->bof)) break;
  }
}

void WorkArea::GoTo(long recNo) {
  Impl& m = *impl_;
  m.found = false;
  m.bof = false;
  m.cursor.reset();
  // Another record inside the read window, or the next one in the file, comes through the
  // buffer (what a skip would read); going to the current record again reads it afresh.
  const bool other = m.eof || recNo != m.recNo;
  const bool inWindow = m.bufCount > 0 && recNo >= m.bufFirst && recNo < m.bufFirst + m.bufCount;
  if (other && recNo >= 1 && recNo <= m.layout.recCount && (inWindow || (!m.eof && recNo == m.recNo + 1))) {
    if (m.Load(recNo, true)) {
      m.SetAt(recNo);
      return;
    }
  }
  m.DropBuffer();
  if (recNo >= 1 && (recNo <= m.layout.recCount || recNo <= m.ReadCount()) && m.Load(recNo, false)) {
    m.SetAt(recNo);
  } else {
    m.Phantom();
  }
}

long WorkArea::RecNo() const { return impl_->recNo; }
long WorkArea::LastRec() { return impl_->ReadCount(); }
bool WorkArea::Eof() const { return impl_->eof; }
bool WorkArea::Bof() const { return impl_->bof; }
bool WorkArea::Found() const { return impl_->found; }
bool WorkArea::Deleted() const { return impl_->cur[0] == '*'; }

void WorkArea::SetFilter(FilterFunction filter) { impl_->filter = std::move(filter); }

bool WorkArea::Locate(FilterFunction predicate) {
  impl_->locateFor = std::move(predicate);
  GoTop();
  while (!impl_->eof && !impl_->locateFor(*this)) impl_->SkipOne(true);
  impl_->found = !impl_->eof;
  return impl_->found;
}

bool WorkArea::Continue() {
  if (!impl_->locateFor) return impl_->found = false;
  if (!impl_->eof) impl_->SkipOne(true);
  while (!impl_->eof && !impl_->locateFor(*this)) impl_->SkipOne(true);
  impl_->found = !impl_->eof;
  return impl_->found;
}


Value WorkArea::Get(int pos) const {
  const FieldDef& f = Field(pos);
  std::string_view raw(impl_->cur + impl_->layout.offsets[pos - 1], f.length);
  switch (f.type) {
    case 'N':
    case 'F':
      return Value::Number(ParseNumber(raw), f.length, f.decimals);
    case 'L':
      return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case 'D':
      if (raw.find_first_not_of(' ') == std::string_view::npos) return Value(Date());
      return Value(SToD(raw));
    case 'M':
      return Value(std::string());
    default:
      return Value(text::Decode(raw, impl_->cp));
  }
}

Value WorkArea::Get(std::string_view name) const {
  int pos = FieldPos(name);
  if (pos == 0) impl_->Error("Нет поля " + std::string(name) + " в таблице " + impl_->path);
  return Get(pos);
}

namespace {
// Encodes a value into the bytes of a field; throws TableError.
void EncodeField(const WorkArea::Impl& m, int pos, const Value& v, char* dest) {
  const FieldDef& f = m.layout.fields[pos - 1];
  auto wrongType = [&] {
    m.Error("Значение типа " + std::string(1, v.TypeLetter()) + " нельзя записать в поле " + f.name +
            " (тип " + std::string(1, f.type) + ") таблицы " + m.path);
  };
  switch (f.type) {
    case 'N':
    case 'F': {
      if (!v.IsNum()) wrongType();
      std::string s;
      if (!FormatNumber(v.num(), f.length, f.decimals, s)) {
        std::string shown;
        FormatNumber(v.num(), 40, f.decimals, shown);
        shown.erase(0, shown.find_first_not_of(' '));
        m.Error("Число " + shown + " не помещается в поле " + f.name + " (" + std::to_string(f.length) + "," +
                std::to_string(f.decimals) + ") таблицы " + m.path);
      }
      std::memcpy(dest, s.data(), f.length);
      break;
    }
    case 'L':
      if (!v.IsLogical()) wrongType();
      dest[0] = v.logical() ? 'T' : 'F';
      break;
    case 'D': {
      if (!v.IsDate()) wrongType();
      std::string s = v.date().IsEmpty() ? std::string(8, ' ') : DToS(v.date());
      s.resize(8, ' ');
      std::memcpy(dest, s.data(), 8);
      break;
    }
    case 'C': {
      if (!v.IsChar()) wrongType();
      std::string bytes;
      text::EncodeFailure failure;
      if (!text::Encode(v.str(), m.cp, bytes, &failure)) {
        // Only the part that fits the field matters.
        if (failure.charIndex < static_cast<std::size_t>(f.length))
          m.Error("Символ «" + text::FromChar(failure.ch) + "» нельзя записать в поле " + f.name +
                  " таблицы " + m.path + ": его нет в кодовой странице " +
                  (m.cp == text::CodePage::CP866 ? "866" : "1251"));
        text::Encode(text::CharSubstr(v.str(), 0, f.length), m.cp, bytes);
      }
      bytes.resize(f.length, ' ');
      std::memcpy(dest, bytes.data(), f.length);
      break;
    }
    default:
      m.Error("Поле " + f.name + " таблицы " + m.path + " не поддерживает запись");
  }
}

void RequireWritable(const WorkArea::Impl& m) {
  if (m.readOnly) m.Error("Таблица " + m.path + " открыта только для чтения");
}
}  // namespace

void WorkArea::Put(int pos, const Value& value) {
  Impl& m = *impl_;
  Field(pos);
  RequireWritable(m);
  if (m.eof) m.Error("Запись в конец файла таблицы " + m.path + " невозможна");
  if (!m.exclusive && !m.fileLocked && !m.locks.count(m.recNo))
    m.Error("Запись в таблицу " + m.path + " без блокировки записи " + std::to_string(m.recNo));
  const FieldDef& f = m.layout.fields[pos - 1];
  std::string bytes(f.length, ' ');
  EncodeField(m, pos, value, bytes.data());
  m.Keeping(m.recNo);
  std::optional<IndexWrite> scope;
  if (!m.indexes.empty()) scope.emplace(m);
  // The old keys come from the file: another handle may have changed the record since it
  // was read here, and the index holds its keys, not ours.
  if (!m.exclusive && !m.indexes.empty() && !m.Load(m.recNo, false))
    m.Error("Не удалось прочитать запись " + std::to_string(m.recNo) + " таблицы " + m.path);
  std::vector<std::string> oldKeys;
  for (auto& ix : m.indexes) oldKeys.push_back(m.KeyOf(ix));
  int off = m.layout.offsets[pos - 1];
  if (!m.file.WriteAt(m.layout.headerSize + static_cast<long long>(m.recNo - 1) * m.layout.recordSize + off,
                      bytes.data(), bytes.size()))
    m.Error("Не удалось записать в таблицу " + m.path + ": " + os::File::LastErrorText());
  m.Own();
  m.record.replace(off, f.length, bytes);
  m.DropBuffer();
  for (std::size_t i = 0; i < m.indexes.size(); ++i) {
    std::string key = m.KeyOf(m.indexes[i]);
    if (key == oldKeys[i]) continue;
    m.indexes[i].ntx->Remove(oldKeys[i], static_cast<uint32_t>(m.recNo));
    m.indexes[i].ntx->Insert(key, static_cast<uint32_t>(m.recNo));
    if (static_cast<int>(i) + 1 == m.order) m.cursor = Ntx::Entry{key, static_cast<uint32_t>(m.recNo)};
  }
  if (scope) scope->Done();
}

void WorkArea::PutFields(const std::vector<std::pair<int, Value>>& values) {
  Impl& m = *impl_;
  if (values.empty()) return;
  for (const auto& [pos, value] : values) Field(pos);
  RequireWritable(m);
  if (m.eof) m.Error("Запись в конец файла таблицы " + m.path + " невозможна");
  if (!m.exclusive && !m.fileLocked && !m.locks.count(m.recNo))
    m.Error("Запись в таблицу " + m.path + " без блокировки записи " + std::to_string(m.recNo));
  // Every value is encoded before anything is written.
  std::vector<std::string> encoded;
  encoded.reserve(values.size());
  for (const auto& [pos, value] : values) {
    std::string bytes(m.layout.fields[pos - 1].length, ' ');
    EncodeField(m, pos, value, bytes.data());
    encoded.push_back(std::move(bytes));
  }
  m.Keeping(m.recNo);
  std::optional<IndexWrite> scope;
  if (!m.indexes.empty()) scope.emplace(m);
  // The record is read afresh under its lock, so the span written between the fields holds
  // what the file holds.
  if (!m.exclusive && !m.Load(m.recNo, false))
    m.Error("Не удалось прочитать запись " + std::to_string(m.recNo) + " таблицы " + m.path);
  std::vector<std::string> oldKeys;
  for (auto& ix : m.indexes) oldKeys.push_back(m.KeyOf(ix));
  m.Own();
  int lo = m.layout.recordSize, hi = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int pos = values[i].first;
    const int off = m.layout.offsets[pos - 1];
    m.record.replace(off, encoded[i].size(), encoded[i]);
    lo = std::min(lo, off);
    hi = std::max(hi, off + static_cast<int>(encoded[i].size()));
  }
  if (!m.file.WriteAt(m.layout.headerSize + static_cast<long long>(m.recNo - 1) * m.layout.recordSize + lo,
                      m.record.data() + lo, static_cast<std::size_t>(hi - lo)))
    m.Error("Не удалось записать в таблицу " + m.path + ": " + os::File::LastErrorText());
  m.DropBuffer();
  for (std::size_t i = 0; i < m.indexes.size(); ++i) {
    std::string key = m.KeyOf(m.indexes[i]);
    if (key == oldKeys[i]) continue;
    m.indexes[i].ntx->Remove(oldKeys[i], static_cast<uint32_t>(m.recNo));
    m.indexes[i].ntx->Insert(key, static_cast<uint32_t>(m.recNo));
    if (static_cast<int>(i) + 1 == m.order) m.cursor = Ntx::Entry{key, static_cast<uint32_t>(m.recNo)};
  }
  if (scope) scope->Done();
}

void WorkArea::Put(std::string_view name, const Value& value) {
  int pos = FieldPos(name);
  if (pos == 0) impl_->Error("Нет поля " + std::string(name) + " в таблице " + impl_->path);
  Put(pos, value);
}

namespace {
// Appends a record of ready bytes; the new record is locked. False when refused.
bool AppendRecord(WorkArea::Impl& m, const std::string& bytes, bool releaseLocks) {
  RequireWritable(m);
  m.DropBuffer();
  const bool shared = !m.exclusive;
  if (releaseLocks && shared && !m.fileLocked) {
    for (long r : m.locks) m.file.Unlock(kLockBase + r, 1);
    m.locks.clear();
  }
  if (shared) m.file.WaitLock(kAppendByte, 1, os::File::LockKind::Exclusive);
  long rec;
  std::vector<std::string> keys;
  try {
    long count = m.ReadCount();
    rec = count + 1;
    if (shared && !m.fileLocked && !m.file.TryLock(kLockBase + rec, 1, os::File::LockKind::Exclusive)) {
      m.file.Unlock(kAppendByte, 1);
      return false;
    }
    if (m.run && m.run->m == &m) {
      JournalWriter& journal = m.run->Writer();
      journal.BeforeAppend();
      journal.Appended(rec);
    }
    // The record, the count and the keys go in as one marked write of the indexes.
    std::optional<IndexWrite> scope;
    if (!m.indexes.empty()) scope.emplace(m);
    std::string out = bytes;
    out.push_back('\x1A');
    long long at = m.layout.headerSize + static_cast<long long>(count) * m.layout.recordSize;
    if (!m.file.WriteAt(at, out.data(), out.size()))
      m.Error("Не удалось дописать запись в таблицу " + m.path + ": " + os::File::LastErrorText());
    // The count grows only once the record is in the file.
    unsigned char h[8];
    StampDate(h + 1);
    Put32(h + 4, static_cast<uint32_t>(rec));
    if (!m.file.WriteAt(1, h + 1, 7))
      m.Error("Не удалось записать заголовок таблицы " + m.path + ": " + os::File::LastErrorText());
    m.layout.recCount = rec;
    m.record = bytes;
    m.cur = m.record.data();
    m.SetAt(rec);
    for (std::size_t i = 0; i < m.indexes.size(); ++i) {
      keys.push_back(m.KeyOf(m.indexes[i]));
      m.indexes[i].ntx->Insert(keys.back(), static_cast<uint32_t>(rec));
    }
    if (scope) scope->Done();
  } catch (...) {
    if (shared) m.file.Unlock(kAppendByte, 1);
    throw;
  }
  if (shared) m.file.Unlock(kAppendByte, 1);
  if (shared && !m.fileLocked) m.locks.insert(rec);
  m.bof = false;
  m.cursor.reset();
  if (m.order > 0) m.cursor = Ntx::Entry{keys[m.order - 1], static_cast<uint32_t>(rec)};
  return true;
}
}  // namespace

bool WorkArea::AppendBlank() { return AppendRecord(*impl_, impl_->blank, true); }

void WorkArea::Delete() {
  Impl& m = *impl_;
  RequireWritable(m);
  if (m.eof) return;
  if (!m.exclusive && !m.fileLocked && !m.locks.count(m.recNo))
    m.Error("Удаление записи таблицы " + m.path + " без блокировки записи " + std::to_string(m.recNo));
  m.Keeping(m.recNo);
  if (!m.file.WriteAt(m.layout.headerSize + static_cast<long long>(m.recNo - 1) * m.layout.recordSize, "*", 1))
    m.Error("Не удалось записать в таблицу " + m.path + ": " + os::File::LastErrorText());
  m.Own();
  m.record[0] = '*';
  m.DropBuffer();
}

void WorkArea::Recall() {
  Impl& m = *impl_;
  RequireWritable(m);
  if (m.eof) return;
  if (!m.exclusive && !m.fileLocked && !m.locks.count(m.recNo))
    m.Error("Восстановление записи таблицы " + m.path + " без блокировки записи " + std::to_string(m.recNo));
  m.Keeping(m.recNo);
  if (!m.file.WriteAt(m.layout.headerSize + static_cast<long long>(m.recNo - 1) * m.layout.recordSize, " ", 1))
    m.Error("Не удалось записать в таблицу " + m.path + ": " + os::File::LastErrorText());
  m.Own();
  m.record[0] = ' ';
  m.DropBuffer();
}

void WorkArea::Commit() {
  Impl& m = *impl_;
  if (m.readOnly) return;
  if (!m.file.Sync()) m.Error("Не удалось сохранить таблицу " + m.path + " на диск: " + os::File::LastErrorText());
  for (auto& ix : m.indexes) ix.ntx->Sync();
}

long WorkArea::AppendFrom(const std::string& sourcePath, text::CodePage sourceCodePage) {
  Impl& m = *impl_;
  RequireWritable(m);
  OpenOptions o;
  o.readOnly = true;
  o.codePage = sourceCodePage;
  o.alias = "__APPENDFROM" + std::to_string(number_);
  Workspace scratch;
  WorkArea& src = scratch.Use(sourcePath, o);
  std::vector<std::pair<int, int>> map;  // target pos, source pos
  for (int i = 1; i <= FieldCount(); ++i) {
    int sp = src.FieldPos(m.layout.fields[i - 1].name);
    if (sp == 0) continue;
    char tt = m.layout.fields[i - 1].type, st = src.Field(sp).type;
    if (tt == 'F') tt = 'N';
    if (st == 'F') st = 'N';
    if (tt == st) map.emplace_back(i, sp);
  }
  long added = 0;
  // Only the records there at the start: appending to the source itself must not feed the copy.
  const long last = src.LastRec();
  for (src.GoTop(); !src.Eof() && src.RecNo() <= last; src.Skip(1)) {
    std::string bytes = m.blank;
    bytes[0] = src.Deleted() ? '*' : ' ';
    for (auto [tp, sp] : map) EncodeField(m, tp, src.Get(sp), bytes.data() + m.layout.offsets[tp - 1]);
    if (!AppendRecord(m, bytes, true))
      m.Error("Таблица " + m.path + " заблокирована другим пользователем");
    ++added;
  }
  UnlockAll();
  return added;
}

// ---- locks ----
bool WorkArea::RLock() {
  Impl& m = *impl_;
  // Locking the current record releases the other record locks of this area.
  if (m.eof) return false;
  long rec = m.recNo;
  if (!m.exclusive && !m.fileLocked) {
    for (long r : m.locks)
      if (r != rec) m.file.Unlock(kLockBase + r, 1);
    bool had = m.locks.count(rec) > 0;
    m.locks.clear();
    if (had) m.locks.insert(rec);
  }
  bool ok = RLock(rec);
  if (ok) {
    // The record may have changed before the lock: read it afresh.
    m.DropBuffer();
    if (!m.Load(rec, false)) m.Phantom();
  }
  return ok;
}

bool WorkArea::RLock(long recNo) {
  Impl& m = *impl_;
  m.DropBuffer();
  if (recNo < 1) return false;
  if (m.exclusive || m.fileLocked) return true;
  if (m.locks.count(recNo)) return true;
  if (!m.file.TryLock(kLockBase + recNo, 1, os::File::LockKind::Exclusive)) return false;
  m.locks.insert(recNo);
  return true;
}

void WorkArea::Unlock(long recNo) {
  Impl& m = *impl_;
  m.DropBuffer();
  if (m.locks.erase(recNo)) m.file.Unlock(kLockBase + recNo, 1);
}

void WorkArea::UnlockAll() {
  Impl& m = *impl_;
  m.DropBuffer();
  if (m.fileLocked) {
    m.file.Unlock(kLockBase, kFileLockLength);
    m.fileLocked = false;
  }
  for (long r : m.locks) m.file.Unlock(kLockBase + r, 1);
  m.locks.clear();
}

bool WorkArea::FLock() {
  Impl& m = *impl_;
  m.DropBuffer();
  if (m.exclusive || m.fileLocked) return m.fileLocked = true;
  // Our own record locks would merge into the range; drop them first as the file lock
  // covers every record.
  for (long r : m.locks) m.file.Unlock(kLockBase + r, 1);
  std::set<long> held;
  held.swap(m.locks);
  if (!m.file.TryLock(kLockBase, kFileLockLength, os::File::LockKind::Exclusive)) {
    // Take the record locks back (they may be refused now; then they are lost, as with a failed FLOCK).
    for (long r : held)
      if (m.file.TryLock(kLockBase + r, 1, os::File::LockKind::Exclusive)) m.locks.insert(r);
    return false;
  }
  m.fileLocked = true;
  return true;
}

bool WorkArea::IsLocked(long recNo) const {
  return impl_->exclusive || impl_->fileLocked || impl_->locks.count(recNo) > 0;
}

// ---- indexes ----
namespace {
// Every record's key, read from the file in runs, into an emptied index.
void RebuildKeys(WorkArea::Impl& m, Ntx& ntx) {
  const IndexSlot* slot = nullptr;
  for (const auto& ix : m.indexes)
    if (ix.ntx.get() == &ntx) slot = &ix;
  if (!slot) Fail("Индексный файл " + ntx.path() + " не удалось перестроить", ntx.path());
  const char* savedCur = m.cur;
  const long savedRec = m.recNo;
  const bool savedEof = m.eof;
  const long long rs = m.layout.recordSize;
  std::vector<char> run;
  try {
    const long count = m.ReadCount();
    const long per = std::max<long>(1, kBufferBytes / static_cast<long>(rs));
    for (long first = 1; first <= count; first += per) {
      const long n = std::min(per, count - first + 1);
      run.resize(static_cast<std::size_t>(n * rs));
      if (m.file.ReadAt(m.layout.headerSize + (first - 1) * rs, run.data(), run.size()) !=
          static_cast<long long>(run.size()))
        m.Error("Не удалось прочитать таблицу " + m.path);
      for (long i = 0; i < n; ++i) {
        m.cur = run.data() + i * rs;
        m.recNo = first + i;
        m.eof = false;
        ntx.Insert(m.KeyOf(*slot), static_cast<uint32_t>(first + i));
      }
    }
  } catch (...) {
    m.cur = savedCur;
    m.recNo = savedRec;
    m.eof = savedEof;
    throw;
  }
  m.cur = savedCur;
  m.recNo = savedRec;
  m.eof = savedEof;
}

void AttachKey(WorkArea::Impl& m, IndexSlot& ix, KeyFunction fn) {
  ix.fn = std::move(fn);
  if (!ix.fn) ix.node = ParseKey(ix.ntx->expression(), m.layout.fields, m.layout.offsets, m.cp, ix.ntx->path());
  ix.ntx->SetLocking(!m.exclusive);
  ix.ntx->SetRebuild([&m](Ntx& ntx) { RebuildKeys(m, ntx); });
}
}  // namespace

void WorkArea::CreateIndex(const std::string& ntxPath, const std::string& keyExpression, bool unique,
                           KeyFunction keyFn) {
  Impl& m = *impl_;
  RequireWritable(m);
  std::string target = os::ResolveOrSame(ntxPath);
  // Key length and type from the key of the blank record.
  m.Own();
  std::string saved = m.record;
  m.record = m.blank;
  m.cur = m.record.data();
  int len = 0, dec = 0;
  std::unique_ptr<KeyNode> node;
  if (keyFn) {
    Value v = keyFn(*this);
    if (v.IsNum()) {
      len = v.width() > 0 ? v.width() : 10;
      dec = v.decimals() > 0 ? v.decimals() : 0;
    } else if (v.IsDate()) {
      len = 8;
    } else {
      std::string bytes;
      text::Encode(v.str(), m.cp, bytes);
      len = static_cast<int>(bytes.size());
    }
  } else {
    node = ParseKey(keyExpression, m.layout.fields, m.layout.offsets, m.cp, target);
    KeyResult r = node->Eval(m.cur);
    if (r.numeric) {
      len = r.width;
      dec = r.decimals;
    } else {
      len = static_cast<int>(r.bytes.size());
    }
  }
  m.record = saved;
  m.cur = m.record.data();
  IndexSlot ix;
  ix.ntx = Ntx::Create(target, keyExpression, len, dec, unique);
  AttachKey(m, ix, std::move(keyFn));
  // Every record gets a key, deleted ones too (the deleted setting may change).
  long count = m.ReadCount();
  long keepRec = m.recNo;
  bool keepEof = m.eof;
  ix.ntx->BeginBulk();
  try {
    for (long r = 1; r <= count; ++r) {
      if (!m.Load(r, true)) break;
      m.recNo = r;
      m.eof = false;
      ix.ntx->Insert(m.KeyOf(ix), static_cast<uint32_t>(r));
    }
  } catch (...) {
    ix.ntx->EndBulk();
    throw;
  }
  ix.ntx->EndBulk();
  m.indexes.push_back(std::move(ix));
  m.order = static_cast<int>(m.indexes.size());
  if (keepEof)
    m.Phantom();
  else
    GoTo(keepRec);
  m.cursor.reset();
}

void WorkArea::OpenIndex(const std::string& ntxPath, KeyFunction keyFn) {
  Impl& m = *impl_;
  auto resolved = os::Resolve(ntxPath);
  if (!resolved) m.Error("Индексный файл " + ntxPath + " не найден");
  IndexSlot ix;
  ix.ntx = Ntx::Open(*resolved, !m.readOnly);
  AttachKey(m, ix, std::move(keyFn));
  m.indexes.push_back(std::move(ix));
  try {
    // An index that a dead writer left half-written is rebuilt now, not at its first seek.
    m.indexes.back().ntx->Check();
  } catch (...) {
    m.indexes.pop_back();
    throw;
  }
  if (m.order == 0) m.order = 1;
  m.cursor.reset();
}

void WorkArea::CloseIndexes() {
  impl_->indexes.clear();
  impl_->order = 0;
  impl_->cursor.reset();
}

void WorkArea::SetOrder(int order) {
  if (order < 0 || order > static_cast<int>(impl_->indexes.size()))
    impl_->Error("Нет индекса с номером " + std::to_string(order) + " у таблицы " + impl_->path);
  impl_->order = order;
  impl_->cursor.reset();
}

int WorkArea::Order() const { return impl_->order; }

std::string WorkArea::IndexKey(int order) const {
  if (order == 0) order = impl_->order;
  if (order < 1 || order > static_cast<int>(impl_->indexes.size())) return {};
  return impl_->indexes[order - 1].ntx->expression();
}

bool WorkArea::Seek(const Value& key, bool soft) {
  Impl& m = *impl_;
  auto* ix = m.Controlling();
  if (!ix) m.Error("У таблицы " + m.path + " нет главного индекса для поиска");
  m.DropBuffer();
  m.bof = false;
  std::string bytes;
  if (key.IsChar()) {
    try {
      bytes = text::EncodeOrThrow(key.str(), m.cp);
    } catch (const text::EncodingError&) {
      bytes.clear();  // cannot be in the table
      m.found = false;
      m.Phantom();
      return false;
    }
    if (static_cast<int>(bytes.size()) > ix->ntx->keyLength()) bytes.resize(ix->ntx->keyLength());
  } else {
    bytes = m.KeyBytes(*ix, key);
  }
  auto e = ix->ntx->LowerBound(bytes);
  bool ok = m.FirstVisible(true, e, 0);
  m.found = ok && m.cursor && m.cursor->key.compare(0, bytes.size(), bytes) == 0;
  if (!ok || (!m.found && !soft)) m.Phantom();
  return m.found;
}

// ---------------------------------------------------------------------------------
Workspace::Workspace() = default;
Workspace::~Workspace() = default;

WorkArea& Workspace::Use(const std::string& path, const OpenOptions& options) {
  auto resolved = os::Resolve(path);
  if (!resolved) Fail("Файл " + path + " не найден", path);
  std::string alias = options.alias.empty() ? Upper(os::StemOf(os::FileNameOf(*resolved))) : Upper(options.alias);
  int slot;
  if (options.newArea) {
    slot = 0;
    while (slot < static_cast<int>(areas_.size()) && areas_[slot]) ++slot;
  } else {
    slot = current_ - 1;
    Close(current_);
  }
  for (auto& a : areas_)
    if (a && Upper(a->alias()) == alias)
      Fail("Псевдоним " + alias + " уже используется (" + *resolved + ")", *resolved);

  auto m = std::make_unique<WorkArea::Impl>();
  m->path = *resolved;
  m->alias = alias;
  m->readOnly = options.readOnly;
  m->exclusive = options.exclusive;
  std::string error;
  bool opened = m->file.Open(m->path, true, &error);
  if (!opened && options.readOnly) opened = m->file.Open(m->path, false, &error);
  if (!opened) Fail(error, m->path);
  auto lockKind = options.exclusive && m->file.Writable() ? os::File::LockKind::Exclusive : os::File::LockKind::Shared;
  if (!m->file.TryLock(kOpenModeByte, 1, lockKind))
    Fail(options.exclusive ? "Таблица " + m->path + " открыта другим пользователем; монопольный доступ невозможен"
                           : "Таблица " + m->path + " занята другим пользователем в монопольном режиме",
         m->path);
  // A journal left by a run that died: the table is put back before it is read.
  const std::optional<RestoreNotice> restored = RecoverOnOpen(m->file, m->path);
  m->layout = ReadLayout(m->file, m->path);
  m->journalOn = options.journal;
  if (options.codePageGiven) {
    m->cp = options.codePage;
  } else {
    auto cp = CodePageOfByte(m->layout.cpByte);
    m->cp = cp ? *cp : options.codePage;
  }
  for (auto& f : m->layout.fields) m->names.push_back(f.name);
  m->blank.assign(m->layout.recordSize, ' ');
  m->record = m->blank;
  m->cur = m->record.data();

  if (slot >= static_cast<int>(areas_.size())) areas_.resize(slot + 1);
  areas_[slot].reset(new WorkArea(slot + 1, std::move(m)));
  current_ = slot + 1;
  WorkArea& area = *areas_[slot];
  area.GoTop();
  if (restored) Tell(*restored);
  return area;
}

WorkArea* Workspace::Find(std::string_view alias) const {
  std::string a = Upper(alias);
  while (!a.empty() && a.back() == ' ') a.pop_back();
  for (auto& w : areas_)
    if (w && Upper(w->alias()) == a) return w.get();
  return nullptr;
}

WorkArea* Workspace::Select(std::string_view alias) {
  WorkArea* w = Find(alias);
  if (w) current_ = w->number();
  return w;
}

WorkArea* Workspace::Select(int number) {
  if (number < 1) return nullptr;
  current_ = number;
  return Current();
}

WorkArea* Workspace::Current() const {
  if (current_ < 1 || current_ > static_cast<int>(areas_.size())) return nullptr;
  return areas_[current_ - 1].get();
}

void Workspace::Close(std::string_view alias) {
  if (WorkArea* w = Find(alias)) Close(w->number());
}

void Workspace::Close(int number) {
  if (number < 1 || number > static_cast<int>(areas_.size())) return;
  areas_[number - 1].reset();
}

void Workspace::CloseAll() {
  areas_.clear();
  current_ = 1;
}

namespace {
std::pair<std::string, std::string> SplitQualified(std::string_view q) {
  std::size_t arrow = q.find("->");
  if (arrow == std::string_view::npos) return {std::string(), std::string(q)};
  std::string alias(q.substr(0, arrow));
  while (!alias.empty() && alias.back() == ' ') alias.pop_back();
  return {Upper(alias), std::string(q.substr(arrow + 2))};
}
}  // namespace

Value Workspace::GetField(std::string_view qualifiedName) const {
  auto [alias, name] = SplitQualified(qualifiedName);
  WorkArea* w = alias.empty() || alias == "FIELD" || alias == "_FIELD" ? Current() : Find(alias);
  if (!w) Fail("Нет открытой таблицы с псевдонимом " + (alias.empty() ? std::string("(текущая)") : alias), "");
  return w->Get(name);
}

void Workspace::PutField(std::string_view qualifiedName, const Value& value) {
  auto [alias, name] = SplitQualified(qualifiedName);
  WorkArea* w = alias.empty() || alias == "FIELD" || alias == "_FIELD" ? Current() : Find(alias);
  if (!w) Fail("Нет открытой таблицы с псевдонимом " + (alias.empty() ? std::string("(текущая)") : alias), "");
  w->Put(name, value);
}

}  // namespace tamrel::table
