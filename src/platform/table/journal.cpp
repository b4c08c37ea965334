// The rollback journal of a run of writes: the original bytes of what the run changes, kept
// beside the table until the run's last write is in; a journal left by a run that died puts
// the table back as it was before the run.
//
// File: a head ("TMRLJRN2", a random number of the run, the table's header and record sizes,
// the table file's identity, the run's label, the run's index files, a checksum), then entries
// (record number, length, the original bytes, a checksum). Record number 0 is the snapshot of
// the header and the end of the file taken before the run's first append. An entry that does
// not check out was cut short while it was written, before the table changed: it and what
// follows are ignored.
//
// The run's random number is written into the table's header (reserved bytes 16..23) before
// the table changes: it tells the table the journal belongs to wherever the file is reached
// from (a copy, a restore, a share mounted at another workplace), which a path, a device or an
// inode does not. A journal whose table does not carry it (the table was replaced since) is
// not applied: it is kept under another name and the user told. Journals of the first version
// ("TMRLJRN1") are still read; they tell their table by device and inode only.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/os/file.h"
#include "platform/os/fnv.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "platform/table/internal.h"

namespace tamrel::table::detail {

namespace {

constexpr char kMagic[8] = {'T', 'M', 'R', 'L', 'J', 'R', 'N', '2'};
constexpr char kMagicV1[8] = {'T', 'M', 'R', 'L', 'J', 'R', 'N', '1'};
constexpr long long kRunIdAt = 16;  // the table header's bytes reserved for multi-user use
// The entry of those eight bytes as they were before the run wrote its number there.
constexpr std::uint32_t kRunIdWas = 0xFFFFFFFFu;
constexpr long long kMaxTail = 4096;

void Add32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Add64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void AddText(std::string& out, const std::string& s) {
  Add32(out, static_cast<std::uint32_t>(s.size()));
  out += s;
}

std::uint64_t Checksum(std::uint64_t nonce, const char* p, std::size_t n) {
  return os::Fnv1a(std::string_view(p, n), os::kFnvOffsetBasis ^ nonce);
}

// Reads little-endian numbers and lengths off a buffer; ok turns false past its end.
struct Reader {
  const std::string& b;
  std::size_t at = 0;
  bool ok = true;
  bool Has(std::size_t n) const { return ok && at + n <= b.size(); }
  std::uint64_t Num(int bytes) {
    if (!Has(static_cast<std::size_t>(bytes))) {
      ok = false;
      return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    at += static_cast<std::size_t>(bytes);
    return v;
  }
  std::string Bytes(std::size_t n) {
    if (!Has(n)) {
      ok = false;
      return {};
    }
    std::string s = b.substr(at, n);
    at += n;
    return s;
  }
  std::string Text() { return Bytes(static_cast<std::size_t>(Num(4))); }
};

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from <= s.size()) {
    const std::size_t nl = s.find('\n', from);
    out.push_back(s.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

// The removal reaches the disk too: a journal that came back after a power cut would undo a
// finished run.
void RemoveJournalFile(const std::string& path) {
  os::WritePoint();
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(path), ec);
  if (!ec) os::File::SyncFolder(std::filesystem::path(path).parent_path().string());
}

}  // namespace

namespace {
std::string Entry(std::uint64_t nonce, std::uint32_t rec, const std::string& bytes);
}  // namespace

std::string JournalPath(const std::string& tablePath) { return tablePath + "-journal"; }

bool IsJournalFile(const std::string& path) {
  os::File j;
  char head[sizeof kMagic];
  if (!j.Open(path, false) || j.ReadAt(0, head, sizeof head) != static_cast<long long>(sizeof head)) return false;
  return std::memcmp(head, kMagic, sizeof kMagic) == 0 || std::memcmp(head, kMagicV1, sizeof kMagicV1) == 0;
}

bool JournalExists(const std::string& tablePath) {
  // A user's file at the name is none: only what carries the magic is put back, waited for or
  // dropped.
  std::error_code ec;
  const std::string path = JournalPath(tablePath);
  return std::filesystem::exists(std::filesystem::path(path), ec) && IsJournalFile(path);
}

JournalWriter::JournalWriter(os::File& table, std::string tablePath, int headerSize, int recordSize,
                             JournalLabel label, std::vector<std::string> indexes)
    : table_(table),
      tablePath_(std::move(tablePath)),
      path_(JournalPath(tablePath_)),
      headerSize_(headerSize),
      recordSize_(recordSize),
      label_(std::move(label)),
      indexes_(std::move(indexes)) {}

void JournalWriter::Start() {
  static std::mt19937_64 gen{std::random_device{}()};
  nonce_ = gen();
  std::string head(kMagic, sizeof kMagic);
  Add64(head, nonce_);
  Add32(head, static_cast<std::uint32_t>(headerSize_));
  Add32(head, static_cast<std::uint32_t>(recordSize_));
  AddText(head, table_.Identity());
  AddText(head, label_.work + "\n" + label_.form + "\n" + label_.started + "\n" + label_.workplace);
  std::string list;
  for (const std::string& ix : indexes_) list += (list.empty() ? "" : "\n") + ix;
  AddText(head, list);
  Add64(head, Checksum(nonce_, head.data(), head.size()));
  // The head is written under the safe write's mark and renamed in only whole, so a file at the
  // journal's name without its magic is never the program's: a user's file there is kept and the
  // table not written.
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  const std::string fresh =
      (std::filesystem::path(folder) / os::MarkedName(os::kSafeWriteKind, std::filesystem::path(path_).filename().string()))
          .string();
  std::string error;
  if (!file_.Create(fresh, &error)) Fail("Не удалось создать журнал таблицы " + tablePath_ + ": " + error, tablePath_);
  os::LockAsLive(file_.NativeHandle());
  if (!file_.WriteAt(0, head.data(), head.size()) || !file_.Sync()) {
    const std::string why = os::File::LastErrorText();
    file_.Close();
    RemoveJournalFile(fresh);
    Fail("Не удалось записать журнал таблицы " + tablePath_ + ": " + why, tablePath_);
  }
  // Reopened under its own name once renamed, so what flushes it later names the journal.
  file_.Close();
  if (!os::RenameNoReplace(fresh, path_)) {
    const bool taken = errno == EEXIST;
    const std::string why = os::File::LastErrorText();
    RemoveJournalFile(fresh);
    if (taken)
      Fail("Таблица " + tablePath_ + " не изменена: ее журнал восстановления записывается в файл " + path_ +
               ", а на этом месте лежит другой файл, не созданный программой. Переименуйте или перенесите этот файл и "
               "повторите работу.",
           tablePath_);
    Fail("Не удалось создать журнал таблицы " + tablePath_ + ": " + why, tablePath_);
  }
  if (!file_.Open(path_, true)) {
    const std::string why = os::File::LastErrorText();
    RemoveJournalFile(path_);
    Fail("Не удалось открыть журнал таблицы " + tablePath_ + ": " + why, tablePath_);
  }
  end_ = static_cast<long long>(head.size());
  // What the header held where the run's number goes is kept first: a run put back leaves the
  // table byte for byte as it was.
  std::string was(8, '\0');
  if (table_.ReadAt(kRunIdAt, was.data(), was.size()) != static_cast<long long>(was.size())) {
    file_.Close();
    RemoveJournalFile(path_);
    Fail("Не удалось прочитать заголовок таблицы " + tablePath_, tablePath_);
  }
  Append(Entry(nonce_, kRunIdWas, was));
  // The table carries the run's number on disk before any of its records changes.
  std::string id;
  Add64(id, nonce_);
  if (!table_.WriteAt(kRunIdAt, id.data(), id.size()) || !table_.Sync()) {
    const std::string why = os::File::LastErrorText();
    file_.Close();
    RemoveJournalFile(path_);
    Fail("Не удалось записать заголовок таблицы " + tablePath_ + ": " + why, tablePath_);
  }
}

void JournalWriter::Append(const std::string& bytes) {
  if (!Started()) Start();
  if (!file_.WriteAt(end_, bytes.data(), bytes.size()))
    Fail("Не удалось записать журнал таблицы " + tablePath_ + ": " + os::File::LastErrorText(), tablePath_);
  end_ += static_cast<long long>(bytes.size());
  if (!file_.Sync())
    Fail("Не удалось сохранить журнал таблицы " + tablePath_ + " на диск: " + os::File::LastErrorText(), tablePath_);
  // The new file's entry in its folder must be on disk before the table changes.
  if (!entryFlushed_) {
    os::File::SyncFolder(std::filesystem::path(path_).parent_path().string());
    entryFlushed_ = true;
  }
}

namespace {
std::string Entry(std::uint64_t nonce, std::uint32_t rec, const std::string& bytes) {
  std::string e;
  Add32(e, rec);
  Add32(e, static_cast<std::uint32_t>(bytes.size()));
  e += bytes;
  Add64(e, Checksum(nonce, e.data(), e.size()));
  return e;
}
}  // namespace

void JournalWriter::Save(const std::vector<long>& records) {
  std::vector<long> todo;
  for (long r : records)
    if (r >= 1 && !saved_.count(r) && !ownAppends_.count(r)) todo.push_back(r);
  if (todo.empty()) return;
  if (!Started()) Start();
  std::string out;
  std::string bytes(static_cast<std::size_t>(recordSize_), ' ');
  for (long r : todo) {
    const long long at = headerSize_ + static_cast<long long>(r - 1) * recordSize_;
    // A record past the end has nothing to keep (and nothing to put back).
    if (table_.ReadAt(at, bytes.data(), bytes.size()) != recordSize_) continue;
    out += Entry(nonce_, static_cast<std::uint32_t>(r), bytes);
  }
  if (!out.empty()) Append(out);
  saved_.insert(todo.begin(), todo.end());
}

void JournalWriter::BeforeAppend() {
  if (appendMarked_) return;
  if (!Started()) Start();
  std::string header(static_cast<std::size_t>(headerSize_), '\0');
  if (table_.ReadAt(0, header.data(), header.size()) != headerSize_)
    Fail("Не удалось прочитать заголовок таблицы " + tablePath_, tablePath_);
  const std::uint32_t count = static_cast<std::uint32_t>(static_cast<unsigned char>(header[4])) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(header[5])) << 8) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(header[6])) << 16) |
                              (static_cast<std::uint32_t>(static_cast<unsigned char>(header[7])) << 24);
  const long long size = table_.Size();
  const long long dataEnd = headerSize_ + static_cast<long long>(count) * recordSize_;
  std::string tail;
  if (size > dataEnd) {
    tail.resize(static_cast<std::size_t>(std::min(size - dataEnd, kMaxTail)));
    if (table_.ReadAt(dataEnd, tail.data(), tail.size()) != static_cast<long long>(tail.size())) tail.clear();
  }
  std::string snapshot;
  Add32(snapshot, count);
  Add64(snapshot, static_cast<std::uint64_t>(std::max(size, dataEnd)));
  snapshot += header;
  snapshot += tail;
  Append(Entry(nonce_, 0, snapshot));
  appendMarked_ = true;
}

