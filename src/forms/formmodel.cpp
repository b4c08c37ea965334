/*
 * Keeps a whole form table in memory, lets its cells be changed there and writes the changed ones
 * back in one run. Read fills one vector per column together with a copy of the original values;
 * the setters change the working vectors and mark the record; Write compares the two copies, locks
 * the differing records, stores their cells and makes the new values the originals. Callers count
 * records and fields from 1, the vectors from 0. Reading outside the table gives an empty result,
 * while setting outside it throws.
 */
#include "forms/formmodel.h"
#include "forms/testing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "platform/os/clock.h"
#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"

namespace tamrel::forms {
namespace {

// Text returns a reference, so the empty answer needs an object that outlives the call.
const std::string kEmpty;

// Only Latin letters are compared without regard to case; other bytes must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Drops an alias in front of a field name, so "F775->N1" is looked up as "N1".
std::string_view BareName(std::string_view name) {
  const auto arrow = name.rfind("->");
  return arrow == std::string_view::npos ? name : name.substr(arrow + 2);
}

}  // namespace

namespace {
double g_lockWait = 5.0;
}  // namespace

double FormLockWaitSeconds() { return g_lockWait; }
// Holds for the whole process until it is set again.
void SetFormLockWaitForTests(double seconds) { g_lockWait = seconds; }

// Walks the area through all its records and then returns it to the one it stood on. The record
// count is fixed here, so records appended later are outside the model.
FormModel FormModel::Read(table::WorkArea& wa) {
  FormModel m;
  m.path_ = wa.path();
  m.structure_ = wa.structure();
  const long saved = wa.RecNo();
  m.recCount_ = wa.LastRec();
  const int nf = wa.FieldCount();
  m.cols_.resize(static_cast<std::size_t>(nf));
  const auto rc = static_cast<std::size_t>(m.recCount_);
  for (int f = 1; f <= nf; ++f) {
    Column& c = m.cols_[static_cast<std::size_t>(f - 1)];
    const table::FieldDef& d = wa.Field(f);
    c.numeric = d.type == 'N' || d.type == 'F';
    c.decimals = d.decimals;
    // One of the three vectors is sized according to the type. Later code takes an empty text
    // vector as the sign of a column that is not text, which is also the case for a text column of
    // a table without records.
    if (c.numeric) c.num.resize(rc);
    else if (d.type == 'C') c.text.resize(rc);
    else c.other.resize(rc);
  }
  m.deleted_.assign(rc, 0);
  m.dirty_.assign(rc, 0);
  const text::CodePage cp = wa.codePage();
  for (long r = 1; r <= m.recCount_; ++r) {
    wa.GoTo(r);
    const auto i = static_cast<std::size_t>(r - 1);
    m.deleted_[i] = wa.Deleted() ? 1 : 0;
    for (int f = 1; f <= nf; ++f) {
      Column& c = m.cols_[static_cast<std::size_t>(f - 1)];
      if (c.numeric) c.num[i] = wa.GetNum(f);
      else if (!c.text.empty()) c.text[i] = text::Decode(wa.Raw(f), cp);
      else c.other[i] = wa.Get(f);
    }
  }
  for (auto& c : m.cols_) {
    // Columns of other types get no original copy: no setter touches them and Write never stores
    // them.
    c.numOrig = c.num;
    c.textOrig = c.text;
  }
  // Every N<k> the table has: a column missing inside the run must not hide those after it.
  int highest = 0;
  // nPos_ keeps the field position of N<k> at index k - 1, or 0 for a gap, while nCount_ stops at
  // the first gap. With N1, N2 and N4 present, nCount_ is 2 and nPos_ has four entries, the third
  // 0.
  for (int k = 1; k <= 99; ++k) {
    const int pos = m.FieldPos("N" + std::to_string(k));
    const bool ok = pos > 0 && m.cols_[static_cast<std::size_t>(pos - 1)].numeric;
    m.nPos_.push_back(ok ? pos : 0);
    if (ok) highest = k;
    if (ok && m.nCount_ == k - 1) m.nCount_ = k;
  }
  m.nPos_.resize(static_cast<std::size_t>(highest));
  wa.GoTo(saved);
  return m;
}

// Reads through a read-only area of its own and closes it whether or not reading succeeds, then
// selects the area that was current before. The model is a copy and does not need the area
// afterwards.
FormModel FormModel::Load(const std::string& path) {
  auto& ws = table::Areas();
  const int before = ws.CurrentNumber();
  table::OpenOptions o;
  o.readOnly = true;
  o.alias = "FORMMODEL_" + std::to_string(reinterpret_cast<std::uintptr_t>(&o) & 0xffff);
  table::WorkArea& wa = ws.Use(path, o);
  const int number = wa.number();
  FormModel m;
  try {
    m = Read(wa);
  } catch (...) {
    ws.Close(number);
    ws.Select(before);
    throw;
  }
  ws.Close(number);
  ws.Select(before);
  return m;
}

bool FormModel::Deleted(long rec) const {
  return rec >= 1 && rec <= recCount_ && deleted_[static_cast<std::size_t>(rec - 1)] != 0;
}

// Gives the position counted from 1, or 0 for an unknown name. The readers turn that 0 into an
// empty result, the setters by name into an exception.
int FormModel::FieldPos(std::string_view name) const {
  name = BareName(name);
  for (std::size_t i = 0; i < structure_.size(); ++i)
    if (SameName(structure_[i].name, name)) return static_cast<int>(i) + 1;
  return 0;
}

// A missing field, a record out of range and a column that is not numeric all read as 0, so a
// caller cannot tell them from a stored zero.
double FormModel::Num(long rec, int pos) const {
  if (rec < 1 || rec > recCount_ || pos < 1 || pos > static_cast<int>(cols_.size())) return 0.0;
  const Column& c = cols_[static_cast<std::size_t>(pos - 1)];
  return c.numeric ? c.num[static_cast<std::size_t>(rec - 1)] : 0.0;
}

double FormModel::Num(long rec, std::string_view field) const { return Num(rec, FieldPos(field)); }

// The reference points into the model, so a later SetText or Revert changes what it shows.
const std::string& FormModel::Text(long rec, int pos) const {
  if (rec < 1 || rec > recCount_ || pos < 1 || pos > static_cast<int>(cols_.size())) return kEmpty;
  const Column& c = cols_[static_cast<std::size_t>(pos - 1)];
  return c.text.empty() ? kEmpty : c.text[static_cast<std::size_t>(rec - 1)];
}

const std::string& FormModel::Text(long rec, std::string_view field) const {
  return Text(rec, FieldPos(field));
}

std::string FormModel::TextTrim(long rec, std::string_view field) const {
  std::string s = Text(rec, field);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

Value FormModel::Get(long rec, int pos) const {
  if (pos < 1 || pos > static_cast<int>(cols_.size())) return Value();
  const Column& c = cols_[static_cast<std::size_t>(pos - 1)];
  if (c.numeric) return Value(Num(rec, pos));
  // The type is asked as well because a text column of an empty table has an empty vector; it
  // should still give an empty string and not an empty Value.
  if (!c.text.empty() || structure_[static_cast<std::size_t>(pos - 1)].type == 'C')
    return Value(Text(rec, pos));
  if (rec < 1 || rec > recCount_) return Value();
  return c.other[static_cast<std::size_t>(rec - 1)];
}

std::string WhyNotWholeDecimals(const table::FieldDef& column, double value) {
  // A digit in the two places past the column's last, as the figure's first 15 significant digits
  // show it (Round keeps those), is one the column cannot hold, however large the figure; the
  // binary noise of a sum lies further down. (A share of the figure as the bound let a sum over
  // ten million round a typed digit away.)
  if (Round(value, column.decimals) != Round(value, column.decimals + 2))
    return " (в графе бланка знаков после запятой: " + std::to_string(column.decimals) + ")";
  return {};
}

std::string WhyNotWhole(const table::FieldDef& column, double value) {
  if (value == 0) return {};
  if (std::string why = WhyNotWholeDecimals(column, value); !why.empty()) return why;
  const double held = Round(value, column.decimals);
  // Str fills the field with asterisks when the figure is too wide: 123.45 needs six characters
  // and does not fit a width of 5.
  if (Str(held, column.length, column.decimals).find('*') != std::string::npos)
    return " (не помещается в графу бланка шириной " + std::to_string(column.length) + ")";
  return {};
}

// Trailing blanks do not count, since the stored text is padded with them anyway.
std::string WhyNotWhole(const table::FieldDef& column, const std::string& text) {
  if (Len(RTrim(text)) <= column.length) return {};
  return " (в графе бланка знаков: " + std::to_string(column.length) + ")";
}

void FormModel::CheckCell(long rec, int pos) const {
  if (rec < 1 || rec > recCount_)
    throw std::out_of_range("record " + std::to_string(rec) + " outside the form " + path_);
  if (pos < 1 || pos > static_cast<int>(cols_.size()))
    throw std::out_of_range("field " + std::to_string(pos) + " outside the form " + path_);
}

namespace {
// A figure as given, every digit it has (no rounding to a column's decimals).
std::string FigureText(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}
}  // namespace

// Shared by typed and computed figures. With two decimals a typed 33.3333 throws and leaves the
// cell unchanged, while a computed one is rounded to 33.33.
void FormModel::Store(long rec, int pos, double value, bool computed) {
  CheckCell(rec, pos);
  Column& c = cols_[static_cast<std::size_t>(pos - 1)];
  const table::FieldDef& d = structure_[static_cast<std::size_t>(pos - 1)];
  if (!c.numeric) throw std::out_of_range("field " + d.name + " is not numeric");
  // The width is the write's to judge (it names the field and writes nothing); here the decimals.
  if (!computed) {
    if (const std::string why = WhyNotWholeDecimals(d, value); !why.empty())
      throw NotWhole("Значение " + FigureText(value) + " графы " + d.name + " в записи " + std::to_string(rec) +
                     " формы " + path_ + " не записано" + why);
  }
  const auto i = static_cast<std::size_t>(rec - 1);
  // Round also settles a whole figure's binary noise to the field's decimals.
  c.num[i] = Round(value, c.decimals);
  if (c.num[i] == 0.0) c.num[i] = 0.0;  // no negative zero
  // The mark is only ever set here. Putting the original figure back leaves it standing, which is
  // why ChangedRecords compares the values again.
  if (c.num[i] != c.numOrig[i]) dirty_[i] = 1;
}

void FormModel::SetNum(long rec, int pos, double value) { Store(rec, pos, value, false); }

void FormModel::SetComputed(long rec, int pos, double value) { Store(rec, pos, value, true); }

void FormModel::SetComputedN(long rec, int c, double value) {
  const int pos = NPos(c);
  if (pos == 0) throw std::out_of_range("no field N" + std::to_string(c) + " in the form " + path_);
  Store(rec, pos, value, true);
}

void FormModel::SetNum(long rec, std::string_view field, double value) {
  const int pos = FieldPos(field);
  if (pos == 0) throw std::out_of_range("no field " + std::string(field) + " in the form " + path_);
  SetNum(rec, pos, value);
}

void FormModel::SetN(long rec, int c, double value) {
  const int pos = NPos(c);
  if (pos == 0) throw std::out_of_range("no field N" + std::to_string(c) + " in the form " + path_);
  SetNum(rec, pos, value);
}

// A text longer than the field is cut without an exception; a caller who must not lose characters
// has to ask WhyNotWhole first.
void FormModel::SetText(long rec, int pos, const std::string& value) {
  CheckCell(rec, pos);
  Column& c = cols_[static_cast<std::size_t>(pos - 1)];
  const table::FieldDef& d = structure_[static_cast<std::size_t>(pos - 1)];
  if (d.type != 'C') throw std::out_of_range("field " + d.name + " is not a text field");
  const auto i = static_cast<std::size_t>(rec - 1);
  // Stored form: padded (or cut) to the field's width in characters.
  c.text[i] = PadR(value, d.length);
  if (c.text[i] != c.textOrig[i]) dirty_[i] = 1;
}

void FormModel::SetText(long rec, std::string_view field, const std::string& value) {
  const int pos = FieldPos(field);
  if (pos == 0) throw std::out_of_range("no field " + std::string(field) + " in the form " + path_);
  SetText(rec, pos, value);
}

// May be true when ChangedRecords is empty, for example after 5 was set to 6 and back to 5.
bool FormModel::Changed() const {
  for (char d : dirty_)
    if (d) return true;
  return false;
}

std::vector<long> FormModel::ChangedRecords() const {
  std::vector<long> out;
  for (long r = 1; r <= recCount_; ++r) {
    const auto i = static_cast<std::size_t>(r - 1);
    if (!dirty_[i]) continue;
    bool any = false;
    for (const Column& c : cols_) {
      if (c.numeric ? c.num[i] != c.numOrig[i] : (!c.text.empty() && c.text[i] != c.textOrig[i])) {
        any = true;
        break;
      }
    }
    if (any) out.push_back(r);
  }
  return out;
}

void FormModel::Revert() {
  for (Column& c : cols_) {
    c.num = c.numOrig;
    c.text = c.textOrig;
  }
  dirty_.assign(dirty_.size(), 0);
}

// Takes all the records or none. On a refusal it gives back the locks it took itself, leaves those
// held before the call, and reports the record through refused.
bool FormModel::LockAll(table::WorkArea& wa, const std::vector<long>& records, const LockFn& lock,
                        double lockSeconds, long* refused) {
  std::vector<long> taken;
  for (long r : records) {
    const bool had = wa.IsLocked(r);
    bool ok = had;
    if (!ok) {
      if (lock) {
        ok = lock(wa, r);
      } else {
        // The lock is tried at least once even with a wait of 0, then every 50 ms. Each record has
        // its own deadline, so several slow ones can add up to more than lockSeconds.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(static_cast<long>(lockSeconds * 1000));
        while (!(ok = wa.RLock(r)) && std::chrono::steady_clock::now() < until) os::SleepMs(50);
      }
      if (ok) taken.push_back(r);
    }
    if (!ok) {
      for (long t : taken) wa.Unlock(t);
      if (refused) *refused = r;
      return false;
    }
  }
  return true;
}

FormModel::WriteResult FormModel::Write(table::WorkArea& wa, const LockFn& lock, double lockSeconds) {
  WriteResult res;
  const std::vector<long> recs = ChangedRecords();
  // Nothing differs, so no lock is taken and marks left by undone changes are cleared.
  if (recs.empty()) {
    dirty_.assign(dirty_.size(), 0);
    return res;
  }
  // Noted before LockAll, because afterwards the caller's locks could not be told from those taken
  // here.
  std::vector<long> alreadyLocked;
  for (long r : recs)
    if (wa.IsLocked(r)) alreadyLocked.push_back(r);
  long refused = 0;
  if (!LockAll(wa, recs, lock, lockSeconds, &refused)) {
    res.ok = false;
    res.refusedRecord = refused;
    return res;
  }
  const long saved = wa.RecNo();
  try {
    // One run: the changed records' original bytes go to the table's journal first, so the
    // form ends wholly old or wholly new however the writing ends, a power failure included.
    table::WriteRun run(wa, lockSeconds);
    run.Keep(recs);
    std::vector<std::pair<int, Value>> cells;
    for (long r : recs) {
      const auto i = static_cast<std::size_t>(r - 1);
      wa.GoTo(r);
      // The changed cells of a record go to the file in one write.
      cells.clear();
      for (std::size_t f = 0; f < cols_.size(); ++f) {
        const Column& c = cols_[f];
        const int pos = static_cast<int>(f) + 1;
        if (c.numeric && c.num[i] != c.numOrig[i]) cells.emplace_back(pos, Value(c.num[i]));
        else if (!c.text.empty() && c.text[i] != c.textOrig[i]) cells.emplace_back(pos, Value(c.text[i]));
      }
      wa.PutFields(cells);
      res.cellsWritten += static_cast<int>(cells.size());
    }
    if (!run.Journaled()) wa.Commit();  // a journaled run flushes the table itself
    run.Commit();
    // The originals follow only after the commit. If anything throws earlier, the values and marks
    // still show the changes as pending and Write can be called again.
    for (long r : recs) {
      const auto i = static_cast<std::size_t>(r - 1);
      for (Column& c : cols_) {
        if (c.numeric) c.numOrig[i] = c.num[i];
        else if (!c.text.empty()) c.textOrig[i] = c.text[i];
      }
      dirty_[i] = 0;
    }
  } catch (const std::exception& e) {
    res.ok = false;
    res.error = e.what();
    res.cellsWritten = 0;
  }
  // Reached after success and failure alike. The run has already gone out of scope, so the records
  // stay locked until it has ended.
  for (long r : recs)
    if (std::find(alreadyLocked.begin(), alreadyLocked.end(), r) == alreadyLocked.end()) wa.Unlock(r);
  wa.GoTo(saved);
  return res;
}

}  // namespace tamrel::forms
