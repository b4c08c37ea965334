"""Checks a state-owned form of group 3 (0503127) or 28 (0503128) after the treasury text import
against the file it was loaded from, read here on its own: the table rows of the file (cp1251,
between "#$" and "#"), the numbered sections ("010" of group 3 and "200" go to the rows numbered
10, 11… and 200, 210, 211…), the other lines by line code above the border, the amounts cut
field by field.

usage: check_state_import.py GROUP FILE.TXT BEFORE.DBF AFTER.DBF
Prints "loaded L cells C not loaded N: list…". Exit 0 when every row that took a line holds the
line's amounts and its name, and every other row without a formula holds zeros and its old name.
A row takes one line a run: a second line of its code finds no row and is listed. The lines of
a numbered section fill its records in order, none passed over.
"""
import re
import sys

from dbfread import DBF


def amount(text):
    m = re.match(r"\s*([-+]?(\d+\.?\d*|\.\d+))", text)
    return round(float(m.group(1)), 2) if m else 0.0


def amounts(rest, count):
    out = []
    for _ in range(count):
        bar = rest.find("|")
        if bar <= 0:  # an empty field, or none left: this and every later amount is 0
            out.append(0.0)
            continue
        out.append(amount(rest[:bar]))
        rest = rest[bar + 1:]
    return out


def main():
    group, path, before_path, after_path = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    count, border = (8, 450) if group == 3 else (9, 510)
    text = open(path, "rb").read().decode("cp1251")
    rows, inside = [], False  # a table's rows stand between "#$" and the next "#"
    for line in text.split("\r\n"):
        if inside and line.startswith("#"):
            inside = False
        elif inside:
            rows.append(line.rstrip(" "))
        elif line == "#$":
            inside = True
    before = list(DBF(before_path, encoding="cp866"))
    after = list(DBF(after_path, encoding="cp866"))

    first, second = 199, 9
    got = {}  # record index -> (amounts, name or None when the row keeps its own)
    loaded, missing, faults, last = 0, [], [], {}
    for r in rows:
        if len(r) <= 30 or "|" not in r[:8]:
            continue
        key = r[0:3]
        hint = 0
        if key == "200":
            first += 1
            if first == 201:
                first = 210
            hint = first
        elif group == 3 and key == "010":
            second += 1
            hint = second
        listed = r[4:7] + r[8:12] + r[13:23] + r[24:27] if key == "200" else r[4:7] + r[8:25]
        start = 29 if key == "200" or (group == 3 and key == "450") else (27 if group == 3 else 9)
        values = amounts(r[start - 1:], count)
        at = None
        for i, rec in enumerate(before):
            kodn = rec["KODN"] or 0
            if i in got:  # a row takes one line a run (the project's recorded choice)
                continue
            if (10 <= kodn < border and kodn == hint) or (kodn >= border and (rec["KODSTR"] or "").strip() == key.strip()):
                at = i
                break
        if at is None:
            missing.append(listed.strip())
            continue
        loaded += 1
        if hint:  # the n-th line of a section fills the section's n-th record, none passed over
            if key in last and at != last[key] + 1:
                faults.append("line %s %s went to record %d after record %d" % (key, listed, at + 1, last[key] + 1))
            last[key] = at
        kodn = before[at]["KODN"]
        got[at] = (values, None if kodn in (10, 200) or kodn >= 450 else listed)

    for i, (b, a) in enumerate(zip(before, after)):
        where = "KODN %s record %d" % (b["KODN"], i + 1)
        if i in got:
            values, name = got[i]
            for k in range(count):
                if abs((a["N%d" % (k + 1)] or 0) - values[k]) > 0.005:
                    faults.append("%s N%d %s, file %s" % (where, k + 1, a["N%d" % (k + 1)], values[k]))
            want = name if name is not None else (b["NAME"] or "")
            if (a["NAME"] or "").strip() != want.strip():
                faults.append("%s NAME %r, expected %r" % (where, a["NAME"], want))
        elif not (b["FORMULA"] or "").strip():
            for k in range(count):
                if a["N%d" % (k + 1)]:
                    faults.append("%s N%d %s, not zeroed" % (where, k + 1, a["N%d" % (k + 1)]))
            if (a["NAME"] or "") != (b["NAME"] or ""):
                faults.append("%s NAME %r changed" % (where, a["NAME"]))
    print("loaded %d cells %d not loaded %d: %s" % (loaded, loaded * count, len(missing), " ".join(missing[:11])))
    for f in faults:
        print(f)
    return 1 if faults or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
