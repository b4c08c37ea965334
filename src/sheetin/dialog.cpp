// The import settings dialog and the example pictures of its cells.
#include <QImage>

#include "catalog/paths.h"
#include "platform/gui/events.h"
#include "platform/gui/keys.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "sheetin/sheetin.h"
#include "ui/actions.h"
#include "ui/imageview.h"
#include "ui/windows.h"

namespace tamrel::sheetin {

namespace {

// One line of the settings dialog. The picture number is the one PicturePath takes, counted from
// 1, and its caption goes into the title of the example window.
struct DialogRow {
  const char* caption;
  int picture;
  const char* pictureCaption;
};
// The order is fixed by the save: row k edits stored cell k - 1, so moving a row here would put
// its figures into another cell. The last three rows share picture 5.
const DialogRow kRows[8] = {
    {"БАЛАНС: код формы в бланке EXCEL  ", 2, "БАЛАНС: код формы в бланке EXCEL "},
    {"БАЛАНС: первая ячейка с цифровым значением  ", 1, "БАЛАНС: первая ячейка с цифровым значением"},
    {"ФИН.РЕЗУЛЬТАТ: код формы в бланке EXCEL  ", 4, "ФИН.РЕЗУЛЬТАТ: код формы в бланке EXCEL "},
    {"ФИН.РЕЗУЛЬТАТ: первая ячейка с цифровым значением  ", 3, "ФИН.РЕЗУЛЬТАТ: первая ячейка с цифровым значением"},
    {"Форма 0503768: код формы в бланке EXCEL  ", 6, "F6: код формы в бланке EXCEL "},
    {"Форма 0503768: первая ячейка с цифровым значением  ", 5, "F6: первая ячейка с цифровым значением"},
    {"Форма 0503768: 2 ячейка с цифровым значением  ", 5, "F6: первая ячейка с цифровым значением"},
    {"Форма 0503768: 3 ячейка с цифровым значением  ", 5, "F6: первая ячейка с цифровым значением"},
};

// The banner is an action registered by name, and it is skipped when nothing is registered under
// that name.
void ShowBanner() {
  if (HasAction("InfoBox")) CallAction("InfoBox", {Value(Ctx().Imma), Value(Ctx().nam_peri), Value()});
}

// The child dialog of the main window, or a dialog on the desktop when there is no main window.
std::shared_ptr<gui::Dialog> MakeChild(gui::Size size, const std::string& title) {
  // The cast gives null both when there is no root window and when the root is not a dialog;
  // either way the code below builds a free-standing window.
  if (auto* root = dynamic_cast<gui::Dialog*>(RootWindow())) return ChildDialog(root, size, title);
  const gui::Point pos = CenterPos(size, gui::DesktopSize());
  auto dlg = DialogWindow(gui::AppDesktop(), gui::AppDesktop(), pos, size, title);
  dlg->maxButton = false;
  dlg->minButton = false;
  dlg->configure();
  // A plain pointer, because a shared_ptr held in the dialog's own slot would keep the dialog
  // alive for good.
  gui::Dialog* self = dlg.get();
  dlg->close = [self](const Value&, const Value&, gui::Part*) { CloseWindow(self, self); };
  return dlg;
}

// An entry field that hands every key to the digit filter after it has applied the key.
class DigitField : public gui::Sle {
 public:
  using gui::Sle::Sle;
  void Keyboard(int key) override {
    // The base class goes first: the filter looks at the changed flag and takes the key back with
    // undo(), so the key must already be in the text.
    gui::Sle::Keyboard(key);
    ProcessKeyToNums(key, this);
  }
};

}  // namespace

// Takes back a key that is neither a digit nor one of the listed editing and navigation keys: a
// typed 7 stays, a typed letter is undone. Nothing happens while the field is unchanged.
void ProcessKeyToNums(int nKey, gui::Sle* oSLE) {
  if (!oSLE || !oSLE->changed) return;
  // Read before undo() and set again after it, so the marked range does not depend on what undo()
  // does to it.
  const auto marked = oSLE->queryMarked();
  if (nKey == gui::key::Left || nKey == gui::key::Right || nKey == gui::key::Backspace ||
      nKey == gui::key::Delete || nKey == gui::key::Tab || nKey == gui::key::Return || (nKey >= '0' && nKey <= '9'))
    return;
  oSLE->undo();
  oSLE->setMarked(marked.first, marked.second);
}

void ChangeParamIM() {
  const std::string path = GetDirParamIMPORT();
  SetToAnsi();
  if (!os::FileExists(path)) {
    gui::Ui().Message("Файл настроек не найден.");
    // No dialog opens on this path, so the mode goes back here; otherwise the dialog's own buttons
    // and close slot do it.
    SetToOem();
    return;
  }
  CreateDlgParamIM(path);
}

// Reads nine stored cells into 18 texts, lets eight rows edit 16 of them and writes all nine back
// on OK. The fields, the buttons and this function share the texts through a shared_ptr, since the
// handlers run after the function has returned. The lists read here are indexed without a check,
// so the first two must have at least two items and the third at least five.
std::shared_ptr<gui::Dialog> CreateDlgParamIM(const std::string& cDirDB) {
  const std::vector<std::string> bal = Get_PARAMIM(cDirDB, 1);
  const std::vector<std::string> f2 = Get_PARAMIM(cDirDB, 2);
  const std::vector<std::string> f6 = Get_PARAMIM_F6(cDirDB, 3);
  SetToAnsi();
  // The nine cells in the order of the rows and of the save; the ninth has no field.
  const std::vector<std::string> stored = {bal[0], bal[1], f2[0], f2[1], f6[0], f6[1], f6[2], f6[3], f6[4]};
  auto texts = std::make_shared<std::vector<std::string>>();
  // Cell i puts its column at 2 * i and its row at 2 * i + 1. The ninth cell, at 16 and 17, is
  // saved again with the numbers read here.
  for (const std::string& s : stored) {
    texts->push_back(std::to_string(GetSubN(s, 1)));
    texts->push_back(std::to_string(GetSubN(s, 2)));
  }

  auto dlg = MakeChild({750, 420}, "Настройка параметров: Импорт форм из EXCEL");
  gui::Dialog* self = dlg.get();
  gui::Part* area = dlg->drawingArea();
  const gui::Size inner = area->currentSize();
  for (int k = 1; k <= 8; ++k) {
    // Row 1 lies 69 below the top of the area and row 8 lies 272 below it.
    const int y = inner.height - (40 + 29 * k);  // the row's lower edge, from the bottom
    // Each label and field moves x on by its width: the column field starts at 475, the row field
    // at 595 and the example button at 649.
    int x = 20;
    auto label = [&](const std::string& text, int width, int align) {
      auto s = gui::New<gui::Static>(area, nullptr, gui::Point{x, y}, gui::Size{width, 24});
      s->caption = text;
      s->options = align | gui::textopt::VCenter;
      s->create();
      x += width;
    };
    auto field = [&](int index) {
      auto sle = gui::New<DigitField>(area, nullptr, gui::Point{x, y}, gui::Size{50, 24});
      sle->bufferLength = 3;
      sle->setData((*texts)[index]);
      sle->name = "cell" + std::to_string(index);
      gui::Sle* edit = sle.get();
      // An edit reaches the shared texts when its field loses the focus, and OK saves from those
      // texts, not from the fields.
      sle->killInputFocus = [edit, texts, index](const Value&, const Value&, gui::Part*) {
        (*texts)[index] = AllTrim(edit->getData());
      };
      sle->create();
      x += 50;
    };
    label(kRows[k - 1].caption, 385, gui::textopt::Left);
    label("колонка  ", 70, gui::textopt::Right);
    field(2 * (k - 1));
    label("строка  ", 70, gui::textopt::Right);
    field(2 * (k - 1) + 1);
    x += 4;
    auto example = gui::New<gui::PushButton>(area, nullptr, gui::Point{x, y}, gui::Size{70, 24});
    example->caption = "Пример";
    example->name = "example" + std::to_string(k);
    // Picture and caption are copied into the handler, because k has moved on by the time the
    // button is pressed.
    const int picture = kRows[k - 1].picture;
    const std::string cap = kRows[k - 1].pictureCaption;
    example->activate = [self, picture, cap](const Value&, const Value&, gui::Part*) { CreateDlgPic(self, picture, cap); };
    example->create();
  }
  // Shared by OK and "Отмена". The close is posted as an event, not carried out here, so the
  // window is not taken down by a direct call from its own button's handler.
  auto finish = [self] {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), self);
    SetToOem();
    ShowBanner();
  };
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{inner.width - 200, 15}, gui::Size{80, 24});
  ok->caption = "OK";
  ok->name = "ok";
  ok->activate = [texts, finish](const Value&, const Value&, gui::Part*) {
    std::vector<std::string> cells;
    // Column 3 and row 12 are stored as "3;12;", the form GetSubN takes apart again when the
    // dialog is next opened.
    for (int i = 0; i < 9; ++i) cells.push_back((*texts)[2 * i] + ";" + (*texts)[2 * i + 1] + ";");
    SetParamIm(cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8]);
    finish();
  };
  ok->create();
  auto cancel = gui::New<gui::PushButton>(area, nullptr, gui::Point{inner.width - 100, 15}, gui::Size{80, 24});
  cancel->caption = "Отмена";
  cancel->name = "cancel";
  cancel->activate = [finish](const Value&, const Value&, gui::Part*) { finish(); };
  cancel->create();
  // The title bar's close acts as "Отмена": the mode goes back with it.
  gui::Slot closeWindow = dlg->close;
  // The earlier slot was copied out first, as this assignment replaces it; calling dlg->close from
  // inside would call this handler again. Setting OEM a second time after a button has done so
  // changes nothing.
  dlg->close = [closeWindow](const Value& a, const Value& b, gui::Part* p) {
    SetToOem();
    if (closeWindow) closeWindow(a, b, p);
  };
  // Without dialogs on screen nobody can press a button, so the close is queued at once.
  if (!gui::Ui().ShowsDialogs()) gui::PostAppEvent(gui::ev::Close, Value(), Value(), self);
  return dlg;
}

