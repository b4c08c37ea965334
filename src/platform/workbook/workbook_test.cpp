/*
 * Checks the workbook library from outside: number formatting and cell names directly, everything
 * else by building a book, saving it, opening it again and comparing. MakeTemplate supplies the
 * small report that many file tests start from, and PartOf and ReplacePart take one part out of a
 * saved package or put an altered one in, which is how damaged, oversized or foreign input is
 * made. The fixture owns the temporary folder and resets the process-wide read limits after each
 * test. The unnamed namespace is closed and reopened several times, but it stays one namespace, so
 * later tests use the earlier helpers and fixture.
 */
#include "platform/workbook/workbook.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os/paths.h"
#include "platform/workbook/package_parts_testing.h"

namespace tamrel::workbook {
namespace {

// The UTF-8 bytes of U+00A0, the no-break space expected between groups of thousands. It is joined
// with + and not typed into the literals because a hex escape swallows the hex digits after it:
// "\xA0234" would be one oversized character.
const std::string kNbsp = "\xC2\xA0";

// One row of the formatting table. The expected text is a std::string because many rows build it
// at run time from kNbsp.
struct FormatCase {
  double value;
  const char* code;
  std::string expected;
};

TEST(WorkbookFormat, RendersAsTheRussianLocaleShowsIt) {
  // Several values sit on a rounding edge. As a double 1.005 is slightly below 1.005 and 2.675
  // slightly below 2.675, yet 1,01 and 2,68 are expected, so rounding has to go by the decimal
  // digits a person sees and not by the binary value. 999.995 must carry into a new group of
  // thousands, and -0.001 must lose its minus sign once it rounds to zero.
  const FormatCase cases[] = {
      {503730, "0000000", "0503730"},
      {1234.5, "#,##0.00", "1" + kNbsp + "234,50"},
      {-1234.5, "#,##0.00", "-1" + kNbsp + "234,50"},
      {1234567, "#,##0", "1" + kNbsp + "234" + kNbsp + "567"},
      {0, "#,##0.00", "0,00"},
      {0.004, "0.00", "0,00"},
      {0.125, "0.00", "0,13"},
      {1.005, "0.00", "1,01"},
      {2.675, "#,##0.00", "2,68"},
      {-0.005, "0.00", "-0,01"},
      {999.995, "#,##0.00", "1" + kNbsp + "000,00"},
      {0.5, "0", "1"},
      {123456789012.34, "#,##0.00", "123" + kNbsp + "456" + kNbsp + "789" + kNbsp + "012,34"},
      {-0.001, "0.00", "0,00"},
      {1234.5, "General", "1234,5"},
      {0.1 + 0.2, "General", "0,3"},
      {-7, "General", "-7"},
      {-5, "#,##0.00;(#,##0.00)", "(5,00)"},
      {0, "0.00;-0.00;\"-\"", "-"},
      {0.256, "0.0%", "25,6%"},
      {12.3, "0.00\" руб.\"", "12,30 руб."},
      {5, "000\\-000", "000-005"},
      {1.5, "#.##", "1,5"},
      {1234.5, "[$₽-419]#,##0.00", "₽1" + kNbsp + "234,50"},
      {45000, "dd.mm.yyyy", "15.03.2023"},
      {45000, "dd/mm/yyyy", "15/03/2023"},
      {45000.75, "dd.mm.yyyy hh:mm", "15.03.2023 18:00"},
      {45000, "d mmmm yyyy", "15 Март 2023"},
  };
  // The code and value are streamed into the failure message because the loop shares one line
  // among all cases.
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.value, c.code), c.expected) << c.code << " " << c.value;
  // Built-in format 14 has no text of its own in a file, so its code comes from the library; here
  // it must give the Russian day.month.year order.
  EXPECT_EQ(FormatValue(45000, BuiltinFormatCode(14)), "15.03.2023");
  EXPECT_TRUE(IsDateFormat("dd.mm.yyyy"));
  // The locale prefix in brackets must not hide the date letters after it, while in the next check
  // a letter inside quotes is plain text and must not make a number format a date.
  EXPECT_TRUE(IsDateFormat("[$-419]d mmm yy"));
  EXPECT_FALSE(IsDateFormat("#,##0.00\"д\""));
  EXPECT_FALSE(IsDateFormat("0000000"));
}

TEST(WorkbookFormat, SerialDatesAndNames) {
  EXPECT_EQ(SerialFromYmd(1900, 1, 1), 1);
  // Excel's serial numbers count a 29 February 1900 that never existed. With 1 January as 1, 28
  // February is 59 and 60 is the phantom day, so 1 March must be 61; a plain day count would give
  // 60.
  EXPECT_EQ(SerialFromYmd(1900, 3, 1), 61);
  EXPECT_EQ(SerialFromYmd(2023, 3, 15), 45000);
  int y, m, d;
  // The .5 is noon. Only the whole part selects the day, so the fraction must not push the date on
  // to the 16th.
  YmdFromSerial(45000.5, &y, &m, &d);
  // Packing the date as 2023 * 10000 + 3 * 100 + 15 = 20230315 compares all three outputs at once.
  EXPECT_EQ(y * 10000 + m * 100 + d, 20230315);
  YmdFromSerial(1, &y, &m, &d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 19000101);
  // The row comes first and the column second, both counted from 1. Column 28 is 26 + 2, hence AB.
  EXPECT_EQ(CellName(3, 28), "AB3");
  // A Range lists first row, first column, last row, last column, so {1, 1, 2, 4} is two rows by
  // four columns.
  EXPECT_EQ(RangeName({1, 1, 2, 4}), "A1:D2");
  int r, c;
  // The last cell of a sheet, with dollar signs accepted. XFD is 24 * 676 + 6 * 26 + 4 = 16384;
  // the refused names below are one column further, row zero, and a row number far past 1048576.
  EXPECT_TRUE(ParseCellName("$XFD$1048576", &r, &c));
  EXPECT_EQ(c, kMaxColumns);
  EXPECT_FALSE(ParseCellName("XFE1", &r, &c));
  EXPECT_FALSE(ParseCellName("A0", &r, &c));
  EXPECT_FALSE(ParseCellName("A99999999", &r, &c));
  // A colon promises a second corner, so a range that ends at the colon is refused and not read as
  // the single cell A1.
  EXPECT_FALSE(ParseRangeName("A1:").has_value());
}

// Base of the tests that touch files or the read limits. Files go through Path so that they land
// in the folder TearDown removes.
class WorkbookFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tamrel::testing::TempFolder("wbtest"); }
  void TearDown() override {
    os::RemoveFolderTree(dir_);
    // Limits() returns a reference to shared state. A test that lowers a limit and then stops
    // early, at a failed ASSERT or an exception, would otherwise leave later tests in the process
    // with the lowered value.
    Limits() = ReadLimits{};
  }
  std::string Path(const std::string& name) const { return os::JoinPath(dir_, name); }
  std::string dir_;
};

// A small template: caption merged over the table, a header, two styled body rows.
Workbook MakeTemplate() {
  // Other tests depend on the exact layout: rows 1 to 4, values in columns A and B only, and
  // merges over C:D in both body rows.
  Workbook book = Workbook::CreateNew("Отчет");
  // AddStyle returns a number that SetStyle takes for cells of the same book, so the styles are
  // registered before the cells that use them.
  int code = book.AddStyle({.numberFormat = "0000000", .border = true});
  int money = book.AddStyle({.numberFormat = "#,##0.00", .border = true, .hAlign = StyleSpec::HAlign::Right});
  int bold = book.AddStyle({.bold = true, .fontSize = 14, .hAlign = StyleSpec::HAlign::Center, .wrap = true});
  Sheet& s = book.sheet(0);
  s.Set(1, 1, CellValue::Str("Баланс"));
  s.SetStyle(1, 1, bold);
  s.AddMerge({1, 1, 1, 4});
  s.SetRowHeight(1, 33);
  s.Set(2, 1, CellValue::Str("Код"));
  s.Set(2, 2, CellValue::Str("Сумма"));
  for (int r = 3; r <= 4; ++r) {
    // Both body rows get styles, but B4 never gets a value. That makes it a styled empty cell,
    // whose format must survive saving and copying.
    s.SetStyle(r, 1, code);
    s.SetStyle(r, 2, money);
    // A merge inside a single body row shows whether copying the row copies its merge too.
    s.AddMerge({r, 3, r, 4});
    s.SetRowHeight(r, 22.5);
  }
  s.Set(3, 1, CellValue::Num(503730));
  s.Set(3, 2, CellValue::Num(1234.5));
  s.Set(4, 1, CellValue::Str("#1"));
  s.SetColumnWidth(2, 18.5);
  return book;
}

