"""Checks a treasury exchange file of form 0503737 against its form table, read with dbfread.

usage: check_737.py TABLE.DBF FILE.TXT KIND YEAR PERIOD YYYY.MM.DD [CODE]
CODE is the report-kind code (1-5, or 10001-10020 for the dates 1 November, 1 December and
31 December of the year, which period 4 reports on); without it, 1-5.
The expected file is built here from the table by the form's rules and compared byte for byte
(code page 1251, CR LF after every line). Exit 0 when equal; otherwise the first difference.
"""
import sys

from dbfread import DBF

AN = {30: "120", 40: "130", 50: "140", 60: "150", 62: "152", 63: "153", 90: "400", 92: "410", 93: "420",
      94: "430", 95: "440", 100: "180", 521: "171", 522: "520", 523: "620", 524: "540", 525: "640", 526: "710",
      527: "810", 591: "510", 592: "610", 710: "510", 720: "610", 731: "510", 732: "610"}
SECTION2 = [100, 110, 111, 112, 113, 119, 130, 131, 133, 134, 139, 200, 220, 221, 222, 223, 224, 225, None,
            240, 241, 243, 244, 245, 300, 320, 321, 323, 340, 350, 360, 400, 406, 407, 600, 800, 830, 831, 850,
            851, 852, 853, 860, 862, 863]
for i, code in enumerate(SECTION2):
    if code is not None:
        AN[201 + i] = str(code)
# The blank's detail lines of income, the kinds added since, and its sources of financing whose captions name their code.
AN.update({31: "121", 32: "122", 33: "124", 34: "129", 41: "131", 42: "131", 43: "134", 44: "135", 51: "141",
           52: "143", 53: "144", 54: "145", 61: "155", 70: "160", 71: "162", 72: "165", 91: "181", 96: "189",
           98: "600"})
AN.update({246: "246", 247: "247", 530: "640", 540: "540", 550: "710", 560: "810", 630: "720", 640: "820",
           821: "510", 822: "610", 831: "510", 832: "610"})


def amount(x):
    if x == 0:
        return "0"
    s = "%.2f" % round(x + (1e-9 if x > 0 else -1e-9), 2)
    return "0.00" if s == "-0.00" else s


def row(rec, kind, year):
    n = [rec["N%d" % k] or 0 for k in range(1, 8)]
    kodn = int(rec["KODN"] or 0)
    if not any(n) or kodn > 951:
        return None
    an = AN.get(kodn, "***")
    main = "".join(amount(v) + "|" for v in n)
    kodstr = (rec["KODSTR"] or "").strip()
    if not kodstr:
        return None  # a heading: named, not written
    if 10 <= kodn <= 100:
        return "01TB", kodstr + "|" + an + "|" + main
    if 200 <= kodn <= 450:
        return "02TB", ("450" if kodn == 450 else "200") + "|" + an + "|" + main
    if 500 <= kodn < 910:
        code = "520" if 520 < kodn < 530 else "620" if 620 < kodn < 630 else kodstr
        return "03TB", code + "|" + an + "|" + main
    if 910 <= kodn <= 951:
        code = kodstr
        if 910 < kodn < 920:
            code = "910"
        if kodn == 950:
            code = "950"
        if kodn == 911:
            code, an = "911", "132" if kind == 5 else "131"
            if year >= 2019:
                an = "610"
        if kodn == 912:
            code, an = "911", {3: "183", 4: "184"}.get(kind, "189")
            if year >= 2019:
                an = "610"
        if kodn == 951:
            code, an = "951", "510"
        s4 = "".join(amount(v) + "|" for v in (n[1], n[2], n[3])) + "0|" + amount(n[4]) + "|"
        return "04TB", code + "|" + an + "|" + s4
    return None


def main():
    table, txt, kind, year, period, today = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), \
        int(sys.argv[5]), sys.argv[6]
    kind_code = int(sys.argv[7]) if len(sys.argv) > 7 else kind
    rows = [r for r in (row(rec, kind, year) for rec in DBF(table, encoding="cp866")) if r]
    code = {1: "337z", 2: "337d", 3: "337c", 4: "337i", 5: "337m"}[kind]
    date = {1: "01.04.", 2: "01.07.", 3: "01.10."}.get(period)
    if period == 4 and kind_code > 10000:
        date = "01.11." if kind_code <= 10005 else "01.12." if kind_code <= 10015 else "31.12."
    lines = ["#%", "КОДФ=" + code, "ПРД=" + ("4" if date else "5"),
             "РДТ=" + (date + str(year) if date else "01.01.%d" % (year + 1)), "ВИД=СБС", "ИСТ=", "#"]
    for t in ("01TB", "02TB", "03TB", "04TB"):
        lines += ["#@", "ТБ=" + t[:2], "#$"] + [text for tag, text in rows if tag == t] + ["#"]
    lines += ["#&", "Руководитель=", "Руководитель ФЭС=", "Гл.бух.=", "Центр.бух.=,,,,", "Руководитель=",
              "Должность=", "Исполнитель=", "Должность=", "Тел.=", "#", "#~", "ППО=Trelvik " + today, "#", "##"]
    expected = "".join(l + "\r\n" for l in lines).encode("cp1251")
    actual = open(txt, "rb").read()
    if actual == expected:
        print("rows: %d" % len(rows))
        return 0
    a, e = actual.split(b"\r\n"), expected.split(b"\r\n")
    for i in range(max(len(a), len(e))):
        x = a[i] if i < len(a) else b"(none)"
        y = e[i] if i < len(e) else b"(none)"
        if x != y:
            print("line %d: file %r, expected %r" % (i + 1, x.decode("cp1251", "replace"), y.decode("cp1251")))
            return 1
    print("files differ in their line ends")
    return 1


sys.exit(main())
