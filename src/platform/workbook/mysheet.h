#pragma once
// The sheet of the workbook that MyOffice::Add opened. Cells by 1-based row and column;
// Cells(r, c) selects the current cell, then Value/Text read or write it. Row insertion
// copies the row as the spreadsheet program does.
#include <memory>

#include "platform/workbook/workbook.h"
#include "platform/xbase/value.h"

namespace tamrel {

class MyOffice;

class MySheet {
 public:
  MyOffice* oParent = nullptr;

  // Binds to the owner's active workbook, its sheet nNumSheet (from 1).
  MySheet* Create(MyOffice* oOffice, int nNumSheet = 1);
  MySheet* Cells(int nRow, int nColmn);
  MySheet* Delete(int nNumRow);
  // A copy of row nNumRow is inserted above it.
  MySheet* Insert(int nNumRow);
  MySheet* DeleteCLM(int nNumCLM);
  // A copy of rows nNumRow .. nNumRow + nCnt - 1 is inserted above nNumRow.
  MySheet* CopyRange(int nNumRow, int nCnt);
  // Height in points of nCnt rows from nNumRow; 0 hides them.
  MySheet* SetRowHeight(int nNumRow, int nCnt, double nNewHeight);

  // The property Value of the current cell: read typed content (NIL for an empty cell);
  // write a text, number, date or logical. Writing NIL reads instead.
  tamrel::Value Value();
  tamrel::Value Value(const tamrel::Value& value);
  // The property Text: read the displayed text; a write is a write of Value.
  tamrel::Value Text();
  tamrel::Value Text(const tamrel::Value& value);

  workbook::Sheet* oSheet() { return sheet_; }

 private:
  bool Active() const;
  workbook::Sheet& Current();

  std::shared_ptr<workbook::Workbook> book_;
  workbook::Sheet* sheet_ = nullptr;
  int row_ = 0, col_ = 0;
  tamrel::Value value_, text_;
  friend class MyOffice;
};

}  // namespace tamrel
