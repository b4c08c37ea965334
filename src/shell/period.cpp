/*
 * Keeps one reporting period current and builds the next from its predecessor. Vibr_Peri sets the
 * quarter, lets KVARTAL derive captions and table names, then loads three tables into arrays
 * published as memory variables. When tables are missing, KVARTAL returns to the old quarter but
 * leaves the refused one in nvvkvar, nvvperi and nvvnamp. NOVIP reads these, so a choice must come
 * before it; it copies tables and blanks forward and runs the same load. Context and memory
 * variables are shared, so a failed switch must put back both.
 */
#include "shell/period.h"

#include <optional>
#include <vector>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/macro/macro.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "shell/context.h"
#include "shell/mainwindow.h"
#include "ui/actions.h"
#include "ui/infrbox.h"

namespace tamrel {

namespace {

void Say(const std::string& text) { gui::Ui().Message(text); }

std::string Year4(int year) { return Str(year, 4); }

// Reads one table from its first to its last record; `row` is called for each record
// number 1..RecCount on the current record (deleted records are skipped by the skip, so the
// last elements then read the phantom record's empty values).
template <class F>
void ReadAll(table::WorkArea& area, long count, F row) {
  // The loop runs by count, not to the end of the table, so an array filled here gets exactly
  // count elements. With five records of which the second is deleted, j = 1..4 see the live ones
  // and j = 5 the phantom.
  area.GoTop();
  for (long j = 1; j <= count; ++j) {
    row(j);
    area.Skip(1);
  }
}

Value Field(const table::WorkArea& area, const char* name) {
  return area.HasField(name) ? area.Get(name) : Value();
}
std::string Text(const table::WorkArea& area, const char* name) { return Field(area, name).str(); }
double Num(const table::WorkArea& area, const char* name) { return Field(area, name).num(); }

// Three sets of parallel arrays: IDV to PRIM follow the form rows, NF1 to PROVKOM the link rows,
// KK to GRUP the catalogue rows. Within a set one index means one row, so a row must be pushed to
// the whole set.
struct PeriodArrays {
  ValueArray IDV, NAZVAN, KOO, KOOGRUP, kodkol, FORMYLA, KODST, PRIM;
  ValueArray NF1, NF2, NS1, NS2, PE1, PE2, NKO1, NKO2, PROVKOM;
  ValueArray KK, NAM, NAMFFF, FAF, KISTOL, KNDOPP, GRUP;
};

// The array is moved out, so nothing may read items after this call; corrections belong before it.
void Publish(const char* name, ValueArray& items) { SetVar(name, Value::Array(std::move(items))); }

}  // namespace

// The suffix is the two-digit year and the quarter: 2021 and 2 give 212.DBF, as in FORM212.DBF.
std::string PeriodSuffix(int year, int q) { return PeriodFileName("", ".DBF", year, q); }

int SERV2() {
  Value dase;
  Memvars().Lookup("DASE", dase);
  const Date d = dase.date();
  // An empty DASE leaves the previous dates and texts as they are.
  if (d.IsEmpty()) return 0;
  Ctx().printDate = d;  // the typed copy of the working date
  const Date first = Date::FromYmd(d.Year(), d.Month(), 1);
  const Date last = EndOfMonth(d);
  SetVar("MES_NAH", Value(first));
  SetVar("BEG_DATE", Value(first));
  SetVar("DME", Value(last));
  SetVar("END_DATE", Value(last));
  // The month is not padded: March 2021 gives 213 and December 2112. YE_MO2 is the month before,
  // so January 2021 goes back a year to 2012.
  SetVar("YE_MO", Value(YearToStrYY(d.Year()) + std::to_string(d.Month())));
  SetVar("YE_MO2", Value(d.Month() == 1 ? YearToStrYY(d.Year() - 1) + "12"
                                         : YearToStrYY(d.Year()) + std::to_string(d.Month() - 1)));
  static const char* const kMonths[] = {" января ", "февраля ", "  марта ", " апреля ", "  мая   ", "  июня  ",
                                        "  июля  ", " августа", "сентября", "октября ", " ноября ", "декабря "};
  const std::string text = "\"" + std::to_string(d.Day()) + "\" " + AllTrim(kMonths[d.Month() - 1]) + " " +
                           Str(d.Year(), 4) + "г.          ";
  SetVar("DATTEX", Value(Left(text, 19)));
  return 0;
}

int KVARTAL(int kak_vxod) {
  WorkContext& c = Ctx();
  const std::string keptPeriod = VarText("PERIOD");
  const std::string yyyy = Year4(c.GODD);
  const std::string next = Year4(c.GODD + 1);
  std::string period;
  // PERIOD names the day after the quarter ends, so quarter 4 of 2021 gives 1 января 2022г.;
  // blanks pad the four forms to one width. The default branch also takes quarter 0.
  switch (c.nKvart) {
    case 2:
      c.nam_peri = VarText("atit2");
      SetVar("BUD_peri", Value(VarText("atit3")));
      period = "1 июля " + yyyy + "г.   ";
      break;
    case 3:
      c.nam_peri = VarText("atit3");
      SetVar("BUD_peri", Value(VarText("atit4")));
      period = "1 октября " + yyyy + "г.";
      break;
    case 4:
      c.nam_peri = VarText("atit4");
      SetVar("BUD_peri", Value(VarText("atit5")));
      period = "1 января " + next + "г. ";
      break;
    default:
      c.nam_peri = VarText("atit1");
      SetVar("BUD_peri", Value(VarText("atit2")));
      period = "1 апреля " + yyyy + "г. ";
      break;
  }
  SetVar("PERIOD", Value(period));
  const std::string suffix = PeriodSuffix(c.GODD, c.nKvart);
  c.IMFOR = "FORM" + suffix;
  c.IMPROV = "PROV" + suffix;
  c.IMOTH = "OTHE" + suffix;
  const bool open = os::FileExists(WedPath(c.IMFOR)) && os::FileExists(WedPath(c.IMPROV)) &&
                    os::FileExists(CatalogPath());
  // The request is stored whether or not the period is open, and before nam_peri gets its mark, so
  // NOVIP can show the plain caption in its question.
  SetVar("nvvkvar", Value(c.nKvart));
  SetVar("nvvperi", Value(period));
  SetVar("nvvnamp", Value(c.nam_peri));
  if (!open) {
    if (kak_vxod == 1) Say("Период " + c.nam_peri + "\r НЕ ОТКРЫТ");
    // The caller must have put the current quarter into stKvart, as Vibr_Peri does. IMFOR, IMPROV
    // and IMOTH still name the refused period here; a load with a restored quarter other than 0
    // sets them again.
    c.nKvart = static_cast<int>(VarNum("stKvart"));
    SetVar("PERIOD", Value(keptPeriod));
    c.nam_peri += " (НЕ ОТКРЫТ)";
  }
  if (c.GODD >= 2012) {
    Value du;
    Memvars().Lookup("DU_MEDIK", du);
    if (du.IsNum() && du.num() == 2) c.MEDIKI = 2;
    if (du.IsNum() && du.num() == 1) c.MEDIKI = 1;
  }
  return 0;
}

// The evaluator's own rule, so that a marker from received data is bounded the same way.
bool ExpandRangeMarker(const std::string& formula, std::string& out) {
  return macro::ExpandRangeMarker(formula, out);
}

namespace {

// NANA's load; false when a table of the period could not be read (the arrays of the
// previous load are kept then).
bool LoadPeriodDescription(int kakk_vxo) {
  WorkContext& c = Ctx();
  const std::string suffix = PeriodSuffix(c.GODD, c.nKvart);
  // The table names in the context change as the load proceeds, even if it then fails, so the
  // caller must restore them to keep the old period.
  c.IMFOR = "FORM" + suffix;
  // Quarter 0 has no tables to read; returning true keeps callers from treating it as a failed
  // load, and the published arrays stay as they were.
  if (c.nKvart == 0) return true;
  if (!os::FileExists(WedPath(c.IMFOR))) {
    if (kakk_vxo == 1) Say("Нет БД " + c.IMFOR);
    return false;
  }
  // The three tables are read into a new set; the arrays are replaced only when all three
  // were read, so that the link rows always index the catalogue they were loaded with.
  PeriodArrays a;
  long ISIF = 0, IPRO = 0, IOTH = 0;
  {
    ScopedTable t(WedPath(c.IMFOR), true);
    if (!t) {
      Say("Нет БД " + c.IMFOR);
      return false;
    }
    auto& area = *t;
    ISIF = area.LastRec();
    const bool hasGroup = area.HasField("KOD_GRUP");
    ReadAll(area, ISIF, [&](long j) {
      Value iden = Field(area, "IDEN");
      double koo = Num(area, "KOD_OTH");
      double grp = hasGroup ? Num(area, "KOD_GRUP") : 0;
      // From 2018 a KOD_OTH above 100 becomes 889 in both codes and the identifier is blanked: 101
      // is changed, 100 is kept. The row itself stays, so positions still match the record count.
      if (c.GODD >= 2018 && koo > 100) {
        iden = Value("");
        koo = 889;
        grp = 889;
      }
      a.IDV.push_back(Value(iden.str()));
      a.NAZVAN.push_back(Value(Text(area, "NAZV")));
      a.KOO.push_back(Value(koo));
      a.KOOGRUP.push_back(Value(grp));
      a.kodkol.push_back(Value(Num(area, "KOLONK")));
      const std::string forv = Text(area, "FOR_V");
      std::string prepared;
      // A marker that cannot be expanded does not fail the load. The formula becomes the IDEN text
      // from the table, which is available even when iden was blanked above.
      if (!ExpandRangeMarker(forv, prepared)) {
        prepared = Text(area, "IDEN");
        Say("Ошибка в проверочной формуле номер" + Str(static_cast<double>(j), 4) + ". Не берем формулу");
      }
      a.FORMYLA.push_back(Value(prepared));
      a.KODST.push_back(Value(Text(area, "KODSTR")));
      a.PRIM.push_back(Value(AllTrim(Text(area, "PRIMEH"))));
    });
  }
  c.IMPROV = "PROV" + suffix;
  if (!os::FileExists(WedPath(c.IMPROV))) {
    Say("Нет БД " + c.IMPROV + ". Не открыт период");
    return false;
  }
  {
    ScopedTable t(WedPath(c.IMPROV), true);
    if (!t) {
      Say("Нет БД " + c.IMPROV + ". Не открыт период");
      return false;
    }
    auto& area = *t;
    for (area.GoTop(); !area.Eof(); area.Skip(1)) {
      // Links with a zero form number on either side are dropped, so IPRO counts the kept rows and
      // can be less than the record count.
      if (Num(area, "NFORM1") == 0 || Num(area, "NFORM2") == 0) continue;
      ++IPRO;
      a.NF1.push_back(Value(Num(area, "NFORM1")));
      a.NS1.push_back(Value(Num(area, "NSTR1")));
      a.PE1.push_back(Value(Text(area, "PEREM1")));
      a.NKO1.push_back(Value(Text(area, "NKOD1")));
      a.NF2.push_back(Value(Num(area, "NFORM2")));
      a.NS2.push_back(Value(Num(area, "NSTR2")));
      a.PE2.push_back(Value(Text(area, "PEREM2")));
      a.NKO2.push_back(Value(Text(area, "NKOD2")));
      a.PROVKOM.push_back(Value(Text(area, "PRIMEH")));
    }
  }
  c.IMOTH = "OTHE" + suffix;
  if (!os::FileExists(CatalogPath())) {
    Say("Нет БД " + c.IMOTH + ". Не открыт период");
    return false;
  }
  {
    ScopedTable t(CatalogPath(), true);
    if (!t) {
      Say("Нет БД " + c.IMOTH + ". Не открыт период");
      return false;
    }
    auto& area = *t;
    IOTH = area.LastRec();
    const bool hasGroup = area.HasField("GRUPPA");
    ReadAll(area, IOTH, [&](long) {
      a.KK.push_back(Value(Num(area, "KOD")));
      a.NAM.push_back(Value(Text(area, "NAME")));
      a.NAMFFF.push_back(Value(Text(area, "FORMA")));
      a.FAF.push_back(Value(Text(area, "FAIL")));
      a.KISTOL.push_back(Value(Num(area, "KOLSTOLB")));
      a.KNDOPP.push_back(Value(Num(area, "NSTOLB1")));
      a.GRUP.push_back(Value(hasGroup ? Num(area, "GRUPPA") : 0.0));
    });
  }
  // From 2018 a catalogue row named -- with the file F0.DBF withdraws its code: form rows with
  // that KOD_OTH get 889 and no identifier. This needs both tables, so it runs after the reads and
  // before Publish empties the arrays.
  if (c.GODD >= 2018) {
    for (long j = 0; j < IOTH; ++j) {
      if (AllTrim(a.NAM[j].str()) != "--" || AllTrim(a.FAF[j].str()) != "F0.DBF") continue;
      for (long k = 0; k < ISIF; ++k) {
        if (a.KOO[k].num() != a.KK[j].num()) continue;
        a.KOO[k] = Value(889);
        a.KOOGRUP[k] = Value(889);
        a.IDV[k] = Value("");
      }
    }
  }
  SetVar("ISIF", Value(ISIF));
  SetVar("IPRO", Value(IPRO));
  SetVar("IOTH", Value(IOTH));
  Publish("IDV", a.IDV);
  Publish("NAZVAN", a.NAZVAN);
  Publish("KOO", a.KOO);
  Publish("KOOGRUP", a.KOOGRUP);
  Publish("kodkol", a.kodkol);
  Publish("FORMYLA", a.FORMYLA);
  Publish("KODST", a.KODST);
  Publish("PRIM", a.PRIM);
  Publish("NF1", a.NF1);
  Publish("NF2", a.NF2);
  Publish("NS1", a.NS1);
  Publish("NS2", a.NS2);
  Publish("PE1", a.PE1);
  Publish("PE2", a.PE2);
  Publish("NKO1", a.NKO1);
  Publish("NKO2", a.NKO2);
  Publish("PROVKOM", a.PROVKOM);
  Publish("KK", a.KK);
  Publish("NAM", a.NAM);
  Publish("NAMFFF", a.NAMFFF);
  Publish("FAF", a.FAF);
  Publish("KISTOL", a.KISTOL);
  Publish("KNDOPP", a.KNDOPP);
  Publish("GRUP", a.GRUP);
  return true;
}

}  // namespace

int NANA(int kakk_vxo) {
  LoadPeriodDescription(kakk_vxo);
  return 0;
}

namespace {

// The folder of a chosen consolidated kind carries the period digit: it follows the period
// that has become current. An institution's folder is left alone.
void FollowKindFolder(int previousKvart) {
  WorkContext& c = Ctx();
  if (c.NUFA > 0 && c.nKvart != previousKvart && c.MARDB == KindFolder(previousKvart, c.NUFA))
    c.MARDB = KindFolder(c.nKvart, c.NUFA);
}

}  // namespace

int Vibr_Peri(int n) {
  WorkContext& c = Ctx();
  // What was current, put back whole when the chosen period's tables cannot be read.
  const int keptKvart = c.nKvart;
  const std::string keptName = c.nam_peri, keptFor = c.IMFOR, keptProv = c.IMPROV, keptOth = c.IMOTH;
  const std::string keptPeriod = VarText("PERIOD"), keptNext = VarText("BUD_peri"), keptAtit5 = VarText("atit5");
  SetVar("stKvart", Value(c.nKvart));
  c.nKvart = n;
  // atit5 takes the caption of the following period and must be set before KVARTAL, which for
  // quarter 4 copies it into BUD_peri: for 2021 that is 1 квартал 2022.
  switch (n) {
    case 1: SetVar("atit5", Value(VarText("atit2"))); break;
    case 2: SetVar("atit5", Value(VarText("atit3"))); break;
    case 3: SetVar("atit5", Value(VarText("atit4"))); break;
    default: SetVar("atit5", Value("1 квартал " + Year4(c.GODD + 1))); break;
  }
  KVARTAL(1);
  // If KVARTAL refused the quarter, nKvart already equals keptKvart and nothing is put back, so
  // nam_peri keeps its mark. This branch serves a period whose files exist but cannot be read.
  if (!LoadPeriodDescription(1) && c.nKvart != keptKvart) {
    c.nKvart = keptKvart;
    c.nam_peri = keptName;
    c.IMFOR = keptFor;
    c.IMPROV = keptProv;
    c.IMOTH = keptOth;
    SetVar("PERIOD", Value(keptPeriod));
    SetVar("BUD_peri", Value(keptNext));
    SetVar("atit5", Value(keptAtit5));
  }
  FollowKindFolder(keptKvart);
  InfoBox(c.Imma, c.nam_peri, RootWindow());
  return 0;
}

// ---------------------------------------------------------------- opening a new period

namespace {

// Makes table N from P or T; false when N is still missing afterwards.
bool MakePeriodTable(const std::string& foundText, const std::string& NOVI, const std::string& N,
                     const std::string& P, const std::string& T, std::vector<std::string>& failures) {
  if (os::FileExists(N)) {
    Say(foundText + NOVI + "\r\rОставляю без изменений");
    return true;
  }
  std::string source;
  // The previous period comes first and the general table T is the fallback. With neither there,
  // the name goes into failures and NOVIP carries on with the other tables.
  if (os::FileExists(P)) source = os::ResolveOrSame(P);
  else if (os::FileExists(T)) source = os::ResolveOrSame(T);
  if (source.empty()) {
    Say("Нет образа прошлого периода\rдля БД " + N + "\r\rНевозможно создать " + N);
    failures.push_back(N);
    return false;
  }
  if (!MyCopyFile(source, N)) {
    Say("Не удалось скопировать " + source + " в " + N);
    failures.push_back(N);
    return false;
  }
  return true;
}

// The template of a blank: its name less the last four characters + ".XLS"; the file may be
// kept as ".xlsx".
std::optional<std::string> FindTemplate(const std::string& folder, const std::string& name) {
  for (const std::string& candidate : {name, name + "x"}) {
    if (auto p = os::Resolve(folder + candidate)) return p;
  }
  return std::nullopt;
}

}  // namespace

int NOVIP() {
  WorkContext& c = Ctx();
  const int nvvkvar = static_cast<int>(VarNum("nvvkvar"));
  if (nvvkvar == 0) {
    Say("Не выбран период который нужно открыть");
    return 0;
  }
  const int keptKvart = c.nKvart;
  const std::string keptPeriod = VarText("PERIOD");
  const std::string keptName = c.nam_peri;
  const std::string keptFor = c.IMFOR, keptProv = c.IMPROV, keptOth = c.IMOTH;
  // Undoes the switch below after a refusal or a failed load. The published arrays need no
  // undoing, as a failed load leaves them alone.
  auto restore = [&]() {
    c.nKvart = keptKvart;
    SetVar("PERIOD", Value(keptPeriod));
    c.nam_peri = keptName;
    c.IMFOR = keptFor;
    c.IMPROV = keptProv;
    c.IMOTH = keptOth;
  };
  c.nKvart = nvvkvar;
  SetVar("PERIOD", Value(VarText("nvvperi")));
  c.nam_peri = VarText("nvvnamp");

  const int q = c.nKvart;
  const std::string yy = YearToStrYY(c.GODD);
  const std::string yyyy = Year4(c.GODD);
  const std::string wed = DataRoot() + "WED/";
  const std::string NOVI = PeriodSuffix(c.GODD, q);
  const std::string NOVIDI = wed + yyyy + std::to_string(q);
  const std::string PREGOD = PeriodSuffix(c.GODD - 1, 4);
  // Quarter 1 follows quarter 4 of the year before: for 2022 PRED is 214.DBF and PREDDI ends in
  // 20214. For quarter 2 of 2021 they are 211.DBF and 20211.
  const std::string PRED = q > 1 ? PeriodSuffix(c.GODD, q - 1) : PREGOD;
  const int prevYear = q > 1 ? c.GODD : c.GODD - 1;
  const int prevQ = q > 1 ? q - 1 : 4;
  const std::string PREDDI = wed + Year4(prevYear) + std::to_string(prevQ);

  // The FORM table alone decides whether a predecessor exists; PROV and OTHE may still be missing
  // and then come from their general tables or count as failures.
  if (!os::FileExists(wed + "FORM" + PRED)) {
    Say("Период " + c.nam_peri + "\r\rне может быть открыт, т.к. нет предыдущего периода");
    restore();
    return 0;
  }
  if (!gui::Ui().Confirm("Открыть период " + c.nam_peri + " ?", "    ")) {
    restore();
    return 0;
  }
  MemVars& m = Memvars();
  m.PushScope();
  // The private scope closes on every way out, an error's included.
  struct ScopeCloser {
    MemVars& m;
    bool open = true;
    void Close() {
      if (open) m.PopScope();
      open = false;
    }
    ~ScopeCloser() { Close(); }
  } closer{m};
  m.DeclarePrivate("NOVI", Value(NOVI));
  m.DeclarePrivate("PREGOD", Value(PREGOD));
  m.DeclarePrivate("PEREOTK", Value(1));

  std::vector<std::string> failures;
  MakePeriodTable("Найдена БД FORM", NOVI, wed + "FORM" + NOVI, wed + "FORM" + PRED, wed + "FORM.DBF", failures);
  MakePeriodTable("Найдена БД PROV", NOVI, wed + "PROV" + NOVI, wed + "PROV" + PRED, wed + "PROV.DBF", failures);
  // The institutions table is kept per year, so it is made only with quarter 1. An existing one is
  // left as it is; load marks are cleared only in a fresh copy, which would otherwise carry over
  // last year's.
  if (q == 1) {
    const std::string school = DataRoot() + YearFileName("SCHOOL", ".DBF");
    if (!os::FileExists(school)) {
      std::string source;
      const std::string prev = DataRoot() + "SCHOOL" + YearToStrYY(c.GODD - 1) + ".DBF";
      if (os::FileExists(prev)) source = os::ResolveOrSame(prev);
      else if (os::FileExists(DataRoot() + "SCHOOL.DBF")) source = os::ResolveOrSame(DataRoot() + "SCHOOL.DBF");
      if (source.empty()) {
        Say("Нет образа прошлого периода\rдля БД " + school + "\r\rНевозможно создать " + school);
        failures.push_back(school);
      } else if (!MyCopyFile(source, school)) {
        Say("Не удалось скопировать " + source + " в " + school);
        failures.push_back(school);
      } else {
        EmptySchoolLoad(school);
      }
    }
  }
  const std::string catalog = wed + "OTHE" + NOVI;
  MakePeriodTable("Найдена БД OTHE", NOVI, catalog, wed + "OTHE" + PRED, wed + "OTHE.DBF", failures);
  InfRBox("Ждите !", 6, 0.5);

  std::vector<std::string> blanks;
  // The list comes from the new catalogue, copied or already present, so a blank is carried over
  // only if this period lists it.
  if (os::FileExists(catalog)) {
    ScopedTable t(catalog, true);
    if (t) {
      auto& area = *t;
      const long count = area.LastRec();
      ReadAll(area, count, [&](long) { blanks.push_back(AllTrim(Text(area, "FAIL"))); });
    }
  }
  const std::string xlsNew = wed + "XLS20" + yy + std::to_string(q);
  const std::string xlsPrev = wed + "XLS" + Year4(prevYear) + std::to_string(prevQ) + "/";
  // F1.DBF stands for the whole folder: if it is there, neither folder is created. The copies
  // below still check for their folder and record a failure without it.
  if (!os::FileExists(NOVIDI + "/F1.DBF")) {
    SOZ_DIIR(NOVIDI, "Функция Novip: ошибка создания директории");
    SOZ_DIIR(xlsNew, "Функция Novip: ошибка создания директории");
  }
  for (const std::string& b : blanks) {
    // The name comes from table data and is joined to a folder path, so an entry that is not a
    // bare file name is skipped.
    if (b.empty() || !os::IsBareFileName(b)) continue;
    // A blank absent from the previous folder is not a failure, and one already in the new folder
    // is kept. Either way its template is passed over too.
    if (!os::FileExists(PREDDI + "/" + b) || os::FileExists(NOVIDI + "/" + b)) continue;
    if (!os::FolderExists(NOVIDI) || !MyCopyFile(os::ResolveOrSame(PREDDI + "/" + b), NOVIDI + "/" + b)) {
      failures.push_back(NOVIDI + "/" + b);
      continue;
    }
    const std::string templ = Left(b, Len(b) - 4) + ".XLS";
    if (auto src = FindTemplate(xlsPrev, templ)) {
      if (!os::FolderExists(xlsNew) || !MyCopyFile(*src, xlsNew + "/" + os::FileNameOf(*src)))
        failures.push_back(xlsNew + "/" + os::FileNameOf(*src));
    }
  }
  // The action runs after the blanks are in place, since it may copy them over an institution's
  // forms, and before Close, while NOVI, PREGOD and PEREOTK still exist.
  if (HasAction("osttat")) CallAction("osttat");
  closer.Close();

  if (!failures.empty()) {
    std::string list;
    for (const auto& f : failures) list += "\r" + f;
    Say("Период " + c.nam_peri + " открыт не полностью. Не удалось создать:" + list);
  } else {
    Say("Период открыт");
  }
  // The period's description is loaded as a whole once its three tables exist, so the
  // catalogue, formula and link arrays describe the same period.
  if (os::FileExists(wed + "FORM" + NOVI) && os::FileExists(wed + "PROV" + NOVI) && os::FileExists(catalog)) {
    // Only the three tables count here: a blank or institutions table that failed changes the
    // message above, yet the period still becomes current.
    c.IMFOR = "FORM" + NOVI;
    c.IMPROV = "PROV" + NOVI;
    c.IMOTH = "OTHE" + NOVI;
    // The result has already been announced when the load runs, so an unreadable table adds its
    // message afterwards and the old quarter returns.
    if (!LoadPeriodDescription(1)) restore();
  } else {
    restore();
  }
  // This follows any restore, so the folder matches the quarter that is in force in the end.
  FollowKindFolder(keptKvart);
  InfoBox(c.Imma, c.nam_peri, RootWindow());
  return 0;
}

}  // namespace tamrel
