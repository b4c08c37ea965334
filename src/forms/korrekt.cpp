/*
 * Takes the chosen report from the settings in the work context to an entry dialog or a
 * spreadsheet output. Korrekt first gets a table open, either the institution's own through
 * OpenChosenReport or the one the ZAPSVOD action leaves under the alias svod, then derives the
 * browse columns with BuildColumnModel and branches on Peh_Exl. Column counts also travel through
 * memory variables. RegisterFormActions makes the entry points callable by name and fills in
 * omitted arguments.
 */
#include "forms/korrekt.h"

#include "catalog/hooks.h"
#include "forms/entry.h"
#include "forms/f775.h"
#include "forms/passes.h"
#include "forms/formtable.h"
#include "forms/properties.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"

namespace tamrel {

namespace {

bool From2019Q3(const WorkContext& c) { return c.GODD > 2019 || (c.GODD == 2019 && c.nKvart >= 3); }

Value TextArray(const std::vector<std::string>& items) {
  ValueArray a;
  for (const auto& s : items) a.push_back(Value(s));
  return Value::Array(a);
}

Value NumberArray(const std::vector<int>& items) {
  ValueArray a;
  for (int n : items) a.push_back(Value(n));
  return Value::Array(a);
}

// Private variables of Korrekt, seen by the dialogs it calls.
class PrivateScope {
 public:
  // Korrekt returns from several places; the destructor drops its private variables at each of
  // them.
  PrivateScope() { Memvars().PushScope(); }
  ~PrivateScope() { Memvars().PopScope(); }
};

}  // namespace

std::string DataColumnCaption(const std::string& namm) { return Left(namm, 15) + " " + SubStr(namm, 16, 15); }

// Works in two passes: the loop gives each captioned catalogue column a numeric field, then
// replace() lays the group's text or code fields over the leading ones. The three lists stay
// equally long, because the loop adds to all of them and replace() only overwrites.
ColumnModel BuildColumnModel(const WorkContext& c, double flag, int nV) {
  ColumnModel m;
  m.fields = {"KODN", "NAME"};
  m.captions = {"Код строки", "Наименование показателя          _____________"};
  m.widths = {6, 85};
  const int g = c.grupa;
  const int istolb = std::min(c.kstolb, 17);
  const bool is18 = g == 18 && (c.GODD > 2018 || (c.GODD == 2018 && c.nKvart == 4)) && flag < 0.1;
  const bool is769 = forms::Lines769(g) && From2019Q3(c) && flag >= 1;
  const bool is714 = g == 714 && flag >= 1;
  const bool is425 = g == 425 && c.GODD >= 2020 && c.MEDIKI == 2;
  for (int j = 1; j <= istolb; ++j) {
    // A column without a caption is left out but still counts in j, so captions 1, 3 and 4 give
    // N1, N3 and N4.
    if (c.namm[j].empty()) continue;
    int n = j;
    // Numbering restarts after the leading code columns. In group 712 columns 1 to 7 get a
    // provisional N1 that replace() overwrites, and column 8 becomes the real N1; in group 766
    // this happens at column 2.
    if (g == 712) n = j <= 7 ? 1 : j - 7;
    else if (is714) n = j <= 5 ? 1 : j - 5;
    else if (is18) n = j <= 4 ? j : 4;
    else if (is769) n = j <= nV ? 1 : j - nV;
    else if (is425) n = j <= 4 ? j : 4;
    else if (g == 766) n = j == 1 ? 1 : j - 1;
    m.fields.push_back("N" + std::to_string(n));
    m.captions.push_back(DataColumnCaption(c.namm[j]));
    m.widths.push_back(15);
  }
  // The leading catalogue columns of some groups are text or code fields.
  auto replace = [&m](const std::vector<std::string>& fields, const std::vector<int>& widths) {
    // The offset 2 skips KODN and NAME. The second bound stops at a short catalogue: with 3
    // columns group 712 gets TTN1 to TTN3 and the other names are unused.
    for (std::size_t k = 0; k < fields.size() && k + 2 < m.fields.size(); ++k) {
      m.fields[k + 2] = fields[k];
      m.widths[k + 2] = widths.empty() ? 6 : widths[k];
    }
  };
  if (g == 712) replace({"TTN1", "TTN2", "TTN3", "TTN4", "TTN5", "TTN6", "TTN7"}, {});
  else if (is714) replace({"TTN1", "TTN2", "TTN3", "TTN4", "TTN5"}, {});
  else if (is769 && c.MEDIKI != 2) replace({"TTN1", "TTN3", "TTN5"}, {});
  else if (is769) replace({"TTN1", "TTN2", "TTN3", "TTN5"}, {});
  else if (is425)
    replace({"CTN1", "CTN2", "CTN3", "CTN4", "CTN5", "CTN6", "CTN7", "N7", "N8", "CTN10"},
            {6, 6, 6, 6, 6, 16, 6, 16, 16, 6});
  else if (g == 766) replace({"KOD_ANALI"}, {});
  return m;
}

bool OpenChosenReport(double* flag) {
  auto& c = Ctx();
  auto& ui = gui::Ui();
  if (AllTrim(c.MARDB).empty() || AllTrim(c.IMA).empty()) {
    ui.Message("ОТЧЕТЫ: Не выбрано учреждение");
    return false;
  }
  const std::string path = FormTablePath();
  // Missing goes on together with Sound, because OTKRIT can still create the table from the blank.
  switch (TableStateOf(path)) {
    case TableState::Busy:
      ui.Message("Файл БД занят (открыт на другом рабочем месте):\r" + path);
      return false;
    case TableState::Damaged:
      ui.Message("Файл БД испорчен или поврежден:\r" + path);
      return false;
    default:
      break;
  }
  const double f = OTKRIT();
  const int otkr = static_cast<int>(Memvars().GetNum("OTKR"));
  // Only 1 goes on. A 2 ends without a message here, other values with one.
  if (otkr != 1) {
    if (otkr != 2) ui.Message("Нет отчета " + c.IZZ + "  " + c.izfor);
    table::Areas().Close("OTHET");
    return false;
  }
  table::Areas().Select("OTHET");
  // Public, so the value outlives this call.
  if (!Memvars().Exists("ISTOLB")) Memvars().DeclarePublic("ISTOLB");
  Memvars().Set("ISTOLB", Value(c.kstolb));
  if (flag) *flag = f;
  return true;
}

int Korrekt(int CHEKO, long nNumRep, const std::string& cForma) {
  auto& c = Ctx();
  auto& ws = table::Areas();
  auto& ui = gui::Ui();
  const int previousArea = ws.CurrentNumber();
  // Leaves before CHE is set, so without a period the context stays unchanged.
  if (c.nKvart == 0) return 0;
  c.CHE = CHEKO;

  PrivateScope scope;
  const int nV = forms::PropertiesOf(c.grupa, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns;
  std::string path;
  double flag = 1;
  // Closes all work areas, the caller's included, and then returns to the area number that was
  // current on entry.
  auto finish = [&ws, previousArea] {
    ws.CloseAll();
    ws.Select(1);
    ws.Select(previousArea);
  };

  if (c.CHE == 1) {
    if (!OpenChosenReport(&flag)) return 0;
    path = FormTablePath();
  } else if (c.CHE == 3) {
    if (c.NUFA == 0) {
      ui.Message("Не определен вид сводного отчета");
      return 0;
    }
    CallAction("ZAPSVOD", {Value(false)});
    // The consolidation stops without a table when it was interrupted or failed; it has
    // told the user, and there is nothing to show or print then.
    if (!ws.Find("svod")) {
      finish();
      return 0;
    }
    ws.Select("svod");
    path = FormTablePath();
    // No code-column flag is taken from ZAPSVOD, so the model is built as for a table that has
    // these columns.
    flag = 1;
  } else {
    return 0;
  }

  if (!Memvars().Exists("ISTOLB")) Memvars().DeclarePublic("ISTOLB");
  // The consolidated branch does not pass through OpenChosenReport, so ISTOLB is set here for
  // both.
  Memvars().Set("ISTOLB", Value(c.kstolb));
  // Counts the data columns plus KODN and NAME: kstolb 2 gives 4.
  Memvars().DeclarePrivate("pola", Value(c.kstolb + 2));
  Memvars().DeclarePrivate("pola_nered", Value(2));
  const ColumnModel m = BuildColumnModel(c, flag, nV);
  c.CKP = 80;
  const std::string zago = c.IZZ + "  " + c.izfor;

  // 1 is the entry dialog and 2 the spreadsheet output; any other value only closes the tables.
  if (c.Peh_Exl == 1) {
    if (c.grupa == 775) {
      // The action reads its arguments by position, with captions ahead of fields, unlike their
      // order in ColumnModel.
      CallAction("Vvod_korr2", {Value(path), TextArray(m.captions), TextArray(m.fields), Value(zago),
                                NumberArray(m.widths), Value(static_cast<double>(nNumRep)), Value(cForma)});
    } else {
      Vvod_korr(path, m.captions, m.fields, zago, m.widths, nNumRep);
    }
    finish();
  } else if (c.Peh_Exl == 2) {
    if ((c.MEDIKI == 3 || c.MEDIKI == 4) && c.N == 22 && c.GODD == 2010 && c.nKvart == 4)
      ui.Message("Длинный отчет, формируется 10 минут");
    if (c.grupa == 775) CallAction("PEHA_EXL775", {Value(cForma)});
    else CallAction("PEHA_EXL");
    finish();
  } else {
    finish();
  }
  return 0;
}

void RegisterFormActions() {
  Register775Actions();
  RegisterPassActions();
  RegisterAction("Korrekt", [](const ActionArgs& a) -> Value {
    // Omitted arguments fall back to CHE, record 0 and izfor.
    const int che = a.size() > 0 ? static_cast<int>(a[0].num()) : Ctx().CHE;
    const long rec = a.size() > 1 ? static_cast<long>(a[1].num()) : 0;
    const std::string forma = a.size() > 2 && a[2].IsChar() ? a[2].str() : Ctx().izfor;
    return Value(Korrekt(che, rec, forma));
  });
  RegisterAction("OTKRIT", [](const ActionArgs&) -> Value { return Value(OTKRIT()); });
  RegisterAction("OT3", [](const ActionArgs& a) -> Value {
    // Only an explicit logical false makes OT3 tell of a missing table; no argument or one of
    // another type counts as true.
    OT3(a.empty() || !a[0].IsLogical() || a[0].logical());
    return Value();
  });
  RegisterAction("DeleteForm", [](const ActionArgs& a) -> Value {
    return Value(DeleteForm(!a.empty() && a[0].IsChar() ? a[0].str() : FormTablePath()));
  });
  RegisterAction("WriteCurKolErrors", [](const ActionArgs& a) -> Value {
    // Without a count 99 is stored, the same value ReadCurKolErrors gives for an institution
    // without a record.
    WriteCurKolErrors(a.empty() ? 99 : static_cast<int>(a[0].num()));
    return Value(true);
  });
  RegisterAction("CheckKorruptDB", [](const ActionArgs& a) -> Value {
    return Value(CheckKorruptDB(!a.empty() && a[0].IsChar() ? a[0].str() : std::string()));
  });
}

}  // namespace tamrel
