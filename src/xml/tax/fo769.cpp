/*
 * Builds the XML file of form 0503769 straight from its table as lines of text, without an element
 * tree. WRIT_FO769 leads the way: ReadAndJudge reads the records and has ZABOXML sort them into
 * account groups, Text769 sets head and tail round those lines, and the text is checked, encoded
 * as windows-1251 and written. Judge769Table runs only the first half, to test a table without a
 * file. Rows with amounts that found no place are collected on the way and reach the caller as a
 * closing note.
 */
#include "xml/tax/fo769.h"

#include <cstdio>

#include "calc/account_code.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/text/codepage.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "xml/export/names.h"
#include "xml/export/settings.h"
#include "ui/boundedlist.h"
#include "xml/model/writer.h"

namespace tamrel {

namespace {

constexpr const char* kTitle = "XML: ошибка";

// The amount attributes of a column: the total line, the account-total lines, the details.
const char* const kColumns[13] = {"ЗадНачВсего",  "ЗадНачДлг",     "ЗадНачПрсч",   "ЗадУвлВсего",  "ЗадУвлНеДен",
                                  "ЗадУменВсего", "ЗадУменНеДен",  "ЗадКонВсего",  "ЗадКонДлг",    "ЗадКонПрсч",
                                  "ЗадКонАнВсего", "ЗадКонАнДлг", "ЗадКонАнПрсч"};

struct Group {
  double synthetic;     // K1 of the synthetic account's total
  double low, high;     // analytic totals: K1 strictly between
  const char* account;  // characters 19-21 of a detail account
};

// The order here is the order of the groups in the file. Both bounds are exclusive, so group 205
// takes whole K1 values from 20501 to 20598.
const Group kGroups[9] = {
    {20500000, 20500, 20599, "205"}, {20600000, 20600, 20699, "206"}, {20800000, 20800, 20899, "208"},
    {20900000, 20900, 20999, "209"}, {21010000, 21010, 21099, "210"}, {30200000, 30200, 30299, "302"},
    {30300000, 30300, 30399, "303"}, {30400000, 30400, 30499, "304"}, {40100000, 40100, 40199, "401"},
};
// Characters 19-23 that put a detail account into every group.
constexpr const char* kAnyGroup = "88899";

// The leading blank lets attributes be strung together behind a tag name. Escaping happens here,
// so callers pass the raw text; escaping it earlier would double it.
std::string Attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + xml::EscapeAttribute(value) + "\"";
}

// The non-zero amounts of a row under the names with that suffix; false when none.
bool Amounts(const Row769& r, const char* suffix, std::string& out) {
  // The text in out already holds the opened tag and only grows here. After false it bears no
  // amount, and ZABOXML drops such a line for the account and group totals.
  bool any = false;
  for (int c = 0; c < 13; ++c) {
    if (r.N[static_cast<std::size_t>(c)] == 0) continue;
    out += Attr(std::string(kColumns[c]) + suffix, Amount769(r.N[static_cast<std::size_t>(c)]));
    any = true;
  }
  return any;
}

// The fraction is cut off, not rounded, and the width is a minimum: 20511 with width 5 gives
// "20511", while a longer number comes out whole.
std::string Digits(double v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(v));
  return buf;
}

bool AnyAmount(const Row769& r) {
  for (double v : r.N) {
    if (v != 0) return true;
  }
  return false;
}

std::string Dots(int d, int m, int y) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
  return buf;
}

// A person's line: three tabs and " />" without a patronymic; 22 blanks and "/>" with one.
std::string PersonLine(const std::string& element, const std::string& fullName) {
  const std::string f = GetStrFIO(fullName, 1), i = GetStrFIO(fullName, 2), o = GetStrFIO(fullName, 3);
  if (o.empty()) return "\t\t\t<" + element + Attr("Фамилия", f) + Attr("Имя", i) + " />";
  return std::string(22, ' ') + "<" + element + Attr("Фамилия", f) + Attr("Имя", i) + Attr("Отчество", o) + "/>";
}

}  // namespace

