// Fuzz target: a workbook (xlsx or legacy xls) opened, every cell of every sheet read and
// rendered as displayed.
#include <cstdint>
#include <string>

#include "fuzz_folder.h"
#include "platform/os/paths.h"
#include "platform/workbook/workbook.h"

using namespace tamrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::RunFolder folder("fuzzbook");
  static const std::string path = os::JoinPath(folder.path(), "book.xls");
  os::WriteFileSafe(path, std::string(reinterpret_cast<const char*>(data), size));
  try {
    workbook::Workbook book = workbook::Workbook::Open(path, [](double) { return true; });
    for (int i = 0; i < book.SheetCount(); ++i) {
      const workbook::Sheet& s = book.sheet(i);
      const int rows = s.LastRow(), cols = s.LastColumn();
      for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= cols; ++c) {
          (void)s.Get(r, c);
          (void)s.DisplayText(r, c);
        }
      (void)s.Merges();
    }
  } catch (const workbook::WorkbookError&) {
  }
  return 0;
}
