#include "platform/macro/macro.h"
#include "platform/table/table.h"

namespace tamrel::macro {

namespace {

// The engine's work areas: the phantom record at end of file reads blank by itself.
class TableFieldSource : public FieldSource {
 public:
  bool ReadField(std::string_view alias, std::string_view name, Value& out) override {
    table::Workspace& ws = table::Areas();
    table::WorkArea* area = alias.empty() ? ws.Current() : ws.Find(alias);
    if (!area) return false;
    const int pos = area->FieldPos(name);
    if (pos <= 0) return false;
    const table::FieldDef& def = area->Field(pos);
    if (def.type == 'N') {
      out = Value::Number(area->GetNum(pos), def.length, def.decimals);
      return true;
    }
    out = area->Get(pos);
    return true;
  }
};

}  // namespace

FieldSource& TableFields() {
  static TableFieldSource source;
  return source;
}

}  // namespace tamrel::macro
