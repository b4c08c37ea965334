// Rows of the plan execution information 0503766: income (table 01), payments and the result
// (table 02), the sources (table 03); the amounts stand before the line's code.
#include <cmath>

#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

FormBuilder Rows0503766() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503766";
  // The detail code: the name's last three characters when it is longer than 15, the whole
  // part of N4 (1 to 99, else 99), the analytic code ("01-99" when empty).
  f.parts["NAMEPART"] = {When(P("{NAME:right(3)}"), {C("NAME", "len>=", 16)}), P("***")};
  b.fields["N4PART"] = [](const RecordView& v) {
    const double n = v.N[4];
    return n < 1 || n > 99 ? std::string("99") : std::to_string(static_cast<int>(std::floor(n)));
  };
  const std::string amounts = "{N1}|{N2}|{N3}|";

  SourceRules s;
  s.fields = {"KODN", "NAME", "KOD_ANALI"};
  s.amounts = 4;
  s.nonZero = {1, 2, 3};  // N4 is a code
  s.rules = {
      Only({10}, "01TB", "010|" + amounts + "*****|"),
      R(10, 100, "01TB", "010|" + amounts + "150|"),
      Only({200}, "02TB", "200|" + amounts + "960*******|"),
      R(200.000001, 449.999999, "02TB", "200|" + amounts + "{%NAMEPART}{@N4PART}{KOD_ANALI:or(01-99)}|"),
      Only({450}, "02TB", "450|{N1}|{N2}|0|790*******|"),
      Only({500}, "03TB", amounts + "500**********|"),
      // The lines the file has no row for (520 and 620 among them): named with their figures.
      NonZero(R(kLow, kHigh, kNoteTag, ""), {1, 2, 3}),
  };
  f.sources.push_back(std::move(s));
  return b;
}

}  // namespace tamrel::treasury
