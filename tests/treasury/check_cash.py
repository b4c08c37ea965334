"""Checks the table rows of a treasury exchange file against the form tables, read with dbfread,
by the rows rules of 0503779 (779), 0503723 (723) and 0503773 (732..737), for a report year from 2019.

usage: check_cash.py KIND FILE.TXT FOLDER YYQ [CODE]
FOLDER holds the form tables (<stem><YYQ>.DBF); CODE is, for 0503723, the section that stands
for a line without one (none for a consolidated report) and, for 0503773, the chapter code.
Exit 0 when every table block holds exactly the expected rows in order.
"""
import os
import sys
from decimal import ROUND_HALF_UP, Decimal

from check_rows import blocks, records  # the file reader shared by the treasury checks


def kop(x):
    return int((Decimal(repr(x or 0)) * 100).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def amount_kop(k):
    if k == 0:
        return "0"
    sign = "-" if k < 0 else ""
    k = abs(k)
    return "%s%d.%02d" % (sign, k // 100, k % 100)


def amount(x):
    return amount_kop(kop(x)) if x else "0"


def table(folder, stem, yyq):
    return os.path.join(folder, stem + yyq + ".DBF")


def rows779(folder, yyq):
    accounts = {11: "20121", 12: "20122", 13: "20123", 14: "20126", 15: "20127", 16: "21003", 31: "20111",
                32: "20113", 51: "20134"}
    sections = [[], [], []]
    sums = [[0] * 4 for _ in range(3)]
    for stem, act in (("F79P", "2"), ("F79D", "3"), ("F79B", "4"), ("F79A", "5"), ("F79I", "6"), ("F79M", "7")):
        for r in records(table(folder, stem, yyq)):
            n = [r["N%d" % k] or 0 for k in range(1, 5)]
            if not any(n):
                continue
            code = int(r["KODN"])
            for s, total in enumerate((20, 36, 53)):
                if code == total:
                    sums[s] = [a + kop(b) for a, b in zip(sums[s], n)]
            s = 0 if code < 20 else 1 if 31 <= code <= 35 else 2 if code in (51, 52) else None
            if s is None:
                continue
            account = accounts.get(code, "" if code in (17, 18, 19, 33, 34, 35, 52) else "00000")
            sections[s].append((act, act + "|" + account + "|000|" + "".join(amount(x) + "|" for x in n) + "0" * 20 + "|"))
    out = []
    for s in range(3):
        last = None
        for act, row in sections[s]:
            if act != last:
                out.append(("%02d" % (s + 1), "КВД=" + act))
                last = act
            out.append(("%02d" % (s + 1), row))
        if sections[s]:
            out.append(("%02d" % (s + 1), "*|*****|000|" + "".join(amount_kop(k) + "|" for k in sums[s]) + "*" * 20 + "|"))
    grand = [sum(col) for col in zip(*sums)]
    if out:
        out.append(("04", "*|*****|000|" + "".join(amount_kop(k) + "|" for k in grand)))
    return out


def recode(kosgu, kvr):
    if kosgu < 100 and kvr < 100:
        return 225, 244
    if 290 <= kosgu < 291:
        return (291 if kvr in (851, 852) else 292 if kvr == 853 else 296), kvr
    return kosgu, kvr


def rows723(folder, yyq, razdel):
    out = []
    for r in records(table(folder, "F723", yyq)):
        n1, n2 = r["N1"] or 0, r["N2"] or 0
        if not n1 and not n2:
            continue
        code = int(r["KODN"])
        if 360 < code < 370:
            continue
        text = str(code)
        text = "0" + text if len(text) in (2, 3) else text
        kp = int(r["KODPOKAZ"] or 0)
        tag = "01" if code < 2100 else "02" if code < 4000 else "03"
        out.append((tag, "|".join([text, str(kp) if 90 < kp < 1000 else "***", amount(n1), amount(n2)]) + "|"))
    for i, r in enumerate(records(table(folder, "F724", yyq))):
        if i == 0:
            out.append(("04", "9000|***|***|****|-|" + amount(r["N4"] or 0) + "|"))
            continue
        if not r["N4"]:
            continue
        kosgu, kvr = recode(r["N1"] or 0, r["N2"] or 0) if r["KODN"] != 900 else (r["N1"] or 0, r["N2"] or 0)
        g = "%3d" % round(kosgu)
        g = "310" if g == "312" else g
        n3 = r["N3"] or 0
        if n3 < 1 and len(razdel) == 4:
            section = razdel
        else:
            section = ("0" if n3 < 1000 else "") + str(int(round(n3)))
        out.append(("04", "|".join(["9000", g, "%3d" % round(kvr), section, "-", amount(r["N4"])]) + "|"))
    return out


def rows773(kind, folder, yyq, chapter):
    stem = {732: "F74V", 733: "F74T", 734: "F774", 735: "F773", 736: "F74I", 737: "F74M"}[kind]
    act = str(kind - 730)
    reason = "Изменение плана счетов бухгалтерского учета."
    out = []
    for r in records(table(folder, stem, yyq)):
        n = [r["N%d" % k] or 0 for k in range(1, 9)]
        if not any(n[:3]):
            continue
        code = int(r["KODN"])
        change = amount(n[2]) + "|"
        name = (r["NAME"] or "").strip()
        account = name[-8:-3] if len(name) >= 9 else "00000"
        if code <= 900 or code == 6231:
            text = "0%d0" % code if len(str(code)) == 2 else str(code)
            out.append(("01" if code <= 410 else "02", text + "|" + "".join(amount(x) + "|" for x in n)))
        elif code in (2001, 2004):
            out.append(("03" if code == 2001 else "04", "*|*****|***|***|********|" + change + "-|"))
        elif code in (2002, 2003) or 2005 <= code <= 2009:
            tag = "03" if code < 2004 else "04"
            if tag == "04" and account == "40100":
                out.append((tag, act + "|40100|000|-|-|" + change + "-|"))
            else:
                out.append((tag, act + "|" + account + "|000|" + chapter + "|22222222|" + change + reason + "|"))
    return out


def main():
    kind, txt, folder, yyq = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    code = sys.argv[5] if len(sys.argv) > 5 else ""
    if kind == 779:
        rows = rows779(folder, yyq)
    elif kind == 723:
        rows = rows723(folder, yyq, code)
    else:
        rows = rows773(kind, folder, yyq, code)
    got = blocks(txt)
    if sorted(got) != ["01", "02", "03", "04"]:
        print("tables %s" % sorted(got))
        return 1
    for t in sorted(got):
        want = [text for tag, text in rows if tag == t]
        if got[t] != want:
            print("table %s:\n file     %s\n expected %s" % (t, got[t], want))
            return 1
    print("rows: %d" % len(rows))
    return 0


sys.exit(main())
