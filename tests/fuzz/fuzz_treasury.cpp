// Fuzz target: any bytes as a treasury exchange file, judged as the import judges one: its
// lines decoded, its structure read, then its rows cut by every layout the import knows, for
// each group the layout serves.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "treasury/format/exchange_file.h"
#include "treasury/import/engine.h"
#include "treasury/import/layouts.h"

using namespace tamrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)treasury::DecodeExchangeLines(bytes);
  treasury::ExchangeFile file;
  std::string error;
  if (!treasury::ParseExchangeFile(bytes, file, &error)) return 0;
  std::vector<treasury::fkimport::FileRow> rows;
  for (const treasury::ExchangeTable& t : file.tables)
    for (std::size_t i = 0; i < t.rows.size(); ++i)
      rows.push_back({t.number, t.rows[i], t.firstLine > 0 ? t.firstLine + static_cast<int>(i) : 0});
  for (const treasury::fkimport::Layout& layout : treasury::fkimport::Layouts())
    for (int grupa : layout.groups)
      for (int mediki : {1, 2}) {
        treasury::fkimport::ParseContext context;
        context.mediki = mediki;
        (void)treasury::fkimport::ParseRows(layout, grupa, rows, context);
      }
  return 0;
}
