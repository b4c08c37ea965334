/*
 * Paints documents page by page with one QPainter, on a QPrinter or on a paint device set in its
 * place. The constructor settles whether output goes to a printer or a PDF; orientation, paper and
 * device are then set before begin() opens the painter and builds the canvas over it. Drawing goes
 * through that canvas until end() drops it and closes the painter. Sizes handed out are in 0.1 mm,
 * converted with the target's logical DPI.
 */
#include "platform/gui/print_port.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"

namespace tamrel::gui {

// 254 tenths of a millimetre make one inch: 2100 (the width of A4) at 300 dpi gives about 2480
// pixels.
double TenthMmToPixels(double tenthMm, double dpi) { return tenthMm / 254.0 * dpi; }
double PixelsToTenthMm(double pixels, double dpi) { return pixels * 254.0 / dpi; }

// Members are destroyed in reverse order, so the canvas goes before the painter it was built on,
// and the painter before the printer. Keep that order when adding fields.
struct PrintPort::State {
  std::unique_ptr<QPrinter> printer;
  // Not owned: it must stay alive until end() has run, which may be as late as the destructor.
  QPaintDevice* device = nullptr;  // set: draw on it instead of the printer
  QPainter painter;
  std::unique_ptr<Canvas> canvas;
  Orientation orientation = Orientation::Portrait;
  Paper paper = Paper::A4;
  bool toFile = false;
  std::string shownFile;  // a headless run's PDF, handed to the desktop once finished
};

namespace {
std::string& TestOutput() {
  static std::string path;
  return path;
}
std::string& PdfFolder() {
  static std::string folder;
  return folder;
}
}  // namespace

void SetPrintToPdfFolder(const std::string& folder) { PdfFolder() = folder; }

void SetPrintOutputForTests(const std::string& pdfPath) { TestOutput() = pdfPath; }

std::vector<std::string> InstalledPrinters() {
  std::vector<std::string> out;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) out.push_back(name.toStdString());
  return out;
}

PrintPort::PrintPort() : state_(std::make_unique<State>()) {
  state_->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The first source that is set wins: the test path, then the environment variable, then the
  // folder. With none of them the printer stays as Qt set it up.
  if (!TestOutput().empty()) setPdfFile(TestOutput());
  else if (const char* pdf = std::getenv("TAMREL_PRINT_PDF"); pdf && *pdf) setPdfFile(pdf);
  else if (!PdfFolder().empty()) {
    const std::string folder = os::WithSeparator(PdfFolder());
    os::MakeFolders(folder);
    // With print1.pdf and print2.pdf present, the loop stops at 3.
    int n = 1;
    // A name taken by anything, a dangling link too, is passed over: the printer's file is
    // opened by name and would follow a link to wherever it points.
    while (os::Exists(folder + "print" + std::to_string(n) + ".pdf") ||
           os::KindAt(os::ResolveOrSame(folder) + "print" + std::to_string(n) + ".pdf") != os::EntryKind::Missing)
      ++n;
    // Set on this branch only, so PDFs named by the test path or the environment are not opened by
    // end().
    state_->shownFile = folder + "print" + std::to_string(n) + ".pdf";
    setPdfFile(state_->shownFile);
  }
}

Size PrintPort::paperSize() const {
  QSizeF mm = state_->printer->pageLayout().fullRect(QPageLayout::Millimeter).size();
  // Adding 0.5 before the cast rounds to nearest: 215.9 mm becomes 2159 even if the product falls
  // just below it.
  return {static_cast<int>(mm.width() * 10 + 0.5), static_cast<int>(mm.height() * 10 + 0.5)};
}

PrintPort::~PrintPort() {
  if (isActive()) end();
}

void PrintPort::setPdfFile(const std::string& path) {
  state_->printer->setOutputFormat(QPrinter::PdfFormat);
  state_->printer->setOutputFileName(QString::fromStdString(path));
  // From here on hasPrinter() holds without any installed printer, and printerName() gives the
  // file's path.
  state_->toFile = true;
}

