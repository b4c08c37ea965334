#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (run once; the files are kept in corpus/)."""
import io, os, struct, zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def put(kind, name, data):
    path = os.path.join(HERE, "corpus", kind, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# ---- DBF + NTX ----
def dbf(fields, rows, cp=0x65, deleted=()):
    rec_size = 1 + sum(f[2] for f in fields)
    head = 32 + 32 * len(fields) + 1
    h = struct.pack("<B3BIHH20x", 3, 126, 12, 17, len(rows), head, rec_size)
    h = h[:29] + bytes([cp]) + h[30:]
    for name, typ, length, dec in fields:
        h += name.encode().ljust(11, b"\0") + typ.encode() + b"\0" * 4 + bytes([length, dec]) + b"\0" * 14
    h += b"\r"
    body = b""
    for i, row in enumerate(rows):
        body += b"*" if i in deleted else b" "
        for (name, typ, length, dec), v in zip(fields, row):
            if typ == "N":
                s = ("%*.*f" % (length, dec, v)).encode()
            else:
                s = v.encode("cp866").ljust(length)[:length]
            body += s
    return h + body + b"\x1a"


def ntx(expr, key_len, entries, mark=False, leaf=50):
    max_keys = (1022 // (key_len + 10)) - 1
    max_keys -= max_keys % 2
    item = key_len + 8
    base = 2 + 2 * (max_keys + 1)

    def page(items, right=0):
        p = struct.pack("<H", len(items))
        p += b"".join(struct.pack("<H", base + i * item) for i in range(max_keys + 1))
        for child, rec, key in items:
            p += struct.pack("<II", child, rec) + key
        p += struct.pack("<I", right)
        return p.ljust(1024, b"\0")

    entries = sorted(entries)
    pages = []
    if len(entries) <= leaf:
        pages.append(page([(0, r, k) for k, r in entries]))
        root = 1024
    else:
        leaves, seps, i = [], [], 0
        while i < len(entries):
            leaves.append(entries[i:i + leaf])
            i += leaf
            if i < len(entries):
                seps.append(entries[i])
                i += 1
        root = 1024 * (len(leaves) + 1)
        for l in leaves:
            pages.append(page([(0, r, k) for k, r in l]))
        items = [(1024 * (n + 1), r, k) for n, (k, r) in enumerate(seps)]
        pages.append(page(items[:len(leaves) - 1], 1024 * len(leaves)))
    h = struct.pack("<HHIIHHHHH", 6, 1, root, 0, item, key_len, 0, max_keys, max_keys // 2)
    h += expr.encode().ljust(256, b"\0") + b"\0" * 2
    h = h.ljust(1024, b"\0")
    if mark:
        h = h[:1016] + b"TMRLWRIT"
    return h + b"".join(pages)


def pair(d, n):
    return struct.pack("<I", len(d)) + d + n


fields = [("NAME", "C", 8, 0), ("SUMMA", "N", 12, 2), ("OK", "L", 1, 0), ("DT", "D", 8, 0)]
rows = [("Иванов", 10.5, "T", "20261217"), ("Петров", -3, "F", "        "), ("Сидоров", 0, "T", "20250101"),
        ("Абв", 1e6, "F", "19991231"), ("Яяя", 7.25, "T", "20000229")]
small = dbf(fields, rows, deleted={1})
keys = [(r[0].encode("cp866").ljust(8)[:8], i + 1) for i, r in enumerate(rows)]
put("table", "small_indexed", pair(small, ntx("NAME", 8, keys)))
put("table", "small_half_written_index", pair(small, ntx("NAME", 8, keys[:3], mark=True)))
put("table", "small_no_index", struct.pack("<I", len(small)) + dbf(fields, rows, cp=0xC9))
many = [("K%05d" % (i * 7919 % 1000), i * 1.0, "T", "20261201") for i in range(160)]
big = dbf(fields, many)
put("table", "two_level_index", pair(big, ntx("NAME", 8, [(r[0].encode().ljust(8), i + 1) for i, r in enumerate(many)])))
put("table", "compound_key", pair(small, ntx("NAME+STR(SUMMA,12,2)", 20,
                                              [(k + ("%12.2f" % rows[r - 1][1]).encode(), r) for k, r in keys])))


# ---- workbooks ----
def xlsx():
    sheet = ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>1234.5</v></c></row>'
             '<row r="2" ht="30" customHeight="1"><c r="A2" t="inlineStr"><is><t>Итого</t></is></c><c r="B2" s="2"><v>46000</v></c>'
             '<c r="C2"><f>B1*2</f><v>2469</v></c><c r="D2" t="b"><v>1</v></c><c r="E2" t="e"><v>#DIV/0!</v></c></row>'
             '</sheetData><mergeCells count="1"><mergeCell ref="A3:C3"/></mergeCells></worksheet>')
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Баланс" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>',
        "xl/styles.xml": '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00;[Red]-#,##0.00"/></numFmts>'
        '<fonts count="1"><font/></fonts><fills count="1"><fill/></fills><borders count="1"><border/></borders>'
        '<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs></styleSheet>',
        "xl/sharedStrings.xml": '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="1" uniqueCount="1">'
        '<si><r><t>Код </t></r><r><t>строки</t></r></si></sst>',
        "xl/worksheets/sheet1.xml": sheet,
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(zipfile.ZipInfo(name, (2026, 12, 17, 0, 0, 0)), text.encode())
    return out.getvalue()


def rec(t, body):
    return struct.pack("<HH", t, len(body)) + body


def biff():
    bof = lambda kind: rec(0x0809, struct.pack("<HHHHII", 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))
    xf = lambda fmt: rec(0x00E0, struct.pack("<HHHHHIIH", 0, fmt, 1, 0x20, 0, 0, 0, 0x20C0))
    g = bof(5) + rec(0x0042, struct.pack("<H", 1200))
    for _ in range(5):
        g += rec(0x0031, struct.pack("<HHHHHBBBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0, 5, 1) + "Arial".encode("utf-16-le"))
    g += rec(0x041E, struct.pack("<HHB", 164, 7, 0) + b"0000000")
    for _ in range(15):
        g += xf(0)
    g += xf(0) + xf(14) + xf(164)
    texts = ["Баланс", "1,5"]
    sst = struct.pack("<II", 2, 2) + b"".join(struct.pack("<HB", len(t), 1) + t.encode("utf-16-le") for t in texts)
    bs = rec(0x0085, struct.pack("<IBBBB", 0, 0, 0, 6, 1) + "Баланс".encode("utf-16-le"))
    tail = rec(0x00FC, sst) + rec(0x000A, b"")
    pos = len(g) + len(bs) + len(tail)
    bs = bs[:4] + struct.pack("<I", pos) + bs[8:]
    s = bof(0x10) + rec(0x0200, struct.pack("<IIHHH", 0, 5, 0, 3, 0))
    s += rec(0x00FD, struct.pack("<HHHI", 0, 0, 15, 0))
    s += rec(0x0203, struct.pack("<HHHd", 1, 2, 17, 503730))
    s += rec(0x0203, struct.pack("<HHHd", 2, 2, 16, 46022))
    s += rec(0x00FD, struct.pack("<HHHI", 4, 2, 15, 1))
    s += rec(0x000A, b"")
    return g + bs + tail + s


def compound(stream, name_len=None):
    size = max(len(stream), 4096)
    sectors = (size + 511) // 512
    stream = stream.ljust(sectors * 512, b"\0")
    h = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
    h += struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
    h += struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
    h += struct.pack("<I", 0) + struct.pack("<I", 0xFFFFFFFF) * 108
    fat = struct.pack("<II", 0xFFFFFFFD, 0xFFFFFFFE)
    for i in range(sectors):
        fat += struct.pack("<I", i + 3 if i + 1 < sectors else 0xFFFFFFFE)
    fat = fat.ljust(512, b"\xff")

    def entry(name, typ, child, start, length, nl=None):
        e = (name.encode("utf-16-le") + b"\0\0" if name else b"").ljust(64, b"\0")
        e += struct.pack("<HBB", nl if nl is not None else ((len(name) + 1) * 2 if name else 0), typ, 1)
        e += struct.pack("<III", 0xFFFFFFFF, 0xFFFFFFFF, child) + b"\0" * 36
        return e + struct.pack("<III", start, length, 0)

    d = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0) + entry("Workbook", 2, 0xFFFFFFFF, 2, size, name_len)
    d += entry("", 0, 0xFFFFFFFF, 0, 0) * 2
    return h + fat + d + stream


put("workbook", "small.xlsx", xlsx())
put("workbook", "small.xls", compound(biff()))
# A directory entry whose name length runs far past its 64 bytes.
put("workbook", "hostile_name_length.xls", compound(biff(), name_len=0x86A0))

# ---- formulas ----
formulas = {
    "arith": "A1+A2*3-A4/2+(A5-A6)*-1",
    "functions": "IIF(A1>2 .AND. .NOT. OK, STR(A2,10,2), SUBSTR(NAME,2,3)+ALLTRIM('  x  '))",
    "round": "ROUND(A7/3,2)+INT(-A3)+ABS(-2)+MAX(A1,A2)+MIN(A3,VAL('12.5'))+LEN(NAME)",
    "marker": "[[A1+A40]]*2",
    "marker_nested": "ROUND([[A3+A12]]/10,0)-A1",
    "compare": "IIF(EMPTY(NAME) .OR. GODD=2026, 1, 0) + IIF(A1<>A2, 1, 2)",
    "division_by_zero": "A1/(A2-A2)",
    "malformed_marker": "[[A1+A9999999999]]",
    "deep_marker": "[[A1+A9999]]",
    "deep_sum": "+".join(["1"] * 10000),
}
for name, text in formulas.items():
    put("formula", name, text.encode("utf-8"))

# ---- archives ----
def zipped(entries, method=zipfile.ZIP_DEFLATED):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", method) as z:
        for name, data in entries:
            z.writestr(name, data)
    return b.getvalue()


forms = [("T/", ""), ("T/F0503730_263.dbf", b"\x03" + bytes(range(256)) * 8), ("T/Отчёт.txt", "строка")]
put("archive", "forms.zip", zipped(forms))
put("archive", "stored.zip", zipped(forms, zipfile.ZIP_STORED))
put("archive", "dotdot.zip", zipped([("T/a", "a"), ("../x", "x")]))
link = zipfile.ZipInfo("T/link")
link.create_system, link.external_attr = 3, 0o120777 << 16
put("archive", "symlink.zip", zipped([(link, "/etc/passwd")]))
put("archive", "truncated.zip", zipped(forms, zipfile.ZIP_STORED)[:300])

# ---- treasury exchange files ----
def treasury(form, tables, date="01.10.2026", end="\r\n"):
    lines = ["#%", "КОДФ=" + form, "ПРД=4", "РДТ=" + date, "ВИД=СБС", "ИСТ=", "#"]
    for number, rows in tables:
        lines += ["#@", "ТБ=%02d" % number, "#$"] + rows + ["#"]
    lines += ["#&", "#", "#~", "ППО=Trelvik 2026.10.15", "#", "##"]
    return end.join(lines).encode("cp1251") + end.encode()


n13 = "1.00|" * 13
put("treasury", "f737.txt", treasury("337z", [(1, ["040|130|5.00|", "100|130|1.00|0|0|0|0|0|1.00|"])]))
put("treasury", "f769.txt", treasury("369z", [(1, ["07020000000000244|4|20626|000|1.00||3.00|"]),
                                             (2, ["07020000000000244|4|20626|000|" + n13, "*****************|0|0|" + n13])]))
put("treasury", "four_tables_lf.txt", treasury("323z", [(t, ["0100|0|0|1.00|-2.50|"]) for t in (1, 2, 3, 4)], end="\n"))
put("treasury", "cut_line.txt", treasury("337z", [(1, ["040|130|5.0", "040|130|x|", "|||||"])]))
put("treasury", "truncated.txt", treasury("337z", [(1, ["040|130|5.00|"])])[:40])
