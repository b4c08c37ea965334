/*
 * Shows one line of one report form institution by institution, with the values of two chosen
 * columns and their running totals, until the user stops. PROVER_F3 checks the period, opens a
 * scope of private variables, fills three of them with the institution list, then runs VVOD_HIS
 * and PROV_F3 in that order. These two pass no arguments: the dialog edits the form, line and
 * column numbers in the private variables, and the walk reads them back by name. The report
 * catalogue comes from arrays published outside that scope.
 */
#include <memory>

#include "catalog/institutions.h"
#include "catalog/dialogs.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/tables.h"
#include "consolidation/lines.h"
#include "fieldedit/xbpget.h"
#include "fieldedit/xbpgetcontroller.h"
#include "platform/gui/colors.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/fieldlink.h"
#include "ui/windows.h"

namespace tamrel {

namespace {


// The private variables of one run of the view; the scope closes on every path.
class ViewScope {
 public:
  // The names must match those in the rows table of VVOD_HIS and those PROV_F3 reads. The numbers
  // are what the dialog starts from; the empty arrays make the walk visit nobody until PROVER_F3
  // fills them.
  ViewScope() {
    Memvars().PushScope();
    Memvars().DeclarePrivate("koddfor", Value(1));
    Memvars().DeclarePrivate("nnstro", Value(10));
    Memvars().DeclarePrivate("kolm1", Value(3));
    Memvars().DeclarePrivate("kolm2", Value(4));
    Memvars().DeclarePrivate("kkkooo", Value::Array());
    Memvars().DeclarePrivate("kkknam", Value::Array());
    Memvars().DeclarePrivate("kkkcit", Value::Array());
  }
  ~ViewScope() { Memvars().PopScope(); }
  // A copy would pop a second scope that it never pushed.
  ViewScope(const ViewScope&) = delete;
  ViewScope& operator=(const ViewScope&) = delete;
};

double NumVar(const char* name) { return Memvars().GetNum(name); }

// An element of a catalogue array the period choice published (NIL outside it).
Value CatalogItem(const char* array, int position) {
  Value v;
  if (!Memvars().Lookup(array, v) || !v.IsArray()) return Value();
  const ValueArray& a = v.arr();
  // Positions count from 1, so position 3 reads a[2]; 0 and anything past the end give NIL.
  if (position < 1 || position > static_cast<int>(a.size())) return Value();
  return a[static_cast<std::size_t>(position - 1)];
}

// FAF stands for the whole catalogue here. When it is not published the size is 0, and PROV_F3
// then refuses every form number.
int CatalogSize() {
  Value v;
  if (!Memvars().Lookup("FAF", v) || !v.IsArray()) return 0;
  return static_cast<int>(v.arr().size());
}

std::shared_ptr<gui::Static> Label(gui::Part* parent, gui::Point pos, gui::Size size, const std::string& caption,
                                   int options) {
  auto s = std::make_shared<gui::Static>(parent, nullptr, pos, size);
  s->type = gui::stat::Text;
  s->caption = caption;
  s->options = options;
  s->create();
  return s;
}

}  // namespace

int VVOD_HIS() {
  gui::Part* previousWindow = gui::AppWindow();
  gui::Part* previousFocus = gui::AppFocus();
  const gui::Size desk = gui::AppDesktop()->currentSize();
  // Centred across the desktop: at a width of 1280 the left edge is 640 - 150 = 490, half of the
  // dialog's own 300 being the 150.
  auto dlg = std::make_shared<gui::Dialog>(gui::AppDesktop(), previousWindow,
                                           gui::Point{desk.width / 2 - 150, desk.height / 4}, gui::Size{300, 200});
  dlg->titleBar = false;
  dlg->name = "VVOD_HIS";
  dlg->create();
  gui::SetAppWindow(dlg.get());
  dlg->setModalState(gui::modal::Application);
  auto* area = dlg->drawingArea();
  area->setFontCompoundName(DialogFont());

  XbpGetController ctrl(dlg.get());
  auto title = Label(area, {30, 170}, {250, 20}, "Введите параметры для просмотра",
                     gui::textopt::Center | gui::textopt::VCenter);
  title->setColorFG(gui::clr::Red);
  std::vector<std::shared_ptr<XbpGet>> fields;
  const struct {
    const char* caption;
    const char* var;
    int y;
  } rows[] = {{"Код формы", "koddfor", 140}, {"Код строки", "nnstro", 110}, {"Колонки N", "kolm1", 80}, {"и", "kolm2", 50}};
  for (const auto& r : rows) {
    Label(area, {25, r.y}, {180, 20}, r.caption, gui::textopt::Right | gui::textopt::VCenter);
    auto get = std::make_shared<XbpGet>(area, nullptr, gui::Point{220, r.y}, gui::Size{60, 20});
    get->name = r.var;
    // The field is tied to the private variable itself, which is how the typed value reaches
    // PROV_F3.
    get->dataLink = varBlock(Memvars().Find(r.var));
    get->create();
    fields.push_back(get);
  }
  auto ok = std::make_shared<gui::PushButton>(area, nullptr, gui::Point{100, 20}, gui::Size{84, 24});
  ok->caption = "Ok";
  ok->name = "ok";
  ok->tabStop = true;
  // The values are collected before the read ends, since PROV_F3 takes them from the variables
  // right after the dialog. Capturing ctrl by reference holds because read() below runs while ctrl
  // is still alive.
  ok->activate = [&ctrl](const Value&, const Value&, gui::Part*) {
    ctrl.getData();
    ctrl.killRead();
  };
  ok->create();
  ctrl.create(dlg.get());
  NotifyDialogShown("VVOD_HIS", *dlg);
  ctrl.read(1);
  // The dialog may already be gone when the read ends, so it is released only while it still
  // exists.
  if (dlg->status()) {
    dlg->setModalState(gui::modal::None);
    dlg->destroy();
  }
  gui::SetAppWindow(previousWindow);
  if (previousFocus && previousFocus->status()) gui::SetAppFocus(previousFocus);
  return 0;
}

int PROV_F3() {
  auto& c = Ctx();
  const int form = static_cast<int>(NumVar("koddfor"));
  if (form < 1 || form > CatalogSize()) {
    gui::Ui().Message("Отчета с номером " + AllTrim(Str(form)) + " нет в справочнике отчетов");
    return 0;
  }
  const std::string faf = AllTrim(CatalogItem("FAF", form).IsChar() ? CatalogItem("FAF", form).str() : "");
  const std::string title = CatalogItem("NAM", form).IsChar() ? AllTrim(CatalogItem("NAM", form).str()) : "";
  // KNDOPP is the number of the first column stored in an N field, and lead counts the columns
  // before it. With KNDOPP 3, lead is 2, so columns 3 and 4 are read from N1 and N2. Without a
  // number there, lead is 0.
  const Value first = CatalogItem("KNDOPP", form);
  const int lead = (first.IsNum() ? static_cast<int>(first.num()) : 1) - 1;
  // The name needs at least one character before its four-character extension, and it is checked
  // here because it becomes part of a path below.
  if (faf.size() <= 4 || !CheckBareFileName(faf, "справочнике отчетов")) return 0;
  const double line = NumVar("nnstro");
  const int col1 = static_cast<int>(NumVar("kolm1")), col2 = static_cast<int>(NumVar("kolm2"));
  // The period tag goes between name and extension: "F1.DBF" becomes "F1", the tag, ".DBF".
  const std::string file = Left(faf, Len(faf) - 4) + PeriodTag() + ".DBF";

  double SA3 = 0, SA4 = 0;
  // The view takes all institutions when no kind is chosen, and leaves the choice as it was.
  const bool all = c.NUFA == 0 || c.NUFA == 1;
  const Value codes = Memvars().Get("kkkooo"), names = Memvars().Get("kkknam"), cities = Memvars().Get("kkkcit");
  const std::size_t count = codes.IsArray() ? codes.arr().size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int kod = static_cast<int>(codes.arr()[i].num());
    const std::string name = names.IsArray() && i < names.arr().size() ? AllTrim(names.arr()[i].str()) : "";
    const double city = cities.IsArray() && i < cities.arr().size() ? cities.arr()[i].num() : 0;
    if (!all && city != c.KO_NUFA) continue;
    const std::string path = DataPath("DBF/D" + std::to_string(kod) + "/" + file);
    // An institution without a file for the period is passed over silently; one whose file fails
    // to open is reported, and the walk goes on.
    if (!os::FileExists(path)) continue;
    ScopedTable t(os::ResolveOrSame(path), true);
    if (!t) {
      gui::Ui().Message("Не удалось открыть " + path + "\r" + t.error());
      continue;
    }
    // Columns up to lead have no N field: with lead 2, column 2 would ask for N0.
    if (col1 <= lead || col2 <= lead) continue;
    const int p1 = t->FieldPos("N" + std::to_string(col1 - lead));
    const int p2 = t->FieldPos("N" + std::to_string(col2 - lead));
    // Unlike a file that fails to open, a missing column ends the whole walk. The message gives
    // the column number as typed, not the N number.
    if (p1 == 0 || p2 == 0) {
      gui::Ui().Message("В форме " + file + " нет колонки " + AllTrim(Str(p1 == 0 ? col1 : col2)));
      return 0;
    }
    const int pKodn = t->FieldPos("KODN");
    // Without a KODN field the loop does not start. It does not stop at the first match either, so
    // every record with this code is shown and added.
    for (t->GoTop(); pKodn && !t->Eof(); t->Skip()) {
      if (t->GetNum(pKodn) != line) continue;
      const double a1 = t->GetNum(p1), a2 = t->GetNum(p2);
      // Added before the text is built, so the total shown includes the current record: 100
      // followed by 50 shows 150.
      SA3 += a1;
      SA4 += a2;
      const std::string text = title + "\r\rСтрока " + Str(line, 6) + "    колонка " + Str(col1, 2) + ", колонка " +
                               Str(col2, 2) + "\r\rвведено " + Str(a1, 15, 2) + " " + Str(a2, 15, 2) + "\r\rВсего " +
                               Str(SA3, 15, 2) + " " + Str(SA4, 15, 2) + "\r\rПродолжить просмотр ?";
      // Answering no leaves the function at once, and the open table closes with its scope.
      if (!gui::Ui().Confirm(text, name, gui::ConfirmButtons::YesNo, true, gui::MsgIcon::Question)) return 0;
    }
  }
  return 0;
}

