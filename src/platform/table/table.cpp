// DBF tables: work areas, navigation, fields, appends, locks and indexes.
#include "platform/table/table.h"

#include <chrono>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/internal.h"
#include "platform/table/workarea_impl.h"

namespace tamrel::table {

using namespace detail;

namespace detail {
// Implements work areas over DBF files: moving between records, decoding and encoding fields,
// appending, locking, and keeping the attached indexes in step. The current record is read through
// m.cur, which points at ready bytes; writers call Own, change m.record and then compute keys from
// it. A write checks rights and locks, encodes its values, opens an IndexWrite scope, takes the
// old keys, writes the table and then changes the indexes, ending with Done. An exception on the
// way leaves the scope to its destructor. Records and field positions count from 1, and past the
// end the area stands on a phantom record where eof is set.
bool g_deletedHidden = true;
}  // namespace detail

// One setting for the whole process, not for one work area.
void SetDeleted(bool hidden) { g_deletedHidden = hidden; }
bool DeletedHidden() { return g_deletedHidden; }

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
    // A write refused by a later index gives back those already begun: the destructor of a
    // half-made scope never runs.
    try {
      for (; begun_ < held_.size(); ++begun_) held_[begun_]->BeginWrite();
    } catch (...) {
      while (begun_ > 0) held_[--begun_]->AbortWrite();
      throw;
    }
  }
  // The counter drops before EndWrite is called, so an index whose EndWrite throws is not aborted
  // again by the destructor, while those not yet ended are.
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
  // The entries of held_ below this number have been begun and not yet ended or aborted.
  std::size_t begun_ = 0;
};
}  // namespace

// Copies field facts into flat arrays and keeps raw pointers to them for quick access. Those
// arrays belong to impl_ and must not grow or shrink afterwards.
WorkArea::WorkArea(int number, std::unique_ptr<Impl> impl) : number_(number), impl_(std::move(impl)) {
  impl_->owner = this;
  for (const FieldDef& f : impl_->layout.fields) {
    impl_->lengths.push_back(f.length);
    impl_->numeric.push_back(f.type == 'N' || f.type == 'F');
    // At most 19 digits keep the integer of the digit runs exact.
    const int digits = f.length - (f.decimals > 0 ? 1 : 0);
    // Fields that the integer path cannot hold get -1. A length of 20 with 2 decimals has 19
    // digits and keeps 2; length 20 without decimals has 20 digits and gets -1.
    impl_->fieldDecimals.push_back(digits <= 19 && f.decimals >= 0 && f.decimals < f.length ? f.decimals : -1);
  }
  fieldDecimals_ = impl_->fieldDecimals.data();
  // The address of the pointer is kept, not its value, since cur is turned to other buffers as the
  // area moves.
  cur_ = &impl_->cur;
  offsets_ = impl_->layout.offsets.data();
  lengths_ = impl_->lengths.data();
  numeric_ = impl_->numeric.data();
  fieldCount_ = static_cast<int>(impl_->layout.fields.size());
}

void WorkArea::FieldOutOfRange(int pos) const {
  impl_->Error("Нет поля с номером " + std::to_string(pos) + " в таблице " + impl_->path);
}

