#pragma once
// The spreadsheet application of the system, standing on workbook files: one MyOffice is
// one "application" with the workbook opened by its last Add; its sheet is a MySheet.
// The behaviour is the spreadsheet program's (Excel's) throughout. A template is never
// written: Add opens a new document made from it, and making the workbook visible saves it
// as a new file under the data root's OUT/ folder and opens it with the desktop's program.
//
// Failures the callers cannot foresee (a missing or damaged file, a cell outside the sheet)
// throw workbook::WorkbookError with a Russian message, caught at the action's boundary.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/workbook/workbook.h"
#include "platform/xbase/value.h"

namespace tamrel {

class MySheet;

// How the wrapper reaches the user and the desktop; the common-services layer binds these
// to the UI port at start-up.
struct OfficeHooks {
  // A plain message box with one text (lines separated by CR, as the system writes them).
  std::function<void(const std::string& text)> showMessage{};
  // Opens a saved workbook with the desktop's default program; false with *error when it cannot.
  std::function<bool(const std::string& path, std::string* error)> openFile{};
  // False: no workbook layer can start, and the wrapper takes its "no spreadsheet" path.
  std::function<bool()> available{};
};
// Defaults: the message goes to stderr, files open through os::OpenWithDesktop, always available.
OfficeHooks DefaultOfficeHooks();
void SetOfficeHooks(OfficeHooks hooks);
const OfficeHooks& CurrentOfficeHooks();

// Where shown workbooks are saved: the data root's "OUT/" (Ctx().MARV) unless set (tests).
std::string OfficeOutputFolder();

class MyOffice {
 public:
  MyOffice();
  ~MyOffice();
  MyOffice(const MyOffice&) = delete;
  MyOffice& operator=(const MyOffice&) = delete;

  // 1: the spreadsheet program (Excel's behaviour); 0 until Create; 3 none found.
  int nVersion = 0;
  std::shared_ptr<MySheet> activeSheet;
  // The name (no extension) the shown workbook is saved under; empty: the template's name.
  std::string cShowName;

  // this, or nullptr when no spreadsheet is available (the message was shown) or the code
  // is not 1 or 2. 0 asks AskForVersionOffice.
  MyOffice* Create(int nNumVersion = 0);
  // Closes the workbooks without saving.
  void Quit();
  // Opens a new document: from the template cDirFile, or an empty one when cDirFile is
  // blank. A name ending ".XLS" is looked for as ".xlsx" first.
  MyOffice* Add(const std::string& cDirFile = "");
  int AskForVersionOffice();
  // Makes sheet nNumSheet (from 1) of the active workbook the active one.
  std::shared_ptr<MySheet> GetActivSheet(int nNumSheet);

  // The property Visible: a read gives the last logical written (NIL before any); a write of
  // a logical stores it and, for true, shows the active workbook; other values are ignored.
  Value Visible() const { return visible_; }
  Value Visible(const Value& value);

  // The workbook opened by the last Add (nullptr before), and the file it was last shown from.
  workbook::Workbook* ActiveWorkbook() { return active_.get(); }
  const std::string& ShownFile() const { return shownFile_; }

 private:
  friend class MySheet;
  void Show();

  std::vector<std::shared_ptr<workbook::Workbook>> books_;
  std::shared_ptr<workbook::Workbook> active_;
  std::string source_;  // the file the active workbook was made from
  bool shown_ = false;
  Value visible_;
  std::string shownFile_;
};

}  // namespace tamrel
