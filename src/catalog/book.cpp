/*
 * Runs the modal window in which a reference table is shown and edited, together with the commands
 * that open it for particular tables. Each command prepares matching lists of fields and headings,
 * sets CKP and CHE through BookMode and calls Rekv_Rono, which opens the table, builds the columns
 * and stays in an event loop until the window closes. The row buttons decide what is allowed from
 * CKP, CHE and P_PRM_USER and act on the current work area, so the book's area must be current
 * when they run. Cell edits instead go through data links that look the table up by alias at each
 * call.
 */
#include "catalog/book.h"

#include "catalog/dialogs.h"
#include "catalog/files.h"
#include "catalog/hooks.h"
#include "catalog/notify.h"
#include "catalog/paths.h"
#include "catalog/school.h"
#include "catalog/settings.h"
#include "catalog/tables.h"
#include "fieldedit/xbpgetcolumn.h"
#include "ui/progressalert.h"
#include "platform/gui/keys.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

// Weak, so that this global does not keep the browse alive once the window that shows it is gone.
std::weak_ptr<gui::Browse> g_bookBrowse;
// Set before the file is looked for and not cleared on closing, so it may name a book that is
// closed or was not found.
std::string g_bookPath;
// Empty means that no book is open; BookArea relies on this.
std::string g_bookAlias;

constexpr const char* kNoRole = "Функция доступна только главному распорядителю";

// The listed type letters get no column; every other type does, and TextToFieldValue treats the
// ones it has no case for as text.
bool EditableType(char type) { return std::string_view("BOVTXYM").find(type) == std::string_view::npos; }

std::string DefaultAlias(const std::string& path) {
  return text::ToUpper(os::StemOf(os::FileNameOf(path)));
}

// Finds the book by its alias, not as the current area, so another table having been selected
// meanwhile does no harm. Null when no book is open.
table::WorkArea* BookArea() { return g_bookAlias.empty() ? nullptr : table::Areas().Find(g_bookAlias); }

// Whether the institutions book is the open one.
bool InstitutionsBook() { return Ctx().CKP == 2 && Ctx().CHE == 4; }

// The institutions book's ИНН and КПП columns take only valid numbers.
struct IdentityField {
  const char* name = "";
  // Without a value the column takes its input unchecked.
  std::optional<Identity> kind;
};
// The answer depends on CKP and CHE at the moment of the call, so it has to be asked while the
// book's BookMode is in force.
IdentityField InstitutionIdentityField(const std::string& field) {
  if (!InstitutionsBook()) return {};
  const std::string f = text::ToUpper(field);
  if (f == "INN_O") return {"ИНН учреждения", Identity::Inn};
  if (f == "KPP") return {"КПП учреждения", Identity::Kpp};
  return {};
}

}  // namespace

// The pointer is not owned and is null when no book is open. Use it at once and do not keep it
// past the closing of the window.
gui::Browse* BookBrowse() { return g_bookBrowse.lock().get(); }
const std::string& BookPath() { return g_bookPath; }

// Turns typed text into a value of the field's own type, so that the data link receives a number,
// date or logical value where the table holds one.
Value TextToFieldValue(const table::FieldDef& def, const std::string& text) {
  switch (def.type) {
    case 'N':
      return Value(Val(text));
    case 'D':
      return Value(CToD(text));
    case 'L': {
      const std::string t = text::ToUpper(AllTrim(text));
      // The test for empty text is needed: searching for an empty string succeeds at position 0,
      // so a blank cell would otherwise count as true.
      return Value(!t.empty() && std::string_view("TYДИ").find(Left(t, 1)) != std::string_view::npos);
    }
    default:
      // Only trailing blanks go; leading ones are kept as typed.
      return Value(RTrim(text));
  }
}

// Does without an open cell editor: converts the text, passes it through the same data link a
// typed cell uses, and judges success by reading the field again, because the link reports a
// refusal in a message and not by its result.
bool BookEditCell(gui::Browse& browse, int colPos, const std::string& text) {
  gui::BrowseColumn* column = browse.getColumn(colPos);
  table::WorkArea* area = BookArea();
  if (!column || !area || area->Eof() || !column->dataLink) return false;
  // The cargo must hold exactly a std::string, as Rekv_Rono puts there; another type in it makes
  // any_cast throw.
  const std::string field = std::any_cast<std::string>(column->cargo);
  const int pos = area->FieldPos(field);
  if (pos == 0) return false;
  const Value before = area->Get(pos);
  const Value wanted = TextToFieldValue(area->Field(pos), text);
  column->dataLink(wanted);
  browse.refreshCurrent();
  // Success is a changed field, or a text that asked for the value already there. With 5 stored,
  // typing 7 against a refused lock leaves 5 and gives false, while typing 5 gives true.
  return !(area->Get(pos) == before) || wanted == before;
}

