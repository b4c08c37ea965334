// The program's own printouts read back by the layout that printed them.
#include <algorithm>

#include "sheetin/sheetin.h"
#include "sheetout/output.h"

namespace tamrel::sheetin {

std::optional<PrintoutLayout> PrintoutLayoutOf(const workbook::Sheet& sheet, int nType) {
  if (nType < 1 || nType > 7) return std::nullopt;
  const std::optional<workbook::Range> codes = sheet.NamedRange("Коды_строк");
  if (!codes || codes->firstCol != codes->lastCol || codes->firstRow < 1 || codes->lastRow < codes->firstRow)
    return std::nullopt;
  // The printout of the institution and period the import fills.
  sheetout::OutputContext c = sheetout::CurrentOutputContext();
  c.grupa = nType == 1 ? 1 : nType == 2 ? 2 : 768;
  sheetout::Derive(c);
  PrintoutLayout layout;
  layout.codes = *codes;
  layout.columns = [c](double kodn) { return sheetout::PrintedColumns(c, kodn); };
  // Every amount the layout prints for some line: the reduced lines of 0503768 print fewer.
  for (double kodn : {0.0, 1e9}) {
    const std::vector<int> printed = layout.columns(kodn);
    for (int k = 1; k < static_cast<int>(printed.size()); ++k)
      if (printed[k] > 0) layout.fields = std::max(layout.fields, k);
  }
  if (layout.fields == 0) return std::nullopt;
  return layout;
}

}  // namespace tamrel::sheetin
