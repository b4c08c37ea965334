/*
 * Reads and writes cells of one workbook sheet through a current-cell selection, converting
 * between the program's Value type and the workbook's cell values. Create binds the sheet to the
 * owner's active workbook, Cells selects, and Value and Text act on that selection. While no
 * workbook is bound, row and column calls do nothing but return this, so call chains still run,
 * and reads give the last remembered value. Selecting no cell, or one out of range, throws
 * WorkbookError.
 */
#include "platform/workbook/mysheet.h"

#include <cmath>

#include "platform/workbook/myoffice.h"
#include "platform/xbase/date.h"

namespace tamrel {

using workbook::CellValue;
using workbook::WorkbookError;

// Reads the owner through a plain pointer, so the MyOffice has to outlive its sheets for as long
// as they are called.
bool MySheet::Active() const { return oParent && (oParent->nVersion == 1 || oParent->nVersion == 2) && sheet_; }

workbook::Sheet& MySheet::Current() {
  if (!sheet_) throw WorkbookError("Лист книги не открыт.");
  return *sheet_;
}

MySheet* MySheet::Create(MyOffice* oOffice, int nNumSheet) {
  oParent = oOffice;
  book_.reset();
  sheet_ = nullptr;
  if (oOffice && (oOffice->nVersion == 1 || oOffice->nVersion == 2) && oOffice->active_) {
    // Sharing the workbook keeps sheet_ valid after the owner drops it in Quit or opens another.
    book_ = oOffice->active_;
    sheet_ = &book_->sheet(nNumSheet - 1);
  }
  return this;
}

MySheet* MySheet::Cells(int nRow, int nColmn) {
  if (!Active()) return this;
  // Checked before the selection moves, so a rejected cell leaves the earlier one current.
  if (nRow < 1 || nRow > workbook::kMaxRows || nColmn < 1 || nColmn > workbook::kMaxColumns)
    throw WorkbookError("Ячейка (строка " + std::to_string(nRow) + ", столбец " + std::to_string(nColmn) +
                        ") вне листа.");
  row_ = nRow;
  col_ = nColmn;
  return this;
}

MySheet* MySheet::Delete(int nNumRow) {
  if (Active()) Current().DeleteRows(nNumRow, 1);
  return this;
}

MySheet* MySheet::Insert(int nNumRow) {
  // The selection is a pair of coordinates and does not follow the content: after Insert(3) a
  // selected cell in row 3 is in the new copy, and the old row is row 4.
  if (Active()) Current().InsertCopiedRows(nNumRow, 1);
  return this;
}

MySheet* MySheet::DeleteCLM(int nNumCLM) {
  if (Active()) Current().DeleteColumn(nNumCLM);
  return this;
}

MySheet* MySheet::CopyRange(int nNumRow, int nCnt) {
  if (Active()) Current().InsertCopiedRows(nNumRow, nCnt);
  return this;
}

MySheet* MySheet::SetRowHeight(int nNumRow, int nCnt, double nNewHeight) {
  if (!Active()) return this;
  // A count of zero or less changes nothing.
  for (int i = 0; i < nCnt; ++i) Current().SetRowHeight(nNumRow + i, nNewHeight);
  return this;
}

namespace {

tamrel::Value FromCell(const CellValue& v) {
  switch (v.kind) {
    case CellValue::Kind::Number: return tamrel::Value(v.number);
    case CellValue::Kind::Text: return tamrel::Value(v.text);
    case CellValue::Kind::Boolean: return tamrel::Value(v.number != 0);
    case CellValue::Kind::Date: {
      int y, m, d;
      // Only year, month and day are taken, so a time of day in the cell is dropped.
      workbook::YmdFromSerial(v.number, &y, &m, &d);
      return tamrel::Value(Date::FromYmd(y, m, d));
    }
    case CellValue::Kind::Empty:
    case CellValue::Kind::Error: break;  // an error value reads as an empty cell
  }
  return {};
}

CellValue ToCell(const tamrel::Value& v) {
  switch (v.type()) {
    case tamrel::Value::Type::Character: return CellValue::Str(v.str());
    case tamrel::Value::Type::Numeric: return CellValue::Num(v.num());
    case tamrel::Value::Type::Logical: return CellValue::Bool(v.logical());
    case tamrel::Value::Type::Date: {
      Date d = v.date();
      // An empty date has no serial number, so the cell gets an empty value instead.
      if (d.IsEmpty()) return {};
      return CellValue::DateSerial(workbook::SerialFromYmd(d.Year(), d.Month(), d.Day()));
    }
    case tamrel::Value::Type::Array: throw WorkbookError("Массив нельзя записать в одну ячейку.");
    // MySheet::Value turns NIL into a read before it gets this far.
    case tamrel::Value::Type::Nil: break;
  }
  return {};
}

}  // namespace

// The type is spelled tamrel::Value because inside the class the bare name means this method.
tamrel::Value MySheet::Value() {
  if (!Active()) return value_;
  if (row_ == 0) throw WorkbookError("Ячейка листа не выбрана.");
  value_ = FromCell(Current().Get(row_, col_));
  return value_;
}

tamrel::Value MySheet::Value(const tamrel::Value& value) {
  if (value.IsNil()) return Value();
  if (!Active()) return value_;
  if (row_ == 0) throw WorkbookError("Ячейка листа не выбрана.");
  value_ = value;
  Current().Set(row_, col_, ToCell(value));
  return value_;
}

tamrel::Value MySheet::Text() {
  if (!Active()) return text_;
  if (row_ == 0) throw WorkbookError("Ячейка листа не выбрана.");
  text_ = tamrel::Value(Current().DisplayText(row_, col_));
  return text_;
}

tamrel::Value MySheet::Text(const tamrel::Value& value) {
  if (value.IsNil()) return Text();
  Value(value);
  // Keeps the value as given, such as a Date; the next read replaces it with the displayed text.
  text_ = value;
  return text_;
}

}  // namespace tamrel
