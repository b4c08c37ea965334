// Rows of the financial results 0503721: table 01, line code and analytic code by year.
#include "treasury/export/forms.h"
#include "treasury/export/rule_helpers.h"

namespace tamrel::treasury {

using namespace rulemake;

namespace {
// Analytic codes by physical record number (2017 and the first three periods of 2018).
constexpr const char* kByRecord =
    "100 120 130 140 150 152 153 170 171 172 172 172 173 180 180 180 180 180 100 200 210 211 212 213 220 "  // 1-25
    "221 222 223 224 225 226 230 231 232 240 241 242 250 252 253 260 262 263 290 270 271 272 273 *** *** "  // 26-50
    "*** *** *** *** *** 310 410 *** 320 420 *** 330 430 *** 340 440 *** *** *** *** *** *** 510 610 *** "  // 51-75
    "520 620 *** 530 630 *** 540 640 *** 550 650 *** 560 660 *** *** 710 810 *** 720 820 *** 730 830";  // 76-99
}  // namespace

FormBuilder Rows0503721() {
  FormBuilder b;
  FormRules& f = b.rules;
  f.form = "0503721";
  f.parts["LC"] = {
      From(R(kLow, 299.999999, "", "{KODSTR:left(2)}0"), {2019, 1}),
      From(R(3611, 3618, "", "{KODSTR:left(3)}"), {2019, 1}),
      From(R(3621, 3628, "", "{KODSTR:left(3)}"), {2019, 1}),
      LineCodeAfterZero(2),
      P(kLineCode4),
  };
  f.parts["AN"] = AnalyticByRecord(f, kByRecord);

  SourceRules s;
  s.fields = {"KODN", "KODSTR", "KODPOKAZ"};
  s.amounts = 4;
  s.nonZero = Range(1, 4);
  s.rules = {R(kLow, kHigh, "01TB", "{%LC}|{%AN}|{N1..N4}|")};
  f.sources.push_back(std::move(s));
  return b;
}

}  // namespace tamrel::treasury
