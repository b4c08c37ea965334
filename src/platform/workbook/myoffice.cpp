/*
 * Opens workbooks, blank or made from a template, hands out their sheets and, on the first write
 * of true to Visible, saves the active one as a new file and opens it on the desktop. Create has
 * to set nVersion to 1 or 2 first; under other codes Add, GetActivSheet and Quit change nothing.
 * Add makes a workbook active and binds a MySheet to it, the caller fills cells through
 * activeSheet, and Visible ends the path in Show. Messages, opening and the availability probe go
 * through one process-wide set of hooks.
 */
#include "platform/workbook/myoffice.h"

#include <cstdio>
#include <iostream>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/workbook/mysheet.h"
#include "platform/workbook/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

OfficeHooks& Hooks() {
  static OfficeHooks hooks = DefaultOfficeHooks();
  return hooks;
}

std::string& OutputFolderOverride() {
  static std::string folder;
  return folder;
}

void Say(const std::string& text) {
  const auto& hooks = CurrentOfficeHooks();
  if (hooks.showMessage) hooks.showMessage(text);
}

bool IsLegacyName(const std::string& path) {
  std::string ext = os::ExtensionOf(os::FileNameOf(path));
  // OR with 0x20 folds an ASCII capital to its small letter: 'X' (0x58) becomes 'x' (0x78). The
  // length test keeps "xlsx" out, so Add appends no second "x" to it.
  return ext.size() == 3 && (ext[0] | 0x20) == 'x' && (ext[1] | 0x20) == 'l' && (ext[2] | 0x20) == 's';
}

}  // namespace

OfficeHooks DefaultOfficeHooks() {
  OfficeHooks h;
  h.showMessage = [](const std::string& text) {
    std::string shown = text;
    // A bare CR sends a terminal back to the start of the line, where the next part would
    // overwrite the text before it.
    for (char& c : shown)
      if (c == '\r') c = '\n';
    std::cerr << shown << std::endl;
  };
  h.openFile = [](const std::string& path, std::string* error) { return os::OpenWithDesktop(path, error); };
  h.available = [] { return true; };
  return h;
}

void SetOfficeHooks(OfficeHooks hooks) {
  OfficeHooks d = DefaultOfficeHooks();
  // An empty member takes its default, so a partly filled set, or {}, still leaves three callable
  // hooks.
  if (!hooks.showMessage) hooks.showMessage = d.showMessage;
  if (!hooks.openFile) hooks.openFile = d.openFile;
  if (!hooks.available) hooks.available = d.available;
  Hooks() = std::move(hooks);
}

const OfficeHooks& CurrentOfficeHooks() { return Hooks(); }

std::string OfficeOutputFolder() {
  if (!OutputFolderOverride().empty()) return os::WithSeparator(OutputFolderOverride());
  // An empty result means there is nowhere to save; Show reports it and writes nothing.
  if (Ctx().MARV.empty()) return "";
  return os::WithSeparator(os::JoinPath(Ctx().MARV, "OUT"));
}

void SetOfficeOutputFolderForTests(std::string folder) { OutputFolderOverride() = std::move(folder); }

MyOffice::MyOffice() = default;
MyOffice::~MyOffice() = default;

int MyOffice::AskForVersionOffice() {
  const auto& hooks = CurrentOfficeHooks();
  if (hooks.available && hooks.available()) return 1;
  Say("На компьютере не найден ни Microsoft Office Excel, ни OpenOffice.org Calc.\r\rПечать не возможна!");
  return 3;
}

MyOffice* MyOffice::Create(int nNumVersion) {
  // The code is stored even when it is refused: after a failed probe nVersion is 3, and that is
  // what keeps the later calls idle.
  nVersion = nNumVersion != 0 ? nNumVersion : AskForVersionOffice();
  // Code 2 (the other office suite) gets the same workbook layer and behaviour.
  return nVersion == 1 || nVersion == 2 ? this : nullptr;
}