std::shared_ptr<gui::Browse> GuiBrowseDB(gui::Part* parent, gui::Point& aPosR, gui::Size aSizeR,
                                         const std::string& alias) {
  // Leaves room for the margin and the button row. For a 1020 by 656 window the width is 1020 - 13
  // = 1007 and the height 656 - 100.9, cut to 555. The resize handler in Rekv_Rono uses the same
  // shares, so change both together.
  const gui::Size size{aSizeR.width - aSizeR.width / 78,
                       static_cast<int>(aSizeR.height - aSizeR.height / 6.5)};
  // The buttons of Rekv_Rono start at 10 and are 54 high, ending at 64, so the browse begins just
  // beyond them.
  aPosR = {2, 70};
  auto browse = gui::New<gui::Browse>(parent, nullptr, aPosR, size);
  BindWorkAreaSource(*browse, alias);
  browse->create();
  browse->refreshAll();
  return browse;
}

int Sortirov() { return 0; }

// The refusals by book number come first, before the table is touched. Books that pass them get a
// blank record, to be filled in through the cells. The result is 0 in every case, so the caller
// can't tell a refusal from success.
int Sprav_new_line(gui::Part* oDlg, gui::Browse* oBrowse) {
  const auto& c = Ctx();
  if (c.CKP == 1) {
    ShowMessage("Для данного справочника функция отключена");
    return 0;
  }
  if ((c.CKP == 3 || c.CKP == 4 || c.CKP == 5) && c.P_PRM_USER == 2) {
    ShowMessage("Пользователю не разрешено добавление в справочник");
    return 0;
  }
  // Institutions do not get a blank row here: their code and folder have to be made together,
  // which SaveSchool does after the form is confirmed. With CKP 2 and a CHE other than 4 nothing
  // happens.
  if (c.CKP == 2) {
    if (c.CHE == 4) {
      if (c.P_PRM_USER == 1) {
        DlgEditSCHOOL(oDlg, oBrowse, true);
      } else {
        ShowMessage(kNoRole);
      }
    }
    return 0;
  }
  table::WorkArea* area = table::Areas().Current();
  if (!area) return 0;
  // A kind's number names its folder with two digits.
  if (c.CKP == 33 && area->LastRec() + 1 > 99) {
    // With 98 records the next number is 99 and still passes; with 99 it would be 100 and is
    // refused.
    ShowMessage("Видов сводных отчетов не может быть больше 99.\rНовый вид не добавлен.");
    return 0;
  }
  if (!area->AppendBlank()) {
    ShowMessage("Справочник занят другим пользователем. Запись не добавлена.");
    return 0;
  }
  // The new record is released at once, so that it isn't held while the window stays open; each
  // later cell write takes its own lock.
  area->Unlock(area->RecNo());
  if (oBrowse) {
    oBrowse->refreshAll();
    oBrowse->goBottom();
  }
  return 0;
}

// Checks the rights by book number, then deletes the current record under a lock and moves the
// cursor to a neighbouring row.
int Sprav_Delete() {
  const auto& c = Ctx();
  if (c.CKP == 1) {
    ShowMessage("Для данного справочника функция отключена");
    return 0;
  }
  if ((c.CKP == 3 || c.CKP == 4 || c.CKP == 5) && c.P_PRM_USER == 2) {
    ShowMessage("Пользователю не разрешено удаление из справочника");
    return 0;
  }
  // In the institutions book the right user is not enough: the marker file must exist as well.
  if (InstitutionsBook() && (c.P_PRM_USER != 1 || !os::FileExists(MarkerDeletePath()))) {
    ShowMessage(kNoRole);
    return 0;
  }
  table::WorkArea* area = table::Areas().Current();
  if (!area || area->Eof()) return 0;
  // Kept because the lock is released by record number.
  const long rec = area->RecNo();
  if (!area->RLock()) {
    ShowMessage("Запись занята другим пользователем. Удаление невозможно.");
    return 0;
  }
  area->Delete();
  area->Unlock(rec);
  // Steps off the deleted record. When it was the last one the step ends at Eof, and the cursor
  // goes back to the last row so that it rests on a record.
  area->Skip(1);
  if (area->Eof()) area->GoBottom();
  if (gui::Browse* b = BookBrowse()) b->refreshAll();
  return 0;
}

