#include "calc/account_code.h"

#include "platform/xbase/functions.h"

namespace tamrel::calc {
namespace {

bool Digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// TTN1 as four digits: a leading 0 before three digits below 1000.
std::string Four(double v) {
  const long n = static_cast<long>(v);
  std::string s = std::to_string(n);
  return n < 1000 ? "0" + s : s;
}

std::string Three(double v) { return std::to_string(static_cast<long>(v)); }

}  // namespace

std::string LayOutAccountCode(const std::string& bare) {
  if (Len(bare) != 29) return bare;
  return SubStr(bare, 1, 3) + " " + SubStr(bare, 4, 14) + " " + SubStr(bare, 18, 3) + " " + SubStr(bare, 21, 9);
}

bool IsFullAccountCode(const std::string& name) {
  const std::string t = AllTrim(name);
  if (Len(t) != 32) return false;
  if (SubStr(t, 4, 1) != " " || SubStr(t, 19, 1) != " " || SubStr(t, 23, 1) != " ") return false;
  return Digits(SubStr(t, 1, 3)) && Digits(SubStr(t, 5, 4)) && Digits(SubStr(t, 20, 3)) && Digits(SubStr(t, 24, 9));
}

ComposedName ComposeAccountName(const AccountLine& line) {
  ComposedName out;
  if (!line.hasTTN1 || !IsFullAccountCode(line.name)) return out;
  out.applies = true;
  std::string t = AllTrim(line.name);
  const int l = Len(t);
  std::string indent;
  if (line.kodpokaz < 10) {
    int lead = 0;
    while (lead < Len(line.name) && SubStr(line.name, lead + 1, 1) == " ") ++lead;
    indent = Space(lead);
  }
  if (line.ttn1 > 100) t = Left(t, 4) + Four(line.ttn1) + SubStr(t, 9);
  if (line.mediki == 2 && !AllTrim(line.ttn2).empty() && line.kodpokaz > 1000000000.0 &&
      Len(AllTrim(line.ttn2)) == 10)
    t = Left(t, 8) + AllTrim(line.ttn2) + SubStr(t, 19);
  if (line.ttn3 > 100) {
    t = Left(t, 19) + Three(line.ttn3) + SubStr(t, 23);
  } else if (line.ttn3 == 0) {
    const std::string acc = SubStr(t, 25, 5);
    if (acc == "40140" || acc == "30406" || acc == "21005") t = Left(t, 19) + "000" + SubStr(t, 23);
  }
  if (line.ttn5 == 0) t = Left(t, l - 3) + "000";
  else if (line.ttn5 > 100) t = Left(t, l - 3) + Three(line.ttn5);
  out.name = indent + t;
  return out;
}

}  // namespace tamrel::calc
