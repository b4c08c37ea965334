"""Checks a tax-service XML file against the report tables it was made from, read with dbfread.

usage: check_tax_xml.py tree FILE.XML KIND TEMPLATE.DBF TABLE.DBF SECOND.DBF|- KODAN.DBF
       check_tax_xml.py 769 FILE.XML KIND TABLE.DBF
       check_tax_xml.py cover MANIFEST.json

tree: every attribute of the file that a template row feeds carries the cell that row names: the
n-th element of a path takes the n-th row of its path and attribute (rows of elements left out of
the file must name nothing but a zero or an empty cell, or be the element's key).
769: the form written from its table: the form's total, and per account group (205 ... 401) its
analytic totals, its synthetic total and its detail accounts, with every non-zero amount.
cover: for each export of the manifest (a JSON list of {"mode": "tree"|"gov"|"769", "file", "xsd",
"kind", "template", "first", "second", "kodan", "message"}), the file is valid by xmllint against
its schema, agrees with its tables as above, and every non-zero figure (a numeric column N1, N2, …)
of every record of its tables is in the file or named in the closing message ("строка 021
(F300263.DBF): N2 7500.00, …", or the whole list in FILE.log when the message is cut).
Exit 0 when everything agrees; the differences are printed otherwise.
"""
import json
import re
import subprocess
import os
import sys
import xml.etree.ElementTree as ET
from collections import defaultdict

from dbfread import DBF

KEYS = {"КодАналит", "НомСчетЗаб", "НомСчетБУч", "НомСчетБУчИт", "КодСчет"}
errors = []


def table(path):
    if not path or path == "-" or not os.path.exists(path):
        return None, []
    t = DBF(path, encoding="cp866")
    return t, list(t)


def decimals(t, name):
    for f in t.fields:
        if f.name == name:
            return f.decimal_count
    return None


def kod_schet10(v):
    p = v.find("000") + 1
    return v[p - 7:p + 2] if p >= 7 else ""


def expected(row, kind, first, second, kodan, local, att):
    """The cell a template row names: its text as the file must carry it, or None for a zero/empty cell."""
    t, recs = second if kind in (6, 7) and (row["DB_NAME"] or "").strip() == "2" else first
    code, clm = (row["DB_ROW"] or "").strip(), (row["DB_CLM"] or "").strip()
    last = None
    for i, r in enumerate(recs):
        if (r["KODSTR"] or "").strip() == code:
            last = i
    if last is None or not clm:
        return None
    if clm == "KODAN":
        v = kodan[1][last]["KODAN"] if last < len(kodan[1]) else ""
    else:
        v = recs[last][clm]
    if isinstance(v, (int, float)):
        if not v:
            return None
        return "%.*f" % (decimals(t, clm), v)
    v = (v or "").strip()
    if kind in (6, 7) and att == "НомСчетЗаб":
        v = v[:2] if len(v) > 1 else ""
    if 101 <= kind <= 104 and att == "КодСчет" and local == "НомСчет":
        v = kod_schet10(v)
    return v or None


def check_tree(path, kind, template, first, second, kodan, carried=None):
    slots = defaultdict(list)
    for r in DBF(template, encoding="cp1251"):
        slots[(r["EL_NAME"].strip(), r["EL_ATTR"].strip())].append(r)
    first, second, kodan = table(first), table(second), table(kodan)
    occurrences = defaultdict(int)
    used = defaultdict(int)
    checked = 0

    def walk(e, parent):
        nonlocal checked
        p = parent + ";" + e.tag if parent else e.tag
        k = occurrences[p]
        occurrences[p] += 1
        for (sp, att), rows in slots.items():
            if sp != p or k >= len(rows):
                continue
            used[(sp, att)] = k + 1
            want = expected(rows[k], kind, first, second, kodan, e.tag, att)
            got = e.get(att)
            checked += 1
            if carried is not None and want is not None and got == want:
                carried.add(cell_of(rows[k], kind, first, second))
            if want is None:
                if got not in (None, "", "0.00"):
                    errors.append("%s[%d] %s: %r, the cell is empty" % (p, k + 1, att, got))
            elif got != want:
                errors.append("%s[%d] %s: %r, the cell holds %r" % (p, k + 1, att, got, want))
        for c in e:
            walk(c, p)

    walk(ET.parse(path).getroot(), "")
    for (sp, att), rows in slots.items():
        for r in rows[used[(sp, att)]:]:
            want = expected(r, kind, first, second, kodan, sp.split(";")[-1], att)
            if want is not None and att not in KEYS:
                errors.append("%s %s: row %d (%s) holds %r, not in the file" % (sp, att, r["ID"], r["DB_ROW"], want))
    if checked == 0:
        errors.append("no attribute of the file is fed by the template")
    return checked


