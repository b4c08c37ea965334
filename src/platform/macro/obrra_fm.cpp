#include "platform/macro/macro.h"
#include "platform/xbase/functions.h"

namespace tamrel::macro {

namespace {

// The whole number a text begins with: its leading digits, 0 when none. -1 when it has
// more than four digits: record numbers of a form stay below 10000, and a bigger one
// would make a marker expand to millions of terms.
long LeadingNumber(std::string_view s) {
  long n = 0;
  int digits = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    if (++digits > 4) return -1;
  }
  return n;
}

}  // namespace

bool ExpandRangeMarker(std::string_view f, std::string& out) {
  const int s = At("[[", f);
  const int e = At("]]", f);
  if (s == 0 && e == 0) {
    out = std::string(f);
    return true;
  }
  if (s == 0 || e == 0 || e - s < 7) return false;
  const std::string before = SubStr(f, 1, s - 1);
  const std::string after = SubStr(f, e + 2);
  const std::string inner = SubStr(f, s + 3, e - (s + 3));
  const int p = At("+", inner);
  if (p == 0) return false;
  const long i = LeadingNumber(Left(inner, p - 1));
  const long j = LeadingNumber(SubStr(inner, p + 2));
  if (i < 0 || j < 0) return false;
  std::string expansion;
  if (j >= i) expansion.reserve(static_cast<std::size_t>(j - i + 1) * 6);
  for (long k = i; k <= j; ++k) {
    if (!expansion.empty()) expansion += '+';
    expansion += 'A';
    expansion += std::to_string(k);
  }
  out = before + expansion + after;
  return true;
}

std::string OBRRA_FM(std::string_view f) {
  std::string out;
  if (!ExpandRangeMarker(f, out)) return {};
  return out;
}

}  // namespace tamrel::macro
