/*
 * Runs the printing functions against a scripted user interface and checks both sides of a print
 * job. An observer collects the lines as they are placed, while the device factory sends the pages
 * to PDF files in a temporary folder, which are read back to count pages and find text positions.
 * The fixture lends its own variables, context and table workspace to the code under test, so they
 * have to be installed before a print call and withdrawn before the fixture dies. The
 * reference-book cases build small tables, check the listing text first, then print it through
 * Peh_spra, which takes the book number from a variable.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>

#include "platform/gui/print_port.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "ui/listing.h"
#include "ui/msgbox.h"
#include "ui/printing.h"
#include "ui/test_app.h"
#include "ui/testing.h"

namespace tamrel {
namespace {

using tamrel::testing::MakeDbf;
using tamrel::testing::TempRoot;

// Counts page objects by their type entry. The search text is also the beginning of "/Type
// /Pages", the node of the page tree, so those 12 characters are compared and left out. An
// unreadable file gives -1, which keeps it apart from a document with no pages.
int PdfPages(const std::string& path) {
  auto bytes = os::ReadFile(path);
  if (!bytes) return -1;
  int n = 0;
  for (std::size_t at = bytes->find("/Type /Page"); at != std::string::npos;
       at = bytes->find("/Type /Page", at + 1)) {
    if (bytes->compare(at, 12, "/Type /Pages") != 0) ++n;
  }
  return n;
}

// The text lines of each page of a PDF written by the print port: the start point of the
// first glyph of every text object, in the PDF's own units, page after page.
std::vector<std::vector<std::pair<double, double>>> PdfTextStarts(const std::string& path) {
  std::vector<std::vector<std::pair<double, double>>> pages;
  auto bytes = os::ReadFile(path);
  if (!bytes) return pages;
  const std::string& pdf = *bytes;
  // `[^]` matches line ends too, which a plain dot would not. The short match stops at the first
  // number pair followed by Td, so later moves inside the same text object are not taken.
  const std::regex td(R"(BT[^]*?(-?[0-9.]+) (-?[0-9.]+) Td)");
  for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 1)) {
    // The search word is also the tail of "endstream"; a hit with "end" before it closes a stream
    // and opens none.
    if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
    std::size_t begin = pdf.find('\n', at);
    std::size_t end = pdf.find("endstream", at);
    if (begin == std::string::npos || end == std::string::npos) break;
    // qUncompress wants the expected size in front; a generous hint is enough.
    QByteArray packed("\x00\x40\x00\x00", 4);
    // The four bytes already in `packed` are a big-endian length, 0x00400000 or 4 MiB; the
    // stream's data follows from the byte after the line end.
    packed.append(pdf.data() + begin + 1, static_cast<qsizetype>(end - begin - 1));
    const QByteArray plain = qUncompress(packed);
    const std::string content(plain.constData(), static_cast<std::size_t>(plain.size()));
    // Data that does not inflate comes back empty, and a stream without BT draws no text. Neither
    // adds an entry, so a page without text has no place in the result.
    if (content.find("BT") == std::string::npos) continue;
    std::vector<std::pair<double, double>> lines;
    for (std::sregex_iterator it(content.begin(), content.end(), td), none; it != none; ++it)
      lines.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    pages.push_back(lines);
    // Going on from the end mark keeps the search out of the packed bytes, where the word could
    // turn up by chance.
    at = end;
  }
  return pages;
}

class ServicesPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::EnsureApp();
    SetMemvarsForTests(&vars_);
    SetContextForTests(&ctx_);
    table::SetWorkspaceForTests(&ws_);
    // The number in the name is the count of jobs so far: print0.pdf, then print1.pdf. A case that
    // prints several times finds its latest document in pdfs_.back().
    SetPrintDeviceFactoryForTests([this] {
      auto ps = std::make_unique<gui::PrintPort>();
      pdfs_.push_back(root_.File("print" + std::to_string(pdfs_.size()) + ".pdf"));
      ps->setPdfFile(pdfs_.back());
      return ps;
    });
    SetPrintObserverForTests([this](const PlacedLine& l) { drawn_.push_back(l); });
  }
  void TearDown() override {
    // Both hooks hold `this`, so they are taken away first. The tables are closed while the
    // workspace is still installed, and the globals are reset last.
    SetPrintDeviceFactoryForTests({});
    SetPrintObserverForTests({});
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetContextForTests(nullptr);
    SetMemvarsForTests(nullptr);
  }
  int PagesDrawn() const {
    int pages = 0;
    // Pages are numbered from 0, hence the 1 added; with nothing drawn the result is 0.
    for (const auto& l : drawn_) pages = std::max(pages, l.page + 1);
    return pages;
  }

  // Members die in reverse order, so the folder object declared first outlives the workspace whose
  // tables lie in it. For the same reason scoped_ stands after the ui_ it refers to.
  TempRoot root_;
  MemVars vars_;
  WorkContext ctx_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
  std::vector<std::string> pdfs_;
  std::vector<PlacedLine> drawn_;
};

TEST(MsgToArray, CutsAtCrLfOnly) {
  EXPECT_EQ(MsgToArray("one line"), std::vector<std::string>({"one line"}));
  EXPECT_EQ(MsgToArray(""), std::vector<std::string>({""}));
  // Two CR LF give three elements, the last one empty: the cut always leaves one piece more than
  // there are separators. A lone CR or LF stays inside the text, as the next case shows.
  EXPECT_EQ(MsgToArray("a\r\nb\r\n"), std::vector<std::string>({"a", "b", ""}));
  EXPECT_EQ(MsgToArray("a\rb\nc"), std::vector<std::string>({"a\rb\nc"}));
}

TEST_F(ServicesPrintTest, MessageListPrintsThreePagesByThePageModel) {
  // Find how many lines a page holds, then print two pages and one line more.
  std::string probe;
  for (int i = 0; i < 1000; ++i) probe += "строка " + std::to_string(i + 1) + "\r\n";
  PrintListMLE(probe);
  int firstTwo = 0;
  for (const auto& l : drawn_) firstTwo += l.page < 2 ? 1 : 0;
  ASSERT_GT(firstTwo, 10);
  // A line on a third page proves that the first two are full. Otherwise firstTwo would only tell
  // the length of the probe.
  ASSERT_GT(PagesDrawn(), 2);
  drawn_.clear();

  std::string msg;
  const int n = firstTwo + 1;
  // The last line goes without CR LF, since a closing one would leave an empty element after the
  // cut and the text would no longer be exactly n lines.
  for (int i = 0; i < n; ++i) msg += "строка " + std::to_string(i + 1) + (i + 1 < n ? "\r\n" : "");
  PrintListMLE(msg);
  ASSERT_EQ(drawn_.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(PagesDrawn(), 3);
  EXPECT_EQ(PdfPages(pdfs_.back()), 3);
  EXPECT_EQ(drawn_.back().page, 2);
  EXPECT_EQ(drawn_.back().text, "строка " + std::to_string(n));
  // In the PDF each page holds the lines the page model gave it, at the model's heights (the
  // PDF's y is a linear function of the model's).
  const auto pdfPages = PdfTextStarts(pdfs_.back());
  ASSERT_EQ(pdfPages.size(), 3u);
  std::vector<std::pair<double, double>> inPdf;
  for (int p = 0; p < 3; ++p) {
    std::size_t onPage = 0;
    for (const auto& l : drawn_) onPage += l.page == p ? 1 : 0;
    EXPECT_EQ(pdfPages[p].size(), onPage) << "page " << p + 1;
    inPdf.insert(inPdf.end(), pdfPages[p].begin(), pdfPages[p].end());
  }
  // From here on the two lists are compared index by index, which makes sense only when they are
  // equally long.
  ASSERT_EQ(inPdf.size(), drawn_.size());
  // The printer rounds to its dots: the scale is taken over the whole first page, and a line
  // may stand a few dots off, far less than the line step.
  const std::size_t last = pdfPages[0].size() - 1;
  const double scale = (inPdf[last].second - inPdf[0].second) / (drawn_[last].y - drawn_[0].y);
  // The line through the first point: the first line fits exactly and the others are measured
  // against it. Later pages use the same scale and offset, so a page with shifted contents fails
  // too.
  const double offset = inPdf[0].second - scale * drawn_[0].y;
  const double pdfStep = std::abs(inPdf[1].second - inPdf[0].second);
  for (std::size_t i = 0; i < drawn_.size(); ++i) {
    EXPECT_NEAR(inPdf[i].first, inPdf[0].first, 0.01) << i;
    // A twentieth of the line step leaves room for rounding, while a line one whole step out of
    // place would miss by twenty times that.
    EXPECT_NEAR(inPdf[i].second, scale * drawn_[i].y + offset, pdfStep / 20) << i;
  }
  // Equal steps down a page; the overshoot below 0 is carried to the next page.
  const double step = drawn_[0].y - drawn_[1].y;
  // The height one step above the first line, from which a new page is counted down. With a step
  // of 40 and a line that would fall to -10, the next page starts at top - 10, which is 30 above
  // the first line of page one.
  const double top = drawn_[0].y + step;
  for (std::size_t i = 1; i < drawn_.size(); ++i) {
    const double lowered = drawn_[i - 1].y - step;
    EXPECT_EQ(drawn_[i].x, 20);
    if (drawn_[i].page == drawn_[i - 1].page) {
      EXPECT_NEAR(drawn_[i].y, lowered, 1e-9);
    } else {
      EXPECT_LT(lowered, 0);
      EXPECT_NEAR(drawn_[i].y, top + lowered, 1e-9);
    }
  }
}

// "Печать ошибок" on a machine without a printer: the protocol goes into a PDF file the user
// names, and the user is told where it is.
TEST_F(ServicesPrintTest, WithoutAPrinterTheListGoesIntoAPdfFile) {
  if (!gui::InstalledPrinters().empty() || std::getenv("TAMREL_PRINT_PDF")) GTEST_SKIP() << "a printer is there";
  // The fixture's devices have a PDF file set from the start. This one has none, so the program
  // must ask where the document goes.
  SetPrintDeviceFactoryForTests([] { return std::make_unique<gui::PrintPort>(); });
  const std::string pdf = root_.File("protokol.pdf");
  ui_.fileAnswers.push_back(pdf);
  // No answer to the question is queued for this call, yet the file is saved: the scripted
  // interface agrees when its queue is empty. The second call therefore queues its refusal.
  PrintErrors({"1.Ошибка в строке 350", "2.Ошибка в строке 600"});
  EXPECT_EQ(ui_.texts("confirm"), std::vector<std::string>{"Принтер не найден. Сохранить документ в файл PDF?"});
  EXPECT_EQ(PdfPages(pdf), 1);
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Документ сохранен в файле «" + pdf + "»."});
  // Declined: nothing is printed and nothing more is said.
  ui_.clear();
  ui_.confirmAnswers.push_back(false);
  PrintErrors({"3.Ошибка"});
  EXPECT_TRUE(ui_.texts("message").empty());
  EXPECT_TRUE(ui_.texts("save").empty());
}

TEST_F(ServicesPrintTest, EmptyListStartsAndEndsADocument) {
  PrintErrors({});
  EXPECT_TRUE(drawn_.empty());
  // A device was requested and its file written although no line was placed, so an empty list does
  // not return early.
  ASSERT_EQ(pdfs_.size(), 1u);
  EXPECT_TRUE(os::FileExists(pdfs_[0]));
}

TEST_F(ServicesPrintTest, CheckProtocolOfAnEmptyCheck) {
  ctx_.Imma = "Школа №1";
  PEH_OH();
  ASSERT_EQ(drawn_.size(), 2u);
  EXPECT_EQ(drawn_[0].text, "Протокол проверки отчета   Школа №1");
  EXPECT_EQ(drawn_[1].text, "Проверка выполнена. Найдено ошибок  - 0");
  // Heights grow upwards, so the line printed second has the smaller y.
  EXPECT_LT(drawn_[1].y, drawn_[0].y);
  // mk1 was not declared beforehand; PEH_OH leaves it behind as an array. Two lines were drawn but
  // it holds one element, so the heading is printed without being stored.
  Value mk1 = vars_.Get("mk1");
  ASSERT_TRUE(mk1.IsArray());
  EXPECT_EQ(mk1.arr().size(), 1u);
}

TEST_F(ServicesPrintTest, CheckProtocolPrintsEveryLine) {
  Value mk1 = Value::Array();
  for (int i = 0; i < 250; ++i) mk1.arr().push_back(Value("ошибка " + std::to_string(i + 1)));
  vars_.DeclarePublic("mk1", mk1);
  PEH_OH();
  // The 250 lines and the heading: no line with the error count is added when mk1 already has
  // contents.
  EXPECT_EQ(drawn_.size(), 251u);
  EXPECT_GE(PagesDrawn(), 3);
  // The protocol keeps above height 20, whereas the message list goes on until a line would fall
  // below 0.
  for (const auto& l : drawn_) EXPECT_GT(l.y, 20);
}

TEST_F(ServicesPrintTest, ListingPagesQuestionAndNotices) {
  vars_.DeclarePublic("CHE", Value(4));
  vars_.DeclarePublic("tip_prin", Value(14));
  std::vector<std::string> sapka{"layout"};
  // Together with the layout line this makes 171 entries. Under these settings a page takes 85, so
  // they split into 85 + 85 + 1, which is the 3 pages named in the question.
  for (int i = 0; i < 85 * 2; ++i) sapka.push_back("line " + std::to_string(i));
  ui_.confirmAnswers = {false};
  pppp(sapka);
  EXPECT_TRUE(drawn_.empty());
  ASSERT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_EQ(ui_.texts("confirm")[0], "Документ содержит          3 стр.\r\r\rПечатаем?");
  EXPECT_EQ(ui_.titles("confirm")[0], "Печать");

  ui_.clear();
  ui_.confirmAnswers = {true};
  pppp(sapka);
  ASSERT_EQ(drawn_.size(), 171u);
  EXPECT_EQ(drawn_[0].text, std::string(6, ' '));  // tip_prin 14 blanks the first line
  EXPECT_EQ(drawn_[0].x, 120);
  EXPECT_EQ(PagesDrawn(), 3);
  EXPECT_EQ(PdfPages(pdfs_.back()), 3);
  const auto notices = ui_.texts("info");
  ASSERT_EQ(notices.size(), 2u);  // the last page holds one line: no notice
  EXPECT_EQ(notices[0], "Печатается страница          1 из          3");
}

TEST_F(ServicesPrintTest, PrinterSetupKeepsItsSettings) {
  DeclarePrintingPublics();
  Nast_Printer();
  EXPECT_EQ(vars_.Get("or_list").num(), 2);
  const std::string ssss = vars_.Get("ssss").str();
  EXPECT_EQ(Left(ssss, 7), "ширина ");
  // At gives a position counted from 1, and 0 when the text is not found.
  EXPECT_NE(At("  длина", ssss), 0);
  EXPECT_EQ(ui_.texts("printer").size(), 1u);
}

class ReferenceBookPrint : public ServicesPrintTest {
 protected:
  // Supplies the variables the listings take their headings and names from, and stops the clock at
  // 5 April 2024, which the heading shows day first as 05/04/2024. A case has to call it before
  // building a listing.
  void Declare() {
    vars_.DeclarePublic("BA", Value("Школа"));
    vars_.DeclarePublic("IIINN", Value("7700000000"));
    vars_.DeclarePublic("CE2", Value("Москва"));
    vars_.DeclarePublic("RYKOV", Value("Иванов"));
    vars_.DeclarePublic("GLBUX", Value("Петрова"));
    vars_.DeclarePublic("ryfin", Value("Сидоров"));
    vars_.DeclarePublic("nam_peri", Value("1 квартал 2024"));
    vars_.DeclarePublic("NAM", Value::Array({Value("Баланс"), Value("Отчет о результатах")}));
    vars_.DeclarePublic("tip_prin", Value(1));
    os::SetClockForTests(os::DateTime{2024, 4, 5, 10, 0, 0});
  }
  void TearDown() override {
    // The clock is reset here because the base class knows nothing of it. The base call must stay,
    // or the globals would go on pointing at members of a dead fixture.
    os::SetClockForTests(std::nullopt);
    ServicesPrintTest::TearDown();
  }
  std::vector<std::string> Listing(int ckp) {
    // Works on the selected work area, so a case opens its table first; book 1 is built with no
    // table open.
    return BuildReferenceListing(ckp, ws_.Current(), root_.File("x.ntx"));
  }
};

TEST_F(ReferenceBookPrint, RequisitesAndInstitutions) {
  Declare();
  auto req = Listing(1);
  ASSERT_EQ(req.size(), 9u);
  EXPECT_EQ(req[0], "Реквизиты учреждения");
  EXPECT_EQ(req[2], "Название:             Школа");
  EXPECT_EQ(req[7], "ФИО план.-фин.службы: Сидоров");
  EXPECT_EQ(req[8], std::string(68, '_'));

  const std::string path = root_.File("org.dbf");
  MakeDbf(path, {{"KOD", 'N', 4, 0}, {"NAME", 'C', 8, 0}, {"INN_O", 'C', 4, 0}, {"KODCITY", 'N', 3, 0}},
          {{Value(1), Value("Школа 1"), Value("1111"), Value(5)}, {Value(12), Value("Сад"), Value("22"), Value(6)}});
  table::WorkArea& w = ws_.Use(path);
  // Standing away from the first record makes the later check meaningful: a pointer rewound for
  // the listing and not put back would show.
  w.GoTo(2);
  auto org = Listing(2);
  ASSERT_EQ(org.size(), 9u);
  EXPECT_EQ(org[0], "Учреждение: Школа 05/04/2024");
  // Numbers are padded on the left and text on the right, counted in characters and not bytes:
  // "Школа 1" has 7 and gets one blank in its field of 8. KODCITY, 3 wide in the table, takes four
  // places here.
  EXPECT_EQ(org[6], "|   1|Школа 1 |1111|   5|");
  EXPECT_EQ(org[7], "|  12|Сад     |22  |   6|");
  EXPECT_EQ(w.RecNo(), 2);  // the browse's record is kept

  vars_.Set("CKP", Value(2));
  ui_.confirmAnswers = {true};
  Peh_spra();
  // The listing file starts with CR LF, which reads back as an empty first entry and serves as the
  // layout line. Everything else moves one place on, so org[6] is found in drawn_[7].
  ASSERT_EQ(drawn_.size(), org.size() + 1);  // and the empty layout line
  EXPECT_EQ(drawn_[0].text, "");
  EXPECT_EQ(drawn_[7].text, org[6]);
  EXPECT_EQ(PdfPages(pdfs_.back()), 1);
  EXPECT_EQ(w.RecNo(), 2);
}

// No usable temporary folder for the listing: told by name, nothing printed.
TEST_F(ReferenceBookPrint, NoTemporaryFolderIsToldAndNothingPrinted) {
  Declare();
  const std::string path = root_.File("org.dbf");
  MakeDbf(path, {{"KOD", 'N', 4, 0}, {"NAME", 'C', 8, 0}}, {{Value(1), Value("Школа 1")}});
  ws_.Use(path);
  vars_.Set("CKP", Value(2));
  // This folder is never created, so no work folder can be made inside it.
  setenv("TMPDIR", root_.File("gone").c_str(), 1);  // put back when the case ends
  // With a yes queued, an empty drawn_ cannot be put down to a declined question.
  ui_.confirmAnswers = {true};
  Peh_spra();
  EXPECT_TRUE(drawn_.empty());
  ASSERT_FALSE(ui_.texts("message").empty());
  EXPECT_NE(ui_.texts("message").back().find("Справочник не напечатан"), std::string::npos) << ui_.texts("message").back();
  EXPECT_NE(ui_.texts("message").back().find("TMPDIR"), std::string::npos);
}

TEST_F(ReferenceBookPrint, CatalogueAndFormulas) {
  Declare();
  const std::string oth = root_.File("othe.dbf");
  MakeDbf(oth, {{"KOD", 'N', 4, 0}, {"NAME", 'C', 6, 0}, {"FORMA", 'C', 4, 0}, {"FAIL", 'C', 4, 0}},
          {{Value(1), Value("Баланс"), Value("0503"), Value("B1")}});
  ws_.Use(oth);
  auto cat = Listing(3);
  EXPECT_EQ(cat[1], "Справочник отчетных форм за 1 квартал 2024");
  EXPECT_EQ(cat[6], "|   1|Баланс|0503|B1  |");

  const std::string form = root_.File("form.dbf");
  MakeDbf(form,
          {{"KOD_OTH", 'N', 3, 0}, {"KODD", 'N', 3, 0}, {"IDEN", 'C', 1, 0}, {"KODSTR", 'C', 4, 0},
           {"PRIMEH", 'C', 6, 0}},
          {{Value(2), Value(1), Value("1"), Value("010"), Value("A=B")},
           {Value(1), Value(2), Value("1"), Value("020"), Value("C=D")},
           {Value(1), Value(3), Value(""), Value("030"), Value("hidden")},
           {Value(100), Value(4), Value("1"), Value("040"), Value("big")},
           {Value(1), Value(5), Value("1"), Value(""), Value("nostr")}});
  ws_.Use(form);
  auto f = Listing(4);
  // Two of the five rows come through: the blank IDEN, the KOD_OTH of 100 and the blank KODSTR
  // cost one row each. The others are ordered by KOD_OTH, so the table's second record is listed
  // first. A group opens with a blank line and its name from NAM: 6 heading lines, 2 groups of 3
  // and a closing line make 13.
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(f[6], " ");
  EXPECT_EQ(f[7], "Баланс");
  EXPECT_EQ(f[8], "  2  |020 |C=D   |");
  EXPECT_EQ(f[9], " ");
  EXPECT_EQ(f[10], "Отчет о результатах");
  EXPECT_EQ(f[11], "  1  |010 |A=B   |");

  const std::string prov = root_.File("prov.dbf");
  MakeDbf(prov,
          {{"N_POR", 'N', 3, 0}, {"NFORM1", 'N', 3, 0}, {"NKOD1", 'C', 3, 0}, {"NFORM2", 'N', 3, 0},
           {"NKOD2", 'C', 3, 0}, {"PRIMEH", 'C', 3, 0}, {"PEREM1", 'C', 3, 0}, {"PEREM2", 'C', 3, 0}},
          {{Value(1), Value(1), Value("010"), Value(2), Value("020"), Value("=="), Value("A"), Value("B")},
           {Value(2), Value(1), Value("030"), Value(2), Value("040"), Value("=="), Value("A*0"), Value("")}});
  ws_.Use(prov);
  auto p = Listing(5);
  // The row with A*0 in PEREM1 and a blank PEREM2 is left out, which leaves six heading lines, one
  // row and one closing line.
  ASSERT_EQ(p.size(), 8u);
  EXPECT_EQ(p[6], "  1|   1|010|   2|020|== |");

  // Each book prints its listing below the empty layout line.
  struct Book {
    int ckp;
    std::string table;
    std::size_t lines;
  };
  const Book books[] = {{1, "", 9}, {3, oth, 8}, {4, form, 13}, {5, prov, 8}};
  for (const auto& b : books) {
    // The tables opened above are all still open; the alias to select is the file name without
    // folder and extension, "othe" for othe.dbf.
    if (!b.table.empty()) ws_.Select(os::StemOf(os::FileNameOf(b.table)));
    vars_.Set("CKP", Value(b.ckp));
    vars_.Set("CHE", Value(5));
    drawn_.clear();
    ui_.confirmAnswers = {true};
    Peh_spra();
    EXPECT_EQ(drawn_.size(), b.lines + 1) << b.ckp;
    if (!drawn_.empty()) { EXPECT_EQ(drawn_[0].x, 120) << b.ckp; }  // reference-book layout
  }
  drawn_.clear();
  ui_.clear();

  // Books without a listing, and the one-line notice, print nothing.
  vars_.Set("CKP", Value(33));
  Peh_spra();
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>({"Нет файла для печати"}));
  EXPECT_TRUE(ui_.texts("confirm").empty());
  // The one-line notice is a listing of its own: it is offered for printing.
  vars_.Set("CKP", Value(80));
  ui_.confirmAnswers = {false};
  Peh_spra();
  EXPECT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_TRUE(drawn_.empty());
}

TEST(ReadTex, SplitsAndWraps) {
  EXPECT_TRUE(SplitTextLines("").empty());
  // Blanks at the end of a line are dropped and a leading CR LF gives an empty first entry. Empty
  // text gives no entries at all, unlike MsgToArray, which returns one empty string.
  EXPECT_EQ(SplitTextLines("\r\na  \r\nb"), std::vector<std::string>({"", "a", "b"}));
  std::string longLine = std::string(230, 'x') + " yyyy zzz";
  auto wrapped = SplitTextLines(longLine);
  // The line has 239 characters and the limit of 232 falls on the first y, so the break goes back
  // to the blank at 231, and that blank is dropped.
  ASSERT_EQ(wrapped.size(), 2u);
  EXPECT_EQ(wrapped[0], std::string(230, 'x'));
  EXPECT_EQ(wrapped[1], "yyyy zzz");
  auto cut = SplitTextLines(std::string(240, 'q'));
  // Without a blank to break at, the text is cut hard at 232 and the remaining 8 characters
  // follow.
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(Len(cut[0]), 232);
}

TEST(ReadTex, ReadsTheListingFileBack) {
  MemVars vars;
  // read_tex stores nWidtxt in the variables, so this case, which has no fixture, installs its own
  // set and withdraws it at the end.
  SetMemvarsForTests(&vars);
  TempRoot root;
  std::string error;
  const std::vector<std::string> lines{"│ Код│ Название", "№ 5"};
  ASSERT_TRUE(WriteListingFile(root.File("a.txt"), lines, &error)) << error;
  // The file is in code page 866, one byte a character, with CR LF before each line and none after
  // the last.
  EXPECT_EQ(*os::ReadFile(root.File("a.txt")), "\r\n\xB3 \x8A\xAE\xA4\xB3 \x8D\xA0\xA7\xA2\xA0\xAD\xA8\xA5\r\n\xFC 5");
  std::vector<std::string> sapka;
  // The name is given in capitals on purpose: the file has to be found whatever the case of its
  // letters.
  read_tex(root.File("A.TXT"), sapka);
  EXPECT_EQ(sapka, std::vector<std::string>({"", lines[0], lines[1]}));
  EXPECT_EQ(vars.Get("nWidtxt").num(), 169);
  // Code page 866 has no euro sign, and a character that cannot be written fails the whole call
  // instead of being replaced.
  EXPECT_FALSE(WriteListingFile(root.File("b.txt"), {"€"}, &error));
  std::vector<std::string> none;
  read_tex(root.File("missing.txt"), none);
  EXPECT_TRUE(none.empty());
  SetMemvarsForTests(nullptr);
}

}  // namespace
}  // namespace tamrel
