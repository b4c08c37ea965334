#!/usr/bin/python3
"""formula --check end to end: a row-formula table with one good and one refused formula,
a table with only good ones, and a missing table."""
import os
import struct
import subprocess
import sys
import tempfile


def write_dbf(path, name, length, values):
    """A dBase III table with one C field, 866 text, no code-page byte."""
    record_size = 1 + length
    header_size = 32 + 32 + 1
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, len(values), header_size, record_size))
        f.write(struct.pack("<11sc4xBB14x", name.encode("ascii"), b"C", length, 0))
        f.write(b"\r")
        for v in values:
            f.write(b" " + v.encode("cp866").ljust(length, b" "))
        f.write(b"\x1a")


def run(tool, *paths):
    p = subprocess.run([tool, "--check", *paths], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout, p.stderr


def main():
    tool = sys.argv[1]
    failures = []

    def expect(cond, what):
        if not cond:
            failures.append(what)

    with tempfile.TemporaryDirectory(prefix="formula-check-") as root:
        mixed = os.path.join(root, "FORM1.DBF")
        write_dbf(mixed, "FORMULA", 40, ["A1+A2*2", "FOPEN('x')+A1", ""])
        code, out, err = run(tool, mixed)
        expect(code == 1, f"refused formula: exit {code}, want 1")
        expect(f"{mixed}: запись 2, FORMULA: " in out and "FOPEN" in out, f"refused formula not reported:\n{out}")
        expect("запись 1" not in out, f"good formula reported:\n{out}")
        expect(f"{mixed}: формул 2, ошибок 1" in out, f"summary line missing:\n{out}")

        good = os.path.join(root, "FORM2.DBF")
        write_dbf(good, "FORMULA", 40, ["ROUND(A1/3,2)", "[[A1+A3]]"])
        code, out, err = run(tool, good)
        expect(code == 0, f"good table: exit {code}, want 0\n{out}{err}")
        expect(f"{good}: формул 2, ошибок 0" in out, f"good table summary missing:\n{out}")

        code, out, err = run(tool, os.path.join(root, "MISSING.DBF"))
        expect(code == 2, f"missing table: exit {code}, want 2")
        expect("MISSING.DBF" in err, f"missing table not named:\n{err}")

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
