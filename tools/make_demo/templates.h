#pragma once
// Spreadsheet templates of the reports, made from a small description per template:
//
//   file F1.xlsx          the template's file name in WED/XLS<yyyy><q>/
//   blank F1              the form whose rows the template lists, one marked row each
//   rows 21               the first marked row
//   marker 3              the column of the "#1" marker the output scans for (0: none)
//   count 335             mark this many rows instead of one per blank row
//   name 1                the column of the line names (0: none)
//   code 2                the column of the line codes (0: none)
//   amounts 3 10          the columns the output fills with amounts
//   numbers 20 1 10       the column numbers 1, 2, … in row 20, columns 1 to 10
//   width 1 60            a column width
//   widths 3 19 0         the width of columns 3 to 19 (0: not shown)
//   cell 1 1 Текст        a fixed text (row, column, text); "bold" after the column: bold
//   list 0                no rows listed from the blank: the layout is the fixed cells alone
//   money 11 4 10         amount format on the cells of a row from one column to another
//   page landscape        the orientation of the official form (portrait by default)
//   titles 18 20          the heading rows of the table, bordered and repeated on every page
//   sign 194 199          the signature block, kept whole and on the page of the table's end
//   lastcol 10            the last printed column (default: the last one with a width)
//   tablecols 2           the lines are bordered in columns 1 to 2 only (default: to lastcol)
//   merge 7 2 7 8         merged cells (first row, column, last row, column)
//   field 7 2 8           a line to write a value on: row, columns merged, wrapped, underlined
//   box 10 3 12           the codes box: column 10, rows 3 to 12 bordered
//   height 2 24           a row height in points (rows with text get theirs from the text)
//   kind 5 4              the cell that names the kind of funding on the printout
//   debt 5 4              the cell that names debit or credit debts on the printout
// A cell text in parentheses outside the heading is a small hint under a line ("(подпись)").
// Every template is laid out for A4, fitted to one page wide, with its print area.
#include <string>

#include "source_table.h"

namespace tamrel::demo {

// Writes the template described by descriptionPath, listing the rows of blank, to path.
void WriteTemplate(const std::string& descriptionPath, const SourceTable& blank, const std::string& path);
// The blank a description names.
std::string TemplateBlank(const std::string& descriptionPath);
std::string TemplateFile(const std::string& descriptionPath);

}  // namespace tamrel::demo
