#!/usr/bin/env python3
"""Writes the demo's XML export resources (schemas, template tables, analytic codes) as
text sources under demo/root/XML/. The schemas keep to the subset the program's schema
reader accepts; their template rows follow the reader's order (tools/xmlskeleton).
Run from the repository root: python3 tools/xmlskeleton/demo_sources.py"""
import os
import re

ROOT = os.path.join('demo', 'root', 'XML')
YEAR = os.path.join(ROOT, 'XML{yyyy}')
HEAD = ('<?xml version="1.0" encoding="windows-1251"?>\n'
        '<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified">\n')


def blank_lines(stem, sources=os.path.join('demo')):
    """(KODSTR, NAME) of the blank's records, in record order."""
    path = os.path.join(sources, 'blanks', stem + '.DBF.txt')
    text = open(path, encoding='utf-8').read()
    m = re.search(r'^!copy (\S+)', text, re.M)
    if m:
        return blank_lines(m.group(1), sources)
    rows, header = [], None
    for line in text.splitlines():
        if not line or line.startswith('#'):
            continue
        if header is None:
            header = [f.split(':')[0] for f in line.split(',')]
            continue
        cells = line.split('|') + [''] * len(header)
        # The name keeps its indentation: the register's items and sub-items follow it.
        rows.append((cells[header.index('KODSTR')].strip(), cells[header.index('NAME')].rstrip()))
    return rows


def enum_attr(name, value, use='required'):
    return (f'<xs:attribute name="{name}" use="{use}"><xs:simpleType><xs:restriction base="xs:string">'
            f'<xs:enumeration value="{value}"/></xs:restriction></xs:simpleType></xs:attribute>')


# Amounts are decimals with two fraction digits and codes follow their patterns, so that
# xmllint judges a file as the service would (anonymous simple types: the readers pass them by).
MONEY = ('<xs:simpleType><xs:restriction base="xs:decimal"><xs:totalDigits value="17"/>'
         '<xs:fractionDigits value="2"/></xs:restriction></xs:simpleType>')
# ИНН and КПП take the tax service's types: a КПП may have capital Latin letters in its 5th and 6th places.
INN = '([0-9]{1}[1-9]{1}|[1-9]{1}[0-9]{1})[0-9]{8}'
KPP = '([0-9]{1}[1-9]{1}|[1-9]{1}[0-9]{1})([0-9]{2})([0-9A-Z]{2})([0-9]{3})'
PATTERNS = {'ИННЮЛ': INN, 'КПП': KPP, 'ИННЮЛ_Учр': INN, 'КПП_Учр': KPP, 'КодСтр': '[0-9]{3}',
            'inn': INN, 'kpp': KPP, 'lineCode': '[0-9]{3}'}


def pattern(name):
    return (f'<xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="{PATTERNS[name]}"/>'
            '</xs:restriction></xs:simpleType>')


def attr(name, use='optional', typ='xs:string'):
    if typ == 'xs:string' and name in PATTERNS:
        return f'<xs:attribute name="{name}" use="{use}">{pattern(name)}</xs:attribute>'
    return f'<xs:attribute name="{name}" type="{typ}" use="{use}"></xs:attribute>'


def amount(name):
    return f'<xs:attribute name="{name}" use="optional">{MONEY}</xs:attribute>'


def element(name, body='', typ=None, min_occurs=None, max_occurs=None):
    a = f'<xs:element name="{name}"'
    if typ:
        a += f' type="{typ}"'
    if min_occurs is not None:
        a += f' minOccurs="{min_occurs}"'
    if max_occurs is not None:
        a += f' maxOccurs="{max_occurs}"'
    return a + '>' + body + '</xs:element>'


def complex_(sequence=(), attrs=(), name=None):
    out = f'<xs:complexType name="{name}">' if name else '<xs:complexType>'
    if sequence:
        out += '\n<xs:sequence>\n' + '\n'.join(sequence) + '\n</xs:sequence>'
    if attrs:
        out += '\n' + '\n'.join(attrs)
    return out + '\n</xs:complexType>'