void PrintPort::setDevice(QPaintDevice* device) { state_->device = device; }

bool PrintPort::hasPrinter() const {
  if (state_->device || state_->toFile) return true;
  return !QPrinterInfo::defaultPrinter().isNull() || !QPrinterInfo::availablePrinters().isEmpty();
}

std::string PrintPort::printerName() const {
  if (state_->toFile) return state_->printer->outputFileName().toStdString();
  return state_->printer->printerName().toStdString();
}

bool PrintPort::setup() { return Ui().PrinterSetup(*state_->printer); }

void PrintPort::setOrientation(Orientation orientation) {
  state_->orientation = orientation;
  state_->printer->setPageOrientation(orientation == Orientation::Landscape ? QPageLayout::Landscape
                                                                             : QPageLayout::Portrait);
}

Orientation PrintPort::orientation() const {
  // Read from the printer's own layout, which the set-up dialog may have changed since
  // setOrientation().
  return state_->printer->pageLayout().orientation() == QPageLayout::Landscape ? Orientation::Landscape
                                                                               : Orientation::Portrait;
}

void PrintPort::setPaper(Paper paper) {
  state_->paper = paper;
  QPageSize::PageSizeId id = QPageSize::A4;
  switch (paper) {
    case Paper::A3: id = QPageSize::A3; break;
    case Paper::A5: id = QPageSize::A5; break;
    case Paper::Letter: id = QPageSize::Letter; break;
    default: break;
  }
  state_->printer->setPageSize(QPageSize(id));
}

namespace {
// The vertical DPI serves both axes; the fallback keeps pageSize() from dividing by zero.
double DeviceDpi(QPaintDevice* d) { return d->logicalDpiY() > 0 ? d->logicalDpiY() : 96.0; }
}  // namespace

bool PrintPort::begin(const std::string& documentName) {
  // An open document is kept as it is, and the new name is ignored.
  if (isActive()) return true;
  QPaintDevice* dev = state_->device;
  if (!dev) {
    if (!hasPrinter()) return false;
    state_->printer->setDocName(QString::fromStdString(documentName));
    state_->printer->setFullPage(false);
    dev = state_->printer.get();
  }
  // A failure here leaves no new canvas and the page count as it was.
  if (!state_->painter.begin(dev)) return false;
  pages_ = 1;
  double dpi = DeviceDpi(dev);
  Size page = pageSize();
  state_->canvas = std::make_unique<Canvas>(state_->painter, page.height, dpi / 254.0);
  state_->canvas->setFont("10.Courier New");
  return true;
}

bool PrintPort::isActive() const { return state_->painter.isActive(); }

Size PrintPort::pageSize() const {
  QPaintDevice* dev = state_->device ? state_->device : static_cast<QPaintDevice*>(state_->printer.get());
  double dpi = DeviceDpi(dev);
  // 2480 pixels at 300 dpi come to 2099.7, rounded to 2100.
  return {static_cast<int>(PixelsToTenthMm(dev->width(), dpi) + 0.5),
          static_cast<int>(PixelsToTenthMm(dev->height(), dpi) + 0.5)};
}

// Null before a successful begin() and after end(); setFont, stringAt and textExtent pass through
// here and need an open document too.
Canvas& PrintPort::canvas() { return *state_->canvas; }

bool PrintPort::newPage() {
  if (!isActive()) return false;
  if (state_->device) {
    ++pages_;
    return true;  // an image has one page; tests draw the next page over it
  }
  // On failure the count stays and the document is still active, so end() is still due.
  if (!state_->printer->newPage()) return false;
  ++pages_;
  return true;
}

bool PrintPort::end() {
  if (!isActive()) return false;
  state_->canvas.reset();
  const bool done = state_->painter.end();
  // Opened only after the painter has closed successfully, since the PDF is not complete before
  // that.
  if (done && !state_->shownFile.empty() && !state_->device) os::OpenWithDesktop(state_->shownFile);
  return done;
}

QPrinter* PrintPort::printer() { return state_->printer.get(); }

}  // namespace tamrel::gui
