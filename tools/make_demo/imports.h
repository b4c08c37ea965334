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
// Books of 0503768 (4), (2), (5), (6) and (7) as the program prints them (`templatePath`, the
// period's template, names the line codes "Коды_строк"), one per kind of support, each from
// the institution's form of that kind (F68, F68P, F68C, F68I, F68M): `0503768_<kind digit>.xlsx`.
// The settings' layout reads N1-N3 only, so only these carry every column back.
void WritePrintedImportBooks(const std::string& folder, const std::string& templatePath,
                             const std::map<std::string, SourceTable>& forms);
// The six pictures bal_cell1.bmp … f6_kod.bmp.
void WriteImportPictures(const std::string& folder);

}  // namespace tamrel::demo
