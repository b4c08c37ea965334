"""Checks the table rows of a treasury exchange file against the form tables, read with dbfread,
by the rows rules of 0503730 (7), 0503721 (8), 0503768 (7682..7687) and 0503710 (7110), for a report
year from 2020, and of 0503769 (912..927), 0503738 (382..389), 0503775 (7753) and 0503766 (80101),
for the year and period the file's header names.

usage: check_rows.py KIND FILE.TXT TABLE.DBF [SECOND.DBF]
For 7753 TABLE.DBF is the table of the kind of activity (4); those of (2) and (5) are read beside it.
Exit 0 when every table block holds exactly the expected rows in order.
"""
import math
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


def at_or_after(year, period, y, p):
    return year > y or (year == y and period >= p)


def packed(text):
    return (text or "").strip().replace(" ", "")


def rows769(kind, main, year, period):
    act = {912: "2", 922: "2", 915: "5", 925: "5", 916: "6", 926: "6", 917: "7", 927: "7"}.get(kind, "4")
    nine, annual = at_or_after(year, period, 2019, 3), at_or_after(year, period, 2019, 4)
    out = []
    for r in records(main):
        n = [r["N%d" % k] or 0 for k in range(1, 14)]
        kp, k1, p = r["KODPOKAZ"] or 0, r["K1"] or 0, packed(r["NAME"])
        detail = kp > 100000000
        if detail and year == 2019 and period <= 3:
            for i in ((3, 4, 5, 6) if p.endswith("000") else (0, 1, 2, 7, 8, 9)):
                n[i] = 0
        if detail and year == 2030 and period >= 2 and not p.endswith("000"):
            n = [0] * 13
        if not any(n):
            continue
        if detail:
            code = p[3:] if len(p) >= 29 else p
            cls, a, acc, kosgu = code[:4] + "0" * 10 + code[14:17], act, code[-8:][:5], code[-3:]
        elif k1 == 88000000:
            cls, a, acc, kosgu = "*" * 17, "*", "*****", "***"
        elif k1 > 20000000:
            cls, a, acc, kosgu = "*" * 17, act, ("%8d" % k1)[:5], "000"
        elif 20000 < k1 < 99900:
            cls, a, acc, kosgu = "*" * 17, act, "%5d" % k1, "000"
        else:
            continue  # named in the success message
        if acc in ("40161", "40162"):
            acc = "40160"
        if annual:
            if kosgu[:2] == "83":
                kosgu = "73" + kosgu[2:]
            elif kosgu[:2] == "66":
                kosgu = "56" + kosgu[2:]
            if acc == "40100":
                continue
        table = "03" if acc == "40140" else "04" if acc == "40160" else "01"
        if nine and table != "01":
            if not detail:
                continue
            if table == "03" and kind in (924, 925):
                if kosgu != "000":
                    continue
                kosgu = "131" if kind == 924 else "152"
                if cls[14:17] == "000":
                    cls = cls[:14] + ("130" if kind == 924 else "150")
            elif table == "04":
                if kosgu != "000":
                    continue
                kosgu = {"111": "211", "121": "211", "119": "213", "129": "213"}.get(cls[14:17], "000")
        out.append((table, "|".join([cls, a, acc, kosgu]) + "|" + "".join(amount(x) + "|" for x in n)))
    return out


def rows738(kind, main, year, period):
    np, annual = kind in (388, 389), at_or_after(year, period, 2019, 4)
    stars = "****|**********|***|"
    out = []
    for r in records(main):
        if not any(r["N%d" % k] for k in range(1, 9)):
            continue
        kodn, tail = int(r["KODN"]), amounts(r, range(1, 9))
        name = (r["NAME"] or "").strip()
        if kodn == 200:
            out.append(("01", "200|" + (stars if np else "***|") + tail))
        elif 200 < kodn < 500:
            p = packed(name)
            if np:
                code = (p[0:4] + "|" + p[4:14] + "|" + p[14:17]) if len(p) >= 3 else name + "||"
            else:
                kp = r["KODPOKAZ"] or 0
                code = ("%3d" % round(kp) if round(kp) < 1000 else "***") if kp > 10 else (p[:3] if len(p) >= 3 else name)
            out.append(("01", "200|" + code + "|" + tail))
        elif 510 <= kodn < 600 and not np:
            out.append(("02", "510|***|" + tail))
        elif 700 <= kodn < 1000:
            if not annual:
                out.append(("03", "%03d|***|" % kodn + tail))
            elif kodn in (700, 800, 810, 820, 830, 840, 850, 860, 900, 999):
                out.append(("02", "%d|" % kodn + stars + tail) if np else ("03", "%d|***|" % kodn + tail))
    return out


