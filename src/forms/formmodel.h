#pragma once
// A report form held in memory: every record of the table (deleted ones flagged) with
// every field, numeric fields as doubles and the others as text. Recalculation, checks,
// collectors, links, consolidation, output and carries read a form once into this grid,
// compute there, and write back only the cells that changed.
//
// Rows are addressed by record number (1-based): the rules name records by number, and
// record numbers are identities because tables are never packed.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table/table.h"

namespace tamrel::forms {

// How long a write of a form waits for the locks it needs before it gives up and tells, in
// seconds (5): the one setting of every form write (Write's default, the passes over a form,
// 0503775's rows). Tests shorten it (forms/testing.h).
double FormLockWaitSeconds();

// Whether a column holds a value whole: "" when it does, else why not, as a list of what is not
// written says it after the value (" (в графе бланка знаков: 20)"). A figure is held at the
// column's decimals and within its width, a text without its trailing blanks within its width.
// SetNum refuses a figure it would round, SetText cuts a text to the column; whoever writes one
// form's values into another asks here first and names what does not fit, so nothing is cut or
// rounded in silence.
std::string WhyNotWhole(const table::FieldDef& column, double value);
std::string WhyNotWhole(const table::FieldDef& column, const std::string& text);
// Its first half: whether the figure has no more decimals than the column holds.
std::string WhyNotWholeDecimals(const table::FieldDef& column, double value);

// A figure SetNum was given that its column cannot hold whole (the grid is left as it was): its
// text names the form, the record, the column and the figure, and why not (WhyNotWhole).
class NotWhole : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FormModel {
 public:
  FormModel() = default;

  // Reads every record of the work area (deleted records too, flagged); the current
  // record of the area is put back. Throws table::TableError like the engine.
  static FormModel Read(table::WorkArea& wa);
  // Opens the table shared and read-only in a fresh work area, reads it and closes it.
  // The caller's current work area stays current.
  static FormModel Load(const std::string& path);

  const std::string& path() const { return path_; }
  const table::Structure& structure() const { return structure_; }
  long RecCount() const { return recCount_; }
  bool Deleted(long rec) const;

  // Field position (1-based, case-insensitive), 0 when the table has no such field.
  int FieldPos(std::string_view name) const;
  bool HasField(std::string_view name) const { return FieldPos(name) > 0; }

  // Amount columns: N1..N<k> is the longest run of numeric fields N1, N2, … the table has
  // (the 0503769 family and some detail forms have fewer than their column count).
  int NCount() const { return nCount_; }
  // Field position of N<c>, 0 when the table has no such numeric field (also inside the run).
  int NPos(int c) const { return c >= 1 && c <= static_cast<int>(nPos_.size()) ? nPos_[c - 1] : 0; }

  // Cells. Records outside 1..RecCount() read 0 / "" (the phantom record).
  double Num(long rec, int pos) const;
  double Num(long rec, std::string_view field) const;
  double N(long rec, int c) const { return Num(rec, NPos(c)); }
  // Text of a character field as stored (trailing blanks kept); a numeric field gives "".
  const std::string& Text(long rec, int pos) const;
  const std::string& Text(long rec, std::string_view field) const;
  // Trimmed on the right.
  std::string TextTrim(long rec, std::string_view field) const;
  // Any field as the engine's Value (logical and date fields too).
  Value Get(long rec, int pos) const;

  // Writes into the grid a figure its field holds whole (WhyNotWhole); the cell is marked changed
  // only when it differs from what the file holds. Throws NotWhole for a figure the field would
  // round, std::out_of_range for a record or field outside the table.
  void SetNum(long rec, int pos, double value);
  void SetNum(long rec, std::string_view field, double value);
  void SetN(long rec, int c, double value);
  // A result the recalculation computed: the field keeps it at its own decimals, as the stored
  // field of a formula's column does. Only for computed figures, never for one read or typed.
  void SetComputed(long rec, int pos, double value);
  void SetComputedN(long rec, int c, double value);
  void SetText(long rec, int pos, const std::string& value);
  void SetText(long rec, std::string_view field, const std::string& value);

  bool Changed() const;
  // Records with at least one changed cell, ascending.
  std::vector<long> ChangedRecords() const;
  // Forgets the changes (the grid goes back to what was read).
  void Revert();

  struct WriteResult {
    bool ok = true;
    long refusedRecord = 0;   // a lock that could not be had (nothing was written)
    std::string error;        // a write error (nothing stays written: the run is put back)
    int cellsWritten = 0;
  };
  // One attempt at locking one record of the area; default: WorkArea::RLock(rec) polled for
  // up to lockSeconds, silently.
  using LockFn = std::function<bool(table::WorkArea&, long rec)>;
  // Writes the changed cells back: takes the lock of every changed record first; when one is
  // refused, releases what it took and writes nothing. Then writes as one run of the table
  // (table::WriteRun: a failure, a kill or a power cut midway leaves the form as it was; the run
  // flushes its journal and the table to disk), and releases the locks it took. The area must be
  // the table that was read (same path). After a good write the grid's stored state is the
  // written one.
  WriteResult Write(table::WorkArea& wa, const LockFn& lock = {}, double lockSeconds = FormLockWaitSeconds());

  // Locks every record of the list as Write does: all of them or none.
  static bool LockAll(table::WorkArea& wa, const std::vector<long>& records, const LockFn& lock,
                      double lockSeconds, long* refused);

 private:
  struct Column {
    bool numeric = false;
    int decimals = 0;
    std::vector<double> num;          // numeric fields
    std::vector<std::string> text;    // character fields (stored text)
    std::vector<Value> other;         // logical and date fields
    std::vector<double> numOrig;
    std::vector<std::string> textOrig;
  };
  void CheckCell(long rec, int pos) const;
  void Store(long rec, int pos, double value, bool computed);

  std::string path_;
  table::Structure structure_;
  long recCount_ = 0;
  std::vector<char> deleted_;
  std::vector<Column> cols_;
  std::vector<int> nPos_;
  int nCount_ = 0;
  std::vector<char> dirty_;  // per record
};

}  // namespace tamrel::forms
