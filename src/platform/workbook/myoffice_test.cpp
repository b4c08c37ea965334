/*
 * Drives MyOffice and MySheet through whole sessions on real files in a temporary folder and
 * checks the results by reading the saved workbooks back. The fixture swaps the message, opening
 * and availability hooks for recorders, so a test sees what the user would have been told and
 * which file would have opened. The cases cover the refusal when no spreadsheet is available,
 * filling a template and showing it, a desktop that cannot open the file, importing typed values,
 * and the errors thrown for bad input.
 */
#include "platform/workbook/myoffice.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/paths.h"
#include "platform/workbook/mysheet.h"
#include "platform/workbook/testing.h"
#include "platform/xbase/date.h"

namespace tamrel {
namespace {

using workbook::CellValue;
using workbook::Range;
using workbook::Workbook;
using workbook::WorkbookError;

// Kept apart from the digits that follow it in the expected texts: inside one literal, "\xA0234"
// would be read as a single long hex escape.
const std::string kNbsp = "\xC2\xA0";

// Sends output to OUT under a per-test folder and records messages and opened paths. The hooks
// capture this, so they must not outlive the fixture object.
class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAMREL_NO_DESKTOP_OPEN", "1", 1);
    dir_ = tamrel::testing::TempFolder("officetest");
    SetOfficeOutputFolderForTests(os::JoinPath(dir_, "OUT"));
    OfficeHooks hooks;
    hooks.showMessage = [this](const std::string& t) { messages_.push_back(t); };
    hooks.openFile = [this](const std::string& p, std::string*) {
      opened_.push_back(p);
      return true;
    };
    // Reads the member at each call, so a test can make the spreadsheet appear or vanish halfway
    // through.
    hooks.available = [this] { return available_; };
    SetOfficeHooks(hooks);
  }
  void TearDown() override {
    // Puts the defaults back before the fixture is destroyed; the lambdas set in SetUp point into
    // it.
    SetOfficeHooks({});
    SetOfficeOutputFolderForTests("");
    os::RemoveFolderTree(dir_);
  }
  std::string Path(const std::string& name) const { return os::JoinPath(dir_, name); }

  std::string dir_;
  bool available_ = true;
  std::vector<std::string> messages_, opened_;
};

// Only a call with code 0 probes and reports. The two plain calls give two messages, and the
// explicit codes 3 and 1 add none.
TEST_F(OfficeTest, NoSpreadsheetPathStaysReachable) {
  available_ = false;
  MyOffice office;
  EXPECT_EQ(office.Create(), nullptr);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "На компьютере не найден ни Microsoft Office Excel, ни OpenOffice.org Calc.\r\rПечать не возможна!");
  EXPECT_EQ(office.nVersion, 3);
  EXPECT_EQ(office.Create(), nullptr);
  EXPECT_EQ(messages_.size(), 2u);
  // Code 3 is refused without asking the hook, so the message count stays at 2.
  EXPECT_EQ(office.Create(3), nullptr);
  EXPECT_EQ(office.Create(1), &office);  // an explicit code skips the probe
  EXPECT_EQ(messages_.size(), 2u);
  available_ = true;
  EXPECT_EQ(office.Create(), &office);
  EXPECT_EQ(office.nVersion, 1);
}

// A print template: caption merged over the table, header, one marker row, a total row.
void MakeTemplate(const std::string& path) {
  Workbook book = Workbook::CreateNew("Лист1");
  // Rows copied from the marker row must carry this style along; the later check for "0,00" in row
  // 6 depends on it.
  int money = book.AddStyle({.numberFormat = "#,##0.00", .border = true});
  auto& s = book.sheet(0);
  s.Set(1, 1, CellValue::Str("Отчет"));
  s.AddMerge({1, 1, 1, 4});
  s.SetRowHeight(1, 33);
  // The fourth caption sits in column D and has to vanish when that column is deleted.
  for (int c = 1; c <= 4; ++c) s.Set(2, c, CellValue::Str("Графа " + std::to_string(c)));
  s.Set(3, 1, CellValue::Str("#1"));
  for (int c = 2; c <= 4; ++c) s.SetStyle(3, c, money);
  // A merge two columns wide: once D is deleted only one cell of it is left, which is no merge any
  // more.
  s.AddMerge({3, 3, 3, 4});
  // An unusual height, so that finding 22.5 in row 3 at the end proves that inserting copies the
  // height too.
  s.SetRowHeight(3, 22.5);
  s.Set(4, 1, CellValue::Str("Итого"));
  s.SetColumnWidth(4, 30);
  book.Save(path);
}