// Opens the table, builds the window, runs it to its end and then undoes everything in reverse. It
// returns 0 whether the book was shown, was missing or could not be opened; failures are only told
// to the user.
int Rekv_Rono(const std::string& nameBase, const std::vector<std::string>& aPP_RUS,
              const std::vector<std::string>& aaPP2, const std::string& czago, int pola) {
  g_bookPath = nameBase;
  // Focus and window are noted before the dialog exists, so that EndDialog can hand them back.
  gui::Part* previousFocus = gui::AppFocus();
  gui::Part* previousWindow = gui::AppWindow();
  if (!os::FileExists(nameBase)) {
    ShowMessage("Не найден справочник " + nameBase);
    return 0;
  }
  auto& ws = table::Areas();
  table::OpenOptions opt;
  opt.alias = DefaultAlias(nameBase);
  // The usual alias may be taken by a table that is already open. The book then gets its own, such
  // as BOOK_2 for CKP 2, and the other work area is left alone.
  if (ws.Find(opt.alias)) opt.alias = "BOOK_" + std::to_string(Ctx().CKP);
  table::WorkArea* area = nullptr;
  try {
    area = &ws.Use(nameBase, opt);
  } catch (const table::TableError& e) {
    ShowMessage(std::string("Не удалось открыть справочник ") + nameBase + "\r" + e.what());
    return 0;
  }
  // Kept as a number because the closing steps select and close the area by it.
  const int areaNumber = area->number();
  g_bookAlias = area->alias();

  const auto& c = Ctx();
  const gui::Size aSizeR{static_cast<int>(1020 * c.kxx), static_cast<int>(656 * c.kyy)};
  // The dialog and the event loop share this flag by address, so it must live until RunDialogLoop
  // has returned.
  bool done = false;
  DialogLayout layout;
  layout.title = czago;
  layout.size = aSizeR;
  auto dlg = MakeModalDialog(layout, &done);
  gui::Part* drawing = dlg->drawingArea();

  // The buttons are made before the browse. Their handler keeps this holder, which is filled once
  // the browse exists, so a click finds the finished browse.
  auto browseHolder = std::make_shared<std::shared_ptr<gui::Browse>>();
  const int bitmaps[6] = {2001, 2002, 2003, 2004, 2005, 2006};
  const char* names[6] = {"new", "delete", "search", "sort", "printsetup", "print"};
  const int xs[6] = {40, 180, 320, 460, 600, 740};
  std::vector<std::shared_ptr<gui::PushButton>> buttons;
  // A plain pointer is enough in the handler: dlg is held by this function until after the event
  // loop.
  gui::Dialog* dlgRaw = dlg.get();
  for (int i = 0; i < 6; ++i) {
    auto b = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{static_cast<int>(xs[i] * c.kxx), 10},
                                       gui::Size{94, 54});
    b->bitmap = bitmaps[i];
    b->name = names[i];
    switch (i) {
      case 0:
        b->activate = [dlgRaw, browseHolder](const Value&, const Value&, gui::Part*) {
          Sprav_new_line(dlgRaw, browseHolder->get());
        };
        break;
      case 1:
        b->activate = [](const Value&, const Value&, gui::Part*) { Sprav_Delete(); };
        break;
      case 2:
      case 3:
        b->activate = [](const Value&, const Value&, gui::Part*) { Sortirov(); };
        break;
      case 4:
        b->activate = [](const Value&, const Value&, gui::Part*) { RunNastPrinter(); };
        break;
      default:
        b->activate = [](const Value&, const Value&, gui::Part*) { RunPehSpra(); };
        break;
    }
    b->create();
    buttons.push_back(b);
  }

  gui::Point aPosR;
  auto browse = GuiBrowseDB(drawing, aPosR, aSizeR, g_bookAlias);
  browse->name = "browse";
  *browseHolder = browse;
  g_bookBrowse = browse;
  // The shortest of the three counts wins, so a wrong pola or lists of unequal length can't be
  // read past their end.
  const int count = std::min<int>({pola, static_cast<int>(aaPP2.size()), static_cast<int>(aPP_RUS.size())});
  const std::string alias = g_bookAlias;
  for (int i = 0; i < count; ++i) {
    const int pos = area->FieldPos(aaPP2[i]);
    // A skipped field takes its heading with it, since both are read by the same i. Column
    // positions may therefore differ from positions in the lists.
    if (pos == 0 || !EditableType(area->Field(pos).type)) continue;
    const std::string field = area->Field(pos).name;
    const IdentityField identity = InstitutionIdentityField(field);
    // Reads the field when called without a value, and writes it first when called with one. In
    // both cases it returns what the table now holds, so a refused write shows the old value
    // again. It captures the alias and not the area pointer: if the table is closed, the lookup
    // fails and an empty value comes back.
    gui::DataLink link = [alias, field, identity](const std::optional<Value>& assign) -> Value {
      table::WorkArea* a = table::Areas().Find(alias);
      if (!a) return Value();
      // Blank text skips the check, so a number can be cleared from the cell.
      if (assign && !a->Eof() && identity.kind && assign->IsChar() && !AllTrim(assign->str()).empty()) {
        if (const std::string fault = IdentityFault(identity.name, AllTrim(assign->str()), *identity.kind);
            !fault.empty()) {
          ShowMessage(fault + "\rЗначение не записано.");
          return a->Get(field);
        }
      }
      // At Eof there is no record to write to, so the value is dropped without a message.
      if (assign && !a->Eof()) {
        try {
          WriteFieldOnce(*a, field, *assign);
        } catch (const table::TableError& e) {
          // The error ends here as a message, so it does not travel up through the browse's event
          // handling.
          ShowMessage(e.what());
        }
      }
      return a->Get(field);
    };
    auto col = gui::New<XbpGetColumn>(browse.get(), browse.get());
    col->dataLink = link;
    col->headingText = aPP_RUS[i];
    // BookEditCell finds the field by this name, not by the column's position.
    col->cargo = field;
    col->create();
    browse->addColumn(col);
  }
  // The column under the cursor edits the cell; without an open cell the keys move, and Escape
  // closes the book.
  browse->keyboard = [](const Value& mp1, const Value&, gui::Part* self) {
    EditedBrowseKey(*static_cast<gui::Browse*>(self), static_cast<int>(mp1.num()));
  };
  dlg->setInputFocus = [browse](const Value&, const Value&, gui::Part*) { gui::SetAppFocus(browse.get()); };
  drawing->resize = [browse](const Value&, const Value& mp2, gui::Part*) {
    // Sizes come as an array of width and height; anything else is ignored.
    if (!mp2.IsArray() || mp2.arr().size() < 2) return;
    const int w = static_cast<int>(mp2.arr()[0].num());
    const int h = static_cast<int>(mp2.arr()[1].num());
    browse->setSize({w - w / 78, static_cast<int>(h - h / 6.5)});
  };

  dlg->setModalState(gui::modal::Application);
  gui::SetAppWindow(dlg.get());
  dlg->show();
  browse->refreshAll();
  gui::SetAppFocus(browse.get());
  NotifyDialogShown("Rekv_Rono", *dlg);
  RunDialogLoop(&done);

  // Only a cell belonging to this browse is finished here; one open in another browse is left as
  // it is.
  if (XbpGetColumn* active = XbpGetColumn::ActiveColumn(); active && active->browse() == browse.get()) {
    // A cell still open when the book closes keeps what was typed: the write locks the
    // record of the current area, so the book's own area is made current first.
    ws.Select(areaNumber);
    // An untouched cell is not written back, which avoids a needless lock. The write has to come
    // before killRead ends the editing.
    if (active->xbpGet() && active->xbpGet()->changed) active->xbpGet()->GetData();
    active->killRead();
  }
  // The dialog goes first and the table last, because the browse and its columns read from the
  // work area.
  EndDialog(*dlg, previousWindow, previousFocus);
  g_bookBrowse.reset();
  g_bookAlias.clear();
  ws.Close(areaNumber);
  return 0;
}