void JournalWriter::Remove() {
  if (!Started()) return;
  file_.Close();
  RemoveJournalFile(path_);
}

std::optional<JournalLabel> RestoreFromJournal(os::File& table, const std::string& tablePath) {
  const std::string path = JournalPath(tablePath);
  std::string b;
  {
    os::File j;
    if (!j.Open(path, false)) return std::nullopt;
    const long long size = j.Size();
    if (size < 0) Fail("Не удалось прочитать журнал таблицы " + tablePath, tablePath);
    b.resize(static_cast<std::size_t>(size));
    if (j.ReadAt(0, b.data(), b.size()) != size) Fail("Не удалось прочитать журнал таблицы " + tablePath, tablePath);
  }
  Reader r{b};
  const std::string magic = r.Bytes(sizeof kMagic);
  const std::uint64_t nonce = r.Num(8);
  const long long headerSize = static_cast<long long>(r.Num(4));
  const long long recordSize = static_cast<long long>(r.Num(4));
  const std::string identity = r.Text();
  const std::vector<std::string> text = Lines(r.Text());
  const std::string indexList = r.Text();
  const std::size_t headEnd = r.at;
  const std::uint64_t sum = r.Num(8);
  const bool v1 = magic == std::string(kMagicV1, sizeof kMagicV1);
  // A file without the journal's magic is not one the program wrote (a user's file of that name):
  // kept as it is, and the table left alone.
  if (!v1 && magic != std::string(kMagic, sizeof kMagic)) {
    LogRepair("Файл " + path + " не является журналом восстановления программы; оставлен без изменений");
    return std::nullopt;
  }
  // A head cut short: the run died making its journal, before it touched the table.
  if (!r.ok || sum != Checksum(nonce, b.data(), headEnd)) {
    LogRepair("Журнал " + path + " не дописан; таблица не изменялась, журнал удален");
    RemoveJournalFile(path);
    return std::nullopt;
  }
  JournalLabel label;
  if (text.size() > 0) label.work = text[0];
  if (text.size() > 1) label.form = text[1];
  if (text.size() > 2) label.started = text[2];
  if (text.size() > 3) label.workplace = text[3];
  // Is this the table the run wrote (or a copy of it)? The run's number in its header says so;
  // a first-version journal has the file's device and inode only.
  unsigned char h[24];
  const bool headRead = table.ReadAt(0, h, 24) == 24;
  const bool sameLayout = headRead && (h[8] | (h[9] << 8)) == headerSize && (h[10] | (h[11] << 8)) == recordSize;
  std::uint64_t tableId = 0;
  for (int i = 0; headRead && i < 8; ++i) tableId |= static_cast<std::uint64_t>(h[kRunIdAt + i]) << (8 * i);
  const std::string now = table.Identity();
  const bool same = sameLayout && (v1 ? identity.empty() || now.empty() || identity == now : tableId == nonce);
  if (!same) {
    // With no entry (or only the header bytes kept before the run's number went in) the run
    // never changed the table: nothing to keep.
    Reader peek = r;
    bool changed = false;
    while (!changed && peek.Has(8)) {
      const std::uint32_t rec = static_cast<std::uint32_t>(peek.Num(4));
      const std::size_t len = static_cast<std::size_t>(peek.Num(4));
      peek.Bytes(len);
      peek.Num(8);
      changed = peek.ok && rec != kRunIdWas;
    }
    if (!v1 && !changed) {
      LogRepair("Журнал " + path + " без записей; таблица не изменялась, журнал удален");
      RemoveJournalFile(path);
      return std::nullopt;
    }
    // Another file stands in the table's place (replaced since the run died): the journal is
    // not applied to it, nor thrown away; it is kept aside and the user told.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(nonce));
    const std::string kept = path + "-" + hex;
    os::WritePoint();
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(path), std::filesystem::path(kept), ec);
    if (!ec) os::File::SyncFolder(std::filesystem::path(path).parent_path().string());
    label.keptAs = ec ? path : kept;
    LogRepair("Журнал " + path + " относится к другому файлу таблицы; не применен, сохранен как " + label.keptAs);
    return label;
  }
  if (!table.Writable())
    Fail("Таблица " + tablePath + " не дописана прерванной работой, а восстановить ее нельзя: файл доступен только для чтения",
         tablePath);
  auto write = [&](long long at, const std::string& bytes) {
    if (!table.WriteAt(at, bytes.data(), bytes.size()))
      Fail("Не удалось восстановить таблицу " + tablePath + ": " + os::File::LastErrorText(), tablePath);
  };
  std::optional<std::string> snapshot, runIdWas;
  std::vector<std::pair<long, std::string>> records;
  while (r.Has(8)) {
    const std::size_t start = r.at;
    const std::uint32_t rec = static_cast<std::uint32_t>(r.Num(4));
    const std::size_t len = static_cast<std::size_t>(r.Num(4));
    std::string bytes = r.Bytes(len);
    const std::size_t bodyEnd = r.at;
    const std::uint64_t esum = r.Num(8);
    if (!r.ok || esum != Checksum(nonce, b.data() + start, bodyEnd - start)) break;
    if (rec == kRunIdWas && len == 8) {
      runIdWas = std::move(bytes);
    } else if (rec == 0) {
      if (!snapshot) snapshot = std::move(bytes);
    } else if (static_cast<long long>(len) == recordSize) {
      records.emplace_back(static_cast<long>(rec), std::move(bytes));
    }
  }
  long long keepCount = -1, keepSize = -1;
  std::string header, tail;
  if (snapshot && snapshot->size() >= static_cast<std::size_t>(12 + headerSize)) {
    Reader s{*snapshot};
    keepCount = static_cast<long long>(s.Num(4));
    keepSize = static_cast<long long>(s.Num(8));
    header = s.Bytes(static_cast<std::size_t>(headerSize));
    tail = snapshot->substr(s.at);
  }
  for (const auto& [rec, bytes] : records) {
    if (keepCount >= 0 && rec > keepCount) continue;  // cut away below
    write(headerSize + static_cast<long long>(rec - 1) * recordSize, bytes);
  }
  if (keepCount >= 0) {
    // The records the run appended go: the header's count and the file's end as before.
    write(0, header);
    if (!tail.empty()) write(headerSize + keepCount * recordSize, tail);
    if (table.Size() > keepSize) {
      if (!table.Truncate(keepSize))
        Fail("Не удалось восстановить таблицу " + tablePath + ": " + os::File::LastErrorText(), tablePath);
    }
  }
  if (runIdWas) write(kRunIdAt, *runIdWas);
  if (!indexList.empty()) {
    for (const std::string& ix : Lines(indexList)) Ntx::MarkStale(ix);
  }
  if (!table.Sync())
    Fail("Не удалось сохранить таблицу " + tablePath + " на диск: " + os::File::LastErrorText(), tablePath);
  RemoveJournalFile(path);
  return label;
}

}  // namespace tamrel::table::detail
