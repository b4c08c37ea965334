#pragma once
// The table of amount spellings and their verdicts, for the tests of every path that reads an
// amount from a text (the reader itself, the cell's paste, the spreadsheet import, the treasury
// import): each runs the whole table and must give each spelling the same verdict.
#include <string>
#include <vector>

#include "platform/xbase/amount_text.h"

namespace tamrel::testing_amounts {

struct Spelling {
  std::string text;
  AmountVerdict verdict;
  double value = 0;  // for Figure (and TooWide)
};

// Into an N(15,2) column: 12 integer places, 2 decimals.
inline std::vector<Spelling> AmountSpellings() {
  using V = AmountVerdict;
  const std::string nbsp = "\xC2\xA0", thin = "\xE2\x80\x89", narrow = "\xE2\x80\xAF", figure = "\xE2\x80\x87",
                    ideo = "\xE3\x80\x80", rsquo = "\xE2\x80\x99", minus = "\xE2\x88\x92";
  return {
      // ungrouped, both marks
      {"1500000", V::Figure, 1500000},
      {"1234,56", V::Figure, 1234.56},
      {"1234.56", V::Figure, 1234.56},
      {"1234,5", V::Figure, 1234.5},
      {",05", V::Figure, 0.05},
      {"0", V::Figure, 0},
      {"007", V::Figure, 7},
      {"12345,000", V::Figure, 12345},  // four digits before the mark: no group
      {"1,5000", V::Figure, 1.5},       // zeros past the places change nothing
      // grouped by every kind of space and apostrophe
      {"1 500 000,50", V::Figure, 1500000.5},
      {"1 500 000.50", V::Figure, 1500000.5},
      {"1" + nbsp + "500" + nbsp + "000,50", V::Figure, 1500000.5},
      {"1" + thin + "500" + narrow + "000", V::Figure, 1500000},
      {"1" + figure + "234" + ideo + "567", V::Figure, 1234567},
      {"1'500'000.50", V::Figure, 1500000.5},
      {"1" + rsquo + "500" + rsquo + "000,50", V::Figure, 1500000.5},
      // grouped by the other mark
      {"1,500,000.50", V::Figure, 1500000.5},
      {"1.500.000,50", V::Figure, 1500000.5},
      {"1,234.56", V::Figure, 1234.56},
      {"1.234,56", V::Figure, 1234.56},
      {"1.234.567", V::Figure, 1234567},
      {"1,000,000", V::Figure, 1000000},
      // as the program itself shows and writes a figure
      {"15 000 000.00", V::Figure, 15000000},
      {"   500000.00", V::Figure, 500000},
      {"1500000.00\r\n", V::Figure, 1500000},
      {"1234.5\n", V::Figure, 1234.5},
      {"-7.00", V::Figure, -7},
      // signs
      {"-1 234,56", V::Figure, -1234.56},
      {"\t-1 234,56 ", V::Figure, -1234.56},
      {"- 1 234,56", V::Figure, -1234.56},
      {"-" + nbsp + "1" + nbsp + "234,56", V::Figure, -1234.56},
      {minus + "100", V::Figure, -100},
      {"+300", V::Figure, 300},
      {"+ 5", V::Figure, 5},
      {"-0,00", V::Figure, 0},  // no negative zero
      {"-0,05", V::Figure, -0.05},  // a sign before a zero integer part
      {"-,5", V::Figure, -0.5},
      {"-0.5", V::Figure, -0.5},
      {"-00,75", V::Figure, -0.75},
      {"-1,05", V::Figure, -1.05},
      // no amount: as an empty cell
      {"", V::Empty},
      {"   ", V::Empty},
      {"-", V::Empty},
      {"\xE2\x80\x93", V::Empty},
      {"\xD0\xA5", V::Empty},  // «Х»
      {" x ", V::Empty},
      // read two ways: a thousand or a fraction
      {"1,234", V::Ambiguous},
      {"1,000", V::Ambiguous},
      {"250,000", V::Ambiguous},
      {"1,500", V::Ambiguous},
      {"25,000", V::Ambiguous},
      {"1,550", V::Ambiguous},
      {"1,555", V::Ambiguous},
      {"1.500", V::Ambiguous},
      {"-1.234", V::Ambiguous},
      {"0,125", V::Ambiguous},
      // too many decimals
      {"1,2345", V::TooManyDecimals},
      {"1 234,567", V::TooManyDecimals},
      {"1,234.567", V::TooManyDecimals},
      {"0,0012", V::TooManyDecimals},
      // too wide
      {"1000000000000", V::TooWide, 1e12},
      {"15 000 000 000 000", V::TooWide, 15e12},
      {"-150 000 000 000", V::TooWide, -150e9},
      {"999999999999,99", V::Figure, 999999999999.99},
      {"-99999999999,99", V::Figure, -99999999999.99},
      // no figure
      {"abc", V::NotAFigure},
      {"1500000 руб.", V::NotAFigure},
      {"100\t200", V::NotAFigure},  // two cells copied
      {"100\n200", V::NotAFigure},
      {"12 34", V::NotAFigure},
      {"1234 567", V::NotAFigure},
      {"1 234.567,5", V::NotAFigure},  // two kinds of grouping
      {"1,234.5.6", V::NotAFigure},
      {"1,5,6", V::NotAFigure},
      {"12,", V::NotAFigure},
      {"--5", V::NotAFigure},
      {"5-", V::NotAFigure},
      {"0,05-", V::NotAFigure},
      {"12e3", V::NotAFigure},
      {"0x10", V::NotAFigure},
      {"(100,00)", V::NotAFigure},
      {"31.12.2020", V::NotAFigure},
      {"\xD0\xA5 5", V::NotAFigure},
      {"- X", V::NotAFigure},
  };
}

// The table's entry of a spelling; every spelling the cell tests try is one of the table's.
inline Spelling SpellingOf(const std::string& text) {
  for (const Spelling& sp : AmountSpellings())
    if (sp.text == text) return sp;
  return {text, AmountVerdict::NotAFigure, -424242};  // not in the table: fails every comparison
}

// The spellings a number cell of a form is tried with, pasted and typed key by key, offscreen
// and by real keys; the verdicts are the table's (`SpellingOf`). Typed, the minus key turns the
// sign over wherever it comes, so a spelling whose minus stands behind reads as the table's
// spelling with the sign in front (`typedAs`). A tab or a line end is a key that moves on, so a
// spelling holding one is not typed. A key that would make the figure too wide or give it too
// many places is refused at once, and typing keeps the figure shown before it (`typedKept`).
struct CellSpelling {
  std::string text;
  std::string typedAs = {};  // empty: `text` itself
  bool typeable = true;
  double typedKept = 0;  // for a spelling the table finds too wide or of too many places
  const std::string& AsTyped() const { return typedAs.empty() ? text : typedAs; }
};

inline std::vector<CellSpelling> CellSpellings() {
  return {
      {"1500000"},
      {"1 500 000,50"},
      {"1,500,000.50"},
      {"1.500.000,50"},
      {"1\u00A0500\u00A0000,50"},
      {"15 000 000.00"},  // as the table shows a figure
      {"1,234.56"},
      {"-1 234,56"},
      {"1234.5\n", "", false},  // a spreadsheet's cell copied
      {"abc"},
      {"1,555"},
      // a thousand or a fraction: refused as such, never stored a thousand times smaller
      {"250,000"},
      {"1,000"},
      {"25,000"},
      {"1.500"},
      {"1,234"},
      {"1 234,567", "", true, 1234.56},
      {"15 000 000 000 000", "", true, 150000000000},
      // a sign before a figure below one, and behind it
      {"-0,05"},
      {"-,5"},
      {"-0.5"},
      {"-00,75"},
      {"-1,05"},
      {"0,05-", "-0,05"},
  };
}

inline const char* VerdictName(AmountVerdict v) {
  switch (v) {
    case AmountVerdict::Figure: return "Figure";
    case AmountVerdict::Empty: return "Empty";
    case AmountVerdict::NotAFigure: return "NotAFigure";
    case AmountVerdict::Ambiguous: return "Ambiguous";
    case AmountVerdict::TooManyDecimals: return "TooManyDecimals";
    case AmountVerdict::TooWide: return "TooWide";
  }
  return "?";
}

}  // namespace tamrel::testing_amounts