COMMON_TYPES = [
    complex_([element('НПЮЛ', typ='НПЮЛТип')],
             [attr('ОКПО', 'required'), attr('ОКТМО', 'required'), attr('ОКПО_Учр'), attr('ВидФО'), attr('ГлаваБК')],
             'СвНПТип'),
    complex_([], [attr('НаимОрг', 'required'), attr('ИННЮЛ', 'required'), attr('КПП', 'required'), attr('Учредит'),
                  attr('УчредПолн'), attr('ИННЮЛ_Учр'), attr('КПП_Учр')], 'НПЮЛТип'),
    complex_([element('ФИО', typ='ФИОТип')], [enum_attr('ПрПодп', '1'), attr('Тлф'), attr('E-mail')], 'ПодписантТип'),
    complex_([], [attr('Фамилия', 'required'), attr('Имя', 'required'), attr('Отчество')], 'ФИОТип'),
    complex_([], [attr('Текст')], 'ИнфНеВзТип'),
]


def schema(knd, body_elements, doc_attrs=(), types=()):
    doc = element('Документ', complex_(
        [element('СвНП', typ='СвНПТип'), element('Подписант', typ='ПодписантТип'),
         element('ФИОГлБух', typ='ФИОТип', min_occurs=0)] + body_elements +
        [element('ИнфНеВз', typ='ИнфНеВзТип', min_occurs=0)],
        [enum_attr('КНД', knd), attr('ДатаДок', 'required'), attr('Период'), attr('ОтчетГод', 'required'),
         attr('НомКорр', 'required'), attr('НаимБюдж')] + list(doc_attrs)))
    root = element('Файл', complex_([doc], [attr('ИдФайл', 'required'), attr('ВерсПрог', 'required'),
                                            enum_attr('ВерсФорм', '1.00')]))
    return HEAD + root + '\n' + '\n'.join(list(types) + COMMON_TYPES) + '\n</xs:schema>\n'


def line_element(prefix, code, key, cols, min_occurs=None):
    return element(prefix + code, complex_([], [enum_attr(key, code)] + [amount(c) for c in cols]),
                   min_occurs=min_occurs)


def template(rows):
    out = ['# Template rows: element path, attribute, report line and column (DB_NAME 2: the second table).',
           '!codepage 1251', 'ID:N:9:0,EL_NAME:C:150,EL_ATTR:C:50,DB_ROW:C:10,DB_CLM:C:10,DB_NAME:C:10']
    for i, (path, att, row, clm, dbn) in enumerate(rows, 1):
        out.append(f'{i}|{path}|{att}|{row}|{clm}|{dbn}')
    return '\n'.join(out) + '\n'


def header_rows(body):
    """Template rows of the common part (values the value routine takes from its own table
    leave DB_ROW and DB_CLM empty)."""
    rows = [('Файл', a, '', '', '') for a in ('ИдФайл', 'ВерсПрог')]
    rows += [('Файл;Документ', a, '', '', '') for a in ('ДатаДок', 'Период', 'ОтчетГод', 'НомКорр', 'НаимБюдж')]
    return rows


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)


# ---- 0503737 (kinds 1 to 5): repeating indicator rows ----
FHD_COLS = [('УтвПлан', 'N1'), ('ИспЛС', 'N2'), ('ИспБС', 'N3'), ('ИспКасса', 'N4'), ('ИспНекасс', 'N5'),
            ('ИспИтого', 'N6'), ('НеИсп', 'N7')]
pok = complex_([], [attr('КодАналит'), attr('КодСтр', 'required')] + [amount(a) for a, _ in FHD_COLS], 'ПокФХДТип')
fhd_body = [element('ОтчетПланФХД', typ='ОтчетПланФХДТип')]
fhd_type = complex_([element(n, typ='ПокФХДТип', min_occurs=0, max_occurs='unbounded')
                     for n in ('ДоходПок', 'РасхПок', 'ВнутрИстПок', 'ВозврСубПрЛетКА')],
                    [attr('ВидФО', 'required'), attr('ГлаваБК')], 'ОтчетПланФХДТип')
write(os.path.join(YEAR, 'XSD_FHD.xsd'), schema('0503737', fhd_body, types=[fhd_type, pok]))
lines737 = [c for c, _ in blank_lines('F737') if c]
groups = {'ДоходПок': (12, [c for c in lines737 if '010' <= c < '200']),
          'РасхПок': (45, [c for c in lines737 if '200' <= c < '500']),
          'ВнутрИстПок': (7, [c for c in lines737 if '500' <= c < '900']),
          'ВозврСубПрЛетКА': (2, [c for c in lines737 if c >= '900'])}