def rows775(main, year):
    kvr = {"211": "111", "212": "112", "213": "119", "291": "852", "262": "321", "296": "340"}
    kvr.update({k: "244" for k in ("221", "222", "223", "224", "225", "226", "310", "340")})
    date = "12.%d|12.%d|" % (year, year)
    folder, name = os.path.split(main)
    out = []
    for stem, digit in (("F75P", "2"), ("F775", "4"), ("F75C", "5")):
        for r in records(os.path.join(folder, stem + name[4:])):
            if not any(r["N%d" % k] for k in range(1, 4)):
                continue
            text, kodn = (r["NAME"] or "").strip(), int(r["KODN"])
            if len(text) >= 10:
                continue
            kosgu = text[6:9]
            head = "0" * 14 + kvr.get(kosgu, "000") + "|" + digit + "|"
            if kodn < 199 or 199 < kodn < 299:
                row = head + text[1:6] + "|" + kosgu + "|" + amounts(r, [1]) + date + "-|-|-|-|"
                out.append(("01" if kodn < 199 else "02", row))
            elif 299 < kodn < 399:
                out.append(("03", head + text[1:6] + "|" + kosgu + "|" + amounts(r, (1, 2, 3)) + date + "-|-|"))
            elif 399 < kodn < 499:
                out.append(("04", head + "50217|" + kosgu + "|" + amounts(r, (1, 2, 3))))
    return sorted(out, key=lambda row: row[0])  # table by table, each in the order read


def rows766(main):
    out = []
    for r in records(main):
        if not any(r["N%d" % k] for k in range(1, 4)):
            continue
        kodn, three = int(r["KODN"]), amounts(r, (1, 2, 3))
        if kodn == 10:
            out.append(("01", "010|" + three + "*****|"))
        elif 10 < kodn <= 100:
            out.append(("01", "010|" + three + "150|"))
        elif kodn == 200:
            out.append(("02", "200|" + three + "960*******|"))
        elif 200 < kodn < 450:
            name, n4 = (r["NAME"] or "").strip(), r["N4"] or 0
            part = name[-3:] if len(name) > 15 else "***"
            part += "99" if n4 < 1 or n4 > 99 else str(int(math.floor(n4)))
            part += (r["KOD_ANALI"] or "").strip() or "01-99"
            out.append(("02", "200|" + three + part + "|"))
        elif kodn == 450:
            out.append(("02", "450|" + amounts(r, (1, 2)) + "0|790*******|"))
        elif kodn == 500:
            out.append(("03", three + "500**********|"))
    return out


def header_period(path):
    """The report year and period that the file's РДТ and ПРД name."""
    text = open(path, "rb").read().decode("cp1251")
    date = next(l[4:] for l in text.split("\r\n") if l.startswith("РДТ="))
    kind = next(l[4:] for l in text.split("\r\n") if l.startswith("ПРД="))
    day, month, year = (int(x) for x in date.split("."))
    if kind == "5":
        return year - 1, 4
    return year, {4: 1, 7: 2, 10: 3}[month]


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
    year, period = header_period(txt)
    if kind == 7:
        rows, tables = rows730(main_table, second), ["01", "02", "03"]
    elif kind == 7110:
        rows, tables = rows710(main_table, second), ["01", "02"]
    elif kind == 8:
        rows, tables = rows721(main_table), ["01"]
    elif 912 <= kind <= 927:
        rows, tables = rows769(kind, main_table, year, period), ["01", "02", "03", "04"]
    elif 382 <= kind <= 389:
        rows, tables = rows738(kind, main_table, year, period), ["01", "02", "03"]
    elif kind == 7753:
        rows, tables = rows775(main_table, year), ["01", "02", "03", "04"]
    elif kind == 80101:
        rows, tables = rows766(main_table), ["01", "02", "03"]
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


if __name__ == "__main__":
    sys.exit(main())