// A long open tells how far it is and stops when asked; what it returns is complete.
TEST_F(WorkbookFiles, LargeSheetOpenReportsProgressAndCanBeStopped) {
  Workbook big = Workbook::CreateNew("Лист1");
  // Two cells a row make 40,000 cells, enough for the open to report its progress several times.
  // The negative numbers in column B make the last cell differ from its neighbour.
  for (int r = 1; r <= 20000; ++r) big.sheet(0).Set(r, 1, CellValue::Num(r)), big.sheet(0).Set(r, 2, CellValue::Num(-r));
  big.Save(Path("big.xlsx"));
  std::vector<double> seen;
  // The callback's result decides whether reading goes on: true continues, false ends the open
  // with OpenCancelled.
  Workbook book = Workbook::Open(Path("big.xlsx"), [&](double done) {
    seen.push_back(done);
    return true;
  });
  EXPECT_EQ(book.sheet(0).Get(20000, 2), CellValue::Num(-20000));
  ASSERT_GE(seen.size(), 5u);
  // Progress may repeat a value but must not go backwards, and the last report must be exactly
  // 1.0, not merely close to it.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 1.0);
  int calls = 0;
  // The counter grows before the comparison, so calls 1 and 2 return true and call 3 returns
  // false. The count staying at 3 shows that the callback is not called again after it has
  // refused.
  EXPECT_THROW(Workbook::Open(Path("big.xlsx"), [&](double) { return ++calls < 3; }), OpenCancelled);
  EXPECT_EQ(calls, 3);
}

TEST_F(WorkbookFiles, GeneratedTemplateReadsBack) {
  Workbook book = MakeTemplate();
  book.sheet(0).Set(5, 2, CellValue::DateSerial(45000));
  book.sheet(0).Set(6, 1, CellValue::Bool(true));
  book.AddSheet("Справка").Set(2, 2, CellValue::Str("второй лист"));
  const std::string odd = std::string("a\x01b\x1A _x0041_ \tc\r\n") + "\xD0" + "!";  // control chars, a fake escape, a broken byte
  book.sheet(0).Set(7, 1, CellValue::Str(odd));
  book.Save(Path("t.xlsx"));
  Workbook back = Workbook::Open(Path("t.xlsx"));
  // ASSERT and not EXPECT, because the next lines use the second sheet and make no sense without
  // it.
  ASSERT_EQ(back.SheetCount(), 2);
  EXPECT_EQ(back.sheet(1).name(), "Справка");
  EXPECT_EQ(back.sheet(1).Get(2, 2), CellValue::Str("второй лист"));
  const Sheet& s = back.sheet(0);
  EXPECT_EQ(s.name(), "Отчет");
  EXPECT_EQ(s.Get(1, 1), CellValue::Str("Баланс"));
  // The stored number and its shown text are separate: Get gives 503730, while DisplayText applies
  // the cell's seven-digit format and adds the leading zero.
  EXPECT_EQ(s.Get(3, 1), CellValue::Num(503730));
  EXPECT_EQ(s.DisplayText(3, 1), "0503730");
  EXPECT_EQ(s.DisplayText(3, 2), "1" + kNbsp + "234,50");
  // The kind is checked apart from the text, since a date that came back as the plain number 45000
  // would be wrong for callers even if it were shown correctly.
  EXPECT_EQ(s.Get(5, 2).kind, CellValue::Kind::Date);
  EXPECT_EQ(s.DisplayText(5, 2), "15.03.2023");
  EXPECT_EQ(s.DisplayText(6, 1), "ИСТИНА");
  EXPECT_TRUE(s.Get(4, 2).IsEmpty());
  EXPECT_EQ(s.NumberFormatOf(4, 2), "#,##0.00");  // a styled empty cell keeps its style
  EXPECT_EQ(s.RowHeight(1), 33);
  EXPECT_EQ(s.RowHeight(3), 22.5);
  EXPECT_EQ(s.ColumnWidth(2), 18.5);
  // No width was set for column A, and that is reported as no value, not as some default number.
  EXPECT_FALSE(s.ColumnWidth(1).has_value());
  EXPECT_EQ(s.Merges(), (std::vector<Range>{{1, 1, 1, 4}, {3, 3, 3, 4}, {4, 3, 4, 4}}));
  // Control characters, tab and line ends come back unchanged, and the literal _x0041_ is not
  // decoded into the letter A, which is what that notation means in xlsx text. Only the lone lead
  // byte 0xD0, which "!" cannot complete, changes: it becomes U+FFFD, the replacement character.
  EXPECT_EQ(s.Get(7, 1), CellValue::Str(std::string("a\x01b\x1A _x0041_ \tc\r\n") + "\xEF\xBF\xBD!"));
  EXPECT_EQ(s.LastRow(), 7);
}

