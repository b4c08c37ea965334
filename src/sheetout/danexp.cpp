#include "platform/gui/ui_port.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "sheetout/output.h"

namespace tamrel::sheetout {

int DanEXP() {
  MyOffice office;
  if (!office.Create()) {
    gui::Ui().Message("Ошибка при запуске Excel. Печать не возможна.");
    return 0;
  }
  office.Add("");
  std::shared_ptr<MySheet> sheet = office.GetActivSheet(1);
  // The text goes in before the workbook is shown: showing saves the file that opens.
  sheet->Cells(1, 1)->Value(Value("Hello!"));
  office.Visible(Value(true));
  gui::Ui().WaitKey(0);
  office.Quit();
  return 0;
}

}  // namespace tamrel::sheetout