// Follows one template through every row and column operation and then reads the saved file. After
// the two inserts the data is in rows 3 to 5 and the total in row 6. CopyRange(3, 2) makes the
// data rows 1, 2, 1, 2, 3 with the total in row 8; Delete(4) removes the first "2", leaving 1, 1,
// 2, 3 in rows 3 to 6 and the total in row 7.
TEST_F(OfficeTest, FillsATemplateAndShowsANewFile) {
  os::MakeFolders(Path("WED/XLS/20254"));
  std::string tpl = Path("WED/XLS/20254/f0503730.xlsx");
  MakeTemplate(tpl);
  // Taken before the session, to be compared byte for byte once the workbook has been shown.
  std::string before = os::ReadFile(tpl).value();

  MyOffice office;
  ASSERT_EQ(office.Create(), &office);
  EXPECT_TRUE(office.Visible().IsNil());
  office.Add(Path("WED/XLS/20254/F0503730.XLS"));  // the template's xlsx is found
  auto sheet = office.activeSheet;
  ASSERT_TRUE(sheet);
  sheet->Cells(1, 1)->Value(Value("Баланс на 01.01.2026"));
  // Three data rows from the marker row: copy it twice, fill the three.
  sheet->Insert(3);
  // Each insert puts a copy above row 3, so the repeated call may use the same number.
  sheet->Insert(3);
  const double amounts[3] = {1234.5, -7, 0};
  for (int i = 0; i < 3; ++i) {
    sheet->Cells(3 + i, 1)->Value(Value("строка " + std::to_string(i + 1)));
    sheet->Cells(3 + i, 2)->Value(Value(amounts[i]));
    sheet->Cells(3 + i, 3)->Text(Value(Date::FromYmd(2026, 1, 1)));
  }
  sheet->CopyRange(3, 2);         // rows 3..4 repeated above row 3: now 7 data rows, total at 8
  sheet->Delete(4);               // 6 data rows, total at 7
  // After the deletion row 6 is "строка 3", the one with amount 0.
  sheet->SetRowHeight(6, 1, 0);   // hide one
  sheet->SetRowHeight(5, 1, 33);
  sheet->DeleteCLM(4);
  // Row 9 lies below the total. LastRow being 7 in the saved file shows that this read created no
  // cell there.
  EXPECT_TRUE(sheet->Cells(9, 1)->Value(Value()).IsNil());  // writing NIL reads
  EXPECT_EQ(office.Visible(Value(1)), Value());             // not a logical: ignored
  EXPECT_EQ(office.Visible(Value(true)), Value(true));

  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(office.ShownFile(), opened_[0]);
  EXPECT_EQ(os::FolderOf(opened_[0]), os::WithSeparator(Path("OUT")));
  EXPECT_EQ(os::ExtensionOf(opened_[0]), "xlsx");
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(os::ReadFile(tpl).value(), before);  // the template is never written
  // A second true neither saves nor opens again, so the recorder still holds one path.
  office.Visible(Value(true));
  EXPECT_EQ(opened_.size(), 1u);  // shown once

  Workbook back = Workbook::Open(opened_[0]);
  const auto& s = back.sheet(0);
  EXPECT_EQ(s.Get(1, 1), CellValue::Str("Баланс на 01.01.2026"));
  // The order that the copy and the deletion leave behind, for rows 3 to 6.
  const char* names[] = {"строка 1", "строка 1", "строка 2", "строка 3"};
  for (int r = 3; r <= 6; ++r) EXPECT_EQ(s.Get(r, 1), CellValue::Str(names[r - 3])) << r;
  EXPECT_EQ(s.Get(7, 1), CellValue::Str("Итого"));
  EXPECT_EQ(s.LastRow(), 7);
  EXPECT_EQ(s.LastColumn(), 3);
  EXPECT_EQ(s.Get(3, 2), CellValue::Num(1234.5));
  EXPECT_EQ(s.DisplayText(3, 2), "1" + kNbsp + "234,50");
  // Row 4 is the original first data row, pushed down by the copies and then moved up one by the
  // deletion.
  EXPECT_EQ(s.Get(4, 2), CellValue::Num(1234.5));
  EXPECT_EQ(s.Get(5, 2), CellValue::Num(-7));
  EXPECT_EQ(s.DisplayText(6, 2), "0,00");
  EXPECT_EQ(s.DisplayText(5, 3), "01.01.2026");
  EXPECT_EQ(s.Get(2, 4), CellValue());  // column D is gone; "Графа 4" with it
  EXPECT_EQ(s.RowHeight(1), 33);
  EXPECT_EQ(s.RowHeight(3), 22.5);
  EXPECT_EQ(s.RowHeight(5), 33);
  EXPECT_FALSE(s.RowHidden(5));
  EXPECT_TRUE(s.RowHidden(6));
  EXPECT_FALSE(s.RowHeight(7).has_value());
  auto merges = s.Merges();
  std::sort(merges.begin(), merges.end(), [](const Range& a, const Range& b) { return a.firstRow < b.firstRow; });
  // The data rows' merges C:D became single cells once D was deleted, so they are gone.
  EXPECT_EQ(merges, (std::vector<Range>{{1, 1, 1, 3}}));
}