// ---------------------------------------------------------------- institution editor

std::vector<Value> MakeEmptyRow_SCHOOL() {
  // The order must match the field list in SaveSchool. The first and fourth values are numbers,
  // the others text, and DlgEditSCHOOL formats its inputs by that difference.
  return {Value(0.0), Value(""), Value(""), Value(0.0), Value(""), Value(""), Value(""), Value("")};
}

// Adds the record first and takes the institution's code from its record number; aRow[0] is not
// stored. aRow must hold eight values.
bool SaveSchool(const std::vector<Value>& aRow, gui::Browse* oBrowse, bool) {
  table::WorkArea* area = table::Areas().Current();
  if (!area) return false;
  // Checked before appending, so that a refusal leaves no blank record behind.
  if (GetNewKodSchool(*area) > kMaxInstitutionCode) {
    ShowMessage("В справочнике уже " + std::to_string(kMaxInstitutionCode) +
                " учреждений: код нового учреждения не помещается в имя его папки.\r"
                "Учреждение не добавлено.");
    return false;
  }
  auto notice = InfrBox2("Ждите, создаю директорию...", 6, 500);
  if (!area->AppendBlank()) {
    if (notice) notice->destroy();
    ShowMessage("Справочник учреждений занят другим пользователем. Учреждение не добавлено.");
    return false;
  }
  // The code is the record number: record 12 gets KOD 12 and the folder DBF/D12.
  const long kod = area->RecNo();
  const char* fields[8] = {"KOD", "NAME", "INN_O", "KODCITY", "GLAVRAS", "RYKORG", "GLABUX", "RYKFIN"};
  for (int i = 0; i < 8; ++i) {
    const Value v = i == 0 ? Value(static_cast<double>(kod)) : aRow[i];
    try {
      WriteFieldOnce(*area, fields[i], v);
    } catch (const table::TableError& e) {
      // A field that fails is reported and the others are still written, so a true result does not
      // promise that every field was stored.
      ShowMessage(e.what());
    }
  }
  area->Unlock(kod);
  if (oBrowse) oBrowse->refreshAll();
  area->GoBottom();
  if (oBrowse) oBrowse->goBottom();
  // The parent folder is made before the institution's own folder inside it.
  CreateLongDir(DataPath("DBF/"));
  SOZ_DIIR(DataPath("DBF/D" + std::to_string(kod)), "Функция Sprav_new_line: ошибка создания директории");
  if (notice) notice->destroy();
  return true;
}

