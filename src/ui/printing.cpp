/*
 * Prints text lists, the check protocol and table listings, and keeps the printer settings in
 * memory variables. A job makes a device, starts it with Begin, sets the font, measures it into a
 * page model, lets a Place function turn the texts into positioned lines, draws them and ends with
 * Finish and DestroyDevice. The font has to be set before measuring, and measuring needs a started
 * device. Begin and Finish share the PDF path, while the setup dialog leaves orientation and
 * printer kind in variables that later code reads.
 */
#include "ui/printing.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/gui/canvas.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/os/swap.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "ui/infrbox.h"
#include "ui/listing.h"
#include "ui/services.h"
#include "ui/testing.h"

namespace tamrel {
namespace {

// A function-local static is built on first use, so setting it from another file's start-up code
// is possible. Empty means that a real print port is made.
std::function<PrintDevice()>& Factory() {
  static std::function<PrintDevice()> f;
  return f;
}
std::function<void(const PlacedLine&)>& Observer() {
  static std::function<void(const PlacedLine&)> f;
  return f;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int Round0(double v) { return static_cast<int>(std::lround(v)); }

// Device pixels per page unit. Measuring over 10000 units keeps a rounding of the end points
// negligible; the fallback of 1 protects the division in Ascent from zero or a negative scale.
double UnitPixels(gui::Canvas& c) {
  const double u = (c.toDeviceX(10000) - c.toDeviceX(0)) / 10000.0;
  return u > 0 ? u : 1.0;
}

// Height of the text box above the base line, in page units.
double Ascent(gui::Canvas& c) {
  QFontMetricsF fm(c.painter().font(), c.painter().device());
  return fm.ascent() / UnitPixels(c);
}

double TextWidth(gui::Canvas& c, const std::string& s) { return c.textExtent(s).width; }

// The paper height the page models count from. A first line never starts above the
// printable area, whatever margins the printer reports.
double PaperHeight(gui::PrintPort& ps) {
  const double printable = ps.pageSize().height;
  double paper = printable;
  // Millimetres times ten give page units, so a sheet 297 mm high counts 2970. Without a printer
  // the printable height stands for the paper.
  if (QPrinter* p = ps.printer()) paper = p->pageLayout().fullRect(QPageLayout::Millimeter).height() * 10;
  // The paper may exceed the printable height by at most 100 units: 2800 printable on a 2970 sheet
  // gives 2900, while 2900 printable keeps 2970.
  return std::min(paper, printable + 100.0);
}

// Positions are rounded to whole units only here; the observer receives the line with its exact
// ones.
void Draw(gui::PrintPort& ps, const PlacedLine& l) {
  ps.stringAt({Round0(l.x), Round0(l.y)}, l.text);
  if (Observer()) Observer()(l);
}

// Without a printer the document may go into a PDF file the user names; the file's path
// is told once it is written.
std::string& PdfTarget() {
  // Empty while a job goes to a printer; Finish reports a file only when a path is set.
  static std::string path;
  return path;
}

// Starts a document; tells the user when there is nothing to print on.
bool Begin(gui::PrintPort& ps) {
  // A job that failed to start or end may have left its path here, and Finish would then announce
  // the wrong file.
  PdfTarget().clear();
  if (!ps.hasPrinter()) {
    gui::UiPort& ui = gui::Ui();
    if (!ui.Confirm("Принтер не найден. Сохранить документ в файл PDF?", "Печать", gui::ConfirmButtons::YesNo, true,
                    gui::MsgIcon::Question))
      return false;
    std::string folder = Ctx().MARV.empty() ? std::string() : Ctx().MARV + "OUT";
    // If the folder cannot be made, the file dialog opens without a suggested one and the job goes
    // on.
    if (!folder.empty() && !os::MakeFolders(folder)) folder.clear();
    std::optional<std::string> path =
        ui.SaveFileName("Сохранить документ в файл PDF", folder, "protokol.pdf", {{"Файлы PDF", "*.pdf *.PDF"}});
    // Cancelling counts as a refusal, so no error is shown; the caller still has to release the
    // device.
    if (!path || path->empty()) return false;
    std::string target = *path;
    // Only a name without an extension gets one: "report" becomes "report.pdf", "report.txt"
    // stays.
    if (os::ExtensionOf(target).empty()) target += ".pdf";
    ps.setPdfFile(target);
    PdfTarget() = target;
  }
  // The PDF file has to be set before this call, because it decides where the document goes.
  if (!ps.begin()) {
    ShowError("Не удалось начать печать на принтере " + ps.printerName() + ".");
    return false;
  }
  return true;
}

// The job is ended first, since the PDF file can be looked for only after the document is closed.
bool Finish(gui::PrintPort& ps) {
  if (!ps.end()) {
    ShowError("Не удалось завершить печать на принтере " + ps.printerName() + ".");
    return false;
  }
  if (!PdfTarget().empty()) {
    if (os::FileExists(PdfTarget())) gui::Ui().Message("Документ сохранен в файле «" + PdfTarget() + "».");
    else ShowError("Не удалось записать файл «" + PdfTarget() + "».");
    PdfTarget().clear();
  }
  return true;
}

// Draws placed lines page after page; `afterPage` runs when a page is complete.
void DrawPages(gui::PrintPort& ps, const std::vector<PlacedLine>& lines,
               const std::function<void(gui::PrintPort&, const PlacedLine&)>& before = {}) {
  // Page numbers count from 0, the sheet current after Begin.
  int page = 0;
  for (const auto& l : lines) {
    // Lines must come in page order, as the count never goes back. A jump from page 0 to 2 makes
    // two new sheets and leaves the middle one blank.
    while (page < l.page) {
      ps.newPage();
      ++page;
    }
    if (before) before(ps, l);
    Draw(ps, l);
  }
}

}  // namespace

void SetPrintDeviceFactoryForTests(std::function<PrintDevice()> factory) { Factory() = std::move(factory); }
void SetPrintObserverForTests(std::function<void(const PlacedLine&)> observer) { Observer() = std::move(observer); }

// Only 1 means portrait; any other number gives landscape. The document is not started yet, so the
// caller can still give up without output.
PrintDevice PrinterPS(int Oorie2) {
  PrintDevice ps = Factory() ? Factory()() : std::make_unique<gui::PrintPort>();
  ps->setOrientation(Oorie2 == 1 ? gui::Orientation::Portrait : gui::Orientation::Landscape);
  return ps;
}

PrintDevice PrinterPS2() { return PrinterPS(1); }
PrintDevice PrinterPSM() { return PrinterPS2(); }

// Ends a job that is still active before freeing the device, and leaves the caller's pointer null,
// so a second call does nothing.
void DestroyDevice(PrintDevice& oPS) {
  if (!oPS) return;
  if (oPS->isActive()) oPS->end();
  oPS.reset();
}

namespace {
// Takes ownership of the device and releases it on both ways out.
void PrintLines(PrintDevice ps, const std::vector<std::string>& aStr) {
  if (!Begin(*ps)) {
    DestroyDevice(ps);
    return;
  }
  ps->setFont("30.Helv.normal");
  gui::Canvas& c = ps->canvas();
  // The nominal size of this font counts page units: 30 tenths of a millimetre (about
  // 8.5 points), a usual listing size rather than a 30-point headline.
  QFont font = c.painter().font();
  // An inch has 72 points and 254 tenths of a millimetre, hence 30 * 72 / 254, about 8.5. The
  // ascent below is read from the painter's font, so this has to come first.
  font.setPointSizeF(30 * 72.0 / 254.0);
  c.painter().setFont(font);
  TextListPage page;
  page.paperHeight = PaperHeight(*ps);
  page.printableWidth = ps->pageSize().width;
  const double ascent = Ascent(c);
  // The whole list uses one font, so a single measured ascent serves for any text.
  page.ascent = [ascent](const std::string&) { return ascent; };
  // Holds the canvas by reference; the placement must therefore be finished before the device is
  // destroyed.
  page.width = [&c](const std::string& s) { return TextWidth(c, s); };
  DrawPages(*ps, PlaceTextList(aStr, page));
  Finish(*ps);
  DestroyDevice(ps);
}
}  // namespace

void PrintErrors(const std::vector<std::string>& aStr) { PrintLines(PrinterPS2(), aStr); }

// Splits at CR LF pairs and keeps empty pieces: "a", CR LF, "b" gives two lines, a trailing pair
// adds an empty last line, and an empty text gives one empty line. A lone CR or LF stays inside
// its line.
std::vector<std::string> MsgToArray(const std::string& cMsg) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t h = cMsg.find("\r\n", start);
    if (h == std::string::npos) {
      out.push_back(cMsg.substr(start));
      return out;
    }
    out.push_back(cMsg.substr(start, h - start));
    start = h + 2;
  }
}