TEST_F(WorkbookFiles, RowAndColumnOperationsMoveEverything) {
  Workbook book = MakeTemplate();
  Sheet& s = book.sheet(0);
  // The copied block starts at the given row and goes in above it, so the originals move down by
  // its length: here the marker row stands at 4 and again at 5.
  s.InsertCopiedRows(4, 1);  // copy of the marker row above it
  EXPECT_EQ(s.Get(4, 1), CellValue::Str("#1"));
  EXPECT_EQ(s.Get(5, 1), CellValue::Str("#1"));
  EXPECT_EQ(s.NumberFormatOf(4, 2), "#,##0.00");
  EXPECT_EQ(s.RowHeight(4), 22.5);
  s.InsertCopiedRows(3, 2);  // block of rows 3..4 copied above row 3
  EXPECT_EQ(s.Get(3, 1), CellValue::Num(503730));
  EXPECT_EQ(s.Get(4, 1), CellValue::Str("#1"));
  EXPECT_EQ(s.Get(5, 1), CellValue::Num(503730));
  // Five body rows now, 3 to 7. Each carries its own C:D merge, which with the caption's makes
  // six.
  EXPECT_EQ(s.LastRow(), 7);
  EXPECT_EQ(s.Merges().size(), 6u);
  // Rows 5 and below close up: the second 503730 goes, and the marker rows from 6 and 7 move to 5
  // and 6.
  s.DeleteRows(5);
  EXPECT_EQ(s.Get(5, 1), CellValue::Str("#1"));
  EXPECT_EQ(s.LastRow(), 6);
  // Height zero is how a row is hidden; the flag must also hold after the save below.
  s.SetRowHeight(6, 0);
  EXPECT_TRUE(s.RowHidden(6));
  // Everything to the right moves one column left, values, widths and merges alike: the 18.5 width
  // goes from B to A, C:D merges become B:C, and the caption's A1:D1 shrinks to A1:C1.
  s.DeleteColumn(1);
  EXPECT_EQ(s.Get(3, 1), CellValue::Num(1234.5));
  EXPECT_EQ(s.ColumnWidth(1), 18.5);
  EXPECT_TRUE(s.Get(1, 1).IsEmpty());  // the caption's cell went with column A
  book.Save(Path("ops.xlsx"));

  Workbook back = Workbook::Open(Path("ops.xlsx"));
  const Sheet& b = back.sheet(0);
  auto merges = b.Merges();
  // Copying and deleting rows need not leave the merges in sheet order, so they are sorted before
  // the comparison. First rows are enough as a key because no two merges share one.
  std::sort(merges.begin(), merges.end(), [](const Range& x, const Range& y) { return x.firstRow < y.firstRow; });
  EXPECT_EQ(merges, (std::vector<Range>{{1, 1, 1, 3}, {3, 2, 3, 3}, {4, 2, 4, 3}, {5, 2, 5, 3}, {6, 2, 6, 3}}));
  EXPECT_TRUE(b.RowHidden(6));
  EXPECT_FALSE(b.RowHidden(5));
  EXPECT_EQ(b.RowHeight(5), 22.5);
  EXPECT_EQ(b.LastRow(), 6);
  EXPECT_EQ(b.LastColumn(), 1);
  EXPECT_EQ(b.DisplayText(3, 1), "1" + kNbsp + "234,50");
  // A merge crossing a deleted row shrinks; one made single is dropped.
  Workbook m = Workbook::CreateNew();
  m.sheet(0).AddMerge({2, 1, 4, 1});
  m.sheet(0).AddMerge({6, 1, 7, 1});
  // Row 3 lies inside A2:A4, which becomes A2:A3, and A6:A7 moves up to A5:A6. Row 5 in the next
  // call is counted after that, so it cuts A5:A6 to one cell, and that merge disappears.
  m.sheet(0).DeleteRows(3, 1);
  m.sheet(0).DeleteRows(5, 1);
  EXPECT_EQ(m.sheet(0).Merges(), (std::vector<Range>{{2, 1, 3, 1}}));
  // This block would share A3 with the remaining merge A2:A3, and merges may not overlap.
  EXPECT_THROW(m.sheet(0).AddMerge({3, 1, 5, 2}), WorkbookError);
  // The refused names are one already in use, one with a slash, and one of 32 characters, where
  // Excel allows 31.
  EXPECT_THROW(m.AddSheet("Лист1"), WorkbookError);
  EXPECT_THROW(m.AddSheet("a/b"), WorkbookError);
  EXPECT_THROW(m.AddSheet(std::string(32, 'x')), WorkbookError);
  EXPECT_EQ(m.AddSheet("Второй").name(), "Второй");
  // Rows count from 1, so row zero is refused, and so is the first column past the last.
  EXPECT_THROW(m.sheet(0).InsertCopiedRows(0), WorkbookError);
  EXPECT_THROW(m.sheet(0).Set(1, kMaxColumns + 1, CellValue::Num(1)), WorkbookError);
}

// Rewrites one part of an xlsx package.
std::string ReplacePart(const std::string& bytes, const std::string& name, const std::string& data) {
  // A zip part is not patched in place: every part is unpacked into memory, the wanted one is
  // exchanged, and a complete new archive is written.
  auto parts = PackageParts(bytes);
  zip_error_t err;
  zip_error_init(&err);
  bool found = false;
  for (auto& p : parts)
    if (p.first == name) p.second = data, found = true;
  // A name the package lacks is added as a new part, which lets callers plant parts such as
  // customXml/item1.xml.
  if (!found) parts.emplace_back(name, data);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  // zip_close gives up the archive's hold on the source. This extra reference keeps the finished
  // bytes alive so they can be read back afterwards; the zip_source_free at the end drops it.
  zip_source_keep(out);
  zip_t* zw = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  // The buffers are not copied, and libzip reads them only when the archive is closed, so `parts`
  // must stay alive and unchanged until zip_close returns.
  for (auto& p : parts) zip_file_add(zw, p.first.c_str(), zip_source_buffer(zw, p.second.data(), p.second.size(), 0), 0);
  zip_close(zw);
  zip_source_open(out);
  // Seeking to the end and asking for the position gives the archive's size, so the string can be
  // sized before the single read.
  zip_source_seek(out, 0, SEEK_END);
  std::string result(zip_source_tell(out), '\0');
  zip_source_seek(out, 0, SEEK_SET);
  zip_source_read(out, result.data(), result.size());
  zip_source_close(out);
  zip_source_free(out);
  return result;
}

// Returns the unpacked content of one part, or an empty string when the package has no part of
// that name.
std::string PartOf(const std::string& bytes, const std::string& name) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  zip_stat_t st;
  std::string buf;
  // The entry's unpacked size is needed first, because the buffer is sized once and filled by one
  // read.
  if (zip_stat(za, name.c_str(), 0, &st) == 0) {
    buf.resize(st.size);
    zip_file_t* f = zip_fopen(za, name.c_str(), 0);
    zip_fread(f, buf.data(), st.size);
    zip_fclose(f);
  }
  // The archive took over the source when it was opened, so discarding it releases both, and
  // nothing is written.
  zip_discard(za);
  return buf;
}

TEST_F(WorkbookFiles, KeepsWhatItDoesNotModel) {
  std::string bytes = MakeTemplate().SaveToBytes();
  std::string sheetXml = PartOf(bytes, "xl/worksheets/sheet1.xml");
  auto at = sheetXml.find("</worksheet>");
  // The element goes in just before the closing tag, behind everything the writer itself produced,
  // so it is content from outside that the book has to carry through.
  sheetXml.insert(at, "<pageSetup paperSize=\"9\" orientation=\"landscape\"/>");
  const std::string custom = "<custom>\n  anything  \n</custom>";
  bytes = ReplacePart(ReplacePart(bytes, "xl/worksheets/sheet1.xml", sheetXml), "customXml/item1.xml", custom);

  std::string types = PartOf(bytes, "[Content_Types].xml");
  const std::string sheetMain = "spreadsheetml.sheet.main+xml";
  // Turns the package into a template by its declared content type alone; the sheets stay as they
  // were. Saving has to turn this type back.
  types.replace(types.find(sheetMain), sheetMain.size(), "spreadsheetml.template.main+xml");
  bytes = ReplacePart(bytes, "[Content_Types].xml", types);
  Workbook book = Workbook::OpenXlsxBytes(bytes, "t.xltx");
  // One body row is added so that the sheet is really edited and written anew; an untouched sheet
  // could pass by being copied whole.
  book.sheet(0).InsertCopiedRows(3);
  std::string saved = book.SaveToBytes();
  EXPECT_EQ(PartOf(saved, "customXml/item1.xml"), custom);
  EXPECT_NE(PartOf(saved, "[Content_Types].xml").find(sheetMain), std::string::npos);  // a document, not a template
  std::string out = PartOf(saved, "xl/worksheets/sheet1.xml");
  EXPECT_NE(out.find("orientation=\"landscape\""), std::string::npos);
  // The range must be recomputed: rows grew from 4 to 5, and the merged columns C and D hold no
  // cells, so it ends at B.
  EXPECT_NE(out.find("<dimension ref=\"A1:B5\""), std::string::npos);
  // The worksheet schema fixes the order of its elements, and Excel reports a file with another
  // order as damaged. If the text on the left is missing, find returns npos, the largest value,
  // and the check fails as well.
  EXPECT_LT(out.find("<cols>"), out.find("<sheetData>"));
  EXPECT_LT(out.find("</sheetData><mergeCells"), out.find("<pageSetup"));
}

