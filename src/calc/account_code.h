#pragma once
// The composite account code of the 0503769 forms (groups 39 and 69) as NAME holds it:
// 32 characters, "ГГГ РРРРЦЦЦЦЦЦЦЦЦЦ ВВВ ФСССССКККК" — chapter, blank, section (4) and target
// item (10), blank, kind of expenditure (3), blank, financing kind (1), account (5), KOSGU (3).
// The in-row rule and the demo generator share these functions, so a generated form is
// already what the rule makes of it.
#include <string>

#include "forms/line769.h"

namespace tamrel::calc {

// The 32-character layout of a code given without blanks (29 characters: chapter 3,
// section 4, target item 10, kind of expenditure 3, financing kind 1, account 5, KOSGU 3).
// Anything else comes back unchanged.
std::string LayOutAccountCode(const std::string& bare);

// True when the text (leading and trailing blanks ignored) is a code in that layout: 32
// characters, blanks at 4, 19 and 23, and digits in the chapter, section, kind of
// expenditure, financing kind, account and KOSGU positions.
bool IsFullAccountCode(const std::string& name);

struct AccountLine {
  std::string name;   // NAME as stored
  double kodpokaz = 0;
  double k1 = 0;
  bool hasTTN1 = false;
  double ttn1 = 0;
  std::string ttn2;   // as stored
  double ttn3 = 0;
  double ttn5 = 0;
  int mediki = 1;
};

// The NAME that the in-row rule of the 0503769 forms (nine months of 2019 on) builds from
// the code columns: indentation kept on lines with KODPOKAZ below 10, the code parts put
// into place. Lines that hold no full account code keep their name (empty optional).
struct ComposedName {
  bool applies = false;   // the line holds a full account code
  std::string name;       // the new NAME (indent + code) when it applies
};
ComposedName ComposeAccountName(const AccountLine& line);

// A line of a 0503769 table as both exports of the form (the treasury file and the tax
// service's XML) judge it: one verdict, so that neither writes a line the other refuses, and
// both name what they leave out the same way.
struct Line769 {
  long recNo = 0;
  std::string name;  // NAME as stored
  double kodpokaz = 0, k1 = 0;
  bool figures = false;  // one of N1..N13 is not 0
};
using forms::Kind769;
struct Judged769 {
  Kind769 kind = Kind769::Other;
  // A detail with figures whose code can't be written as the line's own: why, naming the
  // record ("запись 7 «…»: …"). Both exports refuse the file with it.
  std::string refusal;
  // A line with figures of no known kind: named by both exports, written by neither.
  std::string note;
  // A detail's code without its chapter (26 characters: section 4, target article 10, КВР 3,
  // КФО 1, account 5, КОСГУ 3) and the codes cut from it; "" when refused.
  std::string code, kvr, account, kosgu;
};
// The codes are taken from the name, as both exports write them. Of KODPOKAZ only the account
// must agree: the recalculation sums a detail into its account by KODPOKAZ, while the treasury
// import, the in-row rule and the check's corrections rewrite the КВР and КОСГУ of the name
// and the code columns (the line's identity in KODPOKAZ stays the blank's).
Judged769 Judge769(const Line769& line);

}  // namespace tamrel::calc
