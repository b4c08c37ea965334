"""Dumps DBF tables as text with dbfread, an independent reader, for demo_root_tests.

usage: dbf_dump.py OUTPUT TABLE...   (code page 866 unless the file's language byte says 1251)
One block per table: "TABLE <path>", "FIELDS name:type:length:decimals,...", one line per
record with the values joined by "|" (numbers with the field's decimals, logicals T/F,
empty fields as nothing, texts without trailing blanks).
"""
import sys

from dbfread import DBF


def code_page(path):
    with open(path, "rb") as f:
        header = f.read(32)
    return "cp1251" if header[29] == 0xC9 else "cp866"


def text(field, value):
    if value is None:
        return ""
    if field.type == "N":
        return format(value, ".%df" % field.decimal_count)
    if field.type == "L":
        return "T" if value else "F"
    if field.type == "D":
        return value.strftime("%Y%m%d")
    return str(value)


def main():
    out = open(sys.argv[1], "w", encoding="utf-8")
    for path in sys.argv[2:]:
        table = DBF(path, encoding=code_page(path), char_decode_errors="strict")
        out.write("TABLE %s\n" % path)
        out.write("FIELDS %s\n" % ",".join(
            "%s:%s:%d:%d" % (f.name, f.type, f.length, f.decimal_count) for f in table.fields))
        for record in table:
            out.write("|".join(text(f, record[f.name]) for f in table.fields) + "\n")
    out.close()


if __name__ == "__main__":
    main()
