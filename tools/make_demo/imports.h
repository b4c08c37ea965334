#pragma once
// Demo files of the spreadsheet import: workbooks to import (XLS_IMPORT/) and the example
// pictures of the import cells (PIC/).
#include <map>
#include <string>

#include "source_table.h"

namespace tamrel::demo {

// Workbooks of 0503730 (the standard and the alternative layout), 0503721 and 0503768, made
// from one institution's filled forms (by stem: F1, F2, F68) with every figure times `factor`.
void WriteImportWorkbooks(const std::string& folder, const std::map<std::string, SourceTable>& forms, double factor);
// The six pictures bal_cell1.bmp … f6_kod.bmp.
void WriteImportPictures(const std::string& folder);

}  // namespace tamrel::demo