rows = []
for name, (count, codes) in groups.items():
    path = 'Файл;Документ;ОтчетПланФХД;' + name
    for code in codes[:count]:
        rows.append((path, 'КодАналит', code, 'KODAN', ''))
        rows.append((path, 'КодСтр', code, 'KODSTR', ''))
        rows += [(path, a, code, c, '') for a, c in FHD_COLS]
write(os.path.join(YEAR, 'XML_FHD.DBF.txt'), template(rows))

# Analytic codes of 0503737 and the balance sheets: one record per record of the blank.
kodan = ['# Analytic codes (КОСГУ) of 0503737, one record per record of the blank F737.',
         'KODSTR:C:10,KODAN:C:10']
for code, name in blank_lines('F737'):
    m = re.search(r'\b(\d{3})\)?\s*$', name)
    kodan.append(f'{code}|{m.group(1) if m and code else ""}')
write(os.path.join(YEAR, 'F737.DBF.txt'), '\n'.join(kodan) + '\n')

# ---- 0503730 (kind 7): one element per line, and the off-balance certificate ----
BAL_COLS = [('НачЦС', 'N1'), ('НачГЗ', 'N2'), ('НачПДД', 'N3'), ('НачИтог', 'N4'),
            ('КонЦС', 'N5'), ('КонГЗ', 'N6'), ('КонПДД', 'N7'), ('КонИтог', 'N8')]
bal = [c for c, _ in blank_lines('F1') if c]
# The certificate's lines name the off-balance accounts: line 010 is account 01 (the "из них"
# lines below an account are not exported).
zab = [c for c, _ in blank_lines('F300') if c and c.endswith('0')]
bal_body = [element('Баланс', complex_([line_element('Стр', c, 'КодСтр', [a for a, _ in BAL_COLS]) for c in bal])),
            element('СправкаЗаб', complex_([line_element('Счет', c[:2], 'НомСчетЗаб', [a for a, _ in BAL_COLS], 0)
                                            for c in zab]), min_occurs=0)]
write(os.path.join(YEAR, 'XSD_BAL_0503730.xsd'), schema('0503730', bal_body))
rows = []
for c in bal:
    rows += [('Файл;Документ;Баланс;Стр' + c, a, c, col, '') for a, col in BAL_COLS]
for c in zab:
    rows += [('Файл;Документ;СправкаЗаб;Счет' + c[:2], a, c, col, '2') for a, col in BAL_COLS]
write(os.path.join(YEAR, 'XML_BALAV.DBF.txt'), template(rows))

# ---- 0503721 (kind 8) ----
FR_COLS = [('ЦелСр', 'N1'), ('ГосЗад', 'N2'), ('ПДД', 'N3'), ('Итого', 'N4')]
fr = [c for c, _ in blank_lines('F2') if c]
write(os.path.join(YEAR, 'XSD_721.xsd'),
      schema('0503721', [element('ОтчетФинРез', complex_([line_element('Стр', c, 'КодСтр', [a for a, _ in FR_COLS])
                                                          for c in fr]))]))
rows = []
for c in fr:
    rows += [('Файл;Документ;ОтчетФинРез;Стр' + c, a, c, col, '') for a, col in FR_COLS]
write(os.path.join(YEAR, 'XML_721.DBF.txt'), template(rows))
kodan = ['# Analytic codes of 0503721, 0503769 and 0503779, one record per record of the blank F2.',
         'KODSTR:C:10,KODAN:C:10']
for code, name in blank_lines('F2'):
    kodan.append(f'{code}|')
write(os.path.join(YEAR, 'F721.DBF.txt'), '\n'.join(kodan) + '\n')