int PROVER_F3() {
  auto& c = Ctx();
  if (c.nKvart == 0) {
    gui::Ui().Message("Не выбран период отчета");
    return 0;
  }
  // The unopened state is recognised by this mark inside the period's name, and the name itself
  // serves as the message.
  if (c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos) {
    gui::Ui().Message(c.nam_peri);
    return 0;
  }
  ViewScope scope;
  gui::Part* focus = gui::AppFocus();
  gui::Part* window = gui::AppWindow();
  {
    const std::string path = GetDirSchool();
    if (!path.empty() && os::FileExists(path)) {
      std::vector<InstitutionRow> rows;
      std::string error;
      if (!ReadInstitutions(path, rows, &error)) {
        gui::Ui().Message(error);
        return 0;
      }
      // The three arrays are parallel: PROV_F3 matches code, name and kind by index, so each row
      // must add to all of them.
      ValueArray codes, names, cities;
      for (const InstitutionRow& r : rows) {
        codes.push_back(Value(r.kod));
        names.push_back(Value(r.name));
        cities.push_back(Value(r.kodcity));
      }
      Memvars().Set("kkkooo", Value::Array(std::move(codes)));
      Memvars().Set("kkknam", Value::Array(std::move(names)));
      Memvars().Set("kkkcit", Value::Array(std::move(cities)));
    }
  }
  VVOD_HIS();
  PROV_F3();
  gui::SetAppWindow(window);
  if (focus && focus->status()) gui::SetAppFocus(focus);
  return 0;
}

void RegisterLineActions() {
  // Without a numeric first argument the mode is 8888.
  RegisterAction("MakeSvo1String", [](const ActionArgs& a) {
    return Value(MakeSvo1String(a.empty() || !a[0].IsNum() ? 8888 : static_cast<int>(a[0].num())));
  });
  RegisterAction("PROVER_F3", [](const ActionArgs&) { return Value(PROVER_F3()); });
  RegisterAction("VVOD_HIS", [](const ActionArgs&) { return Value(VVOD_HIS()); });
  RegisterAction("PROV_F3", [](const ActionArgs&) { return Value(PROV_F3()); });
}

}  // namespace tamrel
