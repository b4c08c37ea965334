#pragma once
// Where the printed text lists put their lines. Page units are tenths of a millimetre,
// origin at the lower-left corner of the printable area, y upwards.
#include <functional>
#include <string>
#include <vector>

namespace tamrel {

struct PlacedLine {
  int page = 0;      // 0-based page (or print document, for the check protocol)
  double x = 0;
  double y = 0;      // base line
  std::string text;
  bool title = false;  // drawn with the title font (reference-book listing)
};

// Text-list printing (PrintErrors and its family): first base line at paperHeight - 100
// less the line's ascent; the overshoot below 0 is carried to the next page. A line wider
// than the printable width is wrapped onto continuation lines so that no text falls off
// the page; a line taller than a whole page still gets a page of its own.
struct TextListPage {
  double paperHeight = 0;
  double printableWidth = 0;  // 0: do not wrap
  std::function<double(const std::string&)> ascent;  // height of the text box above the base line
  std::function<double(const std::string&)> width;   // may be empty: no wrapping
};
std::vector<PlacedLine> PlaceTextList(const std::vector<std::string>& lines, const TextListPage& page);

// Splits a line that is wider than maxWidth (from x) at blanks, else at characters.
std::vector<std::string> WrapToWidth(const std::string& line, double maxWidth,
                                     const std::function<double(const std::string&)>& width);

// Check protocol (PEH_OH): heading on the first page, lines while above y = 20; every
// following page (a print document of its own) starts at paperHeight - 100 without heading.
// Nothing is dropped: pages follow until every line is placed.
struct ProtocolPage {
  double paperHeight = 0;
  std::function<double(const std::string&)> lineHeight;  // top minus bottom of the text box
};
std::vector<PlacedLine> PlaceProtocol(const std::string& heading, const std::vector<std::string>& lines,
                                      const ProtocolPage& page);

// Reference-book printout (pppp).
struct ListingLayout {
  int Oorie2 = 2;   // 1 portrait, 2 landscape
  int aac = 57;     // lines per page
  int lpos = 20;    // left margin
  int V_pole = 15;  // top margin
  int PoinSiz = 8;  // body font points
};
// The page layout from the first line of the text and the open book's level.
ListingLayout DecideListingLayout(const std::string& topi, int CHE);
int ListingPageCount(int lineCount, int aac);

struct ListingPage {
  double paperHeight = 0;
  double bodyHeight = 0;   // nFontHeight
  int GODD = 0;
  int nKvart = 0;
};
struct ListingPlacement {
  std::vector<PlacedLine> lines;
  std::vector<int> fullPages;  // pages (1-based) after which the page notice shows
};
ListingPlacement PlaceListing(const std::vector<std::string>& sapka, const ListingLayout& layout,
                              const ListingPage& page);

}  // namespace tamrel