# ---- 0503769 (kinds 912 to 927): account groups ----
# From 2018 the file is written from the report table in the layout of the tax service's form
# 5.05 (thirteen amounts, the form's total, analytic and synthetic totals and detail accounts per
# group); the schema describes that file, and the tree the export still builds from it.
ZD_COLS = ['ЗадНачВсего', 'ЗадНачДлг', 'ЗадНачПрсч', 'ЗадУвлВсего', 'ЗадУвлНеДен', 'ЗадУменВсего', 'ЗадУменНеДен',
           'ЗадКонВсего', 'ЗадКонДлг', 'ЗадКонПрсч', 'ЗадКонАнВсего', 'ЗадКонАнДлг', 'ЗадКонАнПрсч']
zd_total = complex_([element('ИтогоСчетБУ', typ='ИтогоСчетБУТип', min_occurs=0, max_occurs='unbounded')],
                    [amount(a + 'Вс') for a in ZD_COLS], 'СвЗадолжТип')
sch = complex_([element('ИтогоСчет', typ='ИтогоСчетТип', min_occurs=0, max_occurs='unbounded'),
                element('ИтогоСинСчет', typ='ИтогоСчетТип', min_occurs=0),
                element('ЗадолжСч', typ='ЗадолжСчТип', min_occurs=0, max_occurs='unbounded')], [], 'ИтогоСчетБУТип')
itog = complex_([], [attr('НомСчетБУчИт', 'required')] + [amount(a + 'Ит') for a in ZD_COLS], 'ИтогоСчетТип')
zadol = complex_([], [attr('НомСчетБУч', 'required')] + [amount(a) for a in ZD_COLS], 'ЗадолжСчТип')
doc769 = element('Документ', complex_(
    [element('СвНП', typ='СвНПТип'), element('Подписант', typ='ПодписантТип'),
     element('СвЗадолжУчр', complex_([element('СвЗадолж', typ='СвЗадолжТип')],
                                     [attr('ВидДеят', 'required'), attr('ВидЗдлж', 'required'),
                                      attr('ДатаОтч', 'required'), enum_attr('ОКЕИ', '383')])),
     element('ИнфНеВз', typ='ИнфНеВзТип', min_occurs=0)],
    [enum_attr('КНД', '0503769'), attr('ДатаДок', 'required'), attr('Период', 'required'),
     attr('ОтчетГод', 'required'), attr('НомКорр', 'required')]))
root769 = element('Файл', complex_([doc769], [attr('ИдФайл', 'required'), attr('ВерсПрог', 'required'),
                                              enum_attr('ВерсФорм', '5.05')]))
types769 = [zd_total, sch, itog, zadol,
            complex_([element('НПЮЛ', typ='НПЮЛТип')], [], 'СвНПТип'),
            complex_([], [attr('НаимОрг', 'required'), attr('ИННЮЛ', 'required'), attr('КПП', 'required'),
                          attr('Учредит')], 'НПЮЛТип'),
            complex_([element('ФИО', typ='ФИОТип'), element('ФИОГлБух', typ='ФИОТип')], [enum_attr('ПрПодп', '1')],
                     'ПодписантТип'),
            COMMON_TYPES[3], COMMON_TYPES[4]]
write(os.path.join(YEAR, 'XSD_769.xsd'), HEAD + root769 + '\n' + '\n'.join(types769) + '\n</xs:schema>\n')
# The tree's templates (years before 2018): the form's total, then one account group.
for stem, analytic, detail in (('XML_7691', '20531', '20531000'), ('XML_7692', '30211', '30226000')):
    base = 'Файл;Документ;СвЗадолжУчр;СвЗадолж'
    rows = [(base, a + 'Вс', '900', 'N%d' % i, '') for i, a in enumerate(ZD_COLS, 1)]
    for element_, key, code, suffix in (('ИтогоСчет', 'НомСчетБУчИт', analytic, 'Ит'),
                                        ('ИтогоСинСчет', 'НомСчетБУчИт', analytic[:3], 'Ит'),
                                        ('ЗадолжСч', 'НомСчетБУч', detail, '')):
        path = base + ';ИтогоСчетБУ;' + element_
        rows += [(path, key, code, 'NAME', '')] + [(path, a + suffix, code, 'N%d' % i, '')
                                                   for i, a in enumerate(ZD_COLS, 1)]
    write(os.path.join(YEAR, stem + '.DBF.txt'), template(rows))