// Numbers run from 1 to 6, so 2 gives bal_kod.bmp. The range is checked before the table is
// indexed, and any other number gives an empty path, for which CreateDlgPic loads nothing.
std::string PicturePath(int nType) {
  static const char* files[] = {"bal_cell1.bmp", "bal_kod.bmp", "f2_cell1.bmp", "f2_kod.bmp", "f6_cell1.bmp", "f6_kod.bmp"};
  if (nType < 1 || nType > 6) return "";
  return DataRoot() + "PIC/" + files[nType - 1];
}

std::shared_ptr<gui::Dialog> CreateDlgPic(gui::Part* oRootDlg, int nType, const std::string& cCap) {
  (void)oRootDlg;  // the picture lies in the main window whoever asks
  // The mode is still ANSI after the picture closes; the settings dialog that opened it sets OEM
  // when it is closed itself.
  SetToAnsi();
  const std::string file = PicturePath(nType);
  auto dlg = MakeChild({1000, 650}, "Пример: " + cCap);
  gui::Dialog* self = dlg.get();
  gui::Part* area = dlg->drawingArea();
  // The picture starts 50 above the bottom edge, which leaves a strip for the button.
  auto view = gui::New<ImageView>(area, nullptr, gui::Point{5, 50}, gui::Size{984, 550});
  view->name = "picture";
  view->create();
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{900, 15}, gui::Size{80, 24});
  ok->caption = "Оk";
  ok->name = "ok";
  ok->activate = [self](const Value&, const Value&, gui::Part*) {
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), self);
    ShowBanner();
  };
  ok->create();
  if (!file.empty() && view->load(file)) view->display();  // a missing file leaves the area empty
  if (!gui::Ui().ShowsDialogs()) gui::PostAppEvent(gui::ev::Close, Value(), Value(), self);
  return dlg;
}

