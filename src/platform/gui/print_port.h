#pragma once
// Printing on QPrinter: the default printer or a PDF file (tests), pages in units of 0.1 mm
// with the origin at the page's lower-left corner, fonts by compound name.
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"

class QPrinter;
class QPaintDevice;

namespace tamrel::gui {

enum class Orientation { Portrait, Landscape };
enum class Paper { A4, A3, A5, Letter };

class PrintPort {
 public:
  PrintPort();  // the default printer (or a PDF file when TAMREL_PRINT_PDF names one)
  ~PrintPort();
  PrintPort(const PrintPort&) = delete;
  PrintPort& operator=(const PrintPort&) = delete;

  // Prints into a PDF file instead of a printer.
  void setPdfFile(const std::string& path);
  // Draws onto any paint device (an image in tests) with the same code path; the device's
  // logical DPI turns 0.1 mm into pixels.
  void setDevice(QPaintDevice* device);
  bool hasPrinter() const;  // a printer (or file) is there to print on
  std::string printerName() const;
  // The printer set-up dialog (through the UI port); false when cancelled.
  bool setup();

  void setOrientation(Orientation orientation);
  void setPaper(Paper paper);
  Orientation orientation() const;

  // Starts the document; false (with nothing printed) when the device cannot start.
  bool begin(const std::string& documentName = "tamrel");
  bool isActive() const;
  Size pageSize() const;  // the printable area, 0.1 mm
  Canvas& canvas();       // valid between begin and end
  void setFont(const std::string& compoundName) { canvas().setFont(compoundName); }
  void stringAt(Point pos, const std::string& text) { canvas().stringAt(pos, text); }
  Size textExtent(const std::string& text) { return canvas().textExtent(text); }
  bool newPage();
  bool end();  // false when the document could not be finished
  int pageCount() const { return pages_; }

  QPrinter* printer();
  // The paper size of the printer's page (portrait or landscape as set), 0.1 mm.
  Size paperSize() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  int pages_ = 0;
};

// Names of the installed printers (empty when there is none).
std::vector<std::string> InstalledPrinters();
// Headless runs: every document prints into a new PDF file in the folder (print1.pdf, …),
// handed to os::OpenWithDesktop once finished ("" restores printers).
void SetPrintToPdfFolder(const std::string& folder);

// 0.1 mm at a resolution → device pixels (and back).
double TenthMmToPixels(double tenthMm, double dpi);
double PixelsToTenthMm(double pixels, double dpi);

}  // namespace tamrel::gui