TEST_F(WorkbookFiles, BadInputGivesAClearMessage) {
  // Gives the error text, or "opened" when there was none, so one comparison covers both outcomes.
  // An exception of another type passes through and fails the test.
  auto message = [&](const std::string& path) {
    try {
      Workbook::Open(path);
    } catch (const WorkbookError& e) {
      return std::string(e.what());
    }
    return std::string("opened");
  };
  std::string good = MakeTemplate().SaveToBytes();
  os::WriteFileSafe(Path("text.xlsx"), "just text, not a workbook");
  // Half an archive still begins like a zip but has lost the index at its end, so it counts as a
  // damaged workbook and not as some other kind of file.
  os::WriteFileSafe(Path("cut.xlsx"), good.substr(0, good.size() / 2));
  // Here the zip is whole and the XML inside it is broken off, so the failure arises one layer
  // further in.
  os::WriteFileSafe(Path("zip.xlsx"), ReplacePart(good, "[Content_Types].xml", "<Types"));
  // These eight bytes are the signature of the old OLE container that .xls files use; the filler
  // after them holds no workbook.
  os::WriteFileSafe(Path("ole.xls"), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'));
  os::WriteFileSafe(Path("empty.xlsx"), "");
  std::string sheetXml = PartOf(good, "xl/worksheets/sheet1.xml");
  auto badRow = sheetXml;
  // The search text is exactly 10 characters, so only the row's number changes, to one far past
  // the last row 1048576. The 6 characters below turn A1 into XFE1, one column too far, in the
  // same way.
  badRow.replace(badRow.find("<row r=\"1\""), 10, "<row r=\"99999999\"");
  os::WriteFileSafe(Path("rows.xlsx"), ReplacePart(good, "xl/worksheets/sheet1.xml", badRow));
  auto badCell = sheetXml;
  badCell.replace(badCell.find("r=\"A1\""), 6, "r=\"XFE1\"");
  os::WriteFileSafe(Path("cols.xlsx"), ReplacePart(good, "xl/worksheets/sheet1.xml", badCell));

  // The wording tells the user what to do next, so each group has its own phrase: not an Excel
  // workbook, damaged ("повреждена"), or not found ("не найден").
  EXPECT_NE(message(Path("text.xlsx")).find("не является книгой Excel"), std::string::npos);
  EXPECT_NE(message(Path("empty.xlsx")).find("не является книгой Excel"), std::string::npos);
  EXPECT_NE(message(Path("cut.xlsx")).find("повреждена"), std::string::npos);
  EXPECT_NE(message(Path("zip.xlsx")).find("повреждена"), std::string::npos);
  EXPECT_NE(message(Path("ole.xls")).find("повреждена"), std::string::npos);
  EXPECT_NE(message(Path("rows.xlsx")).find("повреждена"), std::string::npos);
  EXPECT_NE(message(Path("cols.xlsx")).find("повреждена"), std::string::npos);
  EXPECT_NE(message(Path("missing.xlsx")).find("не найден"), std::string::npos);

  // Zip bomb: a part that unpacks far beyond its packed size; too many cells; a huge part.
  std::string bomb = ReplacePart(good, "xl/media/zeros.bin", std::string(3 << 20, '\0'));
  os::WriteFileSafe(Path("bomb.xlsx"), bomb);
  Limits().maxCompressionRatio = 100;
  EXPECT_NE(message(Path("bomb.xlsx")).find("слишком велика"), std::string::npos);
  // The limits go back to their defaults between checks, so each refusal is caused by the one
  // bound set just before it.
  Limits() = ReadLimits{};
  Limits().maxPartBytes = 1 << 20;
  EXPECT_NE(message(Path("bomb.xlsx")).find("слишком велика"), std::string::npos);
  Limits() = ReadLimits{};
  Limits().maxCells = 3;
  os::WriteFileSafe(Path("good.xlsx"), good);
  EXPECT_NE(message(Path("good.xlsx")).find("слишком велика"), std::string::npos);
  Limits() = ReadLimits{};
  Limits().maxFileBytes = 100;
  EXPECT_NE(message(Path("good.xlsx")).find("слишком велика"), std::string::npos);
  Limits() = ReadLimits{};
  // The same file opens under the default limits, which shows that the last two refusals came from
  // the limits and not from the file.
  EXPECT_EQ(message(Path("good.xlsx")), "opened");
}

// A few kilobytes that declare thousands of sheets, or one sheet part for many sheets, are
// refused at once and without the memory they ask for.
TEST_F(WorkbookFiles, BooksDeclaringTooMuchAreRefusedBeforeTheirSheetsAreRead) {
  auto message = [&](const std::string& bytes) {
    try {
      Workbook::OpenXlsxBytes(bytes, "b.xlsx");
    } catch (const WorkbookError& e) {
      return std::string(e.what());
    }
    return std::string("opened");
  };
  const std::string good = MakeTemplate().SaveToBytes();
  const std::string wb = PartOf(good, "xl/workbook.xml");
  // The + 2 takes in the closing "/>", so the cut covers the whole element and copies of it can
  // stand side by side.
  const std::size_t from = wb.find("<sheet "), to = wb.find("/>", from) + 2;
  ASSERT_NE(from, std::string::npos);
  const std::string one = wb.substr(from, to - from);
  // Builds a book with n sheet entries cloned from the real one. Only the names differ (S0, S1 and
  // so on); the relationship id is copied unchanged, so all the entries lead to the same sheet
  // part.
  auto withSheets = [&](int n) {
    std::string many;
    for (int i = 0; i < n; ++i) {
      std::string s = one;
      // Skips the 6 characters of name=" to stand on the first character of the name; the next
      // quote ends it.
      const std::size_t q = s.find("name=\"") + 6;
      s.replace(q, s.find('"', q) - q, "S" + std::to_string(i));
      many += s;
    }
    return ReplacePart(good, "xl/workbook.xml", wb.substr(0, from) + many + wb.substr(to));
  };
  const std::string hostile = withSheets(5000);
  // Thousands of nearly equal entries compress so well that the package stays small, so its size
  // on disk gives no warning of what it declares.
  EXPECT_LT(hostile.size(), 64u * 1024);
  // Refused by the count of declared sheets, before any sheet is read.
  EXPECT_NE(message(hostile).find("слишком велика"), std::string::npos) << message(hostile);
  // The message has to name the declared count. That tells this refusal from the one for a shared
  // sheet part, which the same book would also deserve.
  EXPECT_NE(message(hostile).find("листов 5000"), std::string::npos) << message(hostile);
  // Two sheets on one part: the book is damaged.
  EXPECT_NE(message(withSheets(2)).find("повреждена"), std::string::npos) << message(withSheets(2));
  // The cells are bounded over the whole book.
  Limits().maxCells = 3;
  EXPECT_NE(message(good).find("ячеек в книге"), std::string::npos);
  Limits() = ReadLimits{};
  // Many parts each below the bomb test of one part still unpack too far together.
  std::string bombs = good;
  // Each name is new, so each call adds a part: 8 * 900 KiB is about 7 MiB of zeros in a very
  // small package.
  for (int i = 0; i < 8; ++i) bombs = ReplacePart(bombs, "xl/media/z" + std::to_string(i) + ".bin", std::string(900 << 10, '\0'));
  Limits().maxCompressionRatio = 100;
  // The phrase means "compressed suspiciously hard", so the refusal must come from the compression
  // ratio and not from some size bound.
  EXPECT_NE(message(bombs).find("сжата подозрительно сильно"), std::string::npos) << message(bombs);
  Limits() = ReadLimits{};
  EXPECT_EQ(message(good), "opened");
}

// The independent reader sees what we wrote.
TEST_F(WorkbookFiles, OpenpyxlReadsOurOutput) {
  // The variable names a Python interpreter with openpyxl installed. Without it the test is
  // reported as skipped, not as passed.
  const char* python = std::getenv("TAMREL_TEST_PYTHON");
  if (!python || !*python) GTEST_SKIP() << "TAMREL_TEST_PYTHON not set";
  Workbook book = MakeTemplate();
  Sheet& s = book.sheet(0);
  // The marker row becomes rows 4 and 5, which then get different content: a number in a hidden
  // row and a date in a visible one.
  s.InsertCopiedRows(4);
  s.Set(4, 2, CellValue::Num(-12.5));
  s.Set(5, 2, CellValue::DateSerial(45000));
  s.SetRowHeight(4, 0);
  book.Save(Path("out.xlsx"));
  std::string script = Path("read.py");
  // The script leaves its findings in a UTF-8 file, so the Cyrillic text does not depend on the
  // console's encoding. Cells print as coordinate and Python repr, which shows the type as well as
  // the value.
  os::WriteFileSafe(script,
                    "import sys, openpyxl\n"
                    "wb = openpyxl.load_workbook(sys.argv[1])\n"
                    "ws = wb.active\n"
                    "out = [ws.title]\n"
                    "for row in ws.iter_rows(min_row=1, max_row=ws.max_row):\n"
                    "    for c in row:\n"
                    "        if c.value is not None: out.append('%s=%r' % (c.coordinate, c.value))\n"
                    "out.append('merges=' + ','.join(sorted(str(m) for m in ws.merged_cells.ranges)))\n"
                    "out.append('hidden=' + ','.join(str(r) for r, d in sorted(ws.row_dimensions.items()) if d.hidden))\n"
                    "out.append('h3=%s' % ws.row_dimensions[3].height)\n"
                    "out.append('fmt=' + ws['A3'].number_format)\n"
                    "open(sys.argv[2], 'w', encoding='utf-8').write('\\n'.join(out))\n");
  // The single quotes keep a path with spaces together as one argument in a POSIX shell.
  std::string cmd = std::string(python) + " '" + script + "' '" + Path("out.xlsx") + "' '" + Path("seen.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string seen = os::ReadFile(Path("seen.txt")).value_or("");
  // B5 must arrive as a datetime, which openpyxl makes only from a number with a date format, so
  // this also checks the style written for it. The merges are sorted as text, and row 4 is the one
  // hidden.
  EXPECT_EQ(seen,
            "Отчет\nA1='Баланс'\nA2='Код'\nB2='Сумма'\nA3=503730\nB3=1234.5\nA4='#1'\nB4=-12.5\nA5='#1'\n"
            "B5=datetime.datetime(2023, 3, 15, 0, 0)\n"
            "merges=A1:D1,C3:D3,C4:D4,C5:D5\nhidden=4\nh3=22.5\nfmt=0000000");
}

}  // namespace
}  // namespace tamrel::workbook