// Fields are looked up by name once, before the loop. Position 0 means the table lacks the column,
// and the row then keeps the default of Row769. The record number is kept for the messages about
// rows left out.
std::vector<Row769> Read769(table::WorkArea& a) {
  const int k1 = a.FieldPos("K1"), kod = a.FieldPos("KODPOKAZ"), name = a.FieldPos("NAME");
  int n[13];
  for (int c = 0; c < 13; ++c) n[c] = a.FieldPos("N" + std::to_string(c + 1));
  std::vector<Row769> rows;
  for (a.GoTop(); !a.Eof(); a.Skip()) {
    Row769 r;
    r.recNo = a.RecNo();
    if (k1) r.K1 = a.GetNum(k1);
    if (kod) r.KODPOKAZ = a.GetNum(kod);
    if (name) r.NAME = a.Get(name).str();
    for (int c = 0; c < 13; ++c) {
      if (n[c]) r.N[static_cast<std::size_t>(c)] = a.GetNum(n[c]);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Str pads to the given width and 40 leaves ample room; trimming takes the blanks away again, so
// 1234.5 becomes "1234.50".
std::string Amount769(double value) { return AllTrim(Str(value, 40, 2)); }

// Rows are judged first; after that, every group goes over the table three times, for account
// totals, its group total and details, which fixes their order in the file whatever the order of
// the records. The marks in written let the last loop find what was passed over. The argument a is
// the digit put before the account number of a total.
Lines769 ZABOXML(const std::vector<Row769>& rows, const std::string& a) {
  Lines769 out;
  // Each row judged once, as the treasury export judges it.
  std::vector<calc::Judged769> judged;
  judged.reserve(rows.size());
  for (const Row769& r : rows) {
    calc::Line769 l;
    l.recNo = r.recNo, l.name = r.NAME, l.kodpokaz = r.KODPOKAZ, l.k1 = r.K1, l.figures = AnyAmount(r);
    judged.push_back(calc::Judge769(l));
    if (out.refusal.empty()) out.refusal = judged.back().refusal;
  }
  // One refused row is enough to give up the whole file: no line is built, and only the first
  // refusal is told.
  if (!out.refusal.empty()) return out;
  auto is = [&judged](std::size_t i, calc::Kind769 kind) { return judged[i].kind == kind; };
  std::vector<char> written(rows.size(), 0);

  // The form's total row, wherever it is stored: the institution's detail lines are appended
  // after the blank's rows, so it is not always among the last records.
  std::size_t total = rows.size();
  // There is no break, so with several grand totals the last one is taken and an earlier one with
  // amounts ends up in leftOut.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (is(i, calc::Kind769::GrandTotal)) total = i;
  // The element is opened here and closed by Text769, so these lines are not complete XML on their
  // own. Without a total row it is still opened, only without amounts.
  std::string line = "<СвЗадолж";
  if (total < rows.size()) {
    Amounts(rows[total], "Вс", line);
    written[total] = 1;
  }
  out.lines.push_back(line + ">");
  out.totalFound = total < rows.size();

  auto inGroup = [&judged](std::size_t i, const Group& g) {
    const std::string& code = judged[i].code;
    // A detail whose code has 88899 from character 19 on passes this test for each of the nine
    // groups and is written in each.
    return SubStr(code, 19, 3) == g.account || SubStr(code, 19, 5) == kAnyGroup;
  };
  for (const Group& g : kGroups) {
    std::vector<std::string> group;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row769& r = rows[i];
      if (!is(i, calc::Kind769::AccountTotal) || !(r.K1 > g.low && r.K1 < g.high)) continue;
      // For a kind ending in 4, K1 20511 becomes "420511000", nine characters like the group total
      // below, where "4" and 20500000 give "420500000".
      std::string l = "<ИтогоСчет" + Attr("НомСчетБУчИт", a + Digits(r.K1, 5) + "000");
      // A total without amounts gives no line and no mark; the last loop passes over it as well,
      // since nothing is lost.
      if (Amounts(r, "Ит", l)) group.push_back(l + "/>"), written[i] = 1;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row769& r = rows[i];
      if (!is(i, calc::Kind769::GroupTotal) || r.K1 != g.synthetic) continue;
      std::string l = "<ИтогоСинСчет" + Attr("НомСчетБУчИт", a + Digits(r.K1, 8));
      if (Amounts(r, "Ит", l)) group.push_back(l + "/>"), written[i] = 1;
      // The search ends at the first matching record; a second one with amounts is told in
      // leftOut.
      break;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row769& r = rows[i];
      if (!is(i, calc::Kind769::Detail) || !AnyAmount(r) || !inGroup(i, g)) continue;
      std::string l = "<ЗадолжСч" + Attr("НомСчетБУч", judged[i].code);
      Amounts(r, "", l);
      group.push_back(l + "/>");
      written[i] = 1;
    }
    // A group without a line gets no element, so the file may hold fewer than nine ИтогоСчетБУ.
    if (group.empty()) continue;
    out.lines.push_back("<ИтогоСчетБУ>");
    out.lines.insert(out.lines.end(), group.begin(), group.end());
    out.lines.push_back("</ИтогоСчетБУ>");
  }

  // What the file does not carry, each row with why and its amounts.
  const std::string groups = "(205, 206, 208, 209, 210, 302, 303, 304, 401)";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row769& r = rows[i];
    if (written[i] || !AnyAmount(r)) continue;
    const calc::Judged769& j = judged[i];
    const std::string named = "запись " + std::to_string(r.recNo) + " \u00AB" + AllTrim(r.NAME) + "\u00BB: ";
    std::string why;
    if (j.kind == calc::Kind769::Other) {
      why = j.note + ": строка не относится ни к счетам, ни к их итогам";
    } else if (j.kind == calc::Kind769::Detail) {
      why = named + "счет " + j.account + " не относится ни к одной группе счетов формы " + groups;
    } else if (j.kind == calc::Kind769::GrandTotal) {
      // A grand total without a mark means that another record was chosen, so total is a valid
      // index here.
      why = named + "второй итог по форме (K1 88000000), в файл записан итог записи " + std::to_string(rows[total].recNo);
    } else {
      bool repeated = false;
      // A K1 equal to a group's synthetic value means a repeated group total. Any other K1 lies
      // outside the groups, an excluded bound such as 20599 among them.
      for (const Group& g : kGroups) repeated = repeated || r.K1 == g.synthetic;
      why = named + (repeated ? "второй итог группы (K1 " + Digits(r.K1, 8) + "), в файл записан первый"
                              : "итог K1 " + AllTrim(Str(r.K1, 20, 0)) + " не относится ни к одной группе счетов формы " +
                                    groups);
    }
    std::string amounts;
    for (int c = 0; c < 13; ++c) {
      const double v = r.N[static_cast<std::size_t>(c)];
      if (v == 0) continue;
      amounts += (amounts.empty() ? "" : ", ") + std::string(kColumns[c]) + " " + Amount769(v);
    }
    out.leftOut.push_back(why + "; " + amounts);
  }
  return out;
}

std::string LeftOutNote769(const Lines769& lines, const std::string& logPath) {
  if (lines.leftOut.empty()) return {};
  const std::string heading = "Строки с суммами, которых нет в файле XML (" + std::to_string(lines.leftOut.size()) + "):";
  const std::string kept = KeepWholeList(logPath, heading, lines.leftOut);
  std::string note = heading + "\r" + BoundedList(lines.leftOut, kept);
  // The heading keeps the note from being empty, so there is a character to take off.
  note.pop_back();  // the last line end
  return note;
}

// Only lines from a ZABOXML run without refusal belong here, because the tail closes СвЗадолж in
// any case and would otherwise close an element that was not opened.
std::string Text769(const std::string& cDirXML, int nTypeRep, const Lines769& rows) {
  const WorkContext& c = Ctx();
  const XmlExportSettings& s = ExportSettings();
  const os::DateTime now = os::Now();
  // The file identifier is the name the file bears, as chosen in the dialog; the activity
  // comes from the report kind, whatever the name.
  const std::string id = os::StemOf(os::FileNameOf(cDirXML));
  // Kind 914 gives activity 4 and debt 1, kind 924 the same activity and debt 2. ReadAndJudge
  // takes the same last digit for the account numbers, so the two have to change together.
  const std::string activity = std::to_string(nTypeRep % 10);
  const std::string debt = nTypeRep >= 922 && nTypeRep <= 927 ? "2" : "1";
  // A full name of blanks counts as missing and the other field steps in; the head's name below
  // falls back in the same way.
  const std::string org = DelKavychki(AllTrim(AllTrim(c.ORG_POLN).empty() ? c.Imma : c.ORG_POLN));
  const std::string founder = DelKavychki(AllTrim(s.P_UH_UH));
  const std::string head = AllTrim(c.RYKOV_POLN).empty() ? c.ry2 : c.RYKOV_POLN;

  std::vector<std::string> l;
  l.push_back("<?xml version=\"1.0\" encoding=\"windows-1251\" ?>");
  l.push_back("<Файл" + Attr("ИдФайл", id) + Attr("ВерсПрог", "Trelvik-XML 1.2") + Attr("ВерсФорм", "5.05") + " >");
  l.push_back("\t<Документ" + Attr("КНД", "0503769") + Attr("ДатаДок", Dots(now.day, now.month, now.year)) +
              Attr("Период", "34") + Attr("ОтчетГод", Str(c.GODD, 4)) + Attr("НомКорр", "0") + " >");
  l.push_back("\t\t<СвНП >");
  l.push_back("\t\t\t<НПЮЛ" + Attr("НаимОрг", org) + Attr("ИННЮЛ", GetXML_INN(AllTrim(c.ry5))) +
              Attr("КПП", GetXML_KPP(AllTrim(c.koKPP))) + (founder.empty() ? "" : Attr("Учредит", founder)) + " />");
  l.push_back("\t\t</СвНП>");
  l.push_back("\t\t<Подписант" + Attr("ПрПодп", "1") + " >");
  l.push_back(PersonLine("ФИО", head));
  l.push_back(PersonLine("ФИОГлБух", c.ry3));
  l.push_back("\t\t</Подписант>");
  // The report date is the first of January after the report year: 2025 gives 01.01.2026.
  l.push_back("\t\t<СвЗадолжУчр" + Attr("ВидДеят", activity) + Attr("ВидЗдлж", debt) +
              Attr("ДатаОтч", "01.01." + Str(c.GODD + 1, 4)) + Attr("ОКЕИ", "383") + " >");
  l.insert(l.end(), rows.lines.begin(), rows.lines.end());
  l.push_back("\t\t\t</СвЗадолж>");
  l.push_back("\t\t</СвЗадолжУчр>");
  l.push_back("\t</Документ>");
  l.push_back("</Файл>");
  std::string text;
  for (std::size_t i = 0; i < l.size(); ++i) {
    // Line ends go between the lines and not after the last, so the text ends with the closing tag
    // of Файл.
    if (i > 0) text += "\r\n";
    text += l[i];
  }
  return text;
}

namespace {

// The table read and its lines built; false after a message when it cannot be read or a
// detail refuses the file (`file`: the chosen file, named as not written).
bool ReadAndJudge(const std::string& cDirDB, int nTypeRep, const std::string& file, Lines769& lines) {
  std::vector<Row769> rows;
  {
    // Only the area opened here is closed: the caller's tables stay as they are.
    table::Workspace& ws = table::Areas();
    const int previous = ws.CurrentNumber();
    int number = 0;
    std::string error;
    try {
      table::OpenOptions o;
      o.alias = "A_DB";
      o.readOnly = true;
      table::WorkArea& a = ws.Use(cDirDB, o);
      // The number is stored before reading starts, so an error inside Read769 still gets the area
      // closed. If Use itself fails it stays 0 and there is nothing to close.
      number = a.number();
      rows = Read769(a);
    } catch (const table::TableError& e) {
      error = e.what();
    }
    if (number > 0) ws.Close(number);
    ws.Select(previous);
    // The catch only notes the error; the message waits until the area is closed and the caller's
    // area is selected again.
    if (!error.empty()) {
      gui::Ui().Message("Не удалось прочитать таблицу отчета:\r" + error, kTitle);
      return false;
    }
  }
  lines = ZABOXML(rows, std::to_string(nTypeRep % 10));
  if (!lines.refusal.empty()) {
    gui::Ui().Message("Форма 0503769 (" + os::FileNameOf(cDirDB) + "), " + lines.refusal + ". Выгрузка невозможна." +
                          (file.empty() ? std::string() : "\rФайл не записан: " + file),
                      kTitle);
    return false;
  }
  return true;
}

}  // namespace

bool Judge769Table(const std::string& cDirDB, int nTypeRep) {
  Lines769 lines;
  // The empty file name keeps the sentence about an unwritten file out of the message, and the
  // lines built are thrown away.
  return ReadAndJudge(cDirDB, nTypeRep, "", lines);
}

bool WRIT_FO769(const std::string& cDirDB, const std::string& cDirXML, int nTypeRep, std::string* closingNote) {
  // An empty path returns false without a message, unlike the failures further down.
  if (cDirXML.empty() || cDirDB.empty()) return false;
  Lines769 lines;
  if (!ReadAndJudge(cDirDB, nTypeRep, cDirXML, lines)) return false;
  const std::string text = Text769(cDirXML, nTypeRep, lines);
  // The whole text is tested before it is encoded and written, so an unwritable character leaves
  // no new file behind.
  if (const std::string bad = xml::UnwritableCharacter(text, true); !bad.empty()) {
    gui::Ui().Message(bad + "\rФайл не записан: " + cDirXML, kTitle);
    return false;
  }
  std::string bytes, error;
  text::Encode(text, text::CodePage::CP1251, bytes);
  if (!xml::WriteExportFile(cDirXML, bytes, &error)) {
    gui::Ui().Message("Не удалось записать файл XML:\r" + cDirXML + "\r" + error, kTitle);
    return false;
  }
  // A missing total row does not fail the export: the file is already written and the user is only
  // told which sums it lacks.
  if (!lines.totalFound) {
    gui::Ui().Message("В таблице отчета " + os::FileNameOf(cDirDB) +
                      " нет итоговой строки (K1 = 88000000): итоговые суммы по форме (СвЗадолж) в файл не записаны.");
  }
  // The note is set on this path alone; after false the caller's string is as it was. With a null
  // pointer LeftOutNote769 is not called, so the list of rows left out is not kept either.
  if (closingNote) *closingNote = LeftOutNote769(lines, cDirXML + ".log");
  return true;
}

}  // namespace tamrel
