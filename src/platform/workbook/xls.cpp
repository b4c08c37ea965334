// Legacy .xls books read through libfreexl, once their declared sizes have been judged.
#include "platform/workbook/workbook.h"

#include <freexl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/workbook/workbook_internal.h"

namespace tamrel::workbook {

namespace detail {

// libfreexl makes room for the cells every sheet of an xls declares as soon as it opens the
// file, whatever is read after: a book of a few kilobytes declaring whole sheets would take
// gigabytes. The sizes are judged from the file's own records before the library sees it:
// all sheets together within `maxCells`, and, for the import (`bounds`), the first sheet within
// the rows and columns it reads.
void JudgeDeclaredSheets(const std::string& path, const std::string& bytes, long long maxCells,
                         const SheetBounds* bounds) {
  std::string why;
  const std::vector<DeclaredSheet> declared = DeclaredSheets(bytes, &why);
  if (!why.empty()) Damaged(path, why);
  long long total = 0;
  for (const DeclaredSheet& d : declared) {
    total += d.rows * d.cols;
    if (bounds && d.sheet == 0 && d.rows > bounds->maxRows)
      TooLarge(path, "на листе " + std::to_string(d.rows) + " строк, а читается не более " +
                         std::to_string(bounds->maxRows));
    if (bounds && d.sheet == 0 && d.cols > bounds->maxColumns)
      TooLarge(path, "на листе " + std::to_string(d.cols) + " столбцов, а читается не более " +
                         std::to_string(bounds->maxColumns));
    if (total > maxCells)
      TooLarge(path, "лист " + std::to_string(d.sheet + 1) + " объявляет " + std::to_string(d.rows) + " × " +
                         std::to_string(d.cols) + " ячеек, а на всех листах книги читается не более " +
                         std::to_string(maxCells));
  }
}

}  // namespace detail

using namespace detail;

Workbook OpenXlsFile(const std::string& path, unsigned int sheetsRead) {
  const void* h = nullptr;
  int rc = freexl_open(path.c_str(), &h);
  struct Closer {
    const void* h;
    ~Closer() {
      if (h) freexl_close(h);
    }
  } closer{h};
  if (rc != FREEXL_OK) Damaged(path, "файл xls не читается, код " + std::to_string(rc));
  unsigned int count = 0;
  if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) Damaged(path, "в книге нет листов");
  if (count > static_cast<unsigned>(Limits().maxSheets)) TooLarge(path, "листов " + std::to_string(count));
  long long bookCells = 0;
  // Names as the file gives them, unless they break the rules: then "ЛистN".
  std::vector<std::string> taken;
  auto nameOf = [&](unsigned int i) {
    const char* name = nullptr;
    std::string n;
    if (freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &name) == FREEXL_OK && name) n = name;
    try {
      CheckSheetName(n);
    } catch (const WorkbookError&) {
      n.clear();
    }
    if (n.empty() || std::find(taken.begin(), taken.end(), n) != taken.end()) n = "Лист" + std::to_string(i + 1);
    taken.push_back(n);
    return n;
  };
  if (sheetsRead > 0 && count > sheetsRead) count = sheetsRead;
  std::vector<std::string> names;
  for (unsigned int i = 0; i < count; ++i) names.push_back(nameOf(i));
  Workbook wb = Workbook::CreateNew(names[0]);
  for (unsigned int i = 0; i < count; ++i) {
    const std::string& sheetName = names[i];
    Sheet& sheet = i == 0 ? wb.sheet(0) : wb.AddSheet(sheetName);
    if (freexl_select_active_worksheet(h, static_cast<unsigned short>(i)) != FREEXL_OK) Damaged(path, "лист " + sheetName);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) Damaged(path, "лист " + sheetName);
    bookCells += static_cast<long long>(rows) * cols;
    if (rows > static_cast<unsigned>(kMaxRows) || bookCells > Limits().maxCells)
      TooLarge(path, "лист " + sheetName + ": " + std::to_string(rows) + " × " + std::to_string(cols));
    for (unsigned int r = 0; r < rows; ++r) {
      if (t_progress && r % 4096 == 0) Tick((i + static_cast<double>(r) / rows) / count);
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
        CellValue cv;
        int y = 0, mo = 0, d = 0, hh = 0, mi = 0, ss = 0;
        switch (v.type) {
          case FREEXL_CELL_INT: cv = CellValue::Num(v.value.int_value); break;
          case FREEXL_CELL_DOUBLE: cv = CellValue::Num(v.value.double_value); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT: cv = CellValue::Str(v.value.text_value ? v.value.text_value : ""); break;
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
            if (v.value.text_value && std::sscanf(v.value.text_value, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &hh, &mi, &ss) >= 3)
              cv = CellValue::DateSerial(SerialFromYmd(y, mo, d) + (hh * 3600 + mi * 60 + ss) / 86400.0);
            break;
          case FREEXL_CELL_TIME:
            if (v.value.text_value && std::sscanf(v.value.text_value, "%d:%d:%d", &hh, &mi, &ss) == 3)
              cv = CellValue::Num((hh * 3600 + mi * 60 + ss) / 86400.0);
            break;
          default: break;
        }
        if (!cv.IsEmpty()) sheet.Set(static_cast<int>(r) + 1, c + 1, cv);
      }
    }
  }
  wb.d_->legacy = true;
  return wb;
}

}  // namespace tamrel::workbook