void PrintListMLE(const std::string& cMsg) { PrintLines(PrinterPS2(), MsgToArray(cMsg)); }
void PrintMsbBox(const std::string& cMsg) { PrintLines(PrinterPSM(), MsgToArray(cMsg)); }

// Prints the lines collected in the variable mk1. A missing or non-array value is replaced by a
// new array, and an empty one gets the line reporting no errors, so the protocol has at least one
// line. The result is 0 whether or not anything was printed.
int PEH_OH() {
  Value mk1;
  if (!Memvars().Lookup("mk1", mk1) || !mk1.IsArray()) {
    mk1 = Value::Array();
    Memvars().Set("mk1", mk1);
  }
  if (mk1.arr().empty()) mk1.arr().push_back(Value("Проверка выполнена. Найдено ошибок  - 0"));
  std::vector<std::string> lines;
  for (const auto& v : mk1.arr()) lines.push_back(v.IsChar() ? v.str() : Str(v));
  std::string imma = PublicText("Imma");
  if (imma.empty()) imma = Ctx().Imma;

  PrintDevice ps = PrinterPS2();
  if (!Begin(*ps)) {
    DestroyDevice(ps);
    return 0;
  }
  ps->setFont("10.Courier New");
  gui::Canvas& c = ps->canvas();
  ProtocolPage page;
  page.paperHeight = PaperHeight(*ps);
  // Measures with the font current at the time of the call, so the font must not change before the
  // lines are placed.
  page.lineHeight = [&c](const std::string& s) { return static_cast<double>(c.textExtent(s).height); };
  // Every page of the protocol follows in one print job.
  DrawPages(*ps, PlaceProtocol("Протокол проверки отчета   " + imma, lines, page));
  Finish(*ps);
  DestroyDevice(ps);
  return 0;
}