// Builds the form, shows it and returns while it is still open. What the handlers need is
// therefore captured, with the row and the parts in shared pointers. The institutions table must
// be the current area both now and when OK is pressed.
void DlgEditSCHOOL(gui::Part* oDlgRoot, gui::Browse* oBrowse, bool lFlagNew) {
  table::WorkArea* area = table::Areas().Current();
  if (!area) return;
  // The code shown is a forecast from GetNewKodSchool; SaveSchool sets the real one when the
  // record exists.
  auto row = std::make_shared<std::vector<Value>>(MakeEmptyRow_SCHOOL());
  (*row)[0] = Value(static_cast<double>(GetNewKodSchool(*area)));

  const gui::Size size{550, 288};
  gui::Point pos{0, 0};
  if (oDlgRoot) {
    const gui::Point rp = oDlgRoot->currentPos();
    const gui::Size rs = oDlgRoot->currentSize();
    // Centres the form over its owner: over a 1020 by 656 window it is shifted by (1020 - 550) / 2
    // = 235 and (656 - 288) / 2 = 184.
    pos = {rp.x + (rs.width - size.width) / 2, rp.y + (rs.height - size.height) / 2};
  }
  auto form = gui::New<gui::Dialog>(gui::AppDesktop(), oDlgRoot, pos, size, false);
  form->title = "Новое учреждение";
  form->maxButton = false;
  form->minButton = false;
  form->border = gui::border::Fixed;
  form->create();
  gui::Part* drawing = form->drawingArea();
  const int W = drawing->currentSize().width;
  const int H = drawing->currentSize().height;

  struct Line {
    const char* label;
    int width;
    int maxLen;
    bool editable;
  };
  const Line lines[8] = {{"Код  ", 80, 6, false},
                         {"Название учреждения  ", 300, 40, true},
                         {"ИНН учреждения  ", 200, 13, true},
                         {"Коды  для сводов 1,2,421-452  ", 200, 4, true},
                         {"Гл. распорядитель  ", 200, 20, true},
                         {"Руководитель  ", 200, 20, true},
                         {"Гл. бухгалтер  ", 200, 20, true},
                         {"Рук.план-фин.службы  ", 200, 20, true}};
  auto parts = std::make_shared<std::vector<gui::PartPtr>>();
  std::vector<gui::Part*> order;
  for (int k = 1; k <= 8; ++k) {
    const Line& line = lines[k - 1];
    // Positions count from the bottom edge, so each further line lies 24 lower: H - 38 for the
    // first, H - 206 for the eighth.
    const int y = H - 24 * k - 14;
    auto label = gui::New<gui::Static>(drawing, nullptr, gui::Point{4, y}, gui::Size{200, 24});
    label->caption = line.label;
    label->options = gui::textopt::Right | gui::textopt::VCenter;
    label->create();
    parts->push_back(label);
    auto sle = gui::New<gui::Sle>(drawing, nullptr, gui::Point{204, y}, gui::Size{line.width, 24});
    sle->bufferLength = line.maxLen;
    sle->editable = line.editable;
    sle->tabStop = true;
    // The names f1 to f8 are how the OK handler finds the inputs again.
    sle->name = "f" + std::to_string(k);
    const Value& v = (*row)[k - 1];
    sle->setData(v.IsNum() ? AllTrim(Str(v.num(), 10, 0)) : AllTrim(v.str()));
    sle->create();
    parts->push_back(sle);
    order.push_back(sle.get());
  }
  auto ok = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{W - 200, 15}, gui::Size{80, 24});
  ok->caption = "OK";
  ok->name = "ok";
  ok->create();
  auto cancel = gui::New<gui::PushButton>(drawing, nullptr, gui::Point{W - 100, 15}, gui::Size{80, 24});
  cancel->caption = "Отмена";
  cancel->name = "cancel";
  cancel->create();
  order.push_back(ok.get());
  order.push_back(cancel.get());
  parts->push_back(ok);
  parts->push_back(cancel);

  gui::Dialog* formRaw = form.get();
  // The shared way out for OK, Cancel and the window's close button. It gives the owner back its
  // input, undoing the disable done before the form was shown.
  auto closeForm = [formRaw, oDlgRoot, parts]() {
    formRaw->setModalState(gui::modal::None);
    formRaw->destroy();
    parts->clear();
    if (oDlgRoot && oDlgRoot->status()) {
      oDlgRoot->enable();
      gui::SetAppWindow(oDlgRoot);
      gui::SetAppFocus(oDlgRoot);
    }
  };
  // Enter moves on like Tab.
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The last part leads back to the first: after Cancel, at index 9 of 10, comes index 0.
    gui::Part* next = order[(i + 1) % order.size()];
    order[i]->keyboard = [next](const Value& mp1, const Value&, gui::Part*) {
      if (static_cast<int>(mp1.num()) == gui::key::Return) gui::SetAppFocus(next);
    };
  }
  ok->activate = [row, formRaw, oBrowse, lFlagNew, closeForm](const Value&, const Value&, gui::Part*) {
    // Takes the line number counted from 1. An input that isn't found reads as empty text.
    auto text = [formRaw](int k) {
      auto* sle = dynamic_cast<gui::Sle*>(FindPartByName(formRaw, "f" + std::to_string(k)));
      return sle ? AllTrim(sle->getData()) : std::string();
    };
    // An empty ИНН is allowed. A faulty one leaves the form open with nothing saved, so the user
    // can correct it.
    if (const std::string inn = text(3); !inn.empty()) {
      if (const std::string fault = IdentityFault("ИНН учреждения", inn, Identity::Inn); !fault.empty()) {
        ShowMessage(fault + "\rИсправьте ИНН или оставьте поле пустым.");
        return;
      }
    }
    for (int k = 2; k <= 8; ++k) {
      (*row)[k - 1] = k == 4 ? Value(Val(text(k))) : Value(text(k));
    }
    const auto saved = *row;
    // All inputs have been read by now, as they can't be found once the form is destroyed. Closing
    // before saving also means that messages from SaveSchool appear over an enabled owner.
    closeForm();
    SaveSchool(saved, oBrowse, lFlagNew);
  };
  cancel->activate = [closeForm](const Value&, const Value&, gui::Part*) { closeForm(); };
  form->close = [closeForm](const Value&, const Value&, gui::Part*) { closeForm(); };
  gui::Part* cancelRaw = cancel.get();
  form->setInputFocus = [cancelRaw](const Value&, const Value&, gui::Part*) { gui::SetAppFocus(cancelRaw); };

  if (oDlgRoot) oDlgRoot->disable();
  form->setModalState(gui::modal::Application);
  gui::SetAppWindow(formRaw);
  form->show();
  gui::SetAppFocus(cancelRaw);
  NotifyDialogShown("DlgEditSCHOOL", *form);
}

