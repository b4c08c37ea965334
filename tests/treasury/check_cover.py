"""Checks that every non-zero figure of the form tables a treasury exchange file was made from is
in the file or named in the closing message, reading the tables with dbfread and the file with
Python's cp1251 codec, outside the program.

usage: check_cover.py MANIFEST.json
MANIFEST is a JSON list of {"file", "message", "tables": [TABLE.DBF, ...], "passed": [[STEM, FIELD,
VALUE, COLUMNS], ...]}; "passed" names the cells that are no figure of the file (codes) or that it
is known to leave out: of table STEM (the stem before the period digits), the records whose FIELD
is VALUE ("#" for the record number, "*" for every record), columns COLUMNS ("N1,N4", or "*" for all). A figure (a numeric
column N1, N2, ... of a record, written with its decimals) is in the file when an amount field of a
row of the file's table blocks has its value; it is named when the closing message (or FILE.log,
the whole list of a long one) holds its value as a number. Exit 0 when every figure is placed.
"""
import json
import os
import re
import sys
from decimal import Decimal, InvalidOperation

from dbfread import DBF

FIGURE = re.compile(r"^N[0-9]+$")
AMOUNT = re.compile(r"^-?[0-9]+(\.[0-9]+)?$")
NUMBER = re.compile(r"-?[0-9]+(?:[.,][0-9]+)?")


def value(text):
    try:
        return Decimal(text.replace(" ", "").replace("\u00a0", "").replace(",", ".")).quantize(Decimal("0.01"))
    except InvalidOperation:
        return None


def file_amounts(path):
    text = open(path, "rb").read().decode("cp1251")
    out, inside = set(), False
    for line in text.split("\r\n"):
        if line == "#$":
            inside = True
        elif line == "#" or line.startswith("ТБ="):
            inside = False
        elif inside:
            for field in line.split("|"):
                if AMOUNT.match(field):
                    out.add(value(field))
    return out


def named_amounts(message, path):
    text = message
    if os.path.exists(path + ".log"):
        text += "\n" + open(path + ".log", encoding="utf-8", errors="replace").read()
    return {v for v in (value(m.group(0)) for m in NUMBER.finditer(text)) if v is not None}


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    errors, figures = [], 0
    for entry in manifest:
        have = file_amounts(entry["file"]) | named_amounts(entry["message"], entry["file"])
        for path in entry["tables"]:
            if not os.path.exists(path):
                continue
            t = DBF(path, encoding="cp866")
            stem = os.path.basename(path)[:-7].upper()
            rules = [p for p in entry.get("passed", []) if p[0].upper() == stem]
            for i, r in enumerate(t):
                def passed(column):
                    for _, field, want, columns in rules:
                        got = str(i + 1) if field == "#" else str(r.get(field) if r.get(field) is not None else "")
                        got = got.strip()
                        if got.endswith(".0"):
                            got = got[:-2]
                        if (field == "*" or got == want) and (columns == "*" or column in columns.split(",")):
                            return True
                    return False
                for f in t.fields:
                    if f.type != "N" or not FIGURE.match(f.name) or not r[f.name] or passed(f.name):
                        continue
                    figures += 1
                    v = Decimal(repr(r[f.name])).quantize(Decimal("0.01"))
                    if v not in have and -v not in have:
                        errors.append("%s: record %d (%s) %s %s is neither in %s nor named" % (
                            os.path.basename(path), i + 1, (r.get("KODSTR") or "").strip(), f.name, v,
                            os.path.basename(entry["file"])))
    for e in errors:
        print(e)
    print("%d files, %d figures, %d differences" % (len(manifest), figures, len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