def cell_of(row, kind, first, second):
    """(table 0/1, record index, column) of the cell a template row names."""
    which = 1 if kind in (6, 7) and (row["DB_NAME"] or "").strip() == "2" else 0
    recs = (second if which else first)[1]
    code, clm = (row["DB_ROW"] or "").strip(), (row["DB_CLM"] or "").strip()
    last = None
    for i, r in enumerate(recs):
        if (r["KODSTR"] or "").strip() == code:
            last = i
    return (which, last, clm)


def check_gov(path, template, first, kodan, carried):
    """The register file: each item or sub-item names its line (lineCode); each of its amount
    leaves carries the column the template gives that leaf, of the line's last record."""
    columns = defaultdict(set)
    for r in DBF(template, encoding="cp1251"):
        columns[r["EL_NAME"].strip()].add((r["DB_CLM"] or "").strip())
    t, recs = table(first)
    kodans = table(kodan)[1]
    last = {}
    for i, r in enumerate(recs):
        last[(r["KODSTR"] or "").strip()] = i
    checked = 0

    def local(tag):
        return tag.split("}")[-1]

    def walk(e, parent):
        nonlocal checked
        p = parent + ";" + local(e.tag) if parent else local(e.tag)
        code = None
        for c in e:
            if local(c.tag) == "lineCode":
                code = (c.text or "").strip()
        if code is not None:
            if code not in last:
                errors.append("%s: line %r is not in the table" % (p, code))
            for c in e:
                leaf = local(c.tag)
                if len(c) or leaf == "reportSubItem" or code not in last:
                    continue
                clms = columns.get(p + ";" + leaf, set()) - {""}
                if len(clms) != 1:
                    continue
                clm = clms.pop()
                i = last[code]
                if clm == "KODAN":
                    v = (kodans[i]["KODAN"] or "").strip() if i < len(kodans) else ""
                else:
                    v = recs[i][clm]
                    if isinstance(v, (int, float)):
                        v = "%.*f" % (decimals(t, clm), v) if v else ""
                    else:
                        v = (v or "").strip()
                checked += 1
                if (c.text or "").strip() != v:
                    errors.append("%s line %s %s: %r, the cell holds %r" % (p, code, leaf, c.text, v))
                elif clm != "KODAN":
                    carried.add((0, i, clm))
        for c in e:
            walk(c, p)

    walk(ET.parse(path).getroot(), "")
    if checked == 0:
        errors.append("no leaf of the file is fed by the template")
    return checked


FIGURE = re.compile(r"^N[0-9]+$")
NAMED = re.compile(r"строка (\S+?)(?: \(([^)]+)\))?: ((?:N[0-9]+ -?[0-9]+\.[0-9]+(?:, )?)+)")


def named_cells(message, path):
    """(table name or "", line code, column, value text) of every figure the message names."""
    text = message
    if os.path.exists(path + ".log"):
        text += "\n" + open(path + ".log", encoding="utf-8", errors="replace").read()
    out = set()
    for m in NAMED.finditer(text):
        for cell in m.group(3).split(", "):
            clm, value = cell.split(" ")
            out.add((m.group(2) or "", m.group(1), clm, value))
    return out


def check_cover(entry):
    global errors
    before = len(errors)
    mode, path, kind = entry["mode"], entry["file"], int(entry["kind"])
    lint = subprocess.run(["xmllint", "--noout", "--schema", entry["xsd"], path], capture_output=True, text=True)
    if lint.returncode != 0:
        errors.append("xmllint: " + lint.stderr.strip()[:2000])
    carried = set()
    if mode == "769":
        n, left = check_769(path, kind, entry["first"])
        for recno, r in left:
            if "запись %d \u00ab" % recno not in entry["message"]:
                errors.append("record %d (%r) has amounts, is not in the file and is not named" % (recno, r["NAME"]))
        return n
    if mode == "gov":
        n = check_gov(path, entry["template"], entry["first"], entry["kodan"], carried)
        tables = [(entry["first"], "")]
    else:
        n = check_tree(path, kind, entry["template"], entry["first"], entry.get("second") or "-", entry["kodan"], carried)
        tables = [(entry["first"], "")]
        if kind in (6, 7) and entry.get("second"):
            tables.append((entry["second"], os.path.basename(entry["second"])))
    named = named_cells(entry["message"], path)
    for which, (tab, label) in enumerate(tables):
        t, recs = table(tab)
        for i, r in enumerate(recs):
            code = (r["KODSTR"] or "").strip()
            for f in t.fields:
                if f.type != "N" or not FIGURE.match(f.name) or not r[f.name]:
                    continue
                if (which, i, f.name) in carried:
                    continue
                value = "%.*f" % (f.decimal_count, r[f.name])
                if (label, code, f.name, value) not in named:
                    errors.append("%s: line %s %s %s is neither in the file nor named" % (label or os.path.basename(tab),
                                                                                       code, f.name, value))
    return n


