/*
 * Gives the catalog short-lived access to tables without disturbing the work area its caller has
 * current. ScopedTable remembers that area, opens the table in another and puts things back in its
 * destructor; LockRecordWait makes the same switch around a lock. The remaining functions write
 * one field under a record lock, read fields with a default for missing ones, and vet file names
 * and table structures before they are used. Refusals come back as false or an empty result, and
 * ScopedTable keeps the text of a failed open.
 */
#include "catalog/tables.h"

#include <algorithm>
#include <cstdlib>

#include "platform/table/record_lock.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {
// Gives each open its own alias (CAT_1, CAT_2 and so on), so nested ScopedTables do not clash,
// even on the same file. It only grows, and a failed open uses up a number too.
int g_aliasCounter = 0;
}

ScopedTable::ScopedTable(const std::string& path, bool readOnly) {
  auto& ws = table::Areas();
  // Read before Use, which moves on to another area.
  previous_ = ws.CurrentNumber();
  try {
    table::OpenOptions opt;
    opt.readOnly = readOnly;
    opt.alias = "CAT_" + std::to_string(++g_aliasCounter);
    area_ = &ws.Use(path, opt);
    number_ = area_->number();
  } catch (const table::TableError& e) {
    // number_ stays 0 here, so the destructor closes nothing but still selects the previous area.
    // Callers must test the object before dereferencing it.
    area_ = nullptr;
    error_ = e.what();
  }
}

ScopedTable::~ScopedTable() {
  auto& ws = table::Areas();
  if (number_) ws.Close(number_);
  if (previous_ && previous_ != number_) ws.Select(previous_);
}

bool WriteFieldOnce(table::WorkArea& area, std::string_view field, const Value& value) {
  const int pos = area.FieldPos(field);
  if (pos == 0) return false;
  // The record number is taken before the lock so that the guard releases this very record on
  // every way out, also when Put throws.
  const long rec = area.RecNo();
  if (!area.RLock()) return false;
  const table::RecordLockGuard lock(area, rec);
  const auto& def = area.Field(pos);
  // Only text going into a character field is cut: "ABCDEFG" in a field of width 5 is stored as
  // "ABCDE". Other values go to Put unchanged.
  if (def.type == 'C' && value.IsChar() && Len(value.str()) > def.length) {
    area.Put(pos, Value(Left(value.str(), def.length)));
  } else {
    area.Put(pos, value);
  }
  return true;
}

std::string FieldText(const table::WorkArea& area, std::string_view field) {
  const int pos = area.FieldPos(field);
  return pos ? area.Get(pos).str() : std::string();
}

double FieldNum(const table::WorkArea& area, std::string_view field) {
  const int pos = area.FieldPos(field);
  return pos ? area.Get(pos).num() : 0.0;
}

}  // namespace tamrel

#include "catalog/notify.h"
#include "ui/reclock.h"
#include "platform/os/paths.h"
#include "platform/os/file.h"

namespace tamrel {

bool CheckBareFileName(const std::string& name, const std::string& where) {
  // The colon is tested on its own because a Windows name such as "C:X.DBF" points to a drive
  // without containing a separator.
  if (os::IsBareFileName(name) && name.find(':') == std::string::npos) return true;
  ShowMessage("Недопустимое имя файла \"" + name + "\" в " + where +
              ".\rИмя файла не должно содержать папок.");
  return false;
}

bool LockRecordWait(table::WorkArea& area, double seconds) {
  // RECLOCK works on the current work area; the caller's choice of area is put back.
  auto& ws = table::Areas();
  const int previous = ws.CurrentNumber();
  ws.Select(area.number());
  const bool locked = RECLOCK(seconds);
  if (previous != area.number()) ws.Select(previous);
  return locked;
}

bool HasFieldsOf(const std::string& path, const std::string& model, bool amountsMayLack) {
  if (os::KindAt(path) != os::EntryKind::File) return false;
  auto optional = [amountsMayLack](const std::string& name) {
    if (!amountsMayLack || name.size() < 2 || name.size() > 3 || (name[0] != 'N' && name[0] != 'n')) return false;
    const int k = std::atoi(name.c_str() + 1);
    // Comparing the number's text with the digits rejects other spellings: "N17" is optional, but
    // "N07" gives 7, whose text is "7", so it stays required, as do "N1" and "N18".
    return k >= 2 && k <= 17 && std::to_string(k) == name.substr(1);
  };
  try {
    const table::Structure have = table::ReadStructure(path);
    for (const table::FieldDef& f : table::ReadStructure(model)) {
      if (optional(f.name)) continue;
      const bool found = std::any_of(have.begin(), have.end(), [&f](const table::FieldDef& h) {
        return Upper(h.name) == Upper(f.name) && h.type == f.type;
      });
      if (!found) return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tamrel
