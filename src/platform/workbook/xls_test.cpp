// Legacy .xls input. No xls writer library is installed, so the test writes a minimal BIFF8
// workbook in a compound file itself: one FAT sector, one directory sector, the stream.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/os/paths.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/mysheet.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/xls_book_testing.h"
#include "platform/xbase/date.h"

namespace tamrel::workbook {
namespace {

unsigned U16At(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

struct XlsCell {
  int row, col, xf;  // from 0
  double number;
  int sst = -1;      // a text from the shared table; -2 an empty cell of its format (BLANK)
};

// Globals: code page, fonts, formats, cell formats 0 General, 1 date, 2 "0000000"; one sheet,
// and a second one declaring `second` rows × columns (none when 0) that holds one number.
std::string BiffStream(const std::vector<std::u16string>& texts, const std::vector<XlsCell>& cells,
                       std::pair<unsigned, unsigned> second = {0, 0}, const std::string& names = "") {
  std::string globals = GlobalsHead();
  Bytes fmt;
  fmt.U16(164), fmt.U16(7), fmt.U8(0);
  fmt.Raw("0000000");
  globals += Record(0x041E, fmt);
  for (int i = 0; i < 15; ++i) globals += Xf(0);  // the style formats
  globals += Xf(0) + Xf(14) + Xf(164);            // cell formats 15, 16, 17
  Bytes sst;
  sst.U32(static_cast<unsigned>(texts.size())), sst.U32(static_cast<unsigned>(texts.size()));
  for (const auto& t : texts) sst.U16(static_cast<unsigned>(t.size())), sst.U8(1), sst.Utf16(t);
  std::string sheetRecordPlaceholder;
  Bytes bs;
  bs.U32(0), bs.U8(0), bs.U8(0), bs.U8(6), bs.U8(1);
  bs.Utf16(u"Баланс");
  std::string boundSheet = Record(0x0085, bs);
  std::string boundSecond;
  if (second.first > 0) {
    Bytes bs2;
    bs2.U32(0), bs2.U8(0), bs2.U8(0), bs2.U8(6), bs2.U8(1);
    bs2.Utf16(u"Данные");
    boundSecond = Record(0x0085, bs2);
  }
  std::string tail = Record(0x00FC, sst) + Record(0x000A, Bytes());
  tail = names + tail;
  std::size_t sheetPos = globals.size() + boundSheet.size() + boundSecond.size() + tail.size();
  std::memcpy(boundSheet.data() + 4, &sheetPos, 4);  // little-endian machine, as the format

  std::string sheet = Bof(0x0010);
  Bytes dim;
  int rows = 0, cols = 0;
  for (const auto& c : cells) rows = std::max(rows, c.row + 1), cols = std::max(cols, c.col + 1);
  dim.U32(0), dim.U32(rows), dim.U16(0), dim.U16(cols), dim.U16(0);
  sheet += Record(0x0200, dim);
  for (const auto& c : cells) {
    Bytes b;
    b.U16(c.row), b.U16(c.col), b.U16(c.xf);
    if (c.sst >= 0) {
      b.U32(c.sst);
      sheet += Record(0x00FD, b);
    } else if (c.sst == -2) {
      sheet += Record(0x0201, b);
    } else {
      b.F64(c.number);
      sheet += Record(0x0203, b);
    }
  }
  sheet += Record(0x000A, Bytes());
  if (second.first > 0) {
    std::size_t secondPos = sheetPos + sheet.size();
    std::memcpy(boundSecond.data() + 4, &secondPos, 4);
    sheet += Bof(0x0010);
    Bytes dim2;
    dim2.U32(0), dim2.U32(second.first), dim2.U16(0), dim2.U16(second.second), dim2.U16(0);
    sheet += Record(0x0200, dim2);
    Bytes b;
    b.U16(0), b.U16(0), b.U16(15), b.F64(42);
    sheet += Record(0x0203, b);
    sheet += Record(0x000A, Bytes());
  }
  return globals + boundSheet + boundSecond + tail + sheet;
}

TEST(LegacyXls, ReadsValuesTextsAndDates) {
  std::string dir = tamrel::testing::TempFolder("xlstest");
  std::string path = os::JoinPath(dir, "ИМПОРТ.XLS");
  double jan1 = SerialFromYmd(2026, 1, 1);
  os::WriteFileSafe(path, CompoundFile(BiffStream({u"Баланс", u"1,5"}, {{0, 0, 15, 0, 0},
                                                                         {1, 2, 17, 503730},
                                                                         {2, 2, 16, jan1},
                                                                         {4, 1, 15, 1234.5},
                                                                         {4, 2, 15, 0, 1}})));
  Workbook book = Workbook::Open(path);
  EXPECT_TRUE(book.IsLegacyXls());
  const Sheet& s = book.sheet(0);
  EXPECT_EQ(s.name(), "Баланс");
  EXPECT_EQ(s.Get(1, 1), CellValue::Str("Баланс"));
  EXPECT_EQ(s.Get(2, 3), CellValue::Num(503730));
  EXPECT_EQ(s.Get(3, 3), CellValue::DateSerial(jan1));
  EXPECT_EQ(s.DisplayText(3, 3), "01.01.2026");
  EXPECT_EQ(s.Get(5, 2), CellValue::Num(1234.5));
  EXPECT_EQ(s.DisplayText(5, 2), "1234,5");  // the reader gives no number formats
  EXPECT_EQ(s.Get(5, 3), CellValue::Str("1,5"));

  // Through the wrapper: a name ending .XLS with no xlsx beside it opens the xls itself.
  OfficeHooks quiet;
  quiet.showMessage = [](const std::string&) {};
  SetOfficeHooks(quiet);
  MyOffice office;
  ASSERT_TRUE(office.Create());
  office.Add(path);
  EXPECT_EQ(office.activeSheet->Cells(3, 3)->Value(), Value(Date::FromYmd(2026, 1, 1)));
  EXPECT_EQ(office.activeSheet->Cells(1, 1)->Text(), Value("Баланс"));
  office.Quit();
  SetOfficeHooks({});

  Limits().maxCells = 4;
  EXPECT_THROW(Workbook::Open(path), WorkbookError);
  Limits() = ReadLimits{};
  os::RemoveFolderTree(dir);
}

}  // namespace
}  // namespace tamrel::workbook

namespace tamrel::workbook {
namespace {

// A password-protected book is told as such, by either open: an encrypted xlsx (a compound
// file holding "EncryptedPackage") and an xls whose globals carry FILEPASS.
std::string NameRecord(const std::u16string& name, unsigned itab, unsigned ixti, Range r, unsigned ptg = 0x3B) {
  return XlsNameRecord(name, itab, ixti, r.firstRow, r.firstCol, r.lastRow, r.lastCol, ptg);
}

// A block of cells the book names (a printout's «Коды_строк» saved as .xls) is found by its name,
// as in an xlsx: a sheet's own name, and a book's name through its reference to the sheet.
TEST(LegacyXls, NamedBlocksOfCellsAreRead) {
  const std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string path = os::JoinPath(dir, "ПЕЧАТЬ.XLS");
  Bytes supbook;
  supbook.U16(1), supbook.U16(0x0401);
  Bytes externsheet;
  externsheet.U16(2), externsheet.U16(0), externsheet.U16(1), externsheet.U16(1), externsheet.U16(0), externsheet.U16(0),
      externsheet.U16(0);
  const std::string names = Record(0x01AE, supbook) + Record(0x0017, externsheet) +
                            NameRecord(u"Коды_строк", 1, 0, {13, 2, 15, 2}) +
                            NameRecord(u"Book", 0, 1, {3, 1, 3, 1}, 0x3A) +
                            NameRecord(u"Far", 0, 7, {3, 1, 3, 1}, 0x3A);  // a reference the book lacks
  os::WriteFileSafe(path, CompoundFile(BiffStream({u"010"}, {{12, 1, 15, 0, 0}}, {0, 0}, names)));
  Workbook book = Workbook::Open(path);
  const Sheet& s = book.sheet(0);
  EXPECT_EQ(s.Get(13, 2), CellValue::Str("010"));
  ASSERT_TRUE(s.NamedRange("Коды_строк"));
  EXPECT_EQ(*s.NamedRange("Коды_строк"), (Range{13, 2, 15, 2}));
  ASSERT_TRUE(s.NamedRange("Book"));
  EXPECT_EQ(*s.NamedRange("Book"), (Range{3, 1, 3, 1}));
  EXPECT_FALSE(s.NamedRange("Far"));
  os::RemoveFolderTree(dir);
}

TEST(LegacyXls, PasswordProtectedBookIsRefusedAsSuch) {
  const std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string plain = BiffStream({u"x"}, {{0, 0, 15, 1}});
  const std::size_t bofEnd = 4 + U16At(plain, 2);
  Bytes pass;
  pass.U16(0), pass.U16(0x1234), pass.U16(0x5678);
  const std::string files[] = {CompoundFile(std::string(4096, 'x'), u"EncryptedPackage"),
                               CompoundFile(plain.substr(0, bofEnd) + Record(0x002F, pass) + plain.substr(bofEnd))};
  const std::string path = os::JoinPath(dir, "p.xls");
  for (const std::string& bytes : files) {
    os::WriteFileSafe(path, bytes);
    for (const bool bounded : {false, true}) {
      try {
        bounded ? Workbook::OpenFirstSheet(path, SheetBounds()) : Workbook::Open(path);
        ADD_FAILURE() << "opened";
      } catch (const WorkbookError& e) {
        EXPECT_NE(std::string(e.what()).find("защищена паролем"), std::string::npos) << e.what();
      }
    }
  }
  os::RemoveFolderTree(dir);
}

// The import reads the first sheet only; the reader makes room for what every sheet declares,
// so a later sheet declaring a whole legacy sheet refuses the book before a cell is read.
TEST(LegacyXls, FirstSheetOpenBoundsEverySheetTheReaderTouches) {
  const std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string path = os::JoinPath(dir, "two.xls");
  const std::vector<XlsCell> first = {{0, 0, 15, 0, 0}, {1, 1, 15, 12.5}};
  os::WriteFileSafe(path, CompoundFile(BiffStream({u"0503730"}, first, {65536, 75})));
  try {
    Workbook::OpenFirstSheet(path, SheetBounds());
    ADD_FAILURE() << "opened";
  } catch (const WorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find("лист 2 объявляет 65536 × 75 ячеек"), std::string::npos) << e.what();
  }
  // A small second sheet is neither refused nor read.
  os::WriteFileSafe(path, CompoundFile(BiffStream({u"0503730"}, first, {100, 10})));
  Workbook book = Workbook::OpenFirstSheet(path, SheetBounds());
  EXPECT_EQ(book.SheetCount(), 1);
  EXPECT_EQ(book.sheet(0).Get(1, 1), CellValue::Str("0503730"));
  EXPECT_EQ(book.sheet(0).Get(2, 2), CellValue::Num(12.5));
  EXPECT_EQ(Workbook::Open(path).SheetCount(), 2);
  os::RemoveFolderTree(dir);
}

// Opens `path` in a child whose address space may grow by 100 MB at most; 0 when the open was
// refused as too large saying `said`, 2 opened, 3 another message, 5 out of memory, -1 a signal.
int OpenInABoundedChild(const std::string& path, bool bounded, const std::string& said,
                        const char* refusal = "слишком велика") {
  [[maybe_unused]] auto vmKb = [] {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7));
    return 0LL;
  };
  const pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers reserve their shadow memory up front: no bound on the address space there.
    const rlim_t limit = static_cast<rlim_t>(vmKb() + 100 * 1024) * 1024;
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(4);
#endif
    try {
      bounded ? Workbook::OpenFirstSheet(path, SheetBounds()) : Workbook::Open(path);
      _exit(2);  // opened
    } catch (const WorkbookError& e) {
      const std::string text = e.what();
      _exit(text.find(refusal) != std::string::npos && text.find(said) != std::string::npos ? 0 : 3);
    } catch (...) {
      _exit(5);  // out of memory
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A chart embedded in a sheet is a substream of its own (BOF of kind 0x20 … EOF) inside the
// sheet's, as LibreOffice writes it: libfreexl then drops every sheet of the book. The chart is
// passed over and the cells around it are read, by either open.
TEST(LegacyXls, AChartEmbeddedInTheSheetIsPassedOver) {
  const std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string path = os::JoinPath(dir, "chart.xls");
  std::string stream = BiffStream({u"0503730"}, {{4, 9, 15, 0, 0}, {20, 2, 15, 100.5}, {21, 2, 15, 201}});
  // Into the sheet, before its cells: an OBJ, then the chart with records of its own.
  const std::size_t dimensions = stream.find(std::string("\x00\x02\x0E\x00", 4));
  ASSERT_NE(dimensions, std::string::npos);
  Bytes chartHead, protect;
  chartHead.U32(0), chartHead.U32(0), chartHead.U32(0x01000000), chartHead.U32(0x00A00000);
  protect.U16(1);
  std::string chart = Record(0x005D, Bytes()) + Bof(0x0020) + Record(0x1002, chartHead) + Record(0x0012, protect) +
                      Record(0x000A, Bytes());
  stream.insert(dimensions + 4 + 14, chart);
  os::WriteFileSafe(path, CompoundFile(stream));
  for (const bool bounded : {true, false}) {
    const Workbook book = bounded ? Workbook::OpenFirstSheet(path, SheetBounds()) : Workbook::Open(path);
    EXPECT_EQ(book.sheet(0).Get(5, 10), CellValue::Str("0503730")) << bounded;
    EXPECT_EQ(book.sheet(0).Get(21, 3), CellValue::Num(100.5)) << bounded;
    EXPECT_EQ(book.sheet(0).Get(22, 3), CellValue::Num(201)) << bounded;
  }
  os::RemoveFolderTree(dir);
}

// The import's bounds are for the cells that hold something: a formatted empty cell far below
// a 66-row form (which widens what the sheet declares) is not read, while a figure there, or
// past the columns read, refuses the book.
TEST(LegacyXls, AFormattedEmptyCellFarBelowTheFormIsNotRead) {
  const std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string path = os::JoinPath(dir, "f.xls");
  std::vector<XlsCell> form;
  for (int r = 0; r < 66; ++r) form.push_back({r, 1, 15, static_cast<double>(r + 1)});
  std::vector<XlsCell> blankBelow = form, figureBelow = form;
  blankBelow.push_back({11999, 3, 15, 0, -2});
  figureBelow.push_back({11999, 3, 15, 5});
  os::WriteFileSafe(path, CompoundFile(BiffStream({u"x"}, blankBelow)));
  const Workbook book = Workbook::OpenFirstSheet(path, SheetBounds());
  EXPECT_EQ(book.sheet(0).Get(66, 2), CellValue::Num(66));
  EXPECT_TRUE(book.sheet(0).Get(12000, 4).IsEmpty());
  os::WriteFileSafe(path, CompoundFile(BiffStream({u"x"}, figureBelow)));
  try {
    Workbook::OpenFirstSheet(path, SheetBounds());
    ADD_FAILURE() << "opened";
  } catch (const WorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find("на листе строка 12000, а читается не более 10000 строк"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Workbook::Open(path).sheet(0).Get(12000, 4), CellValue::Num(5)) << "the general open reads it";
  os::RemoveFolderTree(dir);
}

// A book of a few kilobytes whose sheets declare whole legacy sheets is refused from the sizes
// it declares, named for what it is, before the reader makes room for them: each open runs in
// a child whose address space may grow by 100 MB at most.
TEST(LegacyXls, HugeDeclaredSheetsAreRefusedWithinABoundedMemory) {
  const std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string path = os::JoinPath(dir, "huge.xls");
  using Dims = std::vector<std::pair<unsigned, unsigned>>;
  const Dims whole4(4, {65536, 256}), whole16(16, {65536, 256});
  Dims smallFirst = {{10, 10}};
  smallFirst.insert(smallFirst.end(), 3, {65536, 256});
  struct Case {
    const char* what;
    Dims dims;
    bool bounded;  // the import's open, else the general one
    std::string said;
  } cases[] = {
      {"4 whole sheets, import", whole4, true,
       "лист 1 объявляет 65536 × 256 ячеек, а на всех листах книги читается не более 3000000"},
      {"16 whole sheets, import", whole16, true,
       "лист 1 объявляет 65536 × 256 ячеек, а на всех листах книги читается не более 3000000"},
      {"a small first sheet, import", smallFirst, true,
       "лист 2 объявляет 65536 × 256 ячеек, а на всех листах книги читается не более 3000000"},
      {"16 whole sheets", whole16, false, "лист 1 объявляет 65536 × 256 ячеек"},
      {"a small first sheet", smallFirst, false, "лист 2 объявляет 65536 × 256 ячеек"},
  };
  for (const Case& c : cases) {
    os::WriteFileSafe(path, XlsDeclaringSheets(c.dims));
    ASSERT_LT(os::FileSize(path).value_or(1 << 30), 16 * 1024) << c.what;
    EXPECT_EQ(OpenInABoundedChild(path, c.bounded, c.said), 0) << c.what << " (2 opened, 3 another message, 5 out of memory)";
  }
  // The message as the user reads it.
  os::WriteFileSafe(path, XlsDeclaringSheets(smallFirst));
  try {
    Workbook::OpenFirstSheet(path, SheetBounds());
    ADD_FAILURE() << "opened";
  } catch (const WorkbookError& e) {
    EXPECT_EQ(std::string(e.what()), "Книга «" + path + "» слишком велика или составлена неправильно (лист 2 объявляет "
                                     "65536 × 256 ячеек, а на всех листах книги читается не более 3000000); чтение "
                                     "отменено.");
  }
  // Sizes a report needs open as before.
  os::WriteFileSafe(path, XlsDeclaringSheets({{200, 20}, {300, 30}}));
  EXPECT_EQ(Workbook::OpenFirstSheet(path, SheetBounds()).sheet(0).Get(1, 1), CellValue::Num(42));
  EXPECT_EQ(Workbook::Open(path).SheetCount(), 2);
  os::RemoveFolderTree(dir);
}

// libfreexl reads the first directory entry of whatever type whose name is exactly "Workbook"
// or "Book", by the characters its length covers. A book holding another candidate besides
// (another case, an unused or storage entry, a name whose length leaves out its last letters)
// has every candidate judged, so the stream the library reads cannot slip past the bounds or
// the walk. Each open runs in a child whose address space may grow by 100 MB at most; a run
// of this test under valgrind 3.19 (memcheck, children too) reports no error.
TEST(LegacyXls, EveryStreamTheReaderMayTakeForTheWorkbookIsJudged) {
  const std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string path = os::JoinPath(dir, "two.xls");
  const std::string harmless = XlsStreamDeclaringSheets({{10, 10}});
  const std::string huge = XlsStreamDeclaringSheets(std::vector<std::pair<unsigned, unsigned>>(4, {65536, 256}));
  const std::string declared = "лист 1 объявляет 65536 × 256 ячеек";
  // A shared-string table whose text runs past its record: the walk refuses it.
  std::string damaged = BiffStream({u"Текст"}, {{0, 0, 15, 0, 0}});
  const std::size_t sst = damaged.find(std::string("\xFC\x00", 2));
  ASSERT_NE(sst, std::string::npos);
  damaged[sst + 4 + 8] = '\x7F';  // the first text's length
  auto withNameBytes = [](std::string book, unsigned entry, unsigned bytes) {
    book[1024 + 128 * entry + 64] = static_cast<char>(bytes);
    return book;
  };
  struct Case {
    const char* what;
    std::string book;
    std::string said;
    const char* refusal = "слишком велика";
  } cases[] = {
      {"a harmless WORKBOOK before the Workbook", CompoundFileOf({{u"WORKBOOK", harmless}, {u"Workbook", huge}}), declared},
      {"a harmless Workbook before a WORKBOOK", CompoundFileOf({{u"Workbook", harmless}, {u"WORKBOOK", huge}}), declared},
      {"a harmless book before the Book", CompoundFileOf({{u"book", harmless}, {u"Book", huge}}), declared},
      {"an unused entry named Workbook", CompoundFileOf({{u"Workbook", huge, 0}, {u"WORKBOOK", harmless}}), declared},
      {"a storage named Workbook", CompoundFileOf({{u"Workbook", huge, 1}, {u"WORKBOOK", harmless}}), declared},
      {"a name length without its NUL",
       withNameBytes(CompoundFileOf({{u"WorkbookX", huge}, {u"WORKBOOK", harmless}}), 1, 16), declared},
      {"damaged records behind a harmless WORKBOOK", CompoundFileOf({{u"WORKBOOK", harmless}, {u"Workbook", damaged}}),
       "таблица строк", "повреждена"},
  };
  for (const Case& c : cases) {
    os::WriteFileSafe(path, c.book);
    ASSERT_LT(os::FileSize(path).value_or(1 << 30), 100 * 1024) << c.what;
    for (const bool bounded : {true, false})
      EXPECT_EQ(OpenInABoundedChild(path, bounded, c.said, c.refusal), 0)
          << c.what << (bounded ? ", import" : "") << " (2 opened, 3 another message, 5 out of memory)";
  }
  // Two harmless candidates (a book saved for Excel 5.0/95 and 97 at once) open as before.
  os::WriteFileSafe(path, CompoundFileOf({{u"Book", harmless}, {u"Workbook", XlsStreamDeclaringSheets({{20, 20}})}}));
  EXPECT_EQ(Workbook::OpenFirstSheet(path, SheetBounds()).sheet(0).Get(1, 1), CellValue::Num(42));
  EXPECT_EQ(Workbook::Open(path).SheetCount(), 1);
  os::RemoveFolderTree(dir);
}

TEST(LegacyXls, DamagedFilesGiveAMessage) {
  std::string dir = tamrel::testing::TempFolder("xlstest");
  std::string good = CompoundFile(BiffStream({u"Текст"}, {{0, 0, 15, 0, 0}, {1, 1, 16, 45000}}));
  unsigned seed = 99;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  std::string path = os::JoinPath(dir, "m.xls");
  // Each damaged copy either still reads (a byte changed where nothing looks) or is refused with
  // a message the user can read; nothing else escapes, and the cut copies are refused.
  int refused = 0, cutRefused = 0;
  for (int i = 0; i < 200; ++i) {
    std::string m = good;
    const bool cut = i % 4 == 0;
    if (cut) m.resize(512 + next() % (m.size() - 512));
    for (int k = 0; k < 4; ++k) m[next() % m.size()] = static_cast<char>(next());
    ASSERT_TRUE(os::WriteFileSafe(path, m));
    try {
      Workbook::Open(path).sheet(0).DisplayText(2, 2);
    } catch (const WorkbookError& e) {
      const std::string said = e.what();
      ++refused, cutRefused += cut;
      // Russian: a Cyrillic letter's lead byte in UTF-8
      EXPECT_NE(said.find_first_of("\xD0\xD1"), std::string::npos) << i << ": " << said;
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(cutRefused, 0);
  os::RemoveFolderTree(dir);
}

}  // namespace
}  // namespace tamrel::workbook

namespace tamrel::workbook {
namespace {

// The directory is checked before the library sees the file: a name length past the entry's
// 64 bytes, a stream whose sectors leave the file, an unknown entry type.
TEST(LegacyXls, HostileDirectoryIsRefusedBeforeTheLibraryReadsIt) {
  std::string dir = tamrel::testing::TempFolder("xlstest");
  const std::string good = CompoundFile(BiffStream({u"Текст"}, {{0, 0, 15, 0, 0}}));
  const std::size_t workbookEntry = 1024 + 128;
  struct Case {
    const char* what;
    std::size_t at;
    std::string bytes;
  };
  const Case cases[] = {
      {"name length 0x86A0", workbookEntry + 64, std::string("\xA0\x86", 2)},
      {"odd name length", workbookEntry + 64, std::string("\x11\x00", 2)},
      {"unknown type", workbookEntry + 66, std::string("\x09", 1)},
      {"start sector past the end", workbookEntry + 116, std::string("\x00\x10\x00\x00", 4)},
      {"size past the end", workbookEntry + 120, std::string("\x00\x00\x10\x00", 4)},
      {"sibling that does not exist", workbookEntry + 68, std::string("\x40\x00\x00\x00", 4)},
  };
  const std::string path = os::JoinPath(dir, "h.xls");
  for (const Case& c : cases) {
    std::string bad = good;
    bad.replace(c.at, c.bytes.size(), c.bytes);
    os::WriteFileSafe(path, bad);
    try {
      Workbook::Open(path);
      ADD_FAILURE() << c.what << ": opened";
    } catch (const WorkbookError& e) {
      EXPECT_EQ(std::string(e.what()).find("код"), std::string::npos) << c.what << ": " << e.what();
    }
  }
  os::RemoveFolderTree(dir);
}

TEST(LegacyXls, OpenReportsProgressAndCanBeStopped) {
  std::string dir = tamrel::testing::TempFolder("xlstest");
  std::vector<XlsCell> cells;
  for (int r = 0; r < 3000; ++r) cells.push_back({r, 0, 15, static_cast<double>(r)});
  const std::string path = os::JoinPath(dir, "p.xls");
  os::WriteFileSafe(path, CompoundFile(BiffStream({u"x"}, cells)));
  std::vector<double> seen;
  Workbook book = Workbook::Open(path, [&](double done) {
    seen.push_back(done);
    return true;
  });
  EXPECT_EQ(book.sheet(0).Get(3000, 1), CellValue::Num(2999));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.front(), 0.0);
  EXPECT_EQ(seen.back(), 1.0);
  int calls = 0;
  EXPECT_THROW(Workbook::Open(path, [&](double) { return ++calls < 2; }), OpenCancelled);
  os::RemoveFolderTree(dir);
}

}  // namespace
}  // namespace tamrel::workbook
