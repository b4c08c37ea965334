#pragma once
// The composite account code of the 0503769 forms (groups 39 and 69) as NAME holds it:
// 32 characters, "ГГГ РРРРЦЦЦЦЦЦЦЦЦЦ ВВВ ФСССССКККК" — chapter, blank, section (4) and target
// item (10), blank, kind of expenditure (3), blank, financing kind (1), account (5), KOSGU (3).
// The in-row rule and the demo generator share these functions, so a generated form is
// already what the rule makes of it.
#include <string>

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

}  // namespace tamrel::calc
