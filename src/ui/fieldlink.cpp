#include "ui/fieldlink.h"

#include <memory>

#include "platform/table/record_lock.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "ui/services.h"

namespace tamrel {
namespace {

// The work area a field expression addresses and the bare field name.
struct FieldTarget {
  table::WorkArea* area = nullptr;
  std::string name;
};

FieldTarget Resolve(std::string_view expr) {
  FieldTarget t;
  std::string e = AllTrim(expr);
  const int arrow = At("->", e);
  if (arrow == 0) {
    t.area = table::Areas().Current();
    t.name = e;
    return t;
  }
  const std::string alias = AllTrim(Left(e, arrow - 1));
  t.name = AllTrim(SubStr(e, arrow + 2));
  if (Upper(alias) == "FIELD" || Upper(alias) == "_FIELD") {
    t.area = table::Areas().Current();
  } else {
    t.area = table::Areas().Find(alias);
  }
  return t;
}

std::string Qualified(std::string_view cFieldName) {
  std::string f(cFieldName);
  if (At("->", f) == 0) f = "FIELD->" + f;
  return f;
}

Value ReadField(const std::string& f) {
  FieldTarget t = Resolve(f);
  if (!t.area || t.area->FieldPos(t.name) == 0) return Value();
  return t.area->Get(t.name);
}

}  // namespace

Value WriteField(std::string_view cField, const Value& xValue, bool* written) {
  if (written) *written = false;
  FieldTarget t = Resolve(cField);
  if (!t.area || t.area->FieldPos(t.name) == 0) {
    ShowError("Нет поля " + std::string(cField) + " в открытой таблице.");
    return Value();
  }
  table::WorkArea& wa = *t.area;
  // A field typed into a form is a write into it as a recalculation is: refused alike, with the
  // same words and way out, while a run over its folder waits unsettled.
  if (const std::string refused = table::RefusedWriteText(wa.path()); !refused.empty()) {
    ShowError(refused);
    return wa.Get(t.name);
  }
  const long rec = wa.RecNo();
  const bool heldByCaller = wa.IsLocked(rec);
  // One attempt, no waiting: a record locked elsewhere is left as it is.
  if (!wa.RLock(rec)) return wa.Get(t.name);
  const table::RecordLockGuard lock(wa, rec, !heldByCaller);
  bool ok = false;
  try {
    wa.Put(t.name, xValue);
    ok = true;
  } catch (const table::TableError& e) {
    ShowError(e.what());
  }
  if (written) *written = ok;
  return wa.Get(t.name);
}

DataLink EditBlock(std::string_view cFieldName) {
  table::WorkArea* cur = table::Areas().Current();
  if (!cur || cur->FieldPos(cFieldName) == 0) return {};
  // Bound to the area current now: a figure typed into the field must not land in whichever
  // area happens to be current when it is written.
  std::string f = Qualified(cFieldName);
  const int arrow = At("->", f);
  const std::string prefix = Upper(AllTrim(Left(f, arrow - 1)));
  if ((prefix == "FIELD" || prefix == "_FIELD") && !cur->alias().empty())
    f = cur->alias() + "->" + AllTrim(SubStr(f, arrow + 2));
  return [f](std::optional<Value> x) -> Value {
    if (!x || x->IsNil()) return ReadField(f);
    return WriteField(f, *x);
  };
}

DataLink FieldBlockTrimmed(std::string_view cFieldName, std::string_view cType) {
  table::WorkArea* cur = table::Areas().Current();
  if (!cur || cur->FieldPos(cFieldName) == 0) return {};
  const std::string f = Qualified(cFieldName);
  const bool character = (cType == "C");
  return [f, character](std::optional<Value> x) -> Value {
    if (!x || x->IsNil()) {
      Value v = ReadField(f);
      if (character && v.IsChar()) return Value(RTrim(v.str()));
      return v;
    }
    FieldTarget t = Resolve(f);
    if (t.area && t.area->FieldPos(t.name) > 0) {
      try {
        t.area->Put(t.name, *x);
      } catch (const table::TableError& e) {
        ShowError(e.what());
        return t.area->Get(t.name);
      }
    }
    return *x;
  };
}

DataLink varBlock(Value* bound) {
  return [bound](std::optional<Value> x) -> Value {
    if (x) *bound = *x;
    return *bound;
  };
}

DataLink varBlock(Value val) {
  auto own = std::make_shared<Value>(std::move(val));
  return [own](std::optional<Value> x) -> Value {
    if (x) *own = *x;
    return *own;
  };
}

}  // namespace tamrel