// ---------------------------------------------------------------- book commands

bool TableHasField(const std::string& path, const std::string& field, int minLength) {
  // A missing file counts as having the field. Sprav2 then lists the optional columns, and
  // Rekv_Rono reports the missing book.
  if (!os::FileExists(path)) return true;
  table::Structure st;
  try {
    st = table::ReadStructure(os::ResolveOrSame(path));
  } catch (const table::TableError&) {
    return false;
  }
  const std::string want = text::ToUpper(field);
  for (const auto& f : st) {
    if (text::ToUpper(f.name) != want) continue;
    // A side effect of asking for GLAVA: an empty GLAVVA is filled from the table, while one
    // already set is kept.
    if (want == "GLAVA" && Ctx().GLAVVA.empty()) {
      ScopedTable t(path, true);
      if (t) {
        t->GoTop();
        Ctx().GLAVVA = AllTrim(FieldText(*t, "GLAVA"));
      }
    }
    // The first field of that name decides. With minLength 13 a field of length 12 gives false;
    // zero or less switches the length test off.
    return minLength <= 0 || f.length >= minLength;
  }
  return false;
}

// The old CHE is saved in the initializer, before the body overwrites it.
BookMode::BookMode(int ckp, int che) : workingMode_(Ctx().CHE) {
  Ctx().CKP = ckp;
  Ctx().CHE = che;
}