// Opens a picture in a window of its own, or returns nullptr when the name is empty or holds none
// of the known extensions. The name is upper-cased first, so "scan.bmp" matches as well.
std::shared_ptr<gui::Dialog> FullView(const std::string& cFile) {
  const std::string u = Upper(cFile);
  bool picture = false;
  for (const char* ext : {".BMP", ".EMF", ".GIF", ".JPG", ".PNG", ".MET"})
    picture = picture || u.find(ext) != std::string::npos;
  if (cFile.empty() || !picture) return nullptr;
  const gui::Size desk = gui::DesktopSize();
  gui::Size size{600, 400};
  bool bitmap = false;
  // Only these four have a size in pixels to follow; .EMF and .MET keep the 600 by 400 set above.
  for (const char* ext : {".BMP", ".GIF", ".JPG", ".PNG"}) bitmap = bitmap || u.find(ext) != std::string::npos;
  if (bitmap) {
    QImage img(QString::fromStdString(os::ResolveOrSame(cFile)));
    // An image that fails to load has width and height 0 and gets 16 by 16, and one 3000 wide on a
    // 1920 desktop gets 1920. The inner max keeps the upper bound from falling below 16, which
    // std::clamp does not allow.
    size = {std::clamp(img.width(), 16, std::max(16, desk.width)), std::clamp(img.height(), 16, std::max(16, desk.height))};
  }
  // First 800 by 600, so that the frame around the drawing area can be measured.
  auto dlg = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, CenterPos({800, 600}, desk), gui::Size{800, 600}, false);
  dlg->title = cFile;
  dlg->taskList = false;
  dlg->create();
  gui::Dialog* self = dlg.get();
  dlg->close = [self](const Value&, const Value&, gui::Part*) { self->destroy(); };
  if (auto* area = dlg->drawingArea()) {
    // A bitmap's size is the drawing area's: the window adds its frame; a metafile's window is 600 by 400.
    const gui::Size inner = area->currentSize(), outer = dlg->currentSize();
    // With an outer size of 800 by 600 and an inner one of 792 by 566, a 300 by 200 bitmap needs a
    // window of 308 by 234.
    const gui::Size framed = bitmap ? gui::Size{size.width + outer.width - inner.width, size.height + outer.height - inner.height}
                                    : size;
    dlg->setSize(framed);
    dlg->setPos(CenterPos(framed, desk));
  }
  if (auto* area = dlg->drawingArea()) {
    // The area's size is read again after the resize, so the view fills the final window and not
    // the 800 by 600 one.
    auto view = gui::New<ImageView>(area, nullptr, gui::Point{0, 0}, area->currentSize());
    view->create();
    view->load(cFile);
    view->display();
  }
  dlg->show();
  gui::SetAppFocus(self);
  return dlg;
}

}  // namespace tamrel::sheetin