# ---- 0503779 (kinds 101 to 103): account lists ----
OS_COLS = [('НачВал', 'N1'), ('НачРуб', 'N2'), ('КонВал', 'N3'), ('КонРуб', 'N4')]
nom = complex_([], [attr('НомСчет', 'required'), attr('КодСчет', 'required')] + [amount(a) for a, _ in OS_COLS],
               'НомСчетТип')
holders = [('СчетФинОрг', ['031']), ('СчетКредОрг', ['011', '012', '015']), ('СредКасУчр', ['051', '052'])]
os_body = [element('СвОстатДС', complex_(
    [element(h, complex_([element('НомСчет', typ='НомСчетТип', min_occurs=0, max_occurs='unbounded')]), min_occurs=0)
     for h, _ in holders], [attr('ВидДеят', 'required')]))]
write(os.path.join(YEAR, 'XSD_779.xsd'), schema('0503779', os_body, types=[nom]))
rows = []
for h, codes in holders:
    path = 'Файл;Документ;СвОстатДС;' + h + ';НомСчет'
    for c in codes:
        rows.append((path, 'КодСчет', c, 'NAME', ''))
        rows += [(path, a, c, col, '') for a, col in OS_COLS]
write(os.path.join(YEAR, 'XML_779.DBF.txt'), template(rows))

# ---- public register, 0503737 (kinds 1772 to 1777): leaves carry the data ----
def leaf(name, min_occurs=None):
    if name in dict(AMOUNTS):
        return element(name, MONEY, min_occurs=min_occurs)
    if name in PATTERNS:
        return element(name, pattern(name), min_occurs=min_occurs)
    return element(name, typ='xs:string', min_occurs=min_occurs)


def group(name, children, min_occurs=None, max_occurs=None):
    return element(name, complex_(children), min_occurs=min_occurs, max_occurs=max_occurs)


# Every column of the form has its leaf: approved, executed through personal accounts, bank
# accounts, the cash desk and without cash, executed in all, not executed.
AMOUNTS = [('approvedAmount', 'N1'), ('executedPersonalAccounts', 'N2'), ('executedBankAccounts', 'N3'),
           ('executedCashbox', 'N4'), ('executedNoncash', 'N5'), ('executedAmount', 'N6'),
           ('unexecutedAmount', 'N7')]
# The register's schema derives its types: the reader follows "xs:extension base=".
# Its target namespace is the register's types namespace of the program (register_doc.cpp).
GOV_NS = 'http://bus.gov.ru/types/1'


def extension(base, children=(), name=None):
    out = f'<xs:complexType name="{name}">' if name else '<xs:complexType>'
    return (out + f'<xs:complexContent><xs:extension base="{base}">\n<xs:sequence>\n' + '\n'.join(children) +
            '\n</xs:sequence></xs:extension></xs:complexContent></xs:complexType>')


# A line's leaves are optional: copies of an item without template rows stay empty.
line_type = complex_([leaf('name', 0), leaf('lineCode', 0), leaf('analyticCode', 0)] + [leaf(a, 0) for a, _ in AMOUNTS],
                     name='reportLineType')
sub = element('reportSubItem', extension('reportLineType'), min_occurs=0, max_occurs='unbounded')
item_type = extension('reportLineType', [sub], 'reportItemType')
item = element('reportItem', typ='reportItemType', min_occurs=0, max_occurs='unbounded')
org_type = complex_([leaf('regNum'), leaf('fullName')], name='organizationType')
inn_org_type = extension('organizationType', [leaf('inn'), leaf('kpp')], 'innOrganizationType')
general = group('generalData', [
    leaf('date'), leaf('periodicity'), group('okei', [leaf('code'), leaf('symbol')]), leaf('okpo'),
    group('okato', [leaf('code'), leaf('name', 0)]), leaf('section', 0), leaf('founderName'),
    group('founderAuthority', [leaf('regNum', 0), leaf('fullName')]), leaf('founderAuthorityOkpo', 0),
    group('financialSupportData', [leaf('typeFinancialSupport'), group('income', [item]),
                                   group('expense', [item]), group('fundingSources', [item])])])
position = group('position', [leaf('positionId'), leaf('changeDate'),
                              element('placer', typ='innOrganizationType'),
                              element('initiator', typ='innOrganizationType'),
                              leaf('versionNumber'), leaf('formationPeriod'), general])