// CKP is not put back: after Sprav3 it stays 3 until something else sets it.
BookMode::~BookMode() { Ctx().CHE = workingMode_; }

int Sprav1() {
  auto& c = Ctx();
  if (c.P_PRM_USER != 1) {
    ShowMessage("Функция доступна только Главному распорядителю.");
    return 0;
  }
  // Must be a named object: a temporary would restore CHE before the book opens. With CKP 1 adding
  // and deleting rows are refused, so the book only edits existing records.
  const BookMode mode(1, 5);
  Rekv_Rono(os::ResolveOrSame(RequisitesPath()),
            {"Название организации", "ИНН", "ФИО руководителя", "ФИО гл.бухгалтера",
             "ФИО план.-фин.службы", "Адрес"},
            {"BANK", "INNO", "RYKORG", "GLABUX", "RYKFIN", "CENA2"}, "Реквизиты ", 6);
  // What the book wrote holds from now on, for the headings of the listings too.
  LoadRequisites();
  return 0;
}

// Builds the column lists to suit the table at hand, as not every institutions table has the later
// fields. Each field pushed needs a heading pushed in the same step, or the headings after it
// shift.
int Sprav2() {
  auto& c = Ctx();
  const std::string path = GetDirSchool();
  std::vector<std::string> fields = {"KOD", "NAME", "INN_O", "KODCITY", "KOD2",
                                     "GLAVRAS", "RYKORG", "GLABUX", "RYKFIN"};
  std::vector<std::string> heads = {"Код ",
                                    Space(45) + "Название учреждения" + Space(65) + ".",
                                    Space(20) + "ИНН учреждения" + Space(20),
                                    "Коды для сводов 1,2,421-452" + Space(20),
                                    "Количество отчетов за период",
                                    "Гл.распорядитель" + Space(20),
                                    "Руководитель" + Space(20),
                                    "Гл.бухгалтер" + Space(20),
                                    " Рук.план-фин.службы" + Space(20)};
  if (TableHasField(path, "KPP")) {
    fields.push_back("KPP");
    heads.push_back(Space(20) + "КПП учреждения" + Space(20));
  }
  // OKTMO stands for the whole group of four; a member the table lacks is skipped by Rekv_Rono.
  if (TableHasField(path, "OKTMO")) {
    for (const char* f : {"RYKORG_P", "GLABUX_P", "POLNNAME", "OKTMO"}) fields.push_back(f);
    heads.push_back("Руководитель ФИО полностью" + Space(12));
    heads.push_back("Гл.бухгалтер ФИО полностью" + Space(12));
    heads.push_back("Название учреждения полностью");
    heads.push_back("ОКТМО" + Space(20));
  }
  if (TableHasField(path, "GLAVA")) {
    for (const char* f : {"GLAVA", "RAZDEL1", "RAZDEL2", "RAZDEL3", "RAZDEL4"}) fields.push_back(f);
    heads.push_back("Код Главы по БК");
    for (int i = 1; i <= 4; ++i) heads.push_back("Раздел,Подраздел " + std::to_string(i) + " ");
  }
  if (TableHasField(path, "REENUM")) {
    fields.push_back("REENUM");
    heads.push_back("(https://bus.gov.ru) Реестровый номер организации" + Space(12));
  }
  if (c.P_PRM_USER == 1 && c.nKvart >= 1 && c.nKvart <= 4) {
    // The quarter picks the field: nKvart 2 shows LOAD_K2. Outside 1 to 4 there would be no such
    // quarter, hence the range test.
    fields.push_back("LOAD_K" + std::to_string(c.nKvart));
    heads.push_back("1-не загружать отчеты из интернета");
    fields.push_back("NUM_ERROR");
    heads.push_back("Ошибки");
  }
  const BookMode mode(2, 4);
  // Asked before the book opens, so the counting has finished by the time the rows are shown, and
  // runs with CKP 2 and CHE 4 already set.
  if (AskYesNo("Выполнить подсчет количества загруженных отчетов?", "Внимание", true)) PODSHET();
  Rekv_Rono(path, heads, fields, "Справочник учреждений", static_cast<int>(fields.size()));
  return 0;
}