void MyOffice::Quit() {
  if (nVersion != 1 && nVersion != 2) return;
  // The application ends and its workbooks close unsaved; activeSheet keeps its value.
  books_.clear();
  // A MySheet handed out earlier holds its own share of the workbook, so its sheet pointer stays
  // valid after this.
  active_.reset();
  source_.clear();
}

MyOffice* MyOffice::Add(const std::string& cDirFile) {
  if (nVersion != 1 && nVersion != 2) return this;
  std::string path = AllTrim(cDirFile);
  std::shared_ptr<workbook::Workbook> book;
  if (path.empty()) {
    book = std::make_shared<workbook::Workbook>(workbook::Workbook::CreateNew("Лист1"));
  } else {
    std::optional<std::string> found;
    // "F0503730.XLS" is tried as "F0503730.XLSx"; the name as given comes second, when that finds
    // nothing.
    if (IsLegacyName(path)) found = os::Resolve(path + "x");  // our templates are xlsx
    if (!found) found = os::Resolve(path);
    if (!found || !os::FileExists(*found)) throw workbook::WorkbookError("Нет файла книги «" + path + "».");
    book = std::make_shared<workbook::Workbook>(workbook::Workbook::Open(*found));
    path = *found;
  }
  // Members change only from here on, so a missing or unreadable file leaves the previous workbook
  // and sheet in place.
  books_.push_back(book);
  active_ = book;
  source_ = path;
  shown_ = false;
  auto sheet = std::make_shared<MySheet>();
  // MySheet::Create takes the workbook from active_, which therefore has to be set before this
  // call.
  sheet->Create(this);
  activeSheet = sheet;
  return this;
}

std::shared_ptr<MySheet> MyOffice::GetActivSheet(int nNumSheet) {
  if ((nVersion != 1 && nVersion != 2) || !active_) return activeSheet;
  // A fresh wrapper has no cell selected. Wrappers returned earlier keep their own sheet and
  // selection.
  auto sheet = std::make_shared<MySheet>();
  sheet->Create(this, nNumSheet);
  activeSheet = sheet;
  return activeSheet;
}

Value MyOffice::Visible(const Value& value) {
  if (!value.IsLogical()) return visible_;
  visible_ = value;
  // shown_ limits this to one save per Add. It is set only after a successful save, so a failed
  // one can be tried again by writing true once more.
  if (value.logical() && (nVersion == 1 || nVersion == 2) && active_ && !shown_) Show();
  return visible_;
}

void MyOffice::Show() {
  std::string folder = OfficeOutputFolder();
  if (folder.empty()) {
    Say("Не задана папка данных: книгу негде сохранить для просмотра.");
    return;
  }
  if (!os::MakeFolders(folder)) {
    Say("Не удалось создать папку «" + folder + "» для сохранения книги.");
    return;
  }
  // The caller's name wins, then the template's, then a fixed word for a blank workbook.
  std::string stem = !cShowName.empty() ? cShowName : source_.empty() ? "Книга" : os::StemOf(os::FileNameOf(source_));
  os::DateTime t = os::Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string path = folder + stem + stamp + ".xlsx";
  // A second save within the same second would hit the same name; it gets "_2", then "_3", and so
  // on.
  for (int n = 2; os::Exists(path); ++n) path = folder + stem + stamp + "_" + std::to_string(n) + ".xlsx";
  try {
    active_->Save(path);
  } catch (const workbook::WorkbookError& e) {
    Say(e.what());
    return;
  }
  // Set before the file is opened: if no program can show it, the saved file still counts as shown
  // and the message names it.
  shown_ = true;
  shownFile_ = path;
  std::string error;
  const auto& hooks = CurrentOfficeHooks();
  if (!hooks.openFile || !hooks.openFile(path, &error))
    Say("Книга сохранена в файле «" + path +
        "», но открыть её не удалось: на компьютере нет программы для просмотра файлов xlsx" +
        (error.empty() ? "." : " (" + error + ")."));
}

}  // namespace tamrel
