#pragma once
// Small table helpers of the catalog.
#include <string>
#include <string_view>

#include "platform/table/table.h"
#include "platform/xbase/value.h"

namespace tamrel {

// A table opened in a new work area for the scope of a function and closed at its end;
// the work area that was current before is current again afterwards.
class ScopedTable {
 public:
  explicit ScopedTable(const std::string& path, bool readOnly = false);
  ~ScopedTable();
  ScopedTable(const ScopedTable&) = delete;
  ScopedTable& operator=(const ScopedTable&) = delete;
  explicit operator bool() const { return area_ != nullptr; }
  table::WorkArea& operator*() const { return *area_; }
  table::WorkArea* operator->() const { return area_; }
  const std::string& error() const { return error_; }

 private:
  table::WorkArea* area_ = nullptr;
  int number_ = 0;
  int previous_ = 0;
  std::string error_;
};

// One lock attempt on the current record of the area; when granted writes the field
// (a text cut to the field's width) and releases the lock. False when the lock was
// refused or the field is missing.
bool WriteFieldOnce(table::WorkArea& area, std::string_view field, const Value& value);

// Whether the plain file at `path` (a link not followed) is a table of the model's kind: it
// carries every field of the model table under its name and type (more fields may follow, the
// widths may be another version's). Tells the program's table under a name (a form of its
// blank, a period's formula file, an earlier copy of either) from a user's file that only
// carries the name (a text, another table). `amountsMayLack`: a form's amount columns N2 to N17
// are there or not per form and per side (N1 never lacks). False when either cannot be read
// as a table.
bool HasFieldsOf(const std::string& path, const std::string& model, bool amountsMayLack = false);

// Field value as text / number; "" / 0 when the field is missing.
std::string FieldText(const table::WorkArea& area, std::string_view field);
double FieldNum(const table::WorkArea& area, std::string_view field);

}  // namespace tamrel

namespace tamrel {
// A name from data that goes into a path must be a bare file name; otherwise shows
// "Недопустимое имя файла" with the name and the place it came from, and returns false.
bool CheckBareFileName(const std::string& name, const std::string& where);
// Locks the current record of the area, waiting up to `seconds` and then asking whether
// to go on (RECLOCK); true when locked.
bool LockRecordWait(table::WorkArea& area, double seconds);
}  // namespace tamrel
