#include "forms/entry.h"

#include <algorithm>
#include <QFontMetrics>
#include <QWidget>

#include "catalog/dialogs.h"
#include "catalog/hooks.h"
#include "catalog/select.h"
#include "fieldedit/xbpget.h"
#include "fieldedit/xbpgetcolumn.h"
#include "forms/formtable.h"
#include "forms/properties.h"
#include "platform/gui/colors.h"
#include "platform/gui/events.h"
#include "platform/gui/fonts.h"
#include "platform/gui/keys.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/actions.h"
#include "ui/windows.h"

namespace tamrel {

namespace {

const char* const kAmount = "999 999 999 999.99";

gui::Browse* g_entryBrowse = nullptr;
gui::Size g_sizeR;
gui::Point g_posR;

bool Before2019Q3(const WorkContext& c) { return c.GODD < 2019 || (c.GODD == 2019 && c.nKvart <= 2); }
bool Is769(int g) { return forms::Lines769(g); }

template <class... T>
bool OneOf(int v, T... xs) {
  return ((v == xs) || ...);
}

void StoreSizePos() {
  Memvars().Set("aSizeR", Value::Array({Value(g_sizeR.width), Value(g_sizeR.height)}));
  Memvars().Set("aPosR", Value::Array({Value(g_posR.x), Value(g_posR.y)}));
}

table::WorkArea* SelectArea(const std::string& alias) {
  return table::Areas().Find(alias) ? table::Areas().Select(alias) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- shared by the entry dialogs

DataLink EmptyLink() {
  return [](std::optional<Value>) { return Value(""); };
}

void CommitPendingEdit(gui::Browse* b) {
  XbpGetColumn* col = XbpGetColumn::ActiveColumn();
  if (!b || !col || col->browse() != b) return;
  if (col->xbpGet() && col->xbpGet()->changed) col->xbpGet()->GetData();
  col->killRead();
  if (b->status()) b->refreshCurrent();
}

table::WorkArea* OpenEntryTable(const std::string& nameBase) {
  if (!os::FileExists(nameBase)) {
    gui::Ui().Message("Не найден отчет " + nameBase);
    return nullptr;
  }
  try {
    return &table::Areas().Use(nameBase);
  } catch (const table::TableError& e) {
    gui::Ui().Message(std::string("Не удалось открыть отчет ") + nameBase + "\r" + e.what(), "Внимание");
    return nullptr;
  }
}

gui::Slot EntryAction(const std::string& alias, const std::shared_ptr<gui::Browse>& browse,
                      std::function<void()> run, bool refreshAfter) {
  return [alias, &browse, run = std::move(run), refreshAfter](const Value&, const Value&, gui::Part*) {
    // The write locks the current area's record: it must be the dialog's own.
    table::WorkArea* own = SelectArea(alias);
    if (!own) return;
    CommitPendingEdit(browse.get());
    const long rec = own->RecNo();
    // The action owns the table's record pointer while it runs (the form check stands on the
    // phantom record, its boxes wait for the user): a click or a key on the browse meanwhile
    // would move from there and show, or leave the cursor on, another line.
    const bool wasEnabled = browse && browse->status() && browse->isEnabled();
    if (wasEnabled) browse->disable();
    run();
    if (wasEnabled && browse && browse->status()) browse->enable();
    // The cells go on writing through the current area: it is the dialog's own again,
    // whichever area the action left current.
    own = SelectArea(alias);
    // The browse is read again around the row the user stood on, wherever the action
    // left the record pointer.
    if (refreshAfter && own) {
      own->GoTo(rec);
      if (browse && browse->status()) {
        browse->refreshAll();
        browse->forceStable();
      }
    }
    // The button pressed took the keys: they go back to the browse, so that Enter and Escape
    // work there again, unless the action left another window holding them.
    if (browse && browse->status() && browse->widget()) {
      gui::Part* focus = gui::AppFocus();
      QWidget* held = focus && focus->widget() ? focus->widget()->window() : nullptr;
      if (!held || !held->isVisible() || held == browse->widget()->window()) gui::SetAppFocus(browse.get());
    }
  };
}

std::shared_ptr<gui::PushButton> EntryButton(gui::Part* drawing, int offset, int bitmap, const char* name,
                                             gui::Slot activate) {
  const int x0 = static_cast<int>(65 * Ctx().kxx);
  auto b = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{x0 + offset, 10}, gui::Size{94, 54});
  b->bitmap = bitmap;
  b->name = name;
  b->activate = std::move(activate);
  b->create();
  return b;
}

void KeepBrowseAboveButtons(gui::Part* drawing, gui::Browse* browse) {
  drawing->resize = [browse](const Value&, const Value& mp2, gui::Part*) {
    if (!mp2.IsArray() || mp2.arr().size() < 2 || !browse->status()) return;
    const int w = static_cast<int>(mp2.arr()[0].num()), h = static_cast<int>(mp2.arr()[1].num());
    browse->setSize({std::max(100, w - 4), std::max(100, h - 74 - 4)});
  };
}

void RunEntryDialog(gui::Dialog& dlg, gui::Browse* browse, const std::string& alias, const std::string& id,
                    bool* done, gui::Browse** current, gui::Part* previousWindow, gui::Part* previousFocus) {
  gui::SetAppFocus(browse);
  NotifyDialogShown(id, dlg);
  RunDialogLoop(done);
  // Closing leaves the row the cursor stands on, as a move does: a figure still in its cell is
  // written and the row's own totals follow it.
  if (SelectArea(alias)) {
    if (browse && browse->status() && browse->beforeRowChange) browse->beforeRowChange();
    if (SelectArea(alias)) CommitPendingEdit(browse);
  }
  *current = nullptr;
  EndDialog(dlg, previousWindow, previousFocus);
}

// ---------------------------------------------------------------- rules

int MognGreen(const WorkContext& c) {
  int flag = 1;
  if (c.GODD > 2018 || (c.GODD == 2018 && c.nKvart > 2)) {
    if (Is769(c.grupa)) {
      const std::string glava = AllTrim(c.GLAVVA);
      if (glava.empty()) {
        flag = 0;
      } else if (glava == "875") {
        flag = 0;
        const std::string razdel = AllTrim(c.RAZZDEL[4]);
        if (!razdel.empty() && razdel == "8888") flag = 1;
      } else {
        flag = 1;
      }
      if (c.GODD >= 2019) flag = 1;
    }
    if (c.CHE == 3) flag = 1;
  }
  return flag;
}

bool NameColumnEditable(const WorkContext& c, int mogn_green) {
  const int g = c.grupa;
  // Whether the name is the institution's is the form's property (the carry asks the same);
  // 0503769's chapter rule of the end of 2018 may still keep the green columns closed.
  if (Is769(g) && mogn_green != 1) return false;
  if (forms::PropertiesOf(g, c.GODD, c.MEDIKI, c.nKvart).nameEntered) return true;
  if (g == 38 && c.N == 36 && (c.GODD > 2019 || (c.GODD == 2019 && c.nKvart == 4))) return true;
  return false;
}

std::string DataColumnPicture(const WorkContext& c, int col) {
  const int g = c.grupa;
  if (g == 724) {
    if (c.GODD > 2018 || (c.GODD == 2018 && c.nKvart == 4)) {
      if (col == 3 || col == 4) return "999";
      if (col == 5) return "9999";
    }
    return kAmount;
  }
  if (g == 712) {
    switch (col) {
      case 3: return "9999";
      case 4: return "9999999999";
      case 5: return "999";
      case 6: return "999999";
      case 7: return "999";
      case 8: return "9999";
      case 9: return "999";
      default: return kAmount;
    }
  }
  if (g == 714) {
    switch (col) {
      case 3: return "9999";
      case 4: return "";
      case 5: return "999";
      case 6: return "999999";
      case 7: return "999";
      default: return kAmount;
    }
  }
  if (Is769(g)) {
    if (Before2019Q3(c) || (c.MEDIKI != 1 && c.MEDIKI != 2)) return "";
    if (col == 3) return "9999";
    if (col == 4) return "";
    if (col == 5) return "999";
    if (col == 6 && c.MEDIKI == 2) return "999";
    return kAmount;
  }
  if (g == 425) return (c.MEDIKI == 2 && (col == 10 || col == 11)) ? kAmount : "";
  if (g == 766) return (col == 3 || col == 7) ? "99999999" : kAmount;
  return kAmount;
}

std::vector<std::string> FootingTexts(const WorkContext& c, const std::vector<std::string>& fields,
                                      std::size_t columns) {
  std::vector<std::string> footings = {"1", "2"};
  for (std::size_t i = 3; i <= columns; ++i) {
    // The code columns that lead a 0503769 form are not amount columns: amount column N<k>
    // is printed column k + ndop there, the code columns carry no number of their own.
    if (Is769(c.grupa) && i <= fields.size()) {
      const std::string field = Upper(AllTrim(fields[i - 1]));
      const bool amount = field.size() > 1 && field[0] == 'N' &&
                          field.find_first_not_of("0123456789", 1) == std::string::npos;
      footings.push_back(amount ? Str(Val(field.substr(1)) + c.ndop) : std::string());
      continue;
    }
    footings.push_back(Str(static_cast<double>(i) - 2 + c.ndop));
  }
  return footings;
}

int ColumnWidthRule(const WorkContext& c, int col, int nVKOL769) {
  const int g = c.grupa;
  int w = 0;
  if (OneOf(g, 2, 762, 724, 425) && col == 2) w = 350;
  if (g == 712) {
    if (col >= 3 && col <= 9) w = 100;
    if (c.MEDIKI != 2 && col == 4) w = 30;
  }
  if (g == 714) {
    if (col >= 3 && col <= 7) w = 100;
    if (c.MEDIKI != 2 && col == 4) w = 30;
  }
  if (Is769(g) && !Before2019Q3(c)) {
    if (c.MEDIKI == 1 && col >= 3 && col <= 5) w = 100;
    if (c.MEDIKI == 2 && col >= 3 && col <= nVKOL769 + 2) w = 80;
  }
  if (g == 425) {
    if ((col >= 3 && col <= 6) || col == 9) w = 100;
    if (col == 7) w = 60;
  }
  return w;
}

// The line code column shows the longest code whole: a 0503769 line's eight digits ("20620000")
// were cut to «2062…» at the width a three-digit code needs.
int LineCodeColumnWidth(table::WorkArea& area) {
  constexpr int kNarrowest = 60;
  if (area.FieldPos("KODN") == 0) return kNarrowest;
  const bool hasKodstr = area.FieldPos("KODSTR") > 0;
  const long at = area.RecNo();
  std::size_t longest = 0;
  for (area.GoTop(); !area.Eof(); area.Skip()) {
    const Value kodn = area.Get("KODN");
    const std::string code =
        LineCodeText(hasKodstr ? area.Get("KODSTR").str() : std::string(), kodn.IsNum() ? kodn.num() : 0, hasKodstr);
    longest = std::max(longest, static_cast<std::size_t>(Len(code)));
  }
  area.GoTo(at);
  gui::EnsureApplication();
  QFontMetrics fm(gui::FontFromCompoundName(DialogFont()));
  return std::max(kNarrowest, fm.horizontalAdvance(QString(static_cast<int>(longest), QChar('0'))) + 16);
}

int DefaultDataColumnWidth() {
  gui::EnsureApplication();
  QFontMetrics fm(gui::FontFromCompoundName(DialogFont()));
  return std::max(120, fm.horizontalAdvance(QString(kAmount)) + 16);
}

int HeadingColour(const WorkContext& c, int g, int col, int magn_green, int nV) {
  int colour = gui::clr::None;
  const int light = kHeadingLight, dark = kHeadingDark;
  const bool before = Before2019Q3(c);
  auto in = [col](std::initializer_list<int> list) { return std::find(list.begin(), list.end(), col) != list.end(); };
  if (Is769(g) && before && in({3, 6, 8, 10})) colour = light;                                  // 1
  if (Is769(g) && !before && c.MEDIKI == 1 && in({6, 9, 11, 13})) colour = light;               // 2
  if (Is769(g) && !before && c.MEDIKI == 1 && in({3, 4, 5})) colour = dark;                     // 3
  if (Is769(g) && !before && c.MEDIKI == 2 && in({7, 10, 12, 14})) colour = light;              // 4
  if (Is769(g) && !before && c.MEDIKI == 2 && col >= 3 && col <= nV + 2) colour = dark;         // 5
  if (Is769(g) && magn_green == 1 && before && col == 2) colour = dark;                         // 6
  if (OneOf(g, 790, 791, 124, 28, 762, 737, 775, 3, 4, 164, 425) && col == 2) colour = dark;    // 7
  if (g == 724 && in({3, 4, 5})) colour = dark;                                                 // 8
  if (g == 790 && in({6, 10})) colour = light;                                                  // 9
  if (g == 791 && in({3, 7, 11, 15})) colour = light;                                           // 10
  if (g == 4 && in({3, 4, 5, 6})) colour = light;                                               // 11
  if ((g == 712 || g == 714) && c.MEDIKI != 2 && in({8, 9, 10, 11})) colour = light;            // 12
  if ((g == 712 || g == 714) && c.MEDIKI != 2 && in({3, 4, 5, 6, 7})) colour = dark;            // 13
  if (g == 714 && c.MEDIKI == 2 && col >= 2 && col <= 9) colour = light;                        // 14
  if (g == 712 && c.MEDIKI == 2 && in({8, 9, 10, 11})) colour = light;                          // 15
  if (g == 425 && in({3, 4, 5, 6})) colour = dark;                                              // 16
  if (g == 425 && in({7, 8, 9})) colour = light;                                                // 17
  if (g == 766 && in({3, 7})) colour = dark;                                                    // 18
  return colour;
}

std::string HeadingLabelText(const std::string& caption, int col) {
  const std::string cr = "\r";
  if (col <= 2) return StrTran(caption, ";", cr);
  return StrTran(Left(caption, 15) + cr + SubStr(caption, 16), ";", cr);
}

// ---------------------------------------------------------------- heading labels

namespace {

std::shared_ptr<gui::Static> MakeHeadingLabel(const std::string& cCap, gui::BrowseColumn* column) {
  gui::BrowseArea* heading = column->heading();
  const gui::Size hs = heading ? heading->currentSize() : gui::Size{};
  auto label = gui::New<gui::Static>(heading, heading, gui::Point{2, 2},
                                     gui::Size{std::max(0, hs.width - 4), std::max(0, hs.height - 4)});
  label->type = gui::stat::Text;
  label->options = gui::textopt::Left | gui::textopt::Top | gui::textopt::WordBreak;
  label->caption = cCap;
  // Opaque, so that the label hides the browse's own heading text beneath it.
  label->setColorBG(gui::clr::Background);
  return label;
}

// The label fills its heading whatever size the heading takes: a column out of sight when
// the browse was made gets its heading's height only when it is scrolled into view.
void FollowColumnWidth(gui::BrowseColumn* column, gui::Static* label) {
  gui::Slot previous = column->resize;
  std::weak_ptr<gui::Part> weak = label->weak_from_this();
  column->resize = [previous, weak, column](const Value& mp1, const Value& mp2, gui::Part* self) {
    if (previous) previous(mp1, mp2, self);
    auto l = weak.lock();
    if (!l || !mp2.IsArray() || mp2.arr().empty()) return;
    const int w = static_cast<int>(mp2.arr()[0].num());
    const int h = column->heading() ? column->heading()->currentSize().height : l->currentSize().height + 4;
    l->setSize({std::max(0, w - 4), std::max(0, h - 4)});
  };
}

}  // namespace

gui::BrowseColumn* GetMultiCap(const std::string& cCap, gui::BrowseColumn* oColumn11) {
  if (!oColumn11 || !oColumn11->heading()) return oColumn11;
  auto label = MakeHeadingLabel(cCap, oColumn11);
  label->create();
  FollowColumnWidth(oColumn11, label.get());
  return oColumn11;
}

gui::Static* GetMultiCap2(const std::string& cCap, gui::BrowseColumn* oColumn11, int nGruppa, int nClm,
                          int magn_green) {
  if (!oColumn11 || !oColumn11->heading()) return nullptr;
  const WorkContext& c = Ctx();
  const int nv = forms::PropertiesOf(nGruppa, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns;
  auto label = MakeHeadingLabel(cCap, oColumn11);
  const int colour = HeadingColour(c, nGruppa, nClm, magn_green, nv);
  if (colour != gui::clr::None) label->setColorBG(colour);
  label->create();
  FollowColumnWidth(oColumn11, label.get());
  return label.get();
}

// ---------------------------------------------------------------- small routines

namespace {
RowFitJudge& FitJudge() {
  static RowFitJudge judge;
  return judge;
}

// The cell's write link with the row's judge in front: a figure whose row total could not be
// held is refused by name, and the link gives back what the field holds.
DataLink JudgedLink(DataLink write, const std::string& field, ColumnNamer columnName) {
  return [write = std::move(write), field, columnName = std::move(columnName)](std::optional<Value> v) -> Value {
    if (v && v->IsNum() && FitJudge()) {
      table::WorkArea* a = table::Areas().Current();
      const bool changed = a && a->FieldPos(field) > 0 && !(a->Get(field) == *v);
      if (changed) {
        if (const std::string why = FitJudge()(field, v->num(), columnName); !why.empty()) {
          gui::Ui().Message(why);
          return write(std::nullopt);
        }
      }
    }
    return write(std::move(v));
  };
}
}  // namespace

void SetRowFitJudge(RowFitJudge judge) { FitJudge() = std::move(judge); }

DataLink EditBlock1(const std::string& cFieldName) {
  table::WorkArea* cur = table::Areas().Current();
  if (!cur || cur->FieldPos(cFieldName) == 0) return {};
  const std::string f = At("->", cFieldName) ? cFieldName : "FIELD->" + cFieldName;
  return [f](std::optional<Value>) -> Value { return table::Areas().GetField(f); };
}

std::string LineCodeText(const std::string& kodstr, double kodn, bool hasKodstr) {
  // A blank KODSTR is a row the form prints without a code (a heading, a free line).
  std::string code = hasKodstr ? AllTrim(kodstr) : (kodn > 0 ? AllTrim(Str(kodn, 10, 0)) : std::string());
  const bool digits = !code.empty() && code.find_first_not_of("0123456789") == std::string::npos;
  if (digits && code.size() < 3) code = std::string(3 - code.size(), '0') + code;
  return code;
}

DataLink LineCodeLink() {
  table::WorkArea* cur = table::Areas().Current();
  if (!cur || cur->FieldPos("KODN") == 0) return {};
  const bool hasKodstr = cur->FieldPos("KODSTR") > 0;
  return [hasKodstr](std::optional<Value>) -> Value {
    table::WorkArea* a = table::Areas().Current();
    if (!a) return Value("");
    const Value kodn = a->Get("KODN");
    const std::string kodstr = hasKodstr ? a->Get("KODSTR").str() : std::string();
    return Value(LineCodeText(kodstr, kodn.IsNum() ? kodn.num() : 0, hasKodstr));
  };
}

std::shared_ptr<gui::Dialog> GuiStdDialogTA(const std::string&, const std::string& cTitle) {
  const auto& c = Ctx();
  const gui::Size desk = gui::DesktopSize();
  g_sizeR = {static_cast<int>(1020 * c.kxx), static_cast<int>(686 * c.kyy)};
  g_posR = CenterPos(g_sizeR, desk);
  gui::Part* root = RootWindow();
  if (c.kxx == 1) {
    g_sizeR = {static_cast<int>(0.98 * desk.width), static_cast<int>(0.9 * desk.height)};
    g_posR = CenterPos(g_sizeR, desk);
    if (root) g_posR.y = root->currentPos().y + 4;
  }
  StoreSizePos();
  gui::Part* owner = root;
  if (auto* rootDlg = dynamic_cast<gui::Dialog*>(root)) owner = rootDlg->drawingArea();
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), owner, g_posR, g_sizeR, false);
  dlg->taskList = true;
  dlg->icon = 1004;
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->title = cTitle;
  dlg->create();
  dlg->setModalState(gui::modal::Application);
  if (dlg->drawingArea()) dlg->drawingArea()->setFontCompoundName(DialogFont());
  return dlg;
}

std::shared_ptr<gui::Browse> GuiBrowseDB_2(gui::Part* oParent, gui::Point& aPosR, gui::Size aSizeR) {
  aPosR = {2, 74};
  g_posR = aPosR;
  StoreSizePos();
  const gui::Size size{static_cast<int>(aSizeR.width - aSizeR.width / 78.0),
                       static_cast<int>(aSizeR.height - aSizeR.height / 6.5)};
  auto browse = gui::New<gui::Browse>(oParent, nullptr, aPosR, size, false);
  table::WorkArea* area = table::Areas().Current();
  const std::string alias = area ? area->alias() : std::string();
  BindWorkAreaSource(*browse, alias);
  // The row the cursor leaves is recalculated from its stored figures: a figure typed into
  // it is written first, and the row is shown again with the columns the rules wrote.
  gui::Browse* raw = browse.get();
  browse->beforeRowChange = [alias, raw] {
    if (!table::Areas().Find(alias)) return;
    table::Areas().Select(alias);
    XbpGetColumn* col = XbpGetColumn::ActiveColumn();
    if (col && col->browse() == raw && col->active() && col->xbpGet() && col->xbpGet()->changed)
      col->xbpGet()->GetData();
    if (!HasAction("PROV_LIN")) return;
    CallAction("PROV_LIN");
    if (!table::Areas().Find(alias)) return;
    table::Areas().Select(alias);
    for (int i = 1; i <= raw->colCount(); ++i)
      if (gui::BrowseColumn* c = raw->getColumn(i)) c->refreshRows(raw->rowPos(), raw->rowPos());
  };
  browse->create();
  browse->refreshAll();
  return browse;
}

gui::Browse* EntryBrowse() { return g_entryBrowse; }
void RefreshEntryBrowse() {
  if (!g_entryBrowse || !g_entryBrowse->status()) return;
  g_entryBrowse->refreshAll();
  g_entryBrowse->forceStable();
}
gui::Size EntryDialogSize() { return g_sizeR; }
gui::Point EntryDialogPos() { return g_posR; }

// ---------------------------------------------------------------- the dialog

void Vvod_korr(const std::string& nameBase, const std::vector<std::string>& aPP_RUS,
               const std::vector<std::string>& aaPP2, const std::string& czago, const std::vector<int>&,
               long nNumRep) {
  auto& c = Ctx();
  std::vector<std::string> footings;
  gui::Part* previousFocus = gui::AppFocus();
  gui::Part* previousWindow = gui::AppWindow();

  const int mogn_green = MognGreen(c);
  const int nV = forms::PropertiesOf(c.grupa, c.GODD, c.MEDIKI, c.nKvart).leadingCodeColumns;
  const int pola = Memvars().Exists("pola") ? static_cast<int>(Memvars().GetNum("pola"))
                                            : static_cast<int>(aaPP2.size());
  const int pola_nered = Memvars().Exists("pola_nered") ? static_cast<int>(Memvars().GetNum("pola_nered")) : 2;

  // The dialog's own work area on the table; "OTHET" stays open beside it.
  table::WorkArea* area = OpenEntryTable(nameBase);
  if (!area) return;
  const std::string alias = area->alias();

  auto dlg = GuiStdDialogTA(czago, czago);
  gui::Dialog* dlgRaw = dlg.get();
  bool done = false;
  dlg->close = [&done](const Value&, const Value&, gui::Part*) { done = true; };
  gui::SetAppWindow(dlgRaw);
  gui::Part* drawing = dlg->drawingArea();

  std::shared_ptr<gui::Browse> browse;
  struct ButtonDef {
    int offset;
    int bitmap;
    const char* name;
    std::function<void()> run;
    bool refreshAfter;
  };
  // Every action works on the dialog's work area, with the typed figure written first.
  auto makeButton = [&](const ButtonDef& d) {
    return EntryButton(drawing, d.offset, d.bitmap, d.name, EntryAction(alias, browse, d.run, d.refreshAfter));
  };
  const std::string helpSection = "REP_F" + std::to_string(nNumRep);
  const std::string title = c.IZZ;
  makeButton({0, 2007, "Proverk1", [] { CallAction("Proverk1"); }, true});
  makeButton({228, 2008, "DeleteForm", [nameBase] { DeleteForm(nameBase); }, false});
  makeButton({114, 2011, "ShowHelp", [title, helpSection] { RunShowHelp(title, helpSection); }, false});

  gui::Point posR = g_posR;
  browse = GuiBrowseDB_2(drawing, posR, g_sizeR);
  g_entryBrowse = browse.get();

  footings = FootingTexts(c, aaPP2, aPP_RUS.size());

  // A field as its column's heading names it to the user: «графа «Итого на начало года»».
  ColumnNamer columnName = [aaPP2, aPP_RUS](const std::string& f) -> std::string {
    for (std::size_t k = 2; k < aaPP2.size() && k < aPP_RUS.size(); ++k) {
      if (Upper(AllTrim(aaPP2[k])) != Upper(AllTrim(f))) continue;
      std::string shown;
      for (char ch : StrTran(aPP_RUS[k], ";", " ")) {
        if (ch == ' ' && (shown.empty() || shown.back() == ' ')) continue;
        shown += ch;
      }
      shown = AllTrim(shown);
      return shown.empty() ? "графе " + std::to_string(k + 1) : "графе «" + shown + "»";
    }
    return {};
  };
  const bool nameEditable = NameColumnEditable(c, mogn_green);
  const int dataWidth = DefaultDataColumnWidth();
  const int codeWidth = LineCodeColumnWidth(*area);
  const int last = std::min<int>({pola, static_cast<int>(aaPP2.size()), static_cast<int>(aPP_RUS.size())});
  std::vector<std::string> shown;  // fields of the columns made so far
  for (int i = 1; i <= last; ++i) {
    const std::string& field = aaPP2[i - 1];
    const std::string& caption = aPP_RUS[i - 1];
    auto col = gui::New<XbpGetColumn>(browse.get(), browse.get());
    DataLink link;
    bool editable = false;
    const bool repeated = std::find(shown.begin(), shown.end(), Upper(field)) != shown.end();
    if (!repeated) {
      // The row code column shows the code as printed ("010", not 10).
      if (i == 1 && Upper(field) == "KODN") link = LineCodeLink();
      else if (i <= pola_nered) editable = i == 2 && nameEditable, link = editable ? EditBlock(field) : EditBlock1(field);
      else editable = true, link = EditBlock(field);
      if (link && i > pola_nered) link = JudgedLink(std::move(link), field, columnName);
    }
    // A field the table lacks, or one a column before already shows, is shown empty and
    // takes no input: typing there must not land in another field. A column that keeps nothing
    // typed opens no field at all.
    col->dataLink = link ? link : EmptyLink();
    col->readOnly = !editable || !link;
    shown.push_back(Upper(field));
    col->headingText = i <= 2 ? caption : std::string();
    col->footingText = static_cast<std::size_t>(i) <= footings.size() ? footings[i - 1] : std::string();
    col->headingHeight = 60;
    if (i > 2) col->picture = DataColumnPicture(c, i);
    const int rule = ColumnWidthRule(c, i, nV);
    col->width = rule > 0 ? rule : (i == 1 ? codeWidth : i == 2 ? 300 : dataWidth);
    col->name = "col" + std::to_string(i);
    col->create();
    browse->addColumn(col);
    GetMultiCap2(HeadingLabelText(caption, i), col.get(), c.grupa, i, mogn_green);
  }
  // Without an open cell editor the keys move in the browse, and Escape closes the form.
  browse->keyboard = [b = browse.get()](const Value& key, const Value&, gui::Part*) {
    EditedBrowseKey(*b, static_cast<int>(key.num()));
  };
  browse->setLeftFrozen(2);
  KeepBrowseAboveButtons(drawing, browse.get());

  dlg->show();
  if (gui::Dialog* list = OTHEWindow(); list && list->status()) list->hide();
  browse->show();
  if (browse->colCount() >= 3) browse->setColPos(3);
  browse->forceStable();

  makeButton({342, 2212, "ZAPO_FO", [] { CallAction("ZAPO_FO"); }, true});
  makeButton({456, 2215, "ZAGRUZ_F", [] { CallAction("ZAGRUZ_F"); }, true});
  makeButton({570, 2214, "GetOstPred", [] { CallAction("GetOstPred"); }, true});
  makeButton({684, 2219, "ZA_IZ_FK", [] { CallAction("ZA_IZ_FK"); }, true});
  makeButton({798, 2220, "DOBAVIT3", [] { CallAction("DOBAVIT3"); }, true});

  RunEntryDialog(*dlg, browse.get(), alias, "Vvod_korr", &done, &g_entryBrowse, previousWindow, previousFocus);
}

}  // namespace tamrel