// Reads as far as the text looks like a number and ignores the rest, so blank or foreign text
// gives 0 rather than an error.
double WorkArea::ParseFieldNumber(std::string_view raw) {
  // The scan path: no locale, no allocation. Digits gather in an integer, divided once
  // by a power of ten (exact for the widths of N fields).
  static const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                                  1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
  const char* p = raw.data();
  const char* end = p + raw.size();
  // Leading blanks are skipped eight at a time. All bytes of the pattern are equal, so byte order
  // does not matter, and memcpy avoids an unaligned read.
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w != 0x2020202020202020ULL) break;
    p += 8;
  }
  while (p < end && *p == ' ') ++p;
  bool neg = false;
  if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 unsigned bits. Here
  // "12.50" gives m = 1250 and frac = 2, hence 12.5.
  if (end - p <= 19) {  // every N field: at most 19 digits, no overflow check
    uint64_t m = 0;
    int frac = 0;
    bool dot = false;
    for (; p < end; ++p) {
      // Characters below '0' wrap round to huge unsigned values, so the single test d <= 9 covers
      // both ends of the range.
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
  // Longer text: the first 19 digits gather exactly in mant, and from the twentieth on the value
  // goes on in a double, which rounds.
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
      // Notes how many digits stood before the point. The number of decimals is the final digit
      // count less this.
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

// Gives the position from 1, or 0 for an unknown name. A qualifier before "->" must be FIELD,
// _FIELD or this area's alias; any other one means another area and gives 0.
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
  // Skipping by zero stays put but rereads the record from the file, and goes to the phantom
  // record if it can no longer be read.
  if (n == 0) {
    impl_->DropBuffer();
    if (!impl_->eof && !impl_->Load(impl_->recNo, false)) impl_->Phantom();
    return;
  }
  for (long i = 0; i < std::labs(n); ++i) {
    impl_->SkipOne(n > 0);
    // Stops at the first end reached, so a huge count costs no more than the records there are.
    if ((n > 0 && impl_->eof) || (n < 0 && impl_->bof)) break;
  }
}

// Goes by record number whatever the index order or filter. The index position no longer matches,
// so the cursor is dropped.
void WorkArea::GoTo(long recNo) {
  Impl& m = *impl_;
  m.found = false;
  m.bof = false;
  m.cursor.reset();
  // Another record inside the read window, or the next one in the file, comes through the
  // buffer (what a skip would read); going to the current record again reads it afresh.
  const bool other = m.eof || recNo != m.recNo;
  // The window covers bufCount records from bufFirst: with 101 and 50 these are 101 to 150.
  const bool inWindow = m.bufCount > 0 && recNo >= m.bufFirst && recNo < m.bufFirst + m.bufCount;
  if (other && recNo >= 1 && recNo <= m.layout.recCount && (inWindow || (!m.eof && recNo == m.recNo + 1))) {
    if (m.Load(recNo, true)) {
      m.SetAt(recNo);
      return;
    }
  }
  m.DropBuffer();
  // The remembered count is tried first, and ReadCount is asked only for a number beyond it, as
  // another user may have appended records.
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

// The predicate is kept, so Continue can go on with it later. The search starts at the top and
// follows the current order; running into the end means not found.
bool WorkArea::Locate(FilterFunction predicate) {
  impl_->locateFor = std::move(predicate);
  GoTop();
  while (!impl_->eof && !impl_->locateFor(*this)) impl_->SkipOne(true);
  impl_->found = !impl_->eof;
  return impl_->found;
}

bool WorkArea::Continue() {
  if (!impl_->locateFor) return impl_->found = false;
  // Steps off the last match first, or the same record would be found again. At the end it stays
  // there and reports false.
  if (!impl_->eof) impl_->SkipOne(true);
  while (!impl_->eof && !impl_->locateFor(*this)) impl_->SkipOne(true);
  impl_->found = !impl_->eof;
  return impl_->found;
}


// Decodes straight from the bytes of the current record, without a file read.
Value WorkArea::Get(int pos) const {
  const FieldDef& f = Field(pos);
  std::string_view raw(impl_->cur + impl_->layout.offsets[pos - 1], f.length);
  switch (f.type) {
    case 'N':
    case 'F':
      return Value::Number(ParseNumber(raw), f.length, f.decimals);
    case 'L':
      // Anything but T or Y in either case, a blank included, reads as false.
      return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case 'D':
      // A blank date field is an empty date and never reaches SToD.
      if (raw.find_first_not_of(' ') == std::string_view::npos) return Value(Date());
      return Value(SToD(raw));
    case 'M':
      // Memo fields read as an empty string, and EncodeField refuses to write them.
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
        // Formatted again, wider, only to show the number in the message, with its leading blanks
        // cut.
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
        // Reached when the first bad character lies past the field: for a length of 10, one at
        // index 12. The text is cut to the field and encoded once more, this time without that
        // character.
        text::Encode(text::CharSubstr(v.str(), 0, f.length), m.cp, bytes);
      }
      // Pads with blanks or cuts silently: text too long for the field is no error, unlike a
      // number.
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

// Changes one field of the current record in the file, in memory and in the indexes. A shared
// table needs the record or the whole file locked beforehand.
void WorkArea::Put(int pos, const Value& value) {
  Impl& m = *impl_;
  Field(pos);
  RequireWritable(m);
  if (m.eof) m.Error("Запись в конец файла таблицы " + m.path + " невозможна");
  if (!m.exclusive && !m.fileLocked && !m.locks.count(m.recNo))
    m.Error("Запись в таблицу " + m.path + " без блокировки записи " + std::to_string(m.recNo));
  const FieldDef& f = m.layout.fields[pos - 1];
  std::string bytes(f.length, ' ');
  // Encoded before the indexes are marked or the file is written, so a refused value leaves both
  // as they were.
  EncodeField(m, pos, value, bytes.data());
  m.Keeping(m.recNo);
  std::optional<IndexWrite> scope;
  if (!m.indexes.empty()) scope.emplace(m);
  // The old keys come from the file: another handle may have changed the record since it
  // was read here, and the index holds its keys, not ours.
  if (!m.exclusive && !m.indexes.empty() && !m.Load(m.recNo, false))
    m.Error("Не удалось прочитать запись " + std::to_string(m.recNo) + " таблицы " + m.path);
  std::vector<std::string> oldKeys;
  // The keys must be taken before m.record changes, because removal needs the exact old key.
  for (auto& ix : m.indexes) oldKeys.push_back(m.KeyOf(ix));
  int off = m.layout.offsets[pos - 1];
  // Records follow the header without gaps. With a header of 97, records of 31 and an offset of 1,
  // record 3 is written at 97 + 62 + 1 = 160. The cast keeps the product from overflowing where
  // long has 32 bits.
  if (!m.file.WriteAt(m.layout.headerSize + static_cast<long long>(m.recNo - 1) * m.layout.recordSize + off,
                      bytes.data(), bytes.size()))
    m.Error("Не удалось записать в таблицу " + m.path + ": " + os::File::LastErrorText());
  m.Own();
  m.record.replace(off, f.length, bytes);
  m.DropBuffer();
  for (std::size_t i = 0; i < m.indexes.size(); ++i) {
    std::string key = m.KeyOf(m.indexes[i]);
    // A field outside the key expression leaves the key as it was, and the index needs no change.
    if (key == oldKeys[i]) continue;
    m.indexes[i].ntx->Remove(oldKeys[i], static_cast<uint32_t>(m.recNo));
    m.indexes[i].ntx->Insert(key, static_cast<uint32_t>(m.recNo));
    // The cursor named the entry just removed; pointing it at the new one lets the next skip go on
    // from the record's new place.
    if (static_cast<int>(i) + 1 == m.order) m.cursor = Ntx::Entry{key, static_cast<uint32_t>(m.recNo)};
  }
  // Reached only when every index was updated. An exception before this leaves the indexes to be
  // aborted by the scope's destructor.
  if (scope) scope->Done();
}

// Changes several fields with a single write and one index update, so no reader of the file meets
// the values one by one. An empty list does nothing, not even the lock check.
void WorkArea::PutFields(const std::vector<std::pair<int, Value>>& values) {
  Impl& m = *impl_;
  if (values.empty()) return;
  // Checks every position before the first value is encoded; a bad one throws.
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
  // The bounds start crossed, so the first field sets both. Fields at offset 1 with length 10 and
  // offset 21 with length 5 give lo = 1 and hi = 26: 25 bytes go out, including the ten between
  // them.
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
    // The locks held so far are let go first, so an area appending many records holds one record
    // lock and not a growing set.
    for (long r : m.locks) m.file.Unlock(kLockBase + r, 1);
    m.locks.clear();
  }
  os::RangeLock appending;
  // Two users appending at once would both compute the same record number from the count; this
  // lock makes them take turns.
  if (shared) appending = os::RangeLock::Wait(m.file, kAppendByte, 1, os::File::LockKind::Exclusive);
  const long count = m.ReadCount();
  const long rec = count + 1;
  // The new record's lock goes with a failed append: kept, it would refuse every later append.
  os::RangeLock recordLock;
  if (shared && !m.fileLocked) {
    recordLock = os::RangeLock::Try(m.file, kLockBase + rec, 1, os::File::LockKind::Exclusive);
    if (!recordLock) return false;
  }
  std::vector<std::string> keys;
  {
    if (m.run && m.run->m == &m) {
      JournalWriter& journal = m.run->Writer();
      journal.BeforeAppend();
      // The journal hears of the new record before its bytes reach the table.
      journal.Appended(rec);
    }
    // The record, the count and the keys go in as one marked write of the indexes.
    std::optional<IndexWrite> scope;
    if (!m.indexes.empty()) scope.emplace(m);
    std::string out = bytes;
    out.push_back('\x1A');
    // The new record covers the old end marker and brings its own. With 5 records of 31 bytes
    // after a header of 97 it starts at 252 and the marker lands at 283, where the next record
    // will begin.
    long long at = m.layout.headerSize + static_cast<long long>(count) * m.layout.recordSize;
    if (!m.file.WriteAt(at, out.data(), out.size()))
      m.Error("Не удалось дописать запись в таблицу " + m.path + ": " + os::File::LastErrorText());
    // The count grows only once the record is in the file.
    unsigned char h[8];
    // The buffer mirrors header bytes 0 to 7, with the date from byte 1 and the count in 4 to 7.
    // Byte 0 is not written.
    StampDate(h + 1);
    Put32(h + 4, static_cast<uint32_t>(rec));
    if (!m.file.WriteAt(1, h + 1, 7))
      m.Error("Не удалось записать заголовок таблицы " + m.path + ": " + os::File::LastErrorText());
    m.layout.recCount = rec;
    // The area must stand on the new record before KeyOf is called, as the keys are computed from
    // the current bytes.
    m.record = bytes;
    m.cur = m.record.data();
    m.SetAt(rec);
    for (std::size_t i = 0; i < m.indexes.size(); ++i) {
      keys.push_back(m.KeyOf(m.indexes[i]));
      m.indexes[i].ntx->Insert(keys.back(), static_cast<uint32_t>(rec));
    }
    if (scope) scope->Done();
  }
  appending.Release();
  if (recordLock) {
    // The number is entered in m.locks before the guard gives up the lock, so at each moment one
    // of the two answers for releasing it.
    m.locks.insert(rec);
    recordLock.Keep();
  }
  m.bof = false;
  m.cursor.reset();
  // The keys were gathered in the order of m.indexes, and order counts from 1. The cursor lets a
  // skip start from the new record.
  if (m.order > 0) m.cursor = Ntx::Entry{keys[m.order - 1], static_cast<uint32_t>(rec)};
  return true;
}
}  // namespace

bool WorkArea::AppendBlank() { return AppendRecord(*impl_, impl_->blank, true); }

namespace {
// Deletion and recall write only the record's first byte; both need the record's lock.
void WriteDeletedMark(WorkArea::Impl& m, char mark, const char* what) {
  RequireWritable(m);
  if (m.eof) return;
  if (!m.exclusive && !m.fileLocked && !m.locks.count(m.recNo))
    m.Error(std::string(what) + " записи таблицы " + m.path + " без блокировки записи " + std::to_string(m.recNo));
  m.Keeping(m.recNo);
  if (!m.file.WriteAt(m.layout.headerSize + static_cast<long long>(m.recNo - 1) * m.layout.recordSize, &mark, 1))
    m.Error("Не удалось записать в таблицу " + m.path + ": " + os::File::LastErrorText());
  m.Own();
  m.record[0] = mark;
  m.DropBuffer();
}
}  // namespace

void WorkArea::Delete() { WriteDeletedMark(*impl_, '*', "Удаление"); }

void WorkArea::Recall() { WriteDeletedMark(*impl_, ' ', "Восстановление"); }

// Pushes the table to disk before the indexes. A read-only area has nothing to save and returns
// quietly.
void WorkArea::Commit() {
  Impl& m = *impl_;
  if (m.readOnly) return;
  if (!m.file.Sync()) m.Error("Не удалось сохранить таблицу " + m.path + " на диск: " + os::File::LastErrorText());
  for (auto& ix : m.indexes) ix.ntx->Sync();
}

// Copies the records of another table, matching fields by name, and returns how many were added.
// Text is decoded with the source's code page and encoded with this one's. Records added before a
// failure are not taken back here.
long WorkArea::AppendFrom(const std::string& sourcePath, text::CodePage sourceCodePage) {
  Impl& m = *impl_;
  RequireWritable(m);
  OpenOptions o;
  o.readOnly = true;
  o.codePage = sourceCodePage;
  o.alias = "__APPENDFROM" + std::to_string(number_);
  // Lives only for this call; the source area belongs to it and goes with it.
  Workspace scratch;
  WorkArea& src = scratch.Use(sourcePath, o);
  std::vector<std::pair<int, int>> map;  // target pos, source pos
  for (int i = 1; i <= FieldCount(); ++i) {
    int sp = src.FieldPos(m.layout.fields[i - 1].name);
    if (sp == 0) continue;
    char tt = m.layout.fields[i - 1].type, st = src.Field(sp).type;
    if (tt == 'F') tt = 'N';
    if (st == 'F') st = 'N';
    // N and F count as one type. Fields that are missing in the source or of another type are left
    // out and stay blank in the new records.
    if (tt == st) map.emplace_back(i, sp);
  }
  long added = 0;
  // Only the records there at the start: appending to the source itself must not feed the copy.
  const long last = src.LastRec();
  for (src.GoTop(); !src.Eof() && src.RecNo() <= last; src.Skip(1)) {
    // Starts from the blank record, so unmapped fields hold proper blanks. The deleted mark is
    // carried over.
    std::string bytes = m.blank;
    bytes[0] = src.Deleted() ? '*' : ' ';
    for (auto [tp, sp] : map) EncodeField(m, tp, src.Get(sp), bytes.data() + m.layout.offsets[tp - 1]);
    if (!AppendRecord(m, bytes, true))
      m.Error("Таблица " + m.path + " заблокирована другим пользователем");
    ++added;
  }
  // The last record appended is still locked at this point.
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
    // A lock already held on this record is kept rather than released and retaken, so no other
    // user can slip in between.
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

// Unlike the form without arguments, this one adds to the locks already held. The attempt does not
// wait: a record locked elsewhere gives false.
bool WorkArea::RLock(long recNo) {
  Impl& m = *impl_;
  // Bytes buffered before the lock may be stale by the time it is granted, so later reads must go
  // to the file.
  m.DropBuffer();
  if (recNo < 1) return false;
  // Exclusive use or a file lock covers each record already, so nothing is entered in m.locks.
  if (m.exclusive || m.fileLocked) return true;
  if (m.locks.count(recNo)) return true;
  if (!m.file.TryLock(kLockBase + recNo, 1, os::File::LockKind::Exclusive)) return false;
  m.locks.insert(recNo);
  return true;
}

void WorkArea::Unlock(long recNo) {
  Impl& m = *impl_;
  m.DropBuffer();
  // Only a lock that this area took itself is released; for other numbers the call does nothing to
  // the file.
  if (m.locks.erase(recNo)) m.file.Unlock(kLockBase + recNo, 1);
}

void WorkArea::UnlockAll() {
  Impl& m = *impl_;
  m.DropBuffer();
  if (m.fileLocked) {
    // The file lock is one range and is released with the same start and length it was taken with.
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
  // Emptied before the attempt, so that m.locks lists nothing but locks really held; on success it
  // stays empty, as the file lock stands in for them.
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
  // Answers from this area's own state. It does not ask whether another user holds the record.
  return impl_->exclusive || impl_->fileLocked || impl_->locks.count(recNo) > 0;
}

// ---- indexes ----
namespace {
// Every record's key, read from the file in runs, into an emptied index.
void RebuildKeys(WorkArea::Impl& m, Ntx& ntx) {
  // Ntx::Repair hands over only the index, so its slot, which knows how to build the key, is
  // looked up by pointer. The slot must therefore be in m.indexes before a repair can start.
  const IndexSlot* slot = nullptr;
  for (const auto& ix : m.indexes)
    if (ix.ntx.get() == &ntx) slot = &ix;
  if (!slot) Fail("Индексный файл " + ntx.path() + " не удалось перестроить", ntx.path());
  // A rebuild can start in the middle of any index access, so the caller's position is saved and
  // put back on both ways out. The run has its own buffer, leaving m.record and the read window
  // alone.
  const char* savedCur = m.cur;
  const long savedRec = m.recNo;
  const bool savedEof = m.eof;
  const long long rs = m.layout.recordSize;
  std::vector<char> run;
  try {
    const long count = m.ReadCount();
    // A record larger than the buffer would give zero records in a run, and the loop would never
    // advance; hence at least 1.
    const long per = std::max<long>(1, kBufferBytes / static_cast<long>(rs));
    for (long first = 1; first <= count; first += per) {
      // The last run may be short: with 250 records and runs of 100, the one starting at 201 has
      // 50.
      const long n = std::min(per, count - first + 1);
      run.resize(static_cast<std::size_t>(n * rs));
      if (m.file.ReadAt(m.layout.headerSize + (first - 1) * rs, run.data(), run.size()) !=
          static_cast<long long>(run.size()))
        m.Error("Не удалось прочитать таблицу " + m.path);
      for (long i = 0; i < n; ++i) {
        // KeyOf works on the current record, so the area is pointed at each record in turn without
        // a real move.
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

// A caller's function takes precedence; without one the expression stored in the index is parsed
// against the table's fields.
void AttachKey(WorkArea::Impl& m, IndexSlot& ix, KeyFunction fn) {
  ix.fn = std::move(fn);
  if (!ix.fn) ix.node = ParseKey(ix.ntx->expression(), m.layout.fields, m.layout.offsets, m.cp, ix.ntx->path());
  // With the table open exclusively the index does no locking of its own.
  ix.ntx->SetLocking(!m.exclusive);
  // The callback holds a reference to the Impl, which must outlive the index. It finds the slot
  // anew at each call, so slots may move when the vector grows.
  ix.ntx->SetRebuild([&m](Ntx& ntx) { RebuildKeys(m, ntx); });
}
}  // namespace

// Builds the file, fills it from every record, and makes the new index the controlling one. The
// position is restored at the end.
void WorkArea::CreateIndex(const std::string& ntxPath, const std::string& keyExpression, bool unique,
                           KeyFunction keyFn) {
  Impl& m = *impl_;
  RequireWritable(m);
  std::string target = os::ResolveOrSame(ntxPath);
  // Key length and type from the key of the blank record.
  m.Own();
  // The blank bytes stand in for the current record while the key is measured, and the real ones
  // are put back below.
  std::string saved = m.record;
  m.record = m.blank;
  m.cur = m.record.data();
  int len = 0, dec = 0;
  std::unique_ptr<KeyNode> node;
  if (keyFn) {
    Value v = keyFn(*this);
    if (v.IsNum()) {
      // A number without a set width gets 10 places.
      len = v.width() > 0 ? v.width() : 10;
      dec = v.decimals() > 0 ? v.decimals() : 0;
    } else if (v.IsDate()) {
      len = 8;
    } else {
      std::string bytes;
      text::Encode(v.str(), m.cp, bytes);
      // The length comes from the key of a blank record, so a key function has to return its full
      // width even when the fields are empty.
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
  // Moves keyFn away, so measuring the key had to come first.
  AttachKey(m, ix, std::move(keyFn));
  // Every record gets a key, deleted ones too (the deleted setting may change).
  long count = m.ReadCount();
  long keepRec = m.recNo;
  bool keepEof = m.eof;
  // Keeps one write scope open over all inserts; otherwise each Insert would lock, flush and write
  // the header by itself.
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
  // Attached only once filled, so an exception during the fill leaves the area's list of indexes
  // unchanged.
  m.indexes.push_back(std::move(ix));
  m.order = static_cast<int>(m.indexes.size());
  if (keepEof)
    m.Phantom();
  else
    GoTo(keepRec);
  m.cursor.reset();
}

// Attaches an existing index file. The first one attached becomes the controlling index; later
// ones leave the order as it is.
void WorkArea::OpenIndex(const std::string& ntxPath, KeyFunction keyFn) {
  Impl& m = *impl_;
  auto resolved = os::Resolve(ntxPath);
  if (!resolved) m.Error("Индексный файл " + ntxPath + " не найден");
  IndexSlot ix;
  ix.ntx = Ntx::Open(*resolved, !m.readOnly);
  AttachKey(m, ix, std::move(keyFn));
  // Must come before Check: a rebuild started there looks the index up in this list. If Check
  // throws, the entry is taken off again.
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

// Order 0 means no controlling index. The cursor belongs to the index in use before and cannot be
// carried over; the current record stays.
void WorkArea::SetOrder(int order) {
  if (order < 0 || order > static_cast<int>(impl_->indexes.size()))
    impl_->Error("Нет индекса с номером " + std::to_string(order) + " у таблицы " + impl_->path);
  impl_->order = order;
  impl_->cursor.reset();
}

int WorkArea::Order() const { return impl_->order; }

std::string WorkArea::IndexKey(int order) const {
  // Order 0 asks for the controlling index. Without one, or with a number out of range, the result
  // is an empty string.
  if (order == 0) order = impl_->order;
  if (order < 1 || order > static_cast<int>(impl_->indexes.size())) return {};
  return impl_->indexes[order - 1].ntx->expression();
}

// Moves to the first visible record at or after the key and tells whether its key begins with the
// value sought. When it does not, a soft seek stays on that record and a plain one goes past the
// end.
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
      // Text that the code page cannot express has no place in the key order, so even a soft seek
      // ends on the phantom record.
      m.Phantom();
      return false;
    }
    // A longer value is cut to the key length, as the rest could never be compared.
    if (static_cast<int>(bytes.size()) > ix->ntx->keyLength()) bytes.resize(ix->ntx->keyLength());
  } else {
    bytes = m.KeyBytes(*ix, key);
  }
  auto e = ix->ntx->LowerBound(bytes);
  bool ok = m.FirstVisible(true, e, 0);
  // The key is compared again because hidden records may have been passed over, taking the cursor
  // beyond the matches. Seeking "AB" accepts a cursor on "ABC" and refuses one on "AC".
  m.found = ok && m.cursor && m.cursor->key.compare(0, bytes.size(), bytes) == 0;
  if (!ok || (!m.found && !soft)) m.Phantom();
  return m.found;
}

}  // namespace tamrel::table
