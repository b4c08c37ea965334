/*
 * Reads and writes records of a work area by field name for tables whose structure may differ. A
 * field the table lacks is skipped on writing and reads as zero or empty text. PutIf converts
 * between text and number to suit the field, and its figures pass PutChecked, which throws before
 * anything is stored.
 */
#include "consolidation/keyed.h"

#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/failure.h"

namespace tamrel::keyed {

std::vector<long> VisibleRecords(table::WorkArea& wa) {
  std::vector<long> out;
  for (wa.GoTop(); !wa.Eof(); wa.Skip()) out.push_back(wa.RecNo());
  return out;
}

void PutChecked(table::WorkArea& wa, int pos, const Value& v) {
  const table::FieldDef& f = wa.Field(pos);
  // Str answers with asterisks when the number does not fit: 12345 has no room in a width of 4.
  if ((f.type == 'N' || f.type == 'F') && v.IsNum() && Str(v.num(), f.length, f.decimals).find('*') != std::string::npos) {
    const int code = wa.FieldPos("KODSTR");
    const std::string line = code ? AllTrim(wa.Get(code).str()) : std::string();
    throw RunFailure((line.empty() ? "запись " + std::to_string(wa.RecNo()) : "строка " + line) + ", графа " + f.name +
                     " — сумма " + AllTrim(Str(v.num(), 40, f.decimals)) + " не помещается в графу шириной " +
                     std::to_string(f.length));
  }
  wa.Put(pos, v);
}

void PutIf(table::WorkArea& wa, std::string_view field, const Value& v) {
  const int p = wa.FieldPos(field);
  if (p == 0) return;
  if (wa.Field(p).type == 'N' && v.IsChar()) {
    PutChecked(wa, p, Value(Val(v.str())));
  } else if (wa.Field(p).type == 'C' && v.IsNum()) {
    wa.Put(p, Value(AllTrim(Str(v.num()))));
  } else {
    PutChecked(wa, p, v);
  }
}

double NumIf(table::WorkArea& wa, std::string_view field) {
  const int p = wa.FieldPos(field);
  return p ? wa.GetNum(p) : 0.0;
}

std::string TextIf(table::WorkArea& wa, std::string_view field) {
  const int p = wa.FieldPos(field);
  return p ? wa.Get(p).str() : std::string();
}

long AppendRecord(table::WorkArea& wa) {
  if (!wa.AppendBlank()) throw RunFailure("Запись не добавлена в сводный отчет", wa.path());
  return wa.RecNo();
}

void RunCodePass(table::WorkArea& wa, int (*pass)()) {
  // The pass takes no argument, so the table must be the selected area before the call. The
  // earlier selection is not restored.
  table::Areas().Select(wa.number());
  pass();
}

}  // namespace tamrel::keyed
