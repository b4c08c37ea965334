"""Checks the table rows of a treasury exchange file against the form tables, read with dbfread,
by the rows rules of 0503730 (7), 0503721 (8), 0503768 (7682..7687) and 0503710 (7110), for a report
year from 2020.

usage: check_rows.py KIND FILE.TXT TABLE.DBF [SECOND.DBF]
Exit 0 when every table block holds exactly the expected rows in order.
"""
import os
import sys

from dbfread import DBF


def amount(x):
    if not x:
        return "0"
    s = "%.2f" % round(x + (1e-9 if x > 0 else -1e-9), 2)
    return "0.00" if s == "-0.00" else s


def amounts(rec, keys):
    return "".join(amount(rec["N%d" % k] or 0) + "|" for k in keys)


def records(path):
    return list(DBF(path, encoding="cp866")) if path and os.path.exists(path) else []


def rows730(main, second):
    out = []
    for r in records(main):
        if not any(r["N%d" % k] for k in range(1, 9)):
            continue
        kodn = int(r["KODN"])
        code = str(kodn) if kodn < 1000 else "***"
        code = "0" + code if len(code) == 2 else code
        out.append(("01" if kodn < 400 else "02", code + "|" + amounts(r, range(1, 9))))
    excluded = {"021", "022", "031", "032", "033", "034", "035", "036", "041", "042", "121", "122", "123", "201",
                "202", "231", "232"}
    for r in records(second):
        stored = (r["KODSTR"] or "").ljust(10)
        if stored.strip() in excluded or not any(r["N%d" % k] for k in range(1, 9)):
            continue
        acc = {"28": "30", "29": "31", "30": "40"}.get(stored[:2], stored[:2])
        out.append(("03", acc + "|" + stored[:3] + "|" + amounts(r, range(1, 9))))
    return out


def rows721(main):
    out = []
    for r in records(main):
        if not any(r["N%d" % k] for k in range(1, 5)):
            continue
        kodn, kodstr, kp = int(r["KODN"]), (r["KODSTR"] or "").strip(), int(r["KODPOKAZ"] or 0)
        if kodn < 300:
            code = kodstr[:2] + "0"
        elif 3611 <= kodn <= 3618 or 3621 <= kodn <= 3628:
            code = kodstr[:3]
        else:
            code = ("0" + str(kodn)) if len(str(kodn)) == 2 else str(kodn)
        an = str(kp) if 90 < kp < 1000 else "***"
        out.append(("01", code + "|" + an + "|" + amounts(r, range(1, 5))))
    return out


def rows768(kind, main):
    act = {7682: "2", 7685: "5", 7686: "6"}.get(kind, "4")
    off = {"450": "01", "460": "02", "470": "03", "480": "05", "490": "07", "510": "21", "520": "22", "530": "23",
           "540": "24", "550": "25", "560": "26", "568": "27"}
    out = []
    for r in records(main):
        kodn = int(r["KODN"] or 0)
        n = [r["N%d" % k] or 0 for k in range(1, 9)]
        if kodn <= 0 or kodn in (461, 462, 471):
            continue
        if (kodn < 450 and not any(n)) or (kodn >= 450 and not any(n[:4])):
            continue
        name = (r["NAME"] or "").strip()
        acc, an = (name[-8:-3], name[-3:]) if len(name) >= 9 else ("00000", "000")
        code = str(int(r["KODPOKAZ"] or 0))
        if kodn < 310:
            lc = "0" + code[:2] if len(code) == 3 else code[:3] if len(code) == 4 else code
            out.append(("01", "|".join([act, acc, an, lc]) + "|" + amounts(r, range(1, 9))))
        elif kodn < 450:
            out.append(("02", "|".join([act, acc, an, code[:3]]) + "|" + amounts(r, range(1, 9))))
        else:
            out.append(("03", off.get(code[:3], "00") + "|" + code[:3] + "|" + amounts(r, (1, 2, 5, 8))))
    return out


def account(name):
    return ("".join((name or "").split()) + "0" * 18)


def rows710(main, second):
    out, later = [], []
    for r in records(second):
        kodn = int(r["KODN"] or 0)
        if not any(r["N%d" % k] for k in range(1, 5)) or not (kodn <= 304 or kodn == 307):
            continue
        if kodn == 307:
            codes = "*****************|*|*****|***|****|***"
        else:
            a, t6, t7 = account(r["NAME"]), int(r["TTN6"] or 0), int(r["TTN7"] or 0)
            c4 = "0000" if t6 < 100 else ("0%3d" % t6 if t6 < 1000 else "%4d" % t6)
            c3 = "***" if t7 < 100 else "%3d" % t7
            codes = "|".join([a[:17], a[17], a[18:23], a[23:26], c4, c3])
        later.append(("02", codes + "|" + amounts(r, range(1, 5))))
    for r in records(main):
        kodn = int(r["KODN"] or 0)
        n1 = amount(r["N1"] or 0)
        if not any(r["N%d" % k] for k in range(1, 5)):
            continue
        all12 = amounts(r, range(1, 13))
        zeros = "0" * 17
        if kodn == 20:
            kind = "4" if (r["N3"] or r["N4"]) else "5"
            out.append(("01", "|".join([zeros, kind, "30404", "000"]) + "|" + all12))
        elif kodn == 30:
            f = ["0"] * 12
            for k in (4, 7, 12):
                f[k - 1] = n1
            out.append(("01", "|".join([zeros, "4", "30406", "000"] + f) + "|"))
            f = ["0"] * 12
            for k in (1, 6, 9):
                f[k - 1] = n1
            out.append(("01", "|".join([zeros, "5", "30406", "000"] + f) + "|"))
        elif 80 <= kodn < 1200:
            a = account(r["NAME"])
            out.append(("01", "|".join([a[:17], a[17], a[18:23], a[23:26]]) + "|" + all12))
        elif kodn == 1200:
            out.append(("01", "*****************|*|*****|***|" + all12))
    return out + later


def blocks(path):
    text = open(path, "rb").read().decode("cp1251")
    assert text.endswith("##\r\n") and "\n" not in text.replace("\r\n", ""), "line ends"
    lines = text.split("\r\n")
    got, table, inside = {}, None, False
    for line in lines:
        if line.startswith("ТБ="):
            table = line[3:]
            got[table] = []
        elif line == "#$":
            inside = True
        elif line == "#":
            inside = False
        elif inside and table:
            got[table].append(line)
    return got


def main():
    kind, txt, main_table = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    second = sys.argv[4] if len(sys.argv) > 4 else None
    if kind == 7:
        rows, tables = rows730(main_table, second), ["01", "02", "03"]
    elif kind == 7110:
        rows, tables = rows710(main_table, second), ["01", "02"]
    elif kind == 8:
        rows, tables = rows721(main_table), ["01"]
    else:
        rows, tables = rows768(kind, main_table), ["01", "02", "03"]
    got = blocks(txt)
    if sorted(got) != tables:
        print("tables %s, expected %s" % (sorted(got), tables))
        return 1
    for t in tables:
        want = [text for tag, text in rows if tag == t]
        if got[t] != want:
            print("table %s:\n file     %s\n expected %s" % (t, got[t], want))
            return 1
    print("rows: %d" % len(rows))
    return 0


sys.exit(main())