namespace tamrel::workbook {
namespace {

// Any format code renders something, never crashes.
TEST(WorkbookFormat, OddFormatCodesNeverCrash) {
  const char alphabet[] = "0#?.,%@eE+-yYmMdDhHsS\"\\_*[]$;: AP/mx";
  // A fixed seed gives the same codes on every run, so a failure can be repeated.
  unsigned seed = 7;
  // A linear congruential generator; unsigned arithmetic wraps round by definition. The lowest 8
  // bits are shifted out because they repeat in very short cycles, and the value after the comma
  // is what the lambda returns.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  // Very large and very small numbers, a negative one, and 2958465.9, which falls on 31 December
  // 9999, the last day Excel can show.
  const double values[] = {0, -1.5, 1234567.891, 1e300, -1e-300, 45000.5, 2958465.9};
  for (int i = 0; i < 2000; ++i) {
    std::string code;
    // Lengths run from 0 to 11, so the empty code is tried too. The - 1 leaves out the literal's
    // terminating zero.
    for (unsigned n = next() % 12; n > 0; --n) code += alphabet[next() % (sizeof alphabet - 1)];
    // The text is ignored: random codes have no known right answer, so this loop can fail only by
    // a crash or an exception.
    for (double v : values) FormatValue(v, code);
  }
  // With this format 1e300 runs to some three hundred digits, so the result must not depend on a
  // buffer of fixed length.
  EXPECT_EQ(FormatValue(1e300, "0.00").substr(0, 4), "1000");
}

// Damaged sheet contents (cut, bytes changed) open with a message or not at all, never crash.
TEST_F(WorkbookFiles, MutatedSheetsNeverCrash) {
  std::string good = MakeTemplate().SaveToBytes();
  std::string sheetXml = PartOf(good, "xl/worksheets/sheet1.xml");
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  const char junk[] = "<>\"=/0123456789ABZ:-. &;";
  for (int i = 0; i < 300; ++i) {
    std::string m = sheetXml;
    if (i % 3 == 0) m.resize(next() % m.size());
    for (int k = 0; k < 3; ++k) m[next() % m.size()] = junk[next() % (sizeof junk - 1)];
    try {
      // Only the sheet part is damaged and the rest of the package is good, so reading gets as far
      // as the sheet itself.
      Workbook book = Workbook::OpenXlsxBytes(ReplacePart(good, "xl/worksheets/sheet1.xml", m), "m.xlsx");
      // A book that does open is used at once: rows are copied, a column deleted, cells shown and
      // the whole saved, since odd content may do harm only when it is worked on.
      book.sheet(0).InsertCopiedRows(2, 2);
      book.sheet(0).DeleteColumn(1);
      for (int r = 1; r <= 6; ++r)
        for (int c = 1; c <= 4; ++c) book.sheet(0).DisplayText(r, c);
      book.SaveToBytes();
    } catch (const WorkbookError&) {
    }
  }
}

}  // namespace
}  // namespace tamrel::workbook

#include "platform/workbook/workbook_internal.h"

