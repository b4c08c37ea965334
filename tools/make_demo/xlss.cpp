#include "xlss.h"

#include "platform/workbook/workbook.h"

namespace tamrel::demo {

namespace {
using HA = workbook::StyleSpec::HAlign;

int Style(workbook::Workbook& book, const char* format, bool strong, bool border, HA align, bool wrap) {
  workbook::StyleSpec s;
  s.numberFormat = format;
  s.bold = strong;
  s.border = border;
  s.hAlign = align;
  s.wrap = wrap;
  return book.AddStyle(s);
}

// The styles both templates start with: the title, bordered headings, numbers and texts.
struct CommonStyles {
  explicit CommonStyles(workbook::Workbook& book)
      : title(Style(book, "", true, false, HA::General, false)),
        head(Style(book, "", true, true, HA::Center, true)),
        number(Style(book, "0", false, true, HA::Center, false)),
        text(Style(book, "", false, true, HA::General, true)) {}
  int title, head, number, text;
};

// Row 1 the title, row 2 the period's caption (both written over by the program), row 3 the
// headings' style and row 4 the column numbers.
void TitleAndNumbers(workbook::Sheet& s, const CommonStyles& st, const std::string& title,
                     const std::string& period, int columns) {
  s.Set(1, 1, workbook::CellValue::Str(title));
  s.SetStyle(1, 1, st.title);
  s.Set(2, 1, workbook::CellValue::Str(period));
  for (int c = 1; c <= columns; ++c) {
    s.SetStyle(3, c, st.head);
    s.Set(4, c, workbook::CellValue::Num(c));
    s.SetStyle(4, c, st.head);
  }
}
}  // namespace

void WriteSvod1StrTemplate(const std::string& path) {
  using workbook::CellValue;
  workbook::Workbook book = workbook::Workbook::CreateNew("Лист1");
  const CommonStyles common(book);
  const int number = common.number, text = common.text;
  const int money = Style(book, "#,##0.00", false, true, HA::Right, false);
  const int note = Style(book, "", false, true, HA::Center, false);
  workbook::Sheet& s = book.sheet(0);
  s.SetColumnWidth(1, 6);
  s.SetColumnWidth(2, 44);
  for (int c = 3; c <= 19; ++c) s.SetColumnWidth(c, 16);
  s.SetColumnWidth(20, 14);
  // T4 receives the final number of the note column.
  TitleAndNumbers(s, common, "Свод по одной строке", "период:", 20);
  // Row 3: captions; the program writes the report's column captions from column C.
  s.Set(3, 1, CellValue::Str("№ п/п"));
  s.Set(3, 2, CellValue::Str("Наименование учреждения"));
  for (int c = 3; c <= 19; ++c) s.Set(3, c, CellValue::Str("Графа " + std::to_string(c - 2)));
  s.Set(3, 20, CellValue::Str("Примечание"));
  // Rows 5 and 6: the first data row and the pattern row copied for the others.
  for (int r = 5; r <= 6; ++r) {
    s.SetStyle(r, 1, number);
    s.SetStyle(r, 2, text);
    for (int c = 3; c <= 19; ++c) s.SetStyle(r, c, money);
    s.SetStyle(r, 20, note);
  }
  // Below the pattern: the signature lines follow the total row.
  s.Set(8, 2, CellValue::Str("Руководитель ____________________"));
  s.Set(10, 2, CellValue::Str("Главный бухгалтер ____________________"));
  book.Save(path);
}

void WriteLogArhTemplate(const std::string& path) {
  using workbook::CellValue;
  workbook::Workbook book = workbook::Workbook::CreateNew("Лист1");
  const CommonStyles common(book);
  const int number = common.number, text = common.text;
  const int center = Style(book, "", false, true, HA::Center, false);
  workbook::Sheet& s = book.sheet(0);
  const int widths[6] = {8, 48, 12, 20, 16, 28};
  for (int c = 1; c <= 6; ++c) s.SetColumnWidth(c, widths[c - 1]);
  TitleAndNumbers(s, common, "Журнал наличия отчетов по подразделениям", "за период", 6);
  const char* heads[6] = {"Код", "Подразделение", "Всего отчетов", "Дата последней загрузки", "ИНН",
                          "Адрес электронной почты"};
  for (int c = 1; c <= 6; ++c) s.Set(3, c, CellValue::Str(heads[c - 1]));
  // Rows 5 and 6: the first data row and the spare row copied for the others.
  for (int r = 5; r <= 6; ++r) {
    s.SetStyle(r, 1, number);
    s.SetStyle(r, 2, text);
    s.SetStyle(r, 3, number);
    s.SetStyle(r, 4, center);
    s.SetStyle(r, 5, center);
    s.SetStyle(r, 6, text);
  }
  s.Set(8, 2, CellValue::Str("Ответственный ____________________"));
  book.Save(path);
}

}  // namespace tamrel::demo
