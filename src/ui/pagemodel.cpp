/*
 * Works out where printed lines stand without drawing anything: text heights and widths come in as
 * callbacks or plain numbers, and the result is a list of positioned lines. Text lists and the
 * check protocol start a new page when the height runs out, the listing after a set number of
 * lines. DecideListingLayout turns control tokens into the margins and page length that
 * PlaceListing takes.
 */
#include "ui/pagemodel.h"

#include <cmath>
#include <cstdlib>

#include "platform/text/codepage.h"
#include "platform/xbase/functions.h"

namespace tamrel {

std::vector<std::string> WrapToWidth(const std::string& line, double maxWidth,
                                     const std::function<double(const std::string&)>& width) {
  std::vector<std::string> out;
  if (!width || maxWidth <= 0 || width(line) <= maxWidth) {
    out.push_back(line);
    return out;
  }
  // Cutting whole characters keeps a multibyte one from being split; each round removes at least
  // one, so the loop ends even if a single character is too wide.
  std::u32string rest = text::ToU32(line);
  while (!rest.empty()) {
    if (width(text::FromU32(rest)) <= maxWidth) {
      out.push_back(text::FromU32(rest));
      break;
    }
    // The longest prefix that fits, at least one character.
    std::size_t fit = 1;
    while (fit < rest.size() && width(text::FromU32(rest.substr(0, fit + 1))) <= maxWidth) ++fit;
    std::size_t cut = fit;
    // The blank stays at the end of the upper piece, so the pieces joined together give the line
    // back.
    for (std::size_t i = fit; i > 0; --i) {
      if (rest[i - 1] == U' ') {
        cut = i;
        break;
      }
    }
    out.push_back(text::FromU32(rest.substr(0, cut)));
    rest = rest.substr(cut);
  }
  return out;
}

std::vector<PlacedLine> PlaceTextList(const std::vector<std::string>& lines, const TextListPage& page) {
  std::vector<PlacedLine> out;
  const double top = page.paperHeight - 100;
  double y = top;
  int pageNo = 0;
  for (const auto& line : lines) {
    // The 20 taken off is the left margin used below; a printableWidth of 0 becomes -20, which
    // WrapToWidth treats as no wrapping.
    for (const auto& piece : WrapToWidth(line, page.printableWidth - 20, page.width)) {
      y -= page.ascent(piece);
      if (y < 0) {
        ++pageNo;
        y = top + y;
        // A line taller than the whole page stands at the top of its own page.
        if (y < 0) y = top - page.ascent(piece);
      }
      out.push_back({pageNo, 20, y, piece, false});
    }
  }
  return out;
}

std::vector<PlacedLine> PlaceProtocol(const std::string& heading, const std::vector<std::string>& lines,
                                      const ProtocolPage& page) {
  std::vector<PlacedLine> out;
  double y = page.paperHeight - 110;
  out.push_back({0, 20, y, heading, false});
  if (!lines.empty()) y -= page.lineHeight(lines.front());
  std::size_t next = 0;
  int doc = 0;
  while (next < lines.size()) {
    if (doc > 0) y = page.paperHeight - 100;
    const std::size_t first = next;
    for (std::size_t i = first; i < lines.size(); ++i) {
      y -= page.lineHeight(lines[i]);
      if (y > 20) {
        out.push_back({doc, 20, y, lines[i], false});
        next = i + 1;
      } else {
        break;
      }
    }
    // A line higher than a page still gets printed, at the top of a page of its own.
    if (next == first) {
      // On the first page the heading may have taken the room, so the line is tried again on the
      // next one. From then on each round places at least one line, which ends the loop.
      if (doc > 0) {
        out.push_back({doc, 20, page.paperHeight - 100 - page.lineHeight(lines[next]), lines[next], false});
        ++next;
      }
    }
    ++doc;
  }
  return out;
}

namespace {
// ";S" digits ";": the first occurrence only; one to three digits closed by ';'.
bool TokenNumber(const std::string& topi, const std::string& token, int* value) {
  const int at = At(token, topi);
  if (at == 0) return false;
  const std::string after = SubStr(topi, at + Len(token), 4);
  // The closing ';' must be among the four characters taken: "60;L" gives 60, while "1234" returns
  // false, leaves value alone and no later occurrence is tried.
  for (int n = 1; n <= 3; ++n) {
    if (Len(after) > n && SubStr(after, n + 1, 1) == ";") {
      const std::string digits = SubStr(after, 1, n);
      *value = static_cast<int>(Int(Val(digits)));
      return true;
    }
  }
  return false;
}
}  // namespace

ListingLayout DecideListingLayout(const std::string& topi, int CHE) {
  ListingLayout l;
  if (CHE == 4 || CHE == 5) {
    l.Oorie2 = 1;
    l.aac = 85;
    l.lpos = 120;
    l.V_pole = 20;
  }
  if (At("OK;", topi) > 0) {
    l.Oorie2 = 1;
    l.aac = 65;
  }
  l.PoinSiz = 8;
  const int sizes[] = {5, 6, 7, 9, 10, 11, 12};
  // The sizes run upwards and the last one found stays, so "H5;H12;" gives 12.
  for (int s : sizes) {
    if (At("H" + std::to_string(s) + ";", topi) > 0) l.PoinSiz = s;
  }
  int v = 0;
  // These tokens come after the CHE and "OK;" presets and so override them.
  if (TokenNumber(topi, ";S", &v)) l.aac = v;
  if (TokenNumber(topi, ";L", &v)) l.lpos = v * 9;
  if (TokenNumber(topi, ";T", &v)) l.V_pole = v * 9;
  if (l.lpos < 10) l.lpos = 10;
  if (l.V_pole < 15) l.V_pole = 15;
  return l;
}

int ListingPageCount(int lineCount, int aac) {
  if (aac <= 0) return 0;  // a division by zero gives 0 in this system
  return (lineCount + aac - 1) / aac;
}

ListingPlacement PlaceListing(const std::vector<std::string>& sapka, const ListingLayout& layout,
                              const ListingPage& page) {
  ListingPlacement out;
  const double h = page.bodyHeight;
  double nY = page.paperHeight - layout.V_pole;
  int P_CTRANI = 1;
  // One more than the page length, to match I8 + 1 below: with layout.aac at 10 the page closes
  // after its 10th line.
  const int aac = layout.aac + 1;
  const double ndy = 25;
  nY -= ndy;
  const double nY_nah = nY;
  int I8 = 0;
  const bool line3Title = (page.GODD == 2008 && page.nKvart == 4) || page.GODD > 2008;
  for (std::size_t idx = 0; idx < sapka.size(); ++idx) {
    const std::size_t i = idx + 1;
    nY -= (layout.PoinSiz == 7) ? h + 1 : h + 2;
    const bool title = i == 2 || i == 4 || (i == 3 && line3Title);
    if (title) nY -= h + 1;
    std::string textLine = (i == 2) ? Space(20) + sapka[idx] : sapka[idx];
    ++I8;
    out.lines.push_back({P_CTRANI - 1, static_cast<double>(layout.lpos), nY, std::move(textLine), title});
    // A page counts as full once its last line is placed, even if no line follows: 10 lines at 10
    // a page still give fullPages {1}.
    if (I8 + 1 >= aac) {
      out.fullPages.push_back(P_CTRANI);
      I8 = 0;
      nY = nY_nah;
      ++P_CTRANI;
    }
  }
  return out;
}

}  // namespace tamrel
