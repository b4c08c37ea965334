/*
 * Turns a report into a filled workbook made from the period's template. PEHA_EXL takes a snapshot
 * of the working context, has BuildRows turn the form's records into texts, closes the work areas,
 * checks that the template exists and hands over to DanEXPAK. DanEXPAK fills the sheet, lays out
 * its pages and shows it, then tells how many lines found no room. Rows must be built before the
 * areas are closed, because from then on the printout works from the copied texts alone. With no
 * form open, the rows come from the stored table of the chosen report instead.
 */
#include "sheetout/output.h"

#include <cctype>

#include "catalog/settings.h"
#include "forms/formmodel.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/workbook/workbook.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/infrbox.h"
#include "ui/reclock.h"
#include "forms/line769.h"

namespace tamrel::sheetout {

namespace {

// A variable that is missing or not of character type gives "", so callers need no check of their
// own.
std::string VarText(const char* name) {
  Value v;
  return Memvars().Lookup(name, v) && v.IsChar() ? v.str() : std::string();
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string Num(double n, int width) { return AllTrim(Str(n, width)); }

// The five-part code of a 0503710 detail row: the stored code parts, or the characters of
// the name that stand for a part missing from them.
std::string Composite(const forms::FormModel& f, long rec, const OutputContext& c, bool form714) {
  // The name is read by position: characters 1-4, 5-14, 15-17, a blank at 18, then 19-24 and
  // 25-27. It must be trimmed first, since leading blanks would shift every part.
  const std::string name = AllTrim(f.Text(rec, "NAME"));
  const double t1 = f.Num(rec, "TTN1"), t2 = f.Num(rec, "TTN2"), t3 = f.Num(rec, "TTN3");
  const double t4 = f.Num(rec, "TTN4"), t5 = f.Num(rec, "TTN5");
  // A code below 1000 gets a leading zero to make four characters: 702 gives "0702", 1402 stays
  // "1402". At 10 or less the stored part counts as missing and the name supplies it.
  std::string p1 = t1 > 10 ? (t1 < 1000 ? "0" + Num(t1, 3) : Num(t1, 4)) : SubStr(name, 1, 4);
  std::string p2 = "0000000000";
  // Ten zeros stand here unless MEDIKI is 2; then the stored part or the name's characters 5-14
  // are used.
  if (c.MEDIKI == 2) p2 = t2 > 100000 ? Num(t2, 10) : SubStr(name, 5, 10);
  std::string p3;
  if (t3 > 100) p3 = Num(t3, 3);
  else if (!form714) p3 = SubStr(name, 15, 3);
  else p3 = c.GODD < 2020 ? SubStr(name, 15, 3) : "000";
  // The thresholds differ by part: 10 for parts four and five, 100 for part three, 100000 for part
  // two. A stored 302110 is used as it is, a stored 0 falls back to the name.
  std::string p4 = t4 < 10 ? SubStr(name, 19, 6) : Num(t4, 6);
  std::string p5 = t5 < 10 ? SubStr(name, 25, 3) : Num(t5, 3);
  return p1 + p2 + p3 + " " + p4 + p5;
}

// Zero becomes 15 blanks, not "0.00", so the layouts can recognise an empty amount by its text.
std::string AmountText(double n) { return n != 0 ? DenFormat(n) : std::string(15, ' '); }

}  // namespace

// Each derived field is computed afresh from the inputs, so a second call on the same context
// gives the same result. It has to run again after GODD, nKvart, MEDIKI or DASE changes, or the
// derived texts belong to the old period.
void Derive(OutputContext& c) {
  switch (c.nKvart) {
    case 2: c.DA_PERRI = "01.07." + Str(c.GODD, 4); break;
    case 3: c.DA_PERRI = "01.10." + Str(c.GODD, 4); break;
    // The day after the fourth quarter falls in the next year: 2026 gives 01.01.2027. Any quarter
    // other than 2, 3 or 4 is treated as the first by the default branch.
    case 4: c.DA_PERRI = "01.01." + Str(c.GODD + 1, 4); break;
    default: c.DA_PERRI = "01.04." + Str(c.GODD, 4); break;
  }
  c.DAA_DASE = c.DASE.IsEmpty() ? std::string()
                                : TwoDigits(c.DASE.Day()) + "." + TwoDigits(c.DASE.Month()) + "." +
                                      std::to_string(c.DASE.Year());
  // The flag needs MEDIKI 2 and a period from the fourth quarter of 2013 on: 2013 quarter 3 gives
  // 0, 2013 quarter 4 and 2014 quarter 1 give 1.
  c.mal_kaz = c.MEDIKI == 2 && (c.GODD > 2013 || (c.GODD == 2013 && c.nKvart == 4)) ? 1 : 0;
  c.kosgu = MakeKosguCaptions(c.GODD);
}

OutputContext CurrentOutputContext() {
  const WorkContext& w = Ctx();
  OutputContext c;
  c.GODD = w.GODD;
  c.nKvart = w.nKvart;
  c.MEDIKI = w.MEDIKI;
  c.grupa = w.grupa;
  c.kstolb = w.kstolb;
  c.N = w.N;
  c.NAORG = w.naorg;
  c.ORG_POLN = AllTrim(w.ORG_POLN);
  c.kokop = w.kokop;
  c.OKTMOkod = AllTrim(w.OKTMOkod);
  c.koKPP = w.koKPP;
  c.RY2 = w.ry2;
  c.RY3 = w.ry3;
  c.RY4 = w.ry4;
  c.RY5 = w.ry5;
  c.GLAVVA = AllTrim(w.GLAVVA);
  if (w.CHE == 3) {
    // A consolidated report is the consolidating body's: no institution's codes under its name,
    // and its requisites as they stand now.
    LoadRequisites();
    // BA and IIINN have to be read after LoadRequisites, which refreshes them. An empty BA keeps
    // the names taken from the working context, while RY5 and the codes below are replaced in
    // either case.
    const std::string body = AllTrim(VarText("BA"));
    if (!body.empty()) c.NAORG = c.ORG_POLN = body + (AllTrim(w.ZA_NUFA).empty() ? "" : " ( " + AllTrim(w.ZA_NUFA) + " )");
    c.RY5 = AllTrim(VarText("IIINN"));
    c.kokop.clear();
    c.OKTMOkod.clear();
    c.koKPP.clear();
    c.GLAVVA.clear();
  }
  c.PERIOD = VarText("PERIOD");
  c.DATTEX = VarText("DATTEX");
  c.IZZ = w.IZZ;
  Value dase;
  // A missing variable or one that is no date leaves DASE as constructed, and Derive then makes an
  // empty text of an empty date.
  if (Memvars().Lookup("DASE", dase) && dase.IsDate()) c.DASE = dase.date();
  Derive(c);
  return c;
}

// There are two ways through the loop. The 0503769 groups after 2016 take a short path that drops
// lines without key amounts and sets grand totals aside; the other forms keep each undeleted
// record and may have their codes recomposed by group.
std::vector<ReportRow> BuildRows(const forms::FormModel& f, const OutputContext& c) {
  std::vector<ReportRow> rows;
  const bool appended = c.GODD > 2016 && forms::Lines769(c.grupa);
  rows.reserve(static_cast<std::size_t>(f.RecCount()));
  std::vector<ReportRow> grandTotals;  // 0503769: the grand total closes the lines, wherever it is stored
  for (long rec = 1; rec <= f.RecCount(); ++rec) {
    if (f.Deleted(rec)) continue;  // a deleted record is no line of the report
    if (appended) {
      // These five amounts decide whether the line is printed. A record with nothing but amount 2
      // is skipped, one with amount 11 alone is kept.
      if (f.N(rec, 1) == 0 && f.N(rec, 4) == 0 && f.N(rec, 6) == 0 && f.N(rec, 8) == 0 && f.N(rec, 11) == 0) continue;
      ReportRow r;
      r.name = AllTrim(f.Text(rec, "NAME"));
      r.pko = f.Text(rec, "KODSTR");
      r.pko2 = f.Num(rec, "KODN");
      r.hasCodes = true;
      // Thirteen amounts are filled here whatever kstolb says; 14 to 17 stay empty strings, where
      // the other path puts 15 blanks.
      for (int k = 1; k <= 13; ++k) r.an[k] = AmountText(f.N(rec, k));
      (forms::KindOf(f.Num(rec, "KODPOKAZ"), f.Num(rec, "K1")) == forms::Kind769::GrandTotal ? grandTotals : rows).push_back(std::move(r));
      continue;
    }
    ReportRow r;
    const int IA = static_cast<int>(rows.size()) + 1;
    for (int k = 1; k <= 17; ++k) r.an[k] = std::string(15, ' ');
    r.name = AllTrim(f.Text(rec, "NAME"));
    r.hasCodes = true;
    r.pko2 = f.Num(rec, "KODN");
    if (c.grupa == 790 || c.grupa == 791) {
      // Maps the older line codes to those used from 2019. For group 790 the number also replaces
      // the second code, so "410" becomes "042##" with 42 and "401" becomes "041_1##" with 0.
      // Group 791 changes the text and keeps its stored number. A code not listed here passes
      // through, as "999##" does.
      static const struct {
        const char *old, *now;
        int number;
      } k790[] = {{"100", "010", 10},   {"101", "010_1", 0}, {"102", "010_2", 0}, {"200", "020", 20},
                  {"201", "020_1", 0},  {"202", "020_2", 0}, {"300", "030", 30},   {"301", "030_1", 0},
                  {"302", "030_2", 0},  {"400", "040", 40},   {"401", "041_1", 0}, {"402", "041_2", 0},
                  {"410", "042", 42},   {"411", "042_1", 0}, {"412", "042_2", 0}, {"500", "050", 50},
                  {"510", "051", 51},   {"511", "051_1", 0}, {"512", "051_2", 0}, {"520", "052", 52},
                  {"521", "052_1", 0},  {"522", "052_2", 0}, {"600", "060", 60}};
      const std::string code = AllTrim(f.Text(rec, "KODSTR"));
      r.pko = code + "##";
      if (c.GODD >= 2019) {
        for (const auto& e : k790) {
          if (code != e.old) continue;
          r.pko = std::string(e.now) + "##";
          if (c.grupa == 790) r.pko2 = e.number;
          break;
        }
      }
    } else {
      r.pko = f.Text(rec, "KODSTR");
    }
    if (c.grupa == 712) {
      if (IA <= 204) {
        r.name = Composite(f, rec, c, false);
        const double t1 = f.Num(rec, "TTN1"), t6 = f.Num(rec, "TTN6");
        // TTN1 decides whether stored codes exist at all, and TTN6 then supplies the value: 702
        // with 801 gives "0801". With TTN1 at 10 or below the name's first four characters are
        // used.
        r.pko = t1 > 10 ? (t6 < 1000 ? "0" + Num(t6, 3) : Num(t6, 4)) : SubStr(AllTrim(f.Text(rec, "NAME")), 1, 4);
        r.pko2Text = f.N(rec, 2) != 0 && f.N(rec, 1) < 0.01 ? "x" : Num(f.Num(rec, "TTN7"), 3);
      } else {
        r.name = f.Text(rec, "NAME");
        r.pko = "x";
        r.pko2Text = "x";
      }
    }
    if (c.grupa == 714 && IA >= 8 && IA <= 119) r.name = Composite(f, rec, c, true);
    if (c.grupa == 766) r.pko = AllTrim(f.Text(rec, "KOD_ANALI"));
    // The first amount is printed whatever kstolb is. With kstolb 3, amounts 4 to 17 keep the 15
    // blanks set above even if the table holds values for them.
    r.an[1] = AmountText(f.N(rec, 1));
    for (int k = 2; k <= 17; ++k)
      if (c.kstolb >= k) r.an[k] = AmountText(f.N(rec, k));
    rows.push_back(std::move(r));
  }
  for (ReportRow& r : grandTotals) rows.push_back(std::move(r));
  return rows;
}

std::string TemplatePath(const std::string& MARV, int GODD, int nKvart, const std::string& IMTEXT) {
  std::string name = IMTEXT;
  // The search stops after one replacement, so "TXT1.TXT" becomes "XLS1.TXT". The bound i + 3 <=
  // size also covers names shorter than three characters, which pass through unchanged.
  for (std::size_t i = 0; i + 3 <= name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) == 'T' &&
        std::toupper(static_cast<unsigned char>(name[i + 1])) == 'X' &&
        std::toupper(static_cast<unsigned char>(name[i + 2])) == 'T') {
      name.replace(i, 3, "XLS");
      break;
    }
  }
  // Year and quarter are joined without a separator: 2026 and 3 give the folder XLS20263.
  return os::JoinPath(os::JoinPath(os::JoinPath(MARV, "WED"), "XLS" + Str(GODD, 4) + Str(nKvart, 1)), AllTrim(name));
}