namespace tamrel::workbook {
namespace {

// Print areas and titles move with the rows and columns of their sheet.
TEST(WorkbookNames, ReferencesMoveWithRowsAndColumns) {
  // The four values of the operation are: rows (true) or columns (false), insert (true) or delete
  // (false), the first row or column concerned, and how many.
  struct Case {
    const char* text;
    ShiftOp op;
    const char* expected;
  };
  // Inserting 3 rows at 5 stretches $1:$50 to $53; inserting at 60, below the area, changes
  // nothing; inserting at 10, its first row, moves it whole. Deleting rows 40 to 59 cuts the end
  // back to 39, and deleting all the rows a reference names leaves #REF!. References to another
  // sheet stay as they are, and those without dollar signs move too.
  const Case cases[] = {
      {"'Отчет'!$A$1:$J$50", {true, true, 5, 3}, "'Отчет'!$A$1:$J$53"},
      {"'Отчет'!$A$1:$J$50", {true, true, 60, 3}, "'Отчет'!$A$1:$J$50"},
      {"Отчет!$A$10:$J$50", {true, true, 10, 2}, "Отчет!$A$12:$J$52"},
      {"'Отчет'!$2:$3", {true, false, 1, 1}, "'Отчет'!$1:$2"},
      {"'Отчет'!$2:$3", {true, false, 2, 2}, "'Отчет'!#REF!"},
      {"'Отчет'!$A$5", {true, false, 5, 1}, "'Отчет'!#REF!"},
      {"'Отчет'!$A$1:$J$50", {true, false, 40, 20}, "'Отчет'!$A$1:$J$39"},
      {"'Отчет'!$A$1:$J$50", {false, false, 2, 1}, "'Отчет'!$A$1:$I$50"},
      {"'Отчет'!$A:$B,'Отчет'!$1:$2", {false, false, 1, 1}, "'Отчет'!$A:$A,'Отчет'!$1:$2"},
      {"'Другой'!$A$1:$J$50", {true, true, 1, 5}, "'Другой'!$A$1:$J$50"},
      {"SUM('Отчет'!B2:B9)", {true, true, 3, 1}, "SUM('Отчет'!B2:B10)"},
      {"'It''s'!A1", {true, true, 1, 1}, "'It''s'!A1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShiftReferences(c.text, "Отчет", c.op), c.expected) << c.text;
  // The sheet name is passed plain and the text has it quoted with the apostrophe doubled; the two
  // must still match. In the table the same text stays put because the sheet there is another one.
  EXPECT_EQ(ShiftReferences("'It''s'!A1", "It's", {true, true, 1, 1}), "'It''s'!A2");
}

TEST(WorkbookNames, PrintAreaOfATemplateGrowsWithItsTable) {
  Workbook book = Workbook::CreateNew("Отчет");
  std::string bytes = book.SaveToBytes();
  std::string wb = PartOf(bytes, "xl/workbook.xml");
  // The definition is spliced in right after the sheet list by replacing the 9 characters of
  // "</sheets>". The localSheetId of 0 ties the name to the first sheet.
  wb.replace(wb.find("</sheets>"), 9,
             "</sheets><definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">'Отчет'!$A$1:$D$4"
             "</definedName></definedNames>");
  Workbook t = Workbook::OpenXlsxBytes(ReplacePart(bytes, "xl/workbook.xml", wb));
  // Ten rows go in above row 3, so the area's last row moves from 4 to 14. Deleting its last
  // column then brings D back to C.
  t.sheet(0).InsertCopiedRows(3, 10);
  t.sheet(0).DeleteColumn(4);
  EXPECT_NE(PartOf(t.SaveToBytes(), "xl/workbook.xml").find(">'Отчет'!$A$1:$C$14</definedName>"), std::string::npos);
}

// The repeated heading rows of a book from outside are taken only as rows of the sheet: a run
// of digits past them is no heading.
TEST(WorkbookNames, PrintTitleRowsAreRowsOfTheSheet) {
  const std::string bytes = Workbook::CreateNew("Отчет").SaveToBytes();
  const std::string wb = PartOf(bytes, "xl/workbook.xml");
  // The optional holds the first and last heading row, or nothing when the text must not be taken
  // as a heading.
  struct Case {
    std::string text;
    std::optional<std::pair<int, int>> rows;
  } cases[] = {
      {"'Отчет'!$3:$4", std::pair{3, 4}},
      {"'Отчет'!$A:$B,'Отчет'!$5:$6", std::pair{5, 6}},
      {"'Отчет'!$1:$1048576", std::pair{1, 1048576}},
      {"'Отчет'!$1:$1048577", std::nullopt},
      {"'Отчет'!$2147483648:$2147483649", std::nullopt},
      {"'Отчет'!$" + std::string(400, '9') + ":$1", std::nullopt},
      {"'Отчет'!$0:$2", std::nullopt},
      {"'Отчет'!$00000000000000000003:$4", std::nullopt},
  };
  // The bad numbers go past the last row by one, past a 32-bit int, and past every integer type
  // with 400 digits. Row zero and a 3 behind a long run of zeros are refused too, and a combined
  // definition yields its row half.
  for (const Case& c : cases) {
    std::string altered = wb;
    altered.replace(altered.find("</sheets>"), 9,
                    "</sheets><definedNames><definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">" + c.text +
                        "</definedName></definedNames>");
    const Workbook t = Workbook::OpenXlsxBytes(ReplacePart(bytes, "xl/workbook.xml", altered));
    // A refused heading is reported as absent; the book itself still opens.
    EXPECT_EQ(t.sheet(0).PrintTitleRows(), c.rows) << c.text;
  }
}

}  // namespace
}  // namespace tamrel::workbook

namespace tamrel::workbook {
namespace {

// Page setup, print area, repeated headings, own names and page breaks survive a save and
// a reopen, and the names and breaks follow the rows that the output inserts and deletes.
TEST_F(WorkbookFiles, PrintSettingsFollowTheTable) {
  Workbook book = Workbook::CreateNew("Отчет");
  Sheet& s = book.sheet(0);
  const int wrap = book.AddStyle({.fontSize = 8, .wrap = true});
  s.Set(10, 1, CellValue::Str("Руководитель"));
  // A5 gets a wrapping 8-point style but no text, so the style checks below also cover a cell
  // without a value.
  s.SetStyle(5, 1, wrap);
  PageSetup p;
  p.landscape = true;
  p.fitToPage = true;
  p.fitToWidth = 1;
  // Zero leaves the number of pages down the sheet open, while fitToWidth holds it to one page
  // across.
  p.fitToHeight = 0;
  p.left = p.right = 0.4;
  p.centerHorizontally = true;
  s.SetPageSetup(p);
  s.SetPrintArea({1, 1, 12, 6});
  s.SetPrintTitleRows(3, 4);
  s.DefineName("Подписи", {10, 1, 12, 6});
  // Each number is the row a new page starts with. The list is unsorted and holds a repeat, and a
  // break before row 1 would cut off nothing.
  s.SetRowBreaks({9, 7, 9, 1});
  book.Save(Path("print.xlsx"));

  Workbook t = Workbook::Open(Path("print.xlsx"));
  Sheet& r = t.sheet(0);
  EXPECT_EQ(r.GetPageSetup(), p);
  EXPECT_EQ(r.PrintArea(), (Range{1, 1, 12, 6}));
  EXPECT_EQ(r.PrintTitleRows(), (std::pair{3, 4}));
  EXPECT_EQ(r.NamedRange("Подписи"), (Range{10, 1, 12, 6}));
  EXPECT_EQ(r.NamedRange("Нет"), std::nullopt);
  EXPECT_EQ(r.RowBreaks(), (std::vector<int>{7, 9}));  // sorted, once each, none before row 2
  EXPECT_EQ(r.FontSizeOf(5, 1), 8);
  EXPECT_TRUE(r.WrapsText(5, 1));
  EXPECT_FALSE(r.WrapsText(10, 1));
  // A10 was given no style, so this is the default font size of a new book.
  EXPECT_EQ(r.FontSizeOf(10, 1), 11);

  r.InsertCopiedRows(5, 3);  // lines added inside the table
  r.DeleteRows(2, 1);        // a header row above the headings goes
  // Three rows in at 5 and then row 2 out is a net shift of 2 for everything below: the area's end
  // goes 12, 15, 14 and the breaks 7 and 9 become 9 and 11. The headings at 3 and 4 lie above the
  // insertion and only move up by one.
  EXPECT_EQ(r.PrintArea(), (Range{1, 1, 14, 6}));
  EXPECT_EQ(r.PrintTitleRows(), (std::pair{2, 3}));
  EXPECT_EQ(r.NamedRange("Подписи"), (Range{12, 1, 14, 6}));
  EXPECT_EQ(r.RowBreaks(), (std::vector<int>{9, 11}));
  EXPECT_EQ(r.GetPageSetup(), p);

  PageSetup portrait;
  r.SetPageSetup(portrait);  // set again: one element each, changed in place
  EXPECT_EQ(r.GetPageSetup(), portrait);
  r.SetRowBreaks({});
  EXPECT_TRUE(r.RowBreaks().empty());
  const std::string xml = PartOf(t.SaveToBytes(), "xl/worksheets/sheet1.xml");
  // The first and the last match being the same place means that setting the page up again did not
  // write a second element.
  EXPECT_EQ(xml.find("pageSetup "), xml.rfind("pageSetup "));
  EXPECT_LT(xml.find("<pageMargins"), xml.find("<pageSetup"));
  // An empty list takes the element away altogether and does not leave an empty one behind.
  EXPECT_EQ(xml.find("rowBreaks"), std::string::npos);

  const char* python = std::getenv("TAMREL_TEST_PYTHON");
  // A plain return and not a skip, because the checks above have already run and count.
  if (!python || !*python) return;
  // The script reads print.xlsx as it was first saved; the later row changes exist only in memory,
  // so the original numbers are expected.
  os::WriteFileSafe(Path("read.py"),
                    "import sys, openpyxl\n"
                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                    "ps = ws.page_setup\n"
                    "out = [ps.orientation, str(ps.paperSize), str(ps.fitToWidth), str(ps.fitToHeight),\n"
                    "       str(ws.sheet_properties.pageSetUpPr.fitToPage), str(ws.print_title_rows), str(ws.print_area),\n"
                    "       ','.join(str(b.id) for b in ws.row_breaks.brk), str(ws.page_margins.left),\n"
                    "       str(ws.print_options.horizontalCentered)]\n"
                    "open(sys.argv[2], 'w', encoding='utf-8').write('\\n'.join(out))\n");
  std::string cmd = std::string(python) + " '" + Path("read.py") + "' '" + Path("print.xlsx") + "' '" + Path("seen.txt") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The breaks read 6 and 8, not 7 and 9, because the file records the row above a break while the
  // library names the row below it. Paper size 9 is A4.
  EXPECT_EQ(os::ReadFile(Path("seen.txt")).value_or(""),
            "landscape\n9\n1\n0\nTrue\n$3:$4\n['$A$1:$F$12']\n6,8\n0.4\nTrue");
}

}  // namespace
}  // namespace tamrel::workbook

namespace tamrel::workbook {
namespace {

// A long name gets the lines it needs; pages break between rows only, each holding no more
// than fits, and the signature block goes with the table's last line.
TEST(WorkbookPrint, RowsFitTheirTextsAndPagesKeepTheSignatures) {
  Workbook book = Workbook::CreateNew("Отчет");
  Sheet& s = book.sheet(0);
  const int name = book.AddStyle({.fontSize = 8, .border = true, .wrap = true});
  s.SetColumnWidth(1, 30);
  s.SetColumnWidth(2, 12);
  s.Set(1, 1, CellValue::Str("Наименование показателя"));
  for (int r = 2; r <= 90; ++r) {
    s.Set(r, 1, CellValue::Str("Строка " + std::to_string(r)));
    s.SetStyle(r, 1, name);
    s.Set(r, 2, CellValue::Str("1 234.00"));
  }
  std::string longName;
  // The phrase is 22 characters long with its space, so twelve of them make 264.
  for (int i = 0; i < 12; ++i) longName += "Нематериальные активы ";
  s.Set(5, 1, CellValue::Str(longName));
  s.Set(96, 1, CellValue::Str("Руководитель"));
  s.Set(99, 1, CellValue::Str("Главный бухгалтер"));
  // Row heights are settled before any page is cut, because the pages are filled by height.
  s.FitRowHeights(1, 99);
  // 264 characters at about 36 a line need 8 lines, and 8 lines of 8-point text at 1.3 spacing
  // come to 83.2 points.
  EXPECT_GE(*s.RowHeight(5), 8 * 1.3 * 8);  // some 260 characters at about 36 a line
  EXPECT_LT(*s.RowHeight(6), 20);           // one line (of the amount's larger font)
  PageSetup p;
  p.fitToPage = true;
  p.fitToHeight = 0;
  s.SetPageSetup(p);
  s.SetPrintArea({1, 1, 99, 2});
  s.SetPrintTitleRows(1, 1);
  const auto free = s.BreakPages();
  ASSERT_FALSE(free.empty());
  // The two rows bound a block that must stay on one page, here the table's last line at 90 and
  // the signatures down to 99. A break before 90 is allowed; one before any of 91 to 99 is not.
  const auto kept = s.BreakPages(90, 99);
  // BreakPages also stores its breaks in the sheet, replacing those of the free run before it.
  EXPECT_EQ(s.RowBreaks(), kept);
  for (int b : kept) EXPECT_FALSE(b > 90 && b <= 99) << b;
  // A page of rows (and the heading again) stays within the A4 height.
  std::vector<int> starts = {1};
  starts.insert(starts.end(), kept.begin(), kept.end());
  // Row 100 is the end marker one past the last row, so the final page is measured by the same
  // loop.
  starts.push_back(100);
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    // From the second page on, the repeated heading takes room as well. A row without a height of
    // its own counts as 15 points.
    double h = i > 0 ? s.RowHeight(1).value_or(15) : 0;
    for (int r = starts[i]; r < starts[i + 1]; ++r) h += s.RowHeight(r).value_or(15);
    // A4 is 841.9 points high, and 1.5 inches of margins at 72 points an inch take 108, which
    // leaves 733.9 for the rows.
    EXPECT_LE(h, 841.9 - 1.5 * 72) << "page " << i + 1;
  }
  s.SetRowHidden(50, true);  // a hidden row takes no room and is never refitted
  s.FitRowHeights(50, 50);
  EXPECT_TRUE(s.RowHidden(50));
}

// Two tables with headings of their own: a page the first table's lines continue on starts with
// a copy of its heading, and the second table's title, heading and first line stay together.
TEST(WorkbookPrint, TablesOfTheirOwnRepeatTheirHeadings) {
  Workbook book = Workbook::CreateNew("Отчет");
  Sheet& s = book.sheet(0);
  s.SetColumnWidth(1, 30);
  // Lays out a title, a merged heading, a row of column numbers and then the lines, and returns
  // the matching description. For first = 1 and 60 lines that is {1, 1, 3, 63}: heading rows 1 to
  // 3, last line at 63.
  auto table = [&](int first, int lines, const std::string& title) {
    s.Set(first, 1, CellValue::Str(title));
    s.Set(first + 1, 1, CellValue::Str("Номер счета"));
    s.AddMerge({first + 1, 1, first + 1, 2});
    s.Set(first + 2, 1, CellValue::Str("1"));
    for (int i = 0; i < lines; ++i) s.Set(first + 3 + i, 1, CellValue::Str("строка " + std::to_string(i + 1)));
    return Sheet::HeadedTable{first, first, first + 2, first + 2 + lines};
  };
  const Sheet::HeadedTable one = table(1, 60, "Раздел 1");
  const Sheet::HeadedTable two = table(65, 10, "Раздел 2");
  s.Set(80, 1, CellValue::Str("Руководитель"));
  PageSetup p;
  p.fitToPage = true;
  p.fitToHeight = 0;
  s.SetPageSetup(p);
  s.SetPrintArea({1, 1, 80, 2});
  s.DefineName("Подписи", {80, 1, 80, 2});
  // Rows 75 to 80, the second table's end and the signature, are to stay together. They are given
  // in the numbering before the call, whereas the returned breaks count the heading rows it
  // inserts.
  const auto breaks = s.BreakPagesRepeatingHeadings({one, two}, 75, 80);
  ASSERT_FALSE(breaks.empty());
  // The first page ends inside table one: the next starts with its title, heading and numbers.
  const int b = breaks[0];
  EXPECT_GT(b, 4);
  EXPECT_LT(b, 64);
  EXPECT_EQ(s.Get(b, 1).text, "Раздел 1");
  EXPECT_EQ(s.Get(b + 1, 1).text, "Номер счета");
  EXPECT_EQ(s.Get(b + 2, 1).text, "1");
  EXPECT_EQ(s.Get(b + 3, 1).text, "строка " + std::to_string(b - 3));
  // The heading's merge must be copied along with its text.
  EXPECT_NE(std::find(s.Merges().begin(), s.Merges().end(), Range{b + 1, 1, b + 1, 2}), s.Merges().end());
  // Everything below moved down by the inserted heading, the print area and signatures too.
  EXPECT_EQ(s.Get(68, 1).text, "Раздел 2");
  // The print area's end moves from 80 to 83 and the second title from 65 to 68: three rows, so
  // the heading was repeated exactly once.
  EXPECT_EQ(s.PrintArea()->lastRow, 83);
  EXPECT_EQ(s.NamedRange("Подписи")->firstRow, 83);
  for (int r : breaks) EXPECT_FALSE(r > 68 && r <= 71) << r;  // title, heading and first line together
  EXPECT_EQ(s.RowBreaks(), breaks);
}

}  // namespace
}  // namespace tamrel::workbook

namespace tamrel::workbook {
namespace {

// A book whose first sheet holds `sheetData` (the element's content) and a second sheet.
std::string BookWithSheetData(const std::string& sheetData) {
  Workbook book = Workbook::CreateNew("Лист1");
  book.AddSheet("Второй").Set(1, 1, CellValue::Num(7));
  std::string bytes = book.SaveToBytes();
  std::string sheet = PartOf(bytes, "xl/worksheets/sheet1.xml");
  // An empty sheet is written with this self-closed element of 12 characters, which makes room for
  // any content, including rows the library itself would refuse to write.
  const std::size_t at = sheet.find("<sheetData/>");
  sheet.replace(at, 12, "<sheetData>" + sheetData + "</sheetData>");
  return ReplacePart(bytes, "xl/worksheets/sheet1.xml", sheet);
}

// Rows of one number each, in column B, equal to the row's own number, so a value that is read
// tells where it came from.
std::string Rows(int first, int last) {
  std::string out;
  for (int r = first; r <= last; ++r)
    out += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r) +
           "</v></c></row>";
  return out;
}

// The import's reading: the first sheet and what it needs are unpacked, nothing else (a large
// part the sheet does not use, the other sheets), and the book is not one to save.
TEST_F(WorkbookFiles, BoundedOpenUnpacksOnlyWhatTheFirstSheetNeeds) {
  std::string noise(2 << 20, '\0');
  unsigned x = 12345;
  // Pseudo-random bytes hardly compress, so the 2 MiB part is large both packed and unpacked, and
  // unpacking it would show clearly in the byte count.
  for (char& ch : noise) ch = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  const std::string bytes = ReplacePart(BookWithSheetData(Rows(1, 3)), "xl/media/big.bin", noise);
  os::WriteFileSafe(Path("b.xlsx"), bytes);
  ReadCount count;
  Workbook book = Workbook::OpenFirstSheet(Path("b.xlsx"), SheetBounds(), &count);
  // The book in the file has two sheets; this kind of open shows only the first.
  EXPECT_EQ(book.SheetCount(), 1);
  EXPECT_EQ(book.sheet(0).Get(3, 2), CellValue::Num(3));
  EXPECT_EQ(std::count(count.parts.begin(), count.parts.end(), "xl/media/big.bin"), 0);
  EXPECT_EQ(std::count(count.parts.begin(), count.parts.end(), "xl/worksheets/sheet2.xml"), 0);
  EXPECT_EQ(std::count(count.parts.begin(), count.parts.end(), "xl/worksheets/sheet1.xml"), 1);
  EXPECT_LT(count.unpackedBytes, 64 << 10);
  // A book read in part lacks the other sheets and parts, so saving it would lose them; it refuses
  // instead.
  EXPECT_THROW(book.SaveToBytes(), WorkbookError);
  // A package that declares more than a report book holds is refused from its index alone.
  SheetBounds bounds;
  bounds.maxBookBytes = 1 << 20;
  ReadCount none;
  EXPECT_THROW(Workbook::OpenFirstSheet(Path("b.xlsx"), bounds, &none), WorkbookError);
  // Zero bytes unpacked shows that the sizes declared in the zip index were enough for the
  // refusal.
  EXPECT_EQ(none.unpackedBytes, 0);
}

// Past a bound the open is refused, having read no further than the bound: a row numbered a
// million, more rows or cells than a report sheet has (refused while the part is unpacked), a
// cell beyond the columns, a part larger than its bound (refused before it is unpacked).
TEST_F(WorkbookFiles, BoundedOpenRefusesPastItsBoundsBeforeReadingOn) {
  SheetBounds small;
  small.maxCells = 500;
  SheetBounds tinyPart;
  tinyPart.maxPartBytes = 2000;
  // Each case names the words its message must contain and the most bytes that may have been
  // unpacked by then, so that refusing late fails as well as not refusing.
  struct Case {
    const char* what;
    std::string sheetData;
    SheetBounds bounds;
    std::string piece;
    long long maxUnpacked;
  } cases[] = {
      {"row 1000000", Rows(1, 3) + Rows(1000000, 1000000), {}, "строка 1000000, а читается не более 10000 строк", 1 << 20},
      {"30000 rows", Rows(1, 30000), {}, "строка 10001", 700 << 10},  // of about 1.5 MB
      {"cells", Rows(1, 3000), small, "ячеек на листе больше 500", 200 << 10},
      {"column", "<row r=\"1\"><c r=\"ZZ1\"><v>1</v></c></row>", {}, "ячейка ZZ1 дальше 256-го столбца", 1 << 20},
      {"part", Rows(1, 100), tinyPart, "часть xl/worksheets/sheet1.xml размером", 1 << 20},
  };
  for (const Case& c : cases) {
    const std::string bytes = BookWithSheetData(c.sheetData);
    os::WriteFileSafe(Path("r.xlsx"), bytes);
    ReadCount count;
    try {
      Workbook::OpenFirstSheet(Path("r.xlsx"), c.bounds, &count);
      // Reached only when the open did not throw, which is the failure here.
      ADD_FAILURE() << c.what << ": opened";
    } catch (const WorkbookError& e) {
      EXPECT_NE(std::string(e.what()).find(c.piece), std::string::npos) << c.what << ": " << e.what();
      // The file's name must be in the message, so that a user importing several files knows which
      // one is meant.
      EXPECT_NE(std::string(e.what()).find("r.xlsx"), std::string::npos) << e.what();
    }
    EXPECT_LT(count.unpackedBytes, c.maxUnpacked) << c.what;
    // The sheet was given up while unpacked (a cell's column is judged when the small sheet is read).
    if (std::string(c.what) != "column") { EXPECT_EQ(std::count(count.parts.begin(), count.parts.end(), "xl/worksheets/sheet1.xml"), 0) << c.what; }
  }
}

// The bounds are for the cells that hold something: a formatted empty cell at row 12,000 or
// past the columns read (as a sheet formatted by whole columns carries) does not refuse a
// 66-row form, and is not read; a figure there does.
TEST_F(WorkbookFiles, BoundedOpenJudgesTheCellsThatHoldSomething) {
  // Row 12000 lies past the 10,000 rows read, but its one cell has a style and no value.
  const std::string formatted = "<row r=\"12000\"><c r=\"D12000\" s=\"0\"/></row>";
  // KZ is column 11 * 26 + 26 = 312, past the 256 read. The same row has a figure in B, so the row
  // must be kept while its empty cell is passed over.
  const std::string wide = "<row r=\"67\"><c r=\"B67\"><v>67</v></c><c r=\"KZ67\" s=\"0\"/></row>";
  os::WriteFileSafe(Path("e.xlsx"), BookWithSheetData(Rows(1, 66) + wide + formatted));
  const Workbook book = Workbook::OpenFirstSheet(Path("e.xlsx"), SheetBounds());
  EXPECT_EQ(book.sheet(0).Get(67, 2), CellValue::Num(67));
  EXPECT_TRUE(book.sheet(0).Get(12000, 4).IsEmpty());
  // A cell holds something if it has a value, a formula even without a stored result, or inline
  // text; each must be enough for a refusal at the same far places.
  struct Case {
    const char* what;
    std::string row;
    std::string piece;
  } cases[] = {
      {"a figure", "<row r=\"12000\"><c r=\"D12000\" s=\"0\"><v>5</v></c></row>", "на листе строка 12000"},
      {"a formula", "<row r=\"12000\"><c r=\"D12000\"><f>1+1</f></c></row>", "на листе строка 12000"},
      {"a text", "<row r=\"12000\"><c r=\"D12000\" t=\"inlineStr\"><is><t>x</t></is></c></row>", "на листе строка 12000"},
      {"past the columns", "<row r=\"67\"><c r=\"KZ67\"><v>5</v></c></row>", "ячейка KZ67 дальше 256-го столбца"},
  };
  for (const Case& c : cases) {
    os::WriteFileSafe(Path("e.xlsx"), BookWithSheetData(Rows(1, 66) + c.row));
    try {
      Workbook::OpenFirstSheet(Path("e.xlsx"), SheetBounds());
      ADD_FAILURE() << c.what << ": opened";
    } catch (const WorkbookError& e) {
      EXPECT_NE(std::string(e.what()).find(c.piece), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace tamrel::workbook
