#pragma once
// The Xbase string, number and date functions with the runtime's semantics.
// Every position, length and width counts characters (code points), never bytes.
#include <string>
#include <string_view>

#include "platform/xbase/value.h"

namespace tamrel {

// Str(n): width 10 (integers) or 10+1+decimals; right-aligned; asterisks when too wide.
std::string Str(double n);
std::string Str(double n, int width);
std::string Str(double n, int width, int decimals);
std::string Str(const Value& n);  // uses the value's own width/decimals when known
// The number a text begins with (leading blanks, sign, digits, one '.'); 0 when none.
double Val(std::string_view text);
// Half away from zero at `decimals` (negative decimals round to tens, hundreds…);
// 10.005 -> 10.01 despite binary representation.
double Round(double n, int decimals);
double Int(double n);  // truncation toward zero
// Transform with the display pictures the system uses: "999 999 999 999.99", "9999",
// "@Z", "@E", "@R", "@!", templates with 9 # . , ! X A N and literals.
std::string Transform(const Value& v, std::string_view picture);

std::string PadR(std::string_view s, int width, char32_t fill = U' ');
std::string PadL(std::string_view s, int width, char32_t fill = U' ');
std::string PadC(std::string_view s, int width, char32_t fill = U' ');
std::string AllTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string Trim(std::string_view s);  // same as RTrim
std::string LTrim(std::string_view s);
// 1-based start as in the runtime; start 0 counts as 1; negative counts from the end.
std::string SubStr(std::string_view s, int start);
std::string SubStr(std::string_view s, int start, int count);
std::string Left(std::string_view s, int count);
std::string Right(std::string_view s, int count);
int Len(std::string_view s);
int At(std::string_view needle, std::string_view haystack);   // 1-based, 0 when absent
int RAt(std::string_view needle, std::string_view haystack);
std::string StrTran(std::string_view s, std::string_view search, std::string_view replace = "");
std::string Replicate(std::string_view s, int count);
std::string Space(int count);
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
std::string Chr(int code866);  // the character of an 866 byte, as UTF-8
bool Empty(const Value& v);

// Text comparison of the runtime: `=` is non-exact (left equals right when left begins with
// right; an empty right equals everything), `==` exact (trailing blanks matter).
bool TextEqual(std::string_view left, std::string_view right);
bool TextExactEqual(std::string_view left, std::string_view right);
// Equality of computed amounts (|a - b| < 1e-6).
bool AmountsEqual(double a, double b);

}  // namespace tamrel
