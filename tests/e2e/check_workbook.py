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
  page ORIENTATION TITLES  laid out for paper: A4 in ORIENTATION, fitted to one page wide,
                           heading rows TITLES ("18:20", "-" for none) repeated, a print area
                           that holds every shown text, wrapped texts given the height they
                           need, and the signature block ("Подписи") on one page with the
                           table's last line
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


def area_bounds(text):
    """(first_row, first_col, last_row, last_col) of "'Лист1'!$A$1:$J$200"."""
    ref = text.split("!")[-1].replace("$", "")
    first, _, last = ref.partition(":")
    a, b = openpyxl.utils.cell.coordinate_from_string(first), openpyxl.utils.cell.coordinate_from_string(last or first)
    return (a[1], openpyxl.utils.cell.column_index_from_string(a[0]), b[1], openpyxl.utils.cell.column_index_from_string(b[0]))


def column_points(sheet, col):
    dim = sheet.column_dimensions.get(openpyxl.utils.get_column_letter(col))
    width = dim.width if dim is not None and dim.customWidth else 8.43
    return 0 if not width or (dim is not None and dim.hidden) else int(width * 7 + 5) * 0.75


def check_page(book, sheet, orientation, titles):
    failures = []
    ps = sheet.page_setup
    if ps.orientation != orientation or str(ps.paperSize) != "9":
        failures.append(f"paper {ps.paperSize} {ps.orientation} instead of A4 {orientation}")
    if not sheet.sheet_properties.pageSetUpPr.fitToPage or str(ps.fitToWidth) != "1" or str(ps.fitToHeight) != "0":
        failures.append("not fitted to one page wide")
    m = sheet.page_margins
    if not all(0.2 <= x <= 1.0 for x in (m.left, m.right, m.top, m.bottom)):
        failures.append(f"margins {m.left} {m.right} {m.top} {m.bottom}")
    want = None if titles == "-" else "$" + titles.replace(":", ":$")
    if sheet.print_title_rows != want:
        failures.append(f"heading rows {sheet.print_title_rows} instead of {want}")
    areas = sheet.print_area if isinstance(sheet.print_area, list) else [sheet.print_area] if sheet.print_area else []
    if len(areas) != 1:
        return failures + [f"print area {sheet.print_area}"]
    r1, c1, r2, c2 = area_bounds(areas[0])

    def shown(r):
        d = sheet.row_dimensions[r]
        return not (d.hidden or d.height == 0)

    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is None or str(cell.value).strip() == "" or not shown(cell.row):
                continue
            if not (r1 <= cell.row <= r2 and c1 <= cell.column <= c2) and column_points(sheet, cell.column) > 0:
                failures.append(f"({cell.row},{cell.column}) outside the print area {areas[0]}")
            if cell.alignment.wrap_text and isinstance(cell.value, str):
                width = column_points(sheet, cell.column)
                rows = [cell.row]
                for merged in sheet.merged_cells.ranges:
                    if cell.coordinate in merged:
                        width = sum(column_points(sheet, c) for c in range(merged.min_col, merged.max_col + 1))
                        rows = range(merged.min_row, merged.max_row + 1)
                size = cell.font.sz or 11
                # Half an em a character on average: a name that needs more lines than its rows hold is cut.
                lines = max(1, -(-int(len(cell.value.strip()) * 0.5 * size) // max(1, int(width - 4))))
                height = sum(sheet.row_dimensions[r].height or 15 for r in rows if shown(r))
                if height < lines * size * 1.15:
                    failures.append(f"({cell.row},{cell.column}) row height {height} cuts a text of {lines} lines")
    sign = [d for d in book.defined_names.definedName if d.name == "Подписи"]
    if sign:
        s1, _, s2, _ = area_bounds(sign[0].attr_text)
        last = s1 - 1
        while last > r1 and (not shown(last) or all(
                sheet.cell(row=last, column=c).value in (None, "") for c in range(c1, c2 + 1))):
            last -= 1
        breaks = [b.id + 1 for b in sheet.row_breaks.brk]
        if any(last < b <= s2 for b in breaks):
            failures.append(f"a page break inside the signature block {last}-{s2}: {breaks}")
        if not (r1 <= s1 and s2 <= r2):
            failures.append(f"signature block {s1}-{s2} outside the print area")
    else:
        failures.append("no signature block")
    return failures


def check(book_path, dbf_path, expect_path):
    book = openpyxl.load_workbook(book_path)
    sheet = book.worksheets[0]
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
        elif kind == "page":
            failures += check_page(book, sheet, parts[1], parts[2])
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
