#!/usr/bin/python3
"""Reads a printed report back with openpyxl and the form with dbfread, independently of
the program, and checks what the test expects of it.

check_workbook.py REPORT WORKBOOK FORM_DBF EXPECTATIONS [WORKBOOK FORM_DBF EXPECTATIONS ...]

EXPECTATIONS, one tab-separated line each:
  block FIRST_ROW MARKED   the template's block of marked rows (lines beyond it move what
                           stands below the block down)
  amount ROW COL REC FIELD the cell holds the figure of FIELD of the REC-th (0-based)
                           visible record, to the kopeck
  text ROW COL TEXT        the cell holds exactly TEXT (ROW after the block moves)
Every visible "#1" left is a failure too. Prints one line per failure; exit 1 on any.
"""
import sys

import openpyxl
from dbfread import DBF


def number(cell_value):
    if cell_value is None:
        return 0.0
    if isinstance(cell_value, (int, float)):
        return float(cell_value)
    text = str(cell_value).replace("\u00a0", "").replace(" ", "").replace(",", ".")
    return float(text) if text else 0.0


def check(book_path, dbf_path, expect_path):
    sheet = openpyxl.load_workbook(book_path).worksheets[0]
    records = list(DBF(dbf_path, encoding="cp866", char_decode_errors="strict"))
    failures = []
    block_first, block_marked = 0, 0
    lines = [l.rstrip("\n").split("\t") for l in open(expect_path, encoding="utf-8") if l.strip()]
    for parts in lines:
        if parts[0] == "block":
            block_first, block_marked = int(parts[1]), int(parts[2])
    shift = max(0, len(records) - block_marked) if block_marked else 0

    def moved(row):
        return row + shift if block_marked and row >= block_first + block_marked else row

    for parts in lines:
        kind = parts[0]
        if kind == "amount":
            row, col, rec, field = int(parts[1]), int(parts[2]), int(parts[3]), parts[4]
            want = float(records[rec][field] or 0)
            got = number(sheet.cell(row=row, column=col).value)
            if abs(want - got) >= 0.005:
                failures.append(f"({row},{col}) {field} of record {rec}: {got} instead of {want}")
        elif kind == "text":
            row, col, want = moved(int(parts[1])), int(parts[2]), parts[3] if len(parts) > 3 else ""
            got = sheet.cell(row=row, column=col).value
            got = "" if got is None else str(got)
            if got != want:
                failures.append(f"({row},{col}): {got!r} instead of {want!r}")
    for row in sheet.iter_rows():
        for cell in row:
            if isinstance(cell.value, str) and cell.value.strip() == "#1":
                dim = sheet.row_dimensions[cell.row]
                if not (dim.hidden or dim.height == 0):
                    failures.append(f"({cell.row},{cell.column}): a marker left visible")
    return [f"{book_path}: {f}" for f in failures]


def main():
    report_path, rest = sys.argv[1], sys.argv[2:]
    failures = []
    for i in range(0, len(rest) - 2, 3):
        failures += check(rest[i], rest[i + 1], rest[i + 2])
    report = "".join(f + "\n" for f in failures) + f"{len(rest) // 3} workbooks, {len(failures)} failures\n"
    with open(report_path, "w", encoding="utf-8") as out:
        out.write(report)
    print(report, end="")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