namespace {

// Refuses when no period is chosen or when the period's name carries the mark of an unopened one;
// in the second case that name is itself the message.
bool PeriodBookGate() {
  const auto& c = Ctx();
  if (c.nKvart == 0) {
    ShowMessage("Не выбран период отчета");
    return false;
  }
  if (c.nam_peri.find("(НЕ ОТКРЫТ)") != std::string::npos) {
    ShowMessage(c.nam_peri);
    return false;
  }
  return true;
}

}  // namespace

// The lists hold 8 fixed fields, 17 pairs of NAM and VKL, and the group: 8 + 34 + 1 = 43, the
// number passed to Rekv_Rono. Adding a column means raising it, or the last one is cut off.
int Sprav3() {
  if (!PeriodBookGate()) return 0;
  std::vector<std::string> fields = {"KOD", "NAME", "FORMA", "FAIL", "KOLSTOLB", "NSTOLB1", "FORM", "FAILTEXT"};
  std::vector<std::string> heads = {"Код отчета",
                                    "Название отчета" + Space(60) + ".",
                                    "Форма            .",
                                    "Файл базы данных",
                                    "Количество;столбцов;цифр",
                                    "N 1-го;цифров;столбца",
                                    "Формат печати;1-А4;2-А3",
                                    "Файл отчета"};
  for (int i = 1; i <= 17; ++i) {
    fields.push_back("NAM" + std::to_string(i));
    heads.push_back("Наименование столбца" + std::to_string(i));
    fields.push_back("VKL" + std::to_string(i));
    heads.push_back("Разрешить;ввод;1-да");
  }
  fields.push_back("gruppa");
  heads.push_back("Код;группы;форм");
  const BookMode mode(3, 4);
  const std::string path = CatalogPath();
  Rekv_Rono(path, heads, fields, "Справочник отчетных форм  " + path, 43);
  return 0;
}

// Passes 8 for the eight pairs of field and heading; the two lists and the number have to be
// changed together.
int Sprav4() {
  if (!PeriodBookGate()) return 0;
  const BookMode mode(4, 5);
  Rekv_Rono(FormulaPath(),
            {"Переменная", "Название отчета", "Код отчета", "Колонка(0-все)",
             "Формула для расчета переменной", "Код строки", "Комментарий к формуле", " Номер формулы"},
            {"IDEN", "NAZV", "KOD_OTH", "KOLONK", "FOR_V", "KODSTR", "PRIMEH", "KODD"},
            "Формулы в бланках отчетов", 8);
  return 0;
}

// Some headings occur twice because each formula has two sides: the fields ending in 1 describe
// the first report, those ending in 2 the second, apart from the note PRIMEH2.
int Sprav5() {
  if (!PeriodBookGate()) return 0;
  const BookMode mode(5, 5);
  Rekv_Rono(LinkFormulaPath(),
            {"Номер формулы", "Код отчета", "№ строки", "Код строки", "Формула", "Код отчета",
             "№ строки", " Код строки", "Формула", "Комментарий по формуле", "Примечание"},
            {"N_POR", "NFORM1", "NSTR1", "NKOD1", "PEREM1", "NFORM2", "NSTR2", "NKOD2", "PEREM2",
             "PRIMEH", "PRIMEH2"},
            "Формулы связи между отчетами", 11);
  return 0;
}

}  // namespace tamrel
