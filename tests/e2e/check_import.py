#!/usr/bin/python3
"""Checks an imported form against the workbook it came from, read with openpyxl and dbfread,
independently of the program.

check_import.py sheet WORKBOOK CODE_COL FIRST_ROW VALUE_COLS FORM_DBF BLANK_DBF
    every line whose code the sheet carries (all digits, 2 to 6 characters, in CODE_COL from
    FIRST_ROW on, 201 rows) holds the sheet's figures in N1, N2, ... (VALUE_COLS, comma
    separated); every other line holds the blank's figures.
check_import.py same FORM_DBF OTHER_DBF
    both tables hold the same figures in every N field, line by line.
Prints one line per failure; exit 1 on any.
"""
import sys

import openpyxl
from dbfread import DBF


def number(value):
    if value is None:
        return 0.0
    if isinstance(value, (int, float)):
        return float(value)
    text = str(value).replace("\u00a0", "").replace(" ", "").replace(",", ".")
    try:
        return float(text) if text else 0.0
    except ValueError:
        return 0.0


def code_text(value):
    if value is None:
        return ""
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    return str(value).strip()


def n_fields(table):
    return [f.name for f in table.fields if f.name.startswith("N") and f.name[1:].isdigit()]


def sheet(book_path, code_col, first_row, value_cols, form_path, blank_path):
    ws = openpyxl.load_workbook(book_path, data_only=True).worksheets[0]
    lines = {}
    for row in range(first_row, first_row + 201):
        code = code_text(ws.cell(row=row, column=code_col).value)
        if code.isdigit() and 2 <= len(code) <= 6 and code not in lines:
            lines[code] = [number(ws.cell(row=row, column=c).value) for c in value_cols]
    form = list(DBF(form_path, encoding="cp866"))
    blank = list(DBF(blank_path, encoding="cp866"))
    failures = []
    if len(form) != len(blank):
        failures.append(f"{len(form)} records, the blank has {len(blank)}")
    matched = 0
    for i, (rec, empty) in enumerate(zip(form, blank)):
        code = (rec["KODSTR"] or "").strip()
        fields = [f"N{k + 1}" for k in range(len(value_cols))]
        if code in lines:
            matched += 1
            for field, want in zip(fields, lines[code]):
                got = float(rec[field] or 0)
                if abs(got - want) > 0.005:
                    failures.append(f"line {code} {field}: {got} in the form, {want} in the sheet")
        else:
            for field in n_fields(DBF(form_path, encoding="cp866")):
                got, want = float(rec[field] or 0), float(empty[field] or 0)
                if abs(got - want) > 0.005:
                    failures.append(f"record {i + 1} ({code or 'no code'}) {field}: {got}, the blank has {want}")
    if matched == 0:
        failures.append("no line of the form is in the sheet")
    return failures


def same(form_path, other_path):
    a = list(DBF(form_path, encoding="cp866"))
    b = list(DBF(other_path, encoding="cp866"))
    failures = []
    if len(a) != len(b):
        failures.append(f"{len(a)} records against {len(b)}")
    fields = n_fields(DBF(form_path, encoding="cp866"))
    for i, (x, y) in enumerate(zip(a, b)):
        for field in fields:
            if abs(float(x[field] or 0) - float(y[field] or 0)) > 0.005:
                failures.append(f"record {i + 1} ({(x['KODSTR'] or '').strip()}) {field}: {x[field]} against {y[field]}")
    return failures


def main(argv):
    if argv[1] == "sheet":
        failures = sheet(argv[2], int(argv[3]), int(argv[4]), [int(c) for c in argv[5].split(",")], argv[6], argv[7])
    else:
        failures = same(argv[2], argv[3])
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