gov = ('<?xml version="1.0" encoding="UTF-8"?>\n'
       f'<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="{GOV_NS}" xmlns="{GOV_NS}"'
       ' elementFormDefault="qualified">\n' +
       group('annualBalanceF0503737', [group('header', [leaf('id'), leaf('createDateTime')]),
                                       group('body', [position])]) + '\n' +
       '\n'.join([line_type, item_type, org_type, inn_org_type]) + '\n</xs:schema>\n')
write(os.path.join(ROOT, 'XSD_GOV_737.xsd'), gov)

P = 'annualBalanceF0503737;body;position;generalData;financialSupportData;'
# Each section's lines in the blank's order: a line indented by at most three blanks is an item
# (the totals among them), the deeper lines under it are its sub-items. The rows follow the
# document's order, each item's sub-items right after it, so the export gives every item as many
# sub-items as it has lines (the lines 900 and below have no section: the export names their figures).
SECTIONS = {'income': ('010', '200'), 'expense': ('200', '500'), 'fundingSources': ('500', '900')}
rows = []
for section, (lo, hi) in SECTIONS.items():
    base = P + section + ';reportItem'
    for code, name in blank_lines('F737'):
        if not code or not lo <= code < hi:
            continue
        path = base if len(name) - len(name.lstrip(' ')) <= 3 else base + ';reportSubItem'
        rows.append((path + ';lineCode', '', code, 'KODSTR', ''))
        rows.append((path + ';analyticCode', '', code, 'KODAN', ''))
        rows += [(path + ';' + a, '', code, col, '') for a, col in AMOUNTS]
write(os.path.join(ROOT, 'XML_GOV_737.DBF.txt'), template(rows))
kodan = ['# Analytic codes of the register document, one record per record of the blank F737.',
         'KODSTR:C:10,KODAN:C:10']
for code, name in blank_lines('F737'):
    m = re.search(r'\b(\d{3})\)?\s*$', name)
    kodan.append(f'{code}|{m.group(1) if m and code else ""}')
write(os.path.join(ROOT, 'F177.DBF.txt'), '\n'.join(kodan) + '\n')


# ---- 0503130 (kind 6), the balance of a government-owned institution: the state-owned root ----
def write_state_balance():
    """The state-owned root's 0503130 resources: the balance's lines with three amounts per
    date (бюджетная деятельность, средства во временном распоряжении, итого) and its
    certificate of off-balance accounts (one total per date, the second report table)."""
    sources = os.path.join('demo', 'state')
    year = os.path.join(sources, 'root', 'XML', 'XML{yyyy}')
    cols = [('НачБюдж', 'N1'), ('НачВрем', 'N2'), ('НачИтог', 'N3'),
            ('КонБюдж', 'N4'), ('КонВрем', 'N5'), ('КонИтог', 'N6')]
    zab_cols = [('НачИтог', 'N1'), ('КонИтог', 'N2')]
    bal = [c for c, _ in blank_lines('F1', sources) if c]
    zab = [c for c, _ in blank_lines('F30', sources) if c]
    body = [element('Баланс', complex_([line_element('Стр', c, 'КодСтр', [a for a, _ in cols]) for c in bal])),
            element('СправкаЗаб', complex_([line_element('Счет', c[:2], 'НомСчетЗаб', [a for a, _ in zab_cols], 0)
                                            for c in zab]), min_occurs=0)]
    write(os.path.join(year, 'XSD_BAL_0503130.xsd'), schema('0503130', body))
    rows = []
    for c in bal:
        rows += [('Файл;Документ;Баланс;Стр' + c, a, c, col, '') for a, col in cols]
    for c in zab:
        rows += [('Файл;Документ;СправкаЗаб;Счет' + c[:2], a, c, col, '2') for a, col in zab_cols]
    write(os.path.join(year, 'XML_BALKZ.DBF.txt'), template(rows))
    kodan = ['# Analytic codes of the balance: none (one record per record of the blank F1).',
             'KODSTR:C:10,KODAN:C:10']
    kodan += [f'{code}|' for code, _ in blank_lines('F1', sources)]
    write(os.path.join(year, 'F737.DBF.txt'), '\n'.join(kodan) + '\n')


write_state_balance()