// Declares only what does not exist yet, so repeated calls keep the user's settings.
void DeclarePrintingPublics() {
  MemVars& m = Memvars();
  if (!m.Exists("or_list")) m.DeclarePublic("or_list", Value(2));
  if (!m.Exists("TIP_LIST")) m.DeclarePublic("TIP_LIST", Value::Array());
  if (!m.Exists("tip_prin")) m.DeclarePublic("tip_prin", Value(14));
  if (!m.Exists("ssss")) m.DeclarePublic("ssss", Value("--------"));
  if (!m.Exists("nWidtxt")) m.DeclarePublic("nWidtxt", Value(169));
}

// Carries the settings in a circle: the stored orientation goes into the device, the user changes
// it in the dialog, and the outcome is written back for later use.
int Nast_Printer() {
  DeclarePrintingPublics();
  MemVars& m = Memvars();
  PrintDevice ps = Factory() ? Factory()() : std::make_unique<gui::PrintPort>();
  ps->setOrientation(PublicNum("or_list", 2) == 1 ? gui::Orientation::Portrait : gui::Orientation::Landscape);
  // Whether the user confirms or cancels, the printer is read as the dialog left it.
  ps->setup();
  int width = 0, height = 0;
  if (QPrinter* p = ps->printer()) {
    const QRectF r = p->pageLayout().fullRect(QPageLayout::Millimeter);
    // The full sheet in tenths of a millimetre: portrait A4 gives 2100 by 2970.
    width = static_cast<int>(std::lround(r.width() * 10));
    height = static_cast<int>(std::lround(r.height() * 10));
  } else {
    width = ps->pageSize().width;
    height = ps->pageSize().height;
  }
  m.Set("or_list", Value(ps->orientation() == gui::Orientation::Portrait ? 1 : 2));
  const QStringList names = QPrinterInfo::availablePrinterNames();
  if (!names.isEmpty()) {
    Value list = PublicValue("TIP_LIST");
    if (!list.IsArray()) {
      list = Value::Array();
      m.Set("TIP_LIST", list);
    }
    for (const QString& n : names) {
      const std::string name = n.toStdString();
      bool seen = false;
      // Names already listed are skipped, so repeated setups do not grow the list; earlier entries
      // keep their place at the front.
      for (const auto& v : list.arr()) seen = seen || (v.IsChar() && v.str() == name);
      if (!seen) list.arr().push_back(Value(name));
    }
    // The kind follows the first entry of the list, which may stem from an earlier setup, and not
    // the printer picked in the dialog. The search for "Epson" is case-sensitive.
    const std::string first = list.arr().empty() ? "" : list.arr().front().str();
    m.Set("tip_prin", Value(first.find("Epson") != std::string::npos ? 1 : 14));
  }
  m.Set("ssss", Value("ширина " + Str(width, 4) + "  длина" + Str(height, 4)));
  return 0;
}

