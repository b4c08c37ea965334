/*
 * Takes apart and rebuilds the account code held in a line's name. ComposeAccountName splices the
 * code columns into the fixed positions that IsFullAccountCode has confirmed, while Judge769 reads
 * a stored name, cuts the code into its parts and returns either those parts or the reason for
 * refusing them. Everything works by character position, so length and blanks are checked before
 * any cutting.
 */
#include "calc/account_code.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/xbase/functions.h"

namespace tamrel::calc {
namespace {

bool Digits(const std::string& s) {
  // An empty piece is not a number, so a cut that yields nothing fails the check.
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

// "n знак/знака/знаков".
std::string Characters(int n) {
  // The teens are tested before the last digit: 21 gives "знак" and 22 "знака", but 12 gives
  // "знаков".
  const int last = n % 10, tens = n % 100;
  const char* word = (tens >= 11 && tens <= 14) ? "знаков" : last == 1 ? "знак" : (last >= 2 && last <= 4) ? "знака" : "знаков";
  return std::to_string(n) + " " + word;
}

}  // namespace

std::string LayOutAccountCode(const std::string& bare) {
  if (Len(bare) != 29) return bare;
  return SubStr(bare, 1, 3) + " " + SubStr(bare, 4, 14) + " " + SubStr(bare, 18, 3) + " " + SubStr(bare, 21, 9);
}

bool IsFullAccountCode(const std::string& name) {
  const std::string t = AllTrim(name);
  if (Len(t) != 32) return false;
  if (SubStr(t, 4, 1) != " " || SubStr(t, 19, 1) != " " || SubStr(t, 23, 1) != " ") return false;
  // Positions 9 to 18, the target item, are left unchecked, so letters may stand there.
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
  // Each splice puts back as many characters as it removes, so later positions still hold: 702
  // becomes "0702" at 5 to 8.
  if (line.ttn1 > 100) t = Left(t, 4) + Four(line.ttn1) + SubStr(t, 9);
  // The ten-character test keeps the code at 32 characters, since exactly positions 9 to 18 are
  // replaced.
  if (line.mediki == 2 && !AllTrim(line.ttn2).empty() && line.kodpokaz > 1000000000.0 &&
      Len(AllTrim(line.ttn2)) == 10)
    t = Left(t, 8) + AllTrim(line.ttn2) + SubStr(t, 19);
  if (line.ttn3 > 100) {
    t = Left(t, 19) + Three(line.ttn3) + SubStr(t, 23);
  } else if (line.ttn3 == 0) {
    // A zero TTN3 clears the kind of expenditure for these three accounts; with another account
    // the digits in the name stay.
    const std::string acc = SubStr(t, 25, 5);
    if (acc == "40140" || acc == "30406" || acc == "21005") t = Left(t, 19) + "000" + SubStr(t, 23);
  }
  // Values from 1 to 100 match neither branch and leave the last three digits as they were.
  if (line.ttn5 == 0) t = Left(t, l - 3) + "000";
  else if (line.ttn5 > 100) t = Left(t, l - 3) + Three(line.ttn5);
  out.name = indent + t;
  return out;
}

Judged769 Judge769(const Line769& line) {
  Judged769 out;
  const double kp = line.kodpokaz, k1 = line.k1;
  out.kind = forms::KindOf(kp, k1);
  // A line without figures gets its kind but no code, note or refusal.
  if (!line.figures) return out;
  const std::string named = "запись " + std::to_string(line.recNo) + " \xC2\xAB" + AllTrim(line.name) + "\xC2\xBB: ";
  if (out.kind == Kind769::Other) {
    out.note = "запись " + std::to_string(line.recNo) + " (" + Left(AllTrim(line.name), 40) + "): K1 " +
               AllTrim(Str(k1, 20, 0)) + ", KODPOKAZ " + AllTrim(Str(kp, 20, 0));
    return out;
  }
  if (out.kind != Kind769::Detail) return out;
  // The codes are cut from the name by position: a "|" would move every code after it in the
  // treasury file, and a piece a character short or long would write another account or КОСГУ.
  if (line.name.find('|') != std::string::npos) {
    out.refusal = named + "знак \"|\" в коде строки разделяет поля файла";
    return out;
  }
  std::vector<std::string> pieces;
  std::string packed;
  for (std::size_t i = 0; i < line.name.size();) {
    const std::size_t from = line.name.find_first_not_of(' ', i);
    if (from == std::string::npos) break;
    // For the last piece find gives npos, and min turns that into the end of the name.
    const std::size_t to = std::min(line.name.find(' ', from), line.name.size());
    pieces.push_back(line.name.substr(from, to - from));
    packed += pieces.back();
    i = to;
  }
  const std::string layout = "глава, раздел с целевой статьей, КВР, КФО со счетом и КОСГУ (3, 14, 3 и 9 знаков через пробел)";
  if (pieces.size() > 1) {
    std::vector<std::string> p = pieces;
    if (p.size() == 4 && Len(p[0]) == 3) p.erase(p.begin());  // the chapter code
    if (p.size() != 3 || Len(p[0]) != 14 || Len(p[1]) != 3 || Len(p[2]) != 9) {
      out.refusal = named + "код строки записан не по образцу: " + layout;
      return out;
    }
  }
  // Without blanks: 26 characters, or 29 with the chapter in front.
  const int length = Len(packed);
  // Spaced names that passed above already have 26 characters here, so this stops unbroken codes
  // of a wrong length and blank names.
  if (length != 26 && length != 29) {
    out.refusal = named + "в коде строки " + Characters(length) + ", а не 29 (" + layout + ") или 26 (без главы)";
    return out;
  }
  const std::string code = length == 29 ? SubStr(packed, 4) : packed;
  const std::string section = SubStr(code, 1, 4), kvr = SubStr(code, 15, 3), kfo = SubStr(code, 18, 1),
                    account = SubStr(code, 19, 5), kosgu = SubStr(code, 24, 3);
  if (!Digits(section) || !Digits(kvr) || !Digits(kfo) || !Digits(account) || !Digits(kosgu)) {
    out.refusal = named + "раздел, КВР, КФО, счет и КОСГУ кода строки пишутся цифрами";
    return out;
  }
  // Padding to twelve digits fixes the account at characters 5 to 9: 20511000 becomes
  // "000020511000", whose account is 20511.
  const std::string code12 = PadL(std::to_string(static_cast<long long>(std::trunc(kp))), 12, U'0');
  if (account != code12.substr(4, 5)) {
    out.refusal = named + "счет " + account + " в коде строки не совпадает со счетом " + code12.substr(4, 5) +
                  " строки бланка (KODPOKAZ " + code12 + ")";
    return out;
  }
  out.code = code, out.kvr = kvr, out.account = account, out.kosgu = kosgu;
  return out;
}

}  // namespace tamrel::calc
