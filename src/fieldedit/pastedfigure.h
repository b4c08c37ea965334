#pragma once
// A figure as a user copies it into a number field: from a spreadsheet, a bank statement, a
// printed form or the program's own table ("1 500 000,50", "1,500,000.50", "1.500.000,50",
// "-1 234", "1500000"). The text is read whole or not at all: a figure pasted is the figure
// stored, never some of its digits joined to others.
#include <optional>
#include <string>

namespace tamrel {

struct PastedFigure {
  bool negative = false;
  std::string digits;    // the integer part without leading zeros; "0" for none
  std::string decimals;  // the places after the decimal mark, trailing zeros dropped
};

// Blanks (space, no-break and thin spaces, tabs and line ends) around the text are dropped; a
// sign may stand in front ("-", "+", the minus sign U+2212); digits may be grouped by threes with
// blanks or apostrophes, or with the point or comma the decimal mark is not; of a point and a
// comma the last is the decimal mark, a mark that repeats groups, a single one is decimal.
// Anything else (letters, two figures, groups not of three, a sign inside) is no figure.
std::optional<PastedFigure> ReadPastedFigure(const std::string& text);

// The text as a message names it: blanks around dropped, line ends and tabs shown as blanks,
// long texts cut with "…".
std::string PastedTextForMessage(const std::string& text);

}  // namespace tamrel
