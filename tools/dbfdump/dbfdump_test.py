#!/usr/bin/python3
"""dbfdump end to end: structure, records as UTF-8 with deleted ones marked, both code pages,
and a file that is not a table."""
import os
import struct
import subprocess
import sys
import tempfile


def write_dbf(path, records, encoding):
    """NAME C(8), SUMMA N(8,2); records are (deleted, name, summa text)."""
    fields = [("NAME", b"C", 8, 0), ("SUMMA", b"N", 8, 2)]
    record_size = 1 + sum(f[2] for f in fields)
    header_size = 32 + 32 * len(fields) + 1
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, len(records), header_size, record_size))
        for name, kind, length, dec in fields:
            f.write(struct.pack("<11sc4xBB14x", name.encode("ascii"), kind, length, dec))
        f.write(b"\r")
        for deleted, name, summa in records:
            f.write((b"*" if deleted else b" ") + name.encode(encoding).ljust(8, b" ") + summa.encode("ascii").rjust(8, b" "))
        f.write(b"\x1a")


def run(tool, *args):
    p = subprocess.run([tool, *args], capture_output=True, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def main():
    tool = sys.argv[1]
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)

    records = [(False, "Ёлка", "12.50"), (True, "удалена", "-3.00"), (False, "", "")]
    with tempfile.TemporaryDirectory(prefix="dbfdump-test-") as root:
        p866 = os.path.join(root, "T866.DBF")
        write_dbf(p866, records, "cp866")
        code, out, err = run(tool, p866)
        expect(code == 0, f"866 table: exit {code}\n{err}")
        lines = out.splitlines()
        expect("NAME       C   8  0" in lines and "SUMMA      N   8  2" in lines, f"structure missing:\n{out}")
        expect("1 |Ёлка    |   12.50" in lines, f"record 1:\n{out}")
        expect("2*|удалена |   -3.00" in lines, f"deleted record 2:\n{out}")
        expect("3 |        |        " in lines, f"blank record 3:\n{out}")

        p1251 = os.path.join(root, "T1251.DBF")
        write_dbf(p1251, records, "cp1251")
        code, out, err = run(tool, "--cp", "1251", p1251)
        expect(code == 0 and "1 |Ёлка    |   12.50" in out.splitlines(), f"1251 table: exit {code}\n{out}{err}")

        bad = os.path.join(root, "BAD.DBF")
        with open(bad, "wb") as f:
            f.write(b"not a table at all")
        code, out, err = run(tool, bad)
        expect(code != 0 and "BAD.DBF" in err, f"damaged file: exit {code}\n{err}")
        code, out, err = run(tool, "--cp", "437", p866)
        expect(code == 2, f"unknown code page: exit {code}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
