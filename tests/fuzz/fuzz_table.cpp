// Fuzz target: a DBF table with an NTX index, opened and walked as the program would.
// Input: 4 bytes (little-endian) giving the length of the DBF part, the DBF, then the NTX
// (none when nothing follows).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_folder.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"

using namespace tamrel;

namespace {

const std::string& Folder() {
  static const fuzz::RunFolder folder("fuzztable");
  return folder.path();
}

void Walk(table::WorkArea& w, long limit) {
  long seen = 0;
  for (w.GoTop(); !w.Eof() && seen < limit; w.Skip(1), ++seen)
    for (int i = 1; i <= w.FieldCount(); ++i) (void)w.Get(i);
  w.GoBottom();
  for (int i = 0; i < 5 && !w.Bof(); ++i) w.Skip(-1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (table::SetRepairLog([](const std::string&) {}), true);
  (void)quiet;
  if (size < 4) return 0;
  uint32_t dbfLen;
  std::memcpy(&dbfLen, data, 4);
  data += 4, size -= 4;
  if (dbfLen > size) dbfLen = static_cast<uint32_t>(size);
  const std::string dbf = os::JoinPath(Folder(), "t.dbf"), ntx = os::JoinPath(Folder(), "t.ntx");
  os::WriteFileSafe(dbf, std::string(reinterpret_cast<const char*>(data), dbfLen));
  const bool indexed = size > dbfLen;
  if (indexed) os::WriteFileSafe(ntx, std::string(reinterpret_cast<const char*>(data) + dbfLen, size - dbfLen));
  table::Workspace ws;
  try {
    table::WorkArea& w = ws.Use(dbf);
    Walk(w, 2000);
    if (indexed) {
      w.OpenIndex(ntx);
      Walk(w, 2000);
      w.GoTop();
      if (!w.Eof()) {
        const Value key = w.Get(1);
        w.Seek(key);
        w.Seek(key, true);
      }
    }
    // Writes through the index: an append and a changed field.
    if (w.AppendBlank() && w.FieldCount() > 0) {
      const table::FieldDef& f = w.Field(1);
      try {
        if (f.type == 'C') w.Put(1, Value("ЯZ"));
        if (f.type == 'N' || f.type == 'F') w.Put(1, Value(7));
      } catch (const table::TableError&) {
      }
      w.Commit();
      Walk(w, 2000);
    }
  } catch (const table::TableError&) {
  }
  return 0;
}
