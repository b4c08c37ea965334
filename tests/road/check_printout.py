"""Checks a printout against the form it was printed from, and a form imported back from a
printout against the form as it was, with openpyxl and dbfread, independently of the program.

check_printout.py book KIND STATE BOOK FORM_DBF
    KIND is the spreadsheet import's kind (1 0503730, 2 0503721, 3 to 7 0503768), STATE 1 for a
    state-owned institution. Every line of the form, in record order, is found in the book by
    its code in column B (below the previous line found), and each amount the layout prints for
    that line is in its column as the form holds it; an amount the layout does not print must
    be 0 in the form (a figure the book lost) and its cell empty.
check_printout.py same FORM_DBF OTHER_DBF
    both tables hold the same records with the same value in every field.
check_printout.py figures FORM_DBF OTHER_DBF
    the same, for the amount fields N1, N2, ... only (a form of another institution's names).
Prints one line per failure; exit 1 on any.
"""
import sys

import openpyxl
from dbfread import DBF


def columns(kind, state, kodn):
    """Template column of each amount N<k> the layout prints for a line (the official blanks)."""
    if kind == 1:
        out = {k: 2 + k for k in range(1, 7)}
        if not state:
            out.update({7: 9, 8: 10})
        return out, 21
    if kind == 2:
        out = {1: 4, 2: 5, 3: 6}
        if not state:
            out[4] = 7
        return out, 16
    if not state and kodn >= 450:
        return {1: 4, 2: 6, 5: 8, 8: 11}, 14
    return {k: 3 + k for k in range(1, 9)}, 14


def amount(value):
    if value is None:
        return 0.0
    if isinstance(value, (int, float)):
        return float(value)
    text = str(value).replace("\u00a0", "").replace(" ", "").replace(",", ".")
    return float(text) if text else 0.0


def n_fields(table):
    return [f.name for f in table.fields if f.name.startswith("N") and f.name[1:].isdigit()]


def book(kind, state, book_path, form_path):
    failures = []
    ws = openpyxl.load_workbook(book_path).worksheets[0]
    table = DBF(form_path, encoding="cp866")
    fields = n_fields(table)
    row = None
    for i, rec in enumerate(table, start=1):
        code = (rec["KODSTR"] or "").strip()
        kodn = float(rec["KODN"] or 0)
        printed, first = columns(kind, state, kodn)
        start = first if row is None else row + 1
        row = next((r for r in range(start, ws.max_row + 1) if str(ws.cell(r, 2).value or "").strip() == code), None)
        if row is None:
            failures.append(f"record {i} ({code}): no row of the book carries its code")
            return failures
        for field in fields:
            k = int(field[1:])
            figure = round(float(rec[field] or 0), 2)
            if k in printed:
                try:
                    cell = amount(ws.cell(row, printed[k]).value)
                except ValueError:
                    failures.append(f"record {i} ({code}) {field}: {ws.cell(row, printed[k]).value!r} is no amount")
                    continue
                if abs(cell - figure) > 0.005:
                    failures.append(f"record {i} ({code}) {field}: {figure} in the form, {cell} in the book")
            elif figure != 0:
                failures.append(f"record {i} ({code}) {field}: {figure} in the form is not printed")
    return failures


def same(form_path, other_path, only_figures=False):
    a = list(DBF(form_path, encoding="cp866"))
    b = list(DBF(other_path, encoding="cp866"))
    failures = []
    if len(a) != len(b):
        failures.append(f"{len(a)} records against {len(b)}")
    for i, (x, y) in enumerate(zip(a, b), start=1):
        for field in x.keys():
            if only_figures and not (field.startswith("N") and field[1:].isdigit()):
                continue
            u, v = x[field], y.get(field)
            if isinstance(u, float) or isinstance(v, float):
                differ = abs(float(u or 0) - float(v or 0)) > 0.005
            else:
                differ = u != v
            if differ:
                failures.append(f"record {i} ({(x.get('KODSTR') or '').strip()}) {field}: {u!r} against {v!r}")
    return failures


def main(argv):
    if argv[1] == "book":
        failures = book(int(argv[2]), argv[3] == "1", argv[4], argv[5])
    else:
        failures = same(argv[2], argv[3], argv[1] == "figures")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