COLUMNS = ["ЗадНачВсего", "ЗадНачДлг", "ЗадНачПрсч", "ЗадУвлВсего", "ЗадУвлНеДен", "ЗадУменВсего", "ЗадУменНеДен",
           "ЗадКонВсего", "ЗадКонДлг", "ЗадКонПрсч", "ЗадКонАнВсего", "ЗадКонАнДлг", "ЗадКонАнПрсч"]
GROUPS = [(20500000, 20500, 20599, "205"), (20600000, 20600, 20699, "206"), (20800000, 20800, 20899, "208"),
          (20900000, 20900, 20999, "209"), (21010000, 21010, 21099, "210"), (30200000, 30200, 30299, "302"),
          (30300000, 30300, 30399, "303"), (30400000, 30400, 30499, "304"), (40100000, 40100, 40199, "401")]


def amounts(r, suffix):
    return {COLUMNS[c] + suffix: "%.2f" % r["N%d" % (c + 1)] for c in range(13) if r["N%d" % (c + 1)]}


def check_769(path, kind, tab, carried=None):
    carried = set() if carried is None else carried
    recs = [dict(r) for r in DBF(tab, encoding="cp866")]
    for r in recs:
        for f in ["K1", "KODPOKAZ"] + ["N%d" % c for c in range(1, 14)]:
            r[f] = r.get(f) or 0
    a = str(kind % 10)
    root = ET.parse(path).getroot()
    if root.get("ИдФайл") != os.path.splitext(os.path.basename(path))[0]:
        errors.append("ИдФайл %r is not the file's name" % root.get("ИдФайл"))
    debts = root.find("Документ/СвЗадолжУчр")
    if debts.get("ВидДеят") != a or debts.get("ВидЗдлж") != ("2" if kind >= 922 else "1"):
        errors.append("ВидДеят/ВидЗдлж %r %r" % (debts.get("ВидДеят"), debts.get("ВидЗдлж")))
    total = debts.find("СвЗадолж")
    totals = [r for r in recs if r["K1"] == 88000000]
    want = amounts(totals[-1], "Вс") if totals else {}
    if totals:
        carried.add(id(totals[-1]))
    if dict(total.attrib) != want:
        errors.append("СвЗадолж %r, the total row holds %r" % (dict(total.attrib), want))
    blocks = []
    for synthetic, lo, hi, code in GROUPS:
        lines = []
        for r in recs:
            if lo < r["K1"] < hi and amounts(r, "Ит"):
                lines.append(("ИтогоСчет", dict(НомСчетБУчИт=a + "%05d000" % r["K1"], **amounts(r, "Ит"))))
                carried.add(id(r))
        for r in recs:
            if r["K1"] == synthetic:
                if amounts(r, "Ит"):
                    lines.append(("ИтогоСинСчет", dict(НомСчетБУчИт=a + "%08d" % r["K1"], **amounts(r, "Ит"))))
                    carried.add(id(r))
                break
        for r in recs:
            name = (r["NAME"] or "").strip()
            if r["K1"] > 0 or (r["KODPOKAZ"] or 0) <= 10000000 or len(name) <= 24 or not amounts(r, ""):
                continue
            account = name.replace(" ", "")[-26:]
            if account[18:21] == code or account[18:23] == "88899":
                lines.append(("ЗадолжСч", dict(НомСчетБУч=account, **amounts(r, ""))))
                carried.add(id(r))
        if lines:
            blocks.append(lines)
    got = [[(c.tag, dict(c.attrib)) for c in b] for b in total]
    if [b.tag for b in total] != ["ИтогоСчетБУ"] * len(total):
        errors.append("СвЗадолж holds %r" % [b.tag for b in total])
    if got != blocks:
        errors.append("account groups:\n  file  %r\n  table %r" % (got, blocks))
    return sum(len(b) for b in blocks), [(i + 1, r) for i, r in enumerate(recs) if id(r) not in carried and amounts(r, "")]


def main():
    if sys.argv[1] == "cover":
        total = 0
        manifest = json.load(open(sys.argv[2], encoding="utf-8"))
        for entry in manifest:
            before = len(errors)
            total += check_cover(entry)
            for i in range(before, len(errors)):
                errors[i] = "%s (kind %s): %s" % (entry["file"], entry["kind"], errors[i])
        for e in errors:
            print(e)
        print("%d files, %d checked, %d differences" % (len(manifest), total, len(errors)))
        return 1 if errors else 0
    mode, path, kind = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "tree":
        n = check_tree(path, kind, *sys.argv[4:8])
    else:
        n = check_769(path, kind, sys.argv[4])[0]
    for e in errors:
        print(e)
    print("%d checked, %d differences" % (n, len(errors)))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
