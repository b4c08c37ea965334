// Writes a large legal workbook: 400,000 rows of a code and an amount (about 3 MB packed).
#include <cstdio>

#include "platform/workbook/workbook.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_large_sheet OUT.xlsx\n");
    return 2;
  }
  using tamrel::workbook::CellValue;
  auto book = tamrel::workbook::Workbook::CreateNew("Лист1");
  auto& sheet = book.sheet(0);
  for (int r = 1; r <= 400000; ++r) {
    sheet.Set(r, 1, CellValue::Num(100000 + r));
    sheet.Set(r, 2, CellValue::Num(r * 1.25));
  }
  book.Save(argv[1]);
  return 0;
}
