// Legacy .xls books read through libfreexl, once their declared sizes have been judged.
#include "platform/workbook/workbook.h"

#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/workbook/workbook_internal.h"

namespace tamrel::workbook {

namespace detail {

// libfreexl makes room for the cells every sheet of an xls declares as soon as it opens the
// file, whatever is read after: a book of a few kilobytes declaring whole sheets would take
// gigabytes. The sizes are judged from the file's own records before the library sees it: in
// every stream the library may take for the workbook, each sheet within the format's rows and
// columns and all sheets together within `maxCells`. This is the one judge of declared sizes:
// what the library reports after it has made room is not judged again.
void JudgeDeclaredSheets(const std::string& path, const std::string& bytes, long long maxCells) {
  std::string why;
  const std::vector<DeclaredSheet> declared = DeclaredSheets(bytes, &why);
  if (!why.empty()) Damaged(path, why);
  long long total = 0;
  int stream = 0;
  for (const DeclaredSheet& d : declared) {
    if (d.stream != stream) stream = d.stream, total = 0;
    total += d.rows * d.cols;
    if (d.rows > kMaxRows || d.cols > kMaxColumns)
      TooLarge(path, "лист " + std::to_string(d.sheet + 1) + " объявляет " + std::to_string(d.rows) + " × " +
                         std::to_string(d.cols) + " ячеек, больше, чем бывает на листе");
    if (total > maxCells)
      TooLarge(path, "лист " + std::to_string(d.sheet + 1) + " объявляет " + std::to_string(d.rows) + " × " +
                         std::to_string(d.cols) + " ячеек, а на всех листах книги читается не более " +
                         std::to_string(maxCells));
  }
}

}  // namespace detail

using namespace detail;

namespace {

// A file in memory holding the bytes libfreexl is to read, under a name it can open.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes) : fd_(memfd_create("tamrel-xls", MFD_CLOEXEC)) {
    for (std::size_t done = 0; fd_ >= 0 && done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n == 0 || (n < 0 && errno != EINTR)) Close();
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { Close(); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

}  // namespace

Workbook OpenXlsFile(const std::string& path, const std::string& bytes, const SheetBounds* bounds) {
  if (IsPasswordProtected(bytes)) PasswordProtected(path);
  if (std::string why = CheckLegacyXls(bytes); !why.empty()) Damaged(path, why);
  JudgeDeclaredSheets(path, bytes, bounds ? bounds->maxBookCells : Limits().maxCells);
  const unsigned int sheetsRead = bounds ? 1 : 0;
  // The library is given the judged bytes themselves, never the path again (another workplace
  // may have replaced the file since), with an embedded chart made one it passes over.
  const MemoryFile judged(ForTheReader(bytes));
  if (!judged.ok()) Fail("Книга «" + path + "» не может быть прочитана: не хватает памяти для ее копии.");
  const void* h = nullptr;
  int rc = freexl_open(judged.name().c_str(), &h);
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
  long long held = 0;  // cells of the sheet that hold something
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
        if (cv.IsEmpty()) continue;
        // The import's bounds are for the cells that hold something: a formatted empty cell far
        // below the form widens what the sheet declares, not what is read.
        if (bounds && static_cast<long long>(r) + 1 > bounds->maxRows)
          TooLarge(path, "на листе строка " + std::to_string(r + 1) + ", а читается не более " +
                             std::to_string(bounds->maxRows) + " строк");
        if (bounds && c + 1 > bounds->maxColumns)
          TooLarge(path, "на листе столбец " + std::to_string(c + 1) + ", а читается не более " +
                             std::to_string(bounds->maxColumns) + " столбцов");
        if (bounds && ++held > bounds->maxCells)
          TooLarge(path, "ячеек на листе больше " + std::to_string(bounds->maxCells));
        sheet.Set(static_cast<int>(r) + 1, c + 1, cv);
      }
    }
  }
  // The names of blocks of cells (a printout's «Коды_строк»), which the library does not read.
  for (const XlsDefinedName& n : XlsDefinedNames(bytes)) {
    if (n.sheet < 0 || n.sheet >= static_cast<int>(count)) continue;
    try {
      wb.sheet(n.sheet).DefineName(n.name, n.range);
    } catch (const WorkbookError&) {
      // A name the book format refuses is no block the program looks for.
    }
  }
  wb.d_->legacy = true;
  return wb;
}

}  // namespace tamrel::workbook
