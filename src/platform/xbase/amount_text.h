#pragma once
// The one reader of an amount written as a text: a figure pasted into a cell, a spreadsheet
// cell holding a text, a field of the treasury file. Every path that takes an amount from a
// text asks it, so one spelling gets one verdict everywhere.
//
// Taken: blanks around (every kind of space, tabs, line ends); a sign in front ("-", "+", the
// minus sign U+2212), a blank may follow it; digits in one run, or grouped by threes (the first
// group of one to three) with one kind of mark: a space of any kind, an apostrophe, or the one
// of point and comma that is not the decimal mark; a decimal mark (point or comma) and the
// places after it. Of a point and a comma both present the last is the decimal mark; a mark
// that repeats groups. "1,234" and "1.500" (one mark, one to three digits before it, exactly
// three after) read two ways, a thousand or a fraction, and are refused as such. An empty text,
// a lone dash and the «Х» an official form puts in a cell that takes no amount are no amount
// at all (an empty cell).
#include <string>
#include <string_view>

namespace tamrel {

enum class AmountVerdict {
  Figure,           // read; `value` holds it
  Empty,            // nothing, a dash or «Х»: no amount, as an empty cell
  NotAFigure,       // letters, two figures, groups not of three, a sign inside…
  Ambiguous,        // "1,234": a thousand or one and a fraction
  TooManyDecimals,  // more places (other than trailing zeros) than the target keeps
  TooWide,          // more integer digits than the target holds; `value` still holds it
};

// What the amount goes into: integer places (the minus sign takes one of them) and decimals.
// An N(15,2) column of a form holds 12 and 2.
struct AmountPlaces {
  int integer = 12;
  int decimals = 2;
};

struct AmountReading {
  AmountVerdict verdict = AmountVerdict::NotAFigure;
  bool negative = false;  // never for a zero
  std::string digits;     // the integer part without leading zeros; "0" for none
  std::string decimals;   // the places after the mark, trailing zeros dropped
  double value = 0;       // for Figure and TooWide

  bool taken() const { return verdict == AmountVerdict::Figure || verdict == AmountVerdict::Empty; }
};

AmountReading ReadAmountText(std::string_view text, AmountPlaces places = {});

// Why the text is refused, in a user's words, naming it: "«1,234» читается двояко: 1 234 или
// 1,234". Empty for a taken text.
std::string AmountRefusal(const AmountReading& reading, std::string_view text, AmountPlaces places = {});

// The largest figure of a sign the places hold, as a user writes it: "999 999 999 999,99",
// "-99 999 999 999,99", grouped by no-break spaces (U+00A0).
std::string WidestAmount(AmountPlaces places, bool negative);

// The text as a message names it: blanks around dropped, line ends and tabs shown as blanks,
// a long text cut with "…".
std::string AmountTextForMessage(std::string_view text);

}  // namespace tamrel
