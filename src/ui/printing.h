#pragma once
// Printing of text lists, the check protocol and the reference books; printer set-up.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/print_port.h"
#include "ui/pagemodel.h"

namespace tamrel {

using PrintDevice = std::unique_ptr<gui::PrintPort>;

// The reference book's printout is made in a work folder of its own in TMPDIR
// ("tamrel-listing-XXXXXX", marked live), swept at the next start when a kill left it.
inline constexpr const char* kListingFolderPrefix = "tamrel-listing-";

// A print device on the default printer in portrait (PrinterPSM is the same).
PrintDevice PrinterPS2();
PrintDevice PrinterPSM();
// The same in the orientation Oorie2 (1 portrait, 2 landscape).
PrintDevice PrinterPS(int Oorie2);
// Releases the device (an unfinished document is ended first).
void DestroyDevice(PrintDevice& oPS);

// Prints each element as one line, page after page (font "30.Helv.normal").
void PrintErrors(const std::vector<std::string>& aStr);
// The text cut at every CR LF.
std::vector<std::string> MsgToArray(const std::string& cMsg);
void PrintListMLE(const std::string& cMsg);
void PrintMsbBox(const std::string& cMsg);

// Printer set-up: orientation, installed printer names, paper size text. Returns 0.
int Nast_Printer();
// Writes the listing of the open reference book, reads it back and prints it. Returns 0.
int Peh_spra();
// Prints the lines of sapka (the first is the layout line) after asking. Returns 0.
int pppp(std::vector<std::string>& sapka);
// Prints the check protocol mk1 under the heading with Imma. Returns 0.
int PEH_OH();

// The printer settings of the run (public variables or_list, TIP_LIST, tip_prin, ssss).
void DeclarePrintingPublics();

}  // namespace tamrel
