"""Compares form tables read back from the program's own treasury files with the tables they
were written from, every field of every record, reading both with dbfread.

Usage: check_read_back.py MANIFEST.json
The manifest is a list of {"what", "before", "after", "unwritten": ["ROW COLUMN", ...] (ROW: the KODSTR, or the NAME of a row without one),
"unwritten_columns": [COLUMN, ...], "codes": [FIELD, ...]}: the fields of "codes" (code
columns the export writes as the treasury takes them) are not compared, and cells the export named as not written (and, in those
columns, the grand total of 0503769, K1 88000000, which sums them) are left out. Exit code 1 and
one line per cell that differs.
"""
import json
import sys

from dbfread import DBF


def rows(path):
    return list(DBF(path, encoding="cp866", load=True, ignore_missing_memofile=True))


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    bad = []
    cells = 0
    for case in cases:
        before, after = rows(case["before"]), rows(case["after"])
        if len(before) != len(after):
            bad.append(f"{case['what']}: {len(before)} records, read back {len(after)}")
            continue
        skip = set(case.get("unwritten", []))
        skip_columns = set(case.get("unwritten_columns", []))
        codes = set(case.get("codes", []))
        for number, (b, a) in enumerate(zip(before, after), 1):
            # A row is named by its line code, else by its name (a 0503769 account row's codes).
            code = str(b.get("KODSTR") or "").strip() or str(b.get("NAME") or "").strip()
            for field, value in b.items():
                if field in codes:
                    continue
                column = field[0] == "N" and field[1:].isdigit()
                if column and (f"{code} {field}" in skip or
                               (int(field[1:]) in skip_columns and b.get("K1") == 88000000)):
                    continue
                cells += 1
                other = a.get(field)
                if isinstance(value, float) or isinstance(other, float):
                    same = round(float(value or 0), 2) == round(float(other or 0), 2)
                else:
                    same = (value or "") == (other or "")
                if not same:
                    bad.append(f"{case['what']}: record {number} ({code}) {field}: {value!r} -> {other!r}")
    for line in bad[:200]:
        print(line)
    print(f"{len(cases)} tables, {cells} cells compared, {len(bad)} differ")
    return 1 if bad or not cells else 0


if __name__ == "__main__":
    sys.exit(main())