TEST_F(OfficeTest, ShowingWithoutADesktopProgramSaysSo) {
  // Only the message hook is given, so SetOfficeHooks fills in the default openFile, which is
  // expected to fail here.
  SetOfficeHooks({.showMessage = [this](const std::string& t) { messages_.push_back(t); }});
  MyOffice office;
  office.Create();
  office.Add();  // a new empty workbook
  office.activeSheet->Cells(1, 1)->Value(Value("Hello!"));
  office.Visible(Value(true));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].find("Книга сохранена в файле «" + Path("OUT/Книга_")), 0u) << messages_[0];
  EXPECT_NE(messages_[0].find("нет программы"), std::string::npos);
  // The file must exist with its content even though opening it failed, because saving comes
  // first.
  EXPECT_EQ(Workbook::Open(office.ShownFile()).sheet(0).Get(1, 1), CellValue::Str("Hello!"));
}

// Checks that Value gives the typed content and Text the formatted one for the same cell: 503730
// under "0000000" reads as the number 503730 and as the text "0503730".
TEST_F(OfficeTest, ImportReadsTypedValuesAndDisplayedTexts) {
  {
    Workbook book = Workbook::CreateNew();
    int code = book.AddStyle({.numberFormat = "0000000"});
    int money = book.AddStyle({.numberFormat = "#,##0.00"});
    auto& s = book.sheet(0);
    s.Set(2, 3, CellValue::Num(503730));
    s.SetStyle(2, 3, code);
    s.Set(3, 3, CellValue::DateSerial(workbook::SerialFromYmd(2026, 1, 1)));
    s.Set(5, 2, CellValue::Num(1234.5));
    s.SetStyle(5, 2, money);
    // A text that looks like a number must come back as text, not as 1.5.
    s.Set(5, 3, CellValue::Str("1,5"));
    book.Save(Path("Баланс.xlsx"));
  }
  MyOffice office;
  ASSERT_TRUE(office.Create());
  office.Add(Path("Баланс.xlsx"));
  MySheet* s = office.activeSheet.get();
  EXPECT_EQ(s->Cells(2, 3)->Value(), Value(503730.0));
  EXPECT_EQ(s->Cells(2, 3)->Text(), Value("0503730"));
  EXPECT_EQ(s->Cells(3, 3)->Value(), Value(Date::FromYmd(2026, 1, 1)));
  EXPECT_EQ(s->Cells(5, 2)->Text(), Value("1" + kNbsp + "234,50"));
  EXPECT_EQ(s->Cells(5, 3)->Value(), Value("1,5"));
  // An empty cell differs by property: NIL as Value, an empty text as Text.
  EXPECT_TRUE(s->Cells(4, 4)->Value().IsNil());
  EXPECT_EQ(s->Cells(4, 4)->Text(), Value(""));
  office.Quit();
  EXPECT_EQ(office.ActiveWorkbook(), nullptr);
  EXPECT_TRUE(opened_.empty());
}

// Each failure has to surface as WorkbookError, and a failed Add must leave the office usable: the
// blank Add that follows two failures works.
TEST_F(OfficeTest, FailuresThrowAClearError) {
  MyOffice office;
  office.Create();
  try {
    office.Add(Path("нет.xlsx"));
    FAIL() << "no error";
  } catch (const WorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find("Нет файла книги"), std::string::npos);
  }
  // "bad.xlsx" is looked for first and does not exist, so the file itself is opened and its
  // content rejected.
  os::WriteFileSafe(Path("bad.xls"), "not a workbook");
  EXPECT_THROW(office.Add(Path("bad.xls")), WorkbookError);
  office.Add();
  // A new sheet starts at row 0, which stands for no selection.
  EXPECT_THROW(office.activeSheet->Value(), WorkbookError);  // no cell selected yet
  EXPECT_THROW(office.activeSheet->Cells(0, 1), WorkbookError);
  EXPECT_THROW(office.activeSheet->Delete(-1), WorkbookError);
  EXPECT_THROW(office.activeSheet->Cells(1, 1)->Value(Value::Array(2)), WorkbookError);
  // A wrapper that never started sends nothing and keeps its members.
  MyOffice idle;
  // With nVersion still 0, Add returns before it looks at the path, so the missing file raises
  // nothing and no sheet is made.
  idle.Add("whatever.xlsx");
  EXPECT_FALSE(idle.activeSheet);
}

}  // namespace
}  // namespace tamrel