// Asks, then prints the listing in sapka, whose first line also selects the layout. The caller's
// vector may be changed even if the user declines.
int pppp(std::vector<std::string>& sapka) {
  const std::string topi = sapka.empty() ? "" : sapka.front();
  const int CHE = static_cast<int>(PublicNum("CHE", 0));
  // Must run before the first line is blanked below, as the layout is decided from its text.
  const ListingLayout layout = DecideListingLayout(topi, CHE);
  // Blanks of equal length hide the line but keep the number of lines, and so the page count,
  // unchanged.
  if (PublicNum("tip_prin", 14) == 14 && !sapka.empty()) sapka.front() = Space(Len(sapka.front()));
  const int listov = ListingPageCount(static_cast<int>(sapka.size()), layout.aac);
  if (!gui::Ui().Confirm("Документ содержит " + Str(listov, 10) + " стр." + "\r\r\r" + "Печатаем?", "Печать",
                         gui::ConfirmButtons::YesNo, true)) {
    return 0;
  }
  PrintDevice ps = PrinterPS(layout.Oorie2);
  if (!Begin(*ps)) {
    DestroyDevice(ps);
    return 0;
  }
  const std::string bodyFont = std::to_string(layout.PoinSiz) + ".Courier New";
  const std::string titleFont = "10.Arial Cyr.bold";
  ps->setFont(bodyFont);
  // Measured while the body font is set; the title font used further down would give another
  // height.
  const double bodyHeight = ps->textExtent("W").height;
  ListingPage page;
  page.paperHeight = PaperHeight(*ps);
  page.bodyHeight = bodyHeight;
  page.GODD = Ctx().GODD;
  page.nKvart = Ctx().nKvart;
  const ListingPlacement placed = PlaceListing(sapka, layout, page);
  int pageNo = 0;
  // Index of the next full page to announce. Those numbers count from 1 and pageNo from 0: before
  // the first new sheet pageNo is 0 and the entry 1 matches. Entries still left after the last
  // line are announced behind the loop.
  std::size_t full = 0;
  auto notice = [&](int p) {
    InfRBox("Печатается страница " + Str(p, 10) + " из " + Str(listov, 10), 6, 0.5);
  };
  for (const auto& l : placed.lines) {
    while (pageNo < l.page) {
      // The page before is full: the notice, then the next sheet.
      if (full < placed.fullPages.size() && placed.fullPages[full] == pageNo + 1) notice(placed.fullPages[full++]);
      ps->newPage();
      ++pageNo;
    }
    // Titles and body lines alternate, so the font is chosen again for each line.
    ps->setFont(l.title ? titleFont : bodyFont);
    Draw(*ps, l);
  }
  while (full < placed.fullPages.size()) notice(placed.fullPages[full++]);
  Finish(*ps);
  DestroyDevice(ps);
  return 0;
}

// Builds the listing from the current work area, writes it to a file in a temporary folder, reads
// it back and hands it to pppp. Each failure is shown to the user and ends the job, and the result
// is 0 in any case.
int Peh_spra() {
  const int CKP = static_cast<int>(PublicNum("CKP", 0));
  table::WorkArea* wa = table::Areas().Current();
  // The listing and the formulas' order live in a folder of their own, never in a
  // shared data folder.
  // A work folder marked live, so what a kill left is known and swept at the next start.
  os::LiveFolder work;
  std::string why;
  const std::optional<std::string> temp = os::UsableTempFolder(&why);
  if (!temp || !work.Make(*temp, kListingFolderPrefix, &why)) {
    ShowError("Справочник не напечатан. " + why);
    return 0;
  }
  const std::string folder = os::WithoutSeparator(work.folder());
  const std::string listing = os::JoinPath(folder, "a.txt");
  std::vector<std::string> lines;
  // Reading the table may throw; the error becomes a message here instead of leaving the function.
  try {
    lines = BuildReferenceListing(CKP, wa, os::JoinPath(folder, "listing.ntx"));
  } catch (const std::exception& e) {
    ShowError(std::string("Ошибка при чтении справочника: ") + e.what());
    return 0;
  }
  std::vector<std::string> sapka;
  // With no lines no file is written, sapka stays empty and the message at the end is shown.
  if (!lines.empty()) {
    std::string error;
    if (!WriteListingFile(listing, lines, &error)) {
      ShowError(error);
      return 0;
    }
    read_tex(os::JoinPath(folder, "A.TXT"), sapka);
  }
  // A single line is not enough to print: 0 or 1 lines bring the message, 2 or more go on to the
  // question in pppp.
  if (sapka.size() > 1) {
    pppp(sapka);
  } else {
    gui::Ui().Message("Нет файла для печати");
  }
  return 0;
}

}  // namespace tamrel