std::string OutputName(const std::string& institution, const std::string& forma, const std::string& stem, int GODD,
                       int nKvart) {
  // Taken from data: only characters a file name can hold.
  auto clean = [](const std::string& s) {
    std::string out;
    // Reading bytes as unsigned matters: as signed values the bytes of Cyrillic text would be
    // negative and count as control characters. Trailing dots and blanks are then dropped, so
    // "a/b\.." becomes "a_b_".
    for (unsigned char ch : AllTrim(s)) {
      if (ch < 32 || std::string_view("/\\:*?\"<>|").find(static_cast<char>(ch)) != std::string_view::npos) out += '_';
      else out += static_cast<char>(ch);
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return Left(out, 60);
  };
  // An empty part brings no underscore with it, so the name does not start with one when the
  // institution is empty.
  std::string name = clean(institution);
  for (const std::string& part : {clean(forma), clean(stem)})
    if (!part.empty()) name += (name.empty() ? "" : "_") + part;
  return name + (name.empty() ? "" : "_") + Str(GODD, 4) + "-" + Str(nKvart, 1);
}

std::string FundingKind(const std::string& IZZ) {
  for (std::size_t p = IZZ.find('('); p != std::string::npos; p = IZZ.find('(', p + 1)) {
    // Exactly one byte must stand between the brackets, so "(муниципального)" is passed over and
    // the search goes on. The size check comes first and keeps the reads at p + 1 and p + 2 inside
    // the string.
    if (p + 2 >= IZZ.size() || IZZ[p + 2] != ')') continue;
    switch (IZZ[p + 1]) {
      case '2': return "2 - приносящая доход деятельность (собственные доходы учреждения)";
      case '3': return "3 - средства во временном распоряжении";
      case '4': return "4 - субсидия на выполнение государственного (муниципального) задания";
      case '5': return "5 - субсидии на иные цели";
      case '6': return "6 - субсидии на цели осуществления капитальных вложений";
      case '7': return "7 - средства по обязательному медицинскому страхованию";
      default: break;
    }
  }
  return "";
}

void LayPages(workbook::Sheet& sheet, const OutputContext& c) {
  if (auto cell = sheet.NamedRange("Вид_обеспечения")) {
    const std::string kind = FundingKind(c.IZZ);
    // A title that names no known kind leaves the template's own text in the cell.
    if (!kind.empty()) sheet.Set(cell->firstRow, cell->firstCol, workbook::CellValue::Str(kind));
  }
  if (auto cell = sheet.NamedRange("Вид_задолженности"); cell && forms::Lines769(c.grupa))
    sheet.Set(cell->firstRow, cell->firstCol, workbook::CellValue::Str(c.grupa == 69 ? "дебиторская" : "кредиторская"));
  const auto area = sheet.PrintArea();
  if (!area) return;  // a template not laid out for paper stays as it is
  // Heights are fitted to the texts in the cells, so the sheet must be filled and the named cells
  // above written before this.
  sheet.FitRowHeights(area->firstRow, area->lastRow);
  int keepFirst = 0, keepLast = 0;
  if (auto sign = sheet.NamedRange("Подписи")) {
    // The table's last line: the last shown row with text above the signatures.
    int last = sign->firstRow - 1;
    // Looks at displayed text across the print area's columns. Hidden rows are skipped as well,
    // because unused template rows may be hidden while still standing between the last line and
    // the signatures.
    auto hasText = [&](int r) {
      for (int col = area->firstCol; col <= area->lastCol; ++col)
        if (!AllTrim(sheet.DisplayText(r, col)).empty()) return true;
      return false;
    };
    while (last > area->firstRow && (sheet.RowHidden(last) || !hasText(last))) --last;
    // The search stops at the first row of the print area even if that row is hidden or empty, so
    // keepFirst stays inside the area unless the signatures start above it.
    keepFirst = last;
    keepLast = sign->lastRow;
  }
  sheet.BreakPages(keepFirst, keepLast);
}

int DanEXPAK(std::vector<ReportRow>& rows, OutputContext c, const std::string& templatePath,
             const std::string& showName) {
  // The context is passed by value, so deriving here leaves the caller's copy as it was, and
  // callers need not have called Derive themselves.
  Derive(c);
  MyOffice office;
  if (!office.Create()) {
    gui::Ui().Message("Ошибка при запуске Excel. Печать не возможна.");
    return 0;
  }
  office.Add(templatePath);
  const FillResult result = FillSheet(*office.activeSheet, rows, c);
  // Needs the filled sheet: the search for the table's last line depends on which rows the layout
  // has written or hidden.
  LayPages(*office.activeSheet->oSheet(), c);
  // The saved workbook's name begins with this text, so it is set before the workbook is made
  // visible.
  office.cShowName = showName;
  office.Visible(Value(true));
  if (result.rowsLeftOut > 0)
    gui::Ui().Message("В бланке не хватило строк: не напечатано строк отчета — " +
                          std::to_string(result.rowsLeftOut) + " из " + std::to_string(rows.size()) + ".",
                      "Внимание");
  return 0;
}

int PEHA_EXL() {
  WorkContext& w = Ctx();
  if (w.CHE != 1 && w.CHE != 3) return 0;
  // 0503775 has a print routine of its own: its lines are no rows of a layout.
  if (w.grupa == 775 && HasAction("PEHA_EXL775")) {
    CallAction("PEHA_EXL775", {Value(w.izfor)});
    return 0;
  }
  InfRBox("Ждите. Обрабатываю отчет", 6, 1.5);
  table::Workspace& ws = table::Areas();
  // After CloseAll this pointer serves just to tell whether a form was open; it must not be
  // dereferenced there.
  table::WorkArea* area = ws.Current();
  OutputContext c = CurrentOutputContext();
  std::vector<ReportRow> rows;
  if (area) {
    // Read only: the form's own passes keep its NAME and code columns in step (a printout that
    // wrote its composed codes back filled the empty slots with zeros, more on every print).
    rows = BuildRows(forms::FormModel::Read(*area), c);
  }
  ws.CloseAll();
  ws.Select(1);
  // The variable is declared on first use, then holds the period folder, such as "20263/".
  if (!Memvars().Exists("wekva")) Memvars().DeclarePublic("wekva");
  Memvars().Set("wekva", Value(Str(w.GODD, 4) + Str(w.nKvart, 1) + "/"));
  const std::string path = TemplatePath(w.MARV, w.GODD, w.nKvart, w.imtext);
  const bool legacyName = path.size() >= 4 && Upper(Right(path, 4)) == ".XLS";
  // A name ending in .XLS is also satisfied by the same name with an "x" added. The path handed on
  // remains the one without it.
  if (!(legacyName && os::FileExists(path + "x")) && !os::FileExists(path)) {
    gui::Ui().Message("Нет файла бланка " + path);
    return 0;
  }
  if (!area) {
    // Called with the report only chosen (no form open): the chosen report's table is read as
    // it lies, never a workbook of empty lines under its name.
    const std::string stored = AllTrim(w.MARDB).empty() || AllTrim(w.IMA).empty()
                                  ? std::string()
                                  : os::ResolveOrSame(os::WithSeparator(AllTrim(w.MARDB)) + AllTrim(w.IMA));
    // The message names the table when a path could be built and omits it when folder or file name
    // is empty.
    if (stored.empty() || !os::FileExists(stored)) {
      gui::Ui().Message("Отчет не открыт" + (stored.empty() ? std::string() : ": нет таблицы " + stored) +
                        ".\rОткройте отчет (или сформируйте свод) и выведите его снова.");
      return 0;
    }
    try {
      // A table error ends the print with a message before any workbook is created.
      rows = BuildRows(forms::FormModel::Load(stored), c);
    } catch (const table::TableError& e) {
      gui::Ui().Message("Не удалось прочитать отчет " + stored + ": " + e.what());
      return 0;
    }
  }
  // A consolidated printout is named "Свод" plus the selection's name, where there is one, instead
  // of the institution.
  const std::string institution = w.CHE == 3 ? (w.ZA_NUFA.empty() ? "Свод" : "Свод " + w.ZA_NUFA) : w.naorg;
  return DanEXPAK(rows, c, path, OutputName(institution, w.izfor, os::StemOf(AllTrim(w.IM)), w.GODD, w.nKvart));
}

}  // namespace tamrel::sheetout
