#include "xml/export/names.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "catalog/paths.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"
#include "xml/export/settings.h"
#include "xml/export/testing.h"

namespace tamrel {

namespace {

std::string Normalised(std::string_view v, int length) {
  if (v.empty()) return {};
  const int len = Len(v);
  if (len < length) return Replicate("0", length - len) + std::string(v);
  if (len > length) return Right(v, length);
  return std::string(v);
}

std::string Two(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

std::optional<double> g_random;

std::string TaxName(std::string_view cType, std::string_view cIdFile) {
  const XmlExportSettings& s = ExportSettings();
  const std::string inn = GetXML_INN(AllTrim(Ctx().ry5));
  const std::string kpp = GetXML_KPP(AllTrim(Ctx().koKPP));
  const std::string l5 = Right(inn, 5);
  const std::string name = std::string(cType) + "_" + s.P_KOD_NALOG_ORG + "_" + s.P_KOD_NALOG_ORG + "_" + inn + kpp +
                           "_" + GetStrDate_YYYYMMDD(WorkingDate()) + "_" + std::string(cIdFile) + ".XML";
  return os::JoinPath(os::JoinPath(os::NormalizeSeparators(s.P_DIR_SAVEXML), l5), name);
}

}  // namespace

std::string GetXML_INN(std::string_view cInn) { return Normalised(cInn, 10); }
std::string GetXML_KPP(std::string_view cKpp) { return Normalised(cKpp, 9); }

std::string DelKavychki(std::string_view cVal) {
  std::string out;
  for (char c : cVal) {
    if (c != '"') out += c;
  }
  std::string r;
  for (char c : out) {
    if (c != '\'') r += c;
  }
  return r;
}

std::string GetStrFIO(std::string_view cFIO, int nType) {
  std::string text(cFIO);
  std::string once;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') {
      once += ' ';
      ++i;
    } else {
      once += text[i];
    }
  }
  text = AllTrim(once);
  std::string f, i, o;
  if (!text.empty()) {
    const std::size_t b1 = text.find(' ');
    if (b1 == std::string::npos) {
      f = text;
    } else {
      f = text.substr(0, b1);
      const std::size_t b2 = text.find(' ', b1 + 1);
      if (b2 != std::string::npos) {
        i = text.substr(b1 + 1, b2 - b1 - 1);
        o = text.substr(b2 + 1);
      } else {
        i = text.substr(b1 + 1);
      }
    }
  }
  if (!o.empty() && i.empty()) {
    i = o;
    o.clear();
  }
  return nType == 1 ? f : nType == 2 ? i : o;
}

std::string Dec2Hex(std::uint64_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  while (n > 0) {
    r.insert(r.begin(), digits[n % 16]);
    n /= 16;
  }
  return r;
}

void SeedRandomForTests(double state) { g_random = state; }

double Random(double nLimit) {
  if (!g_random) {
    const os::DateTime now = os::Now();
    // The fraction of the second as finely as the clock gives it: runs started in the same
    // millisecond (three exports at once) drew one identifier.
    const double secs = now.hour * 3600.0 + now.minute * 60.0 + now.second +
                        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                std::chrono::system_clock::now().time_since_epoch())
                                                .count() %
                                            1000000000LL) /
                            1e9;
    g_random = secs / std::exp(1.0);
  }
  double st = std::log(*g_random + std::sqrt(2.0)) * std::exp(3.0);
  st -= std::floor(st);
  st = std::round(st * 1e15) / 1e15;
  g_random = st;
  // Decimals the limit shows.
  int d = 0;
  for (double x = nLimit; d < 10 && std::fabs(x - std::round(x)) > 1e-9; x *= 10) ++d;
  const double scale = std::pow(10.0, d);
  const double v = nLimit * st * scale;
  return (v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)) / scale;
}

std::string GetNUM_00(long nVal) {
  std::string s = std::to_string(nVal);
  return s.size() == 1 ? "0" + s : s;
}


std::string GetStrDate_YYYYMMDD(const Date& d) { return std::to_string(d.Year()) + Two(d.Month()) + Two(d.Day()); }

std::string GetStrDate_YYYYMMDD2(const Date& d) {
  return std::to_string(d.Year()) + "/" + Two(d.Month()) + "/" + Two(d.Day());
}

Date WorkingDate() {
  if (Memvars().Exists("DASE")) {
    const Value v = Memvars().Get("DASE");
    if (v.IsDate() && !v.date().IsEmpty()) return v.date();
  }
  const os::DateTime now = os::Now();
  return Date::FromYmd(now.year, now.month, now.day);
}

std::string Generate36() {
  const os::DateTime now = os::Now();
  const std::uint64_t t = (static_cast<std::uint64_t>(now.hour) * 3600 + now.minute * 60 + now.second) * 10000000ULL;
  std::uint64_t inn = 0;
  const std::string ry5 = LTrim(Ctx().ry5);
  for (std::size_t i = 0; i < ry5.size() && i < 18 && ry5[i] >= '0' && ry5[i] <= '9'; ++i) inn = inn * 10 + (ry5[i] - '0');
  const Date d = WorkingDate();
  std::string digits = Dec2Hex(inn) + Dec2Hex(static_cast<std::uint64_t>(std::max(0, d.Year()))) +
                       Dec2Hex(static_cast<std::uint64_t>(std::max(0, d.Month()))) +
                       Dec2Hex(static_cast<std::uint64_t>(std::max(0, d.Day()))) + Dec2Hex(t);
  // Nothing to copy from: a zero stands for every part.
  if (digits.empty()) digits = "0";
  while (digits.size() < 36) {
    const long p = static_cast<long>(Random(static_cast<double>(digits.size())));
    digits += digits[static_cast<std::size_t>(std::max(1L, p) - 1)];
  }
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20, 12);
}

std::string GetDir_XML_FHD(std::string_view cType, std::string_view cIdFile) { return TaxName(cType, cIdFile); }
std::string GetDir_XML_BAL_KZ(std::string_view cType, std::string_view cIdFile) { return TaxName(cType, cIdFile); }
std::string GetDir_XML_BAL_AV(std::string_view cType, std::string_view cIdFile) { return TaxName(cType, cIdFile); }
std::string GetDir_XML_769(std::string_view cType, std::string_view cIdFile) { return TaxName(cType, cIdFile); }
std::string GetDir_XML_779(std::string_view cType, std::string_view cIdFile) { return TaxName(cType, cIdFile); }

std::string GetDir_XML_177(std::string_view cType, std::string_view cIdFile) {
  const os::DateTime now = os::Now();
  const std::string t = Two(now.hour) + Two(now.minute) + Two(now.second);
  const std::string l5 = Right(GetXML_INN(AllTrim(Ctx().ry5)), 5);
  const std::string folder =
      os::JoinPath(os::NormalizeSeparators(ExportSettings().P_DIR_SAVEXML), l5);
  auto candidate = [&](long n) {
    return os::JoinPath(folder, std::string(cType) + "_all_" + GetStrDate_YYYYMMDD(WorkingDate()) + t + "_" +
                                    std::string(cIdFile) + GetNUM_00(n) + ".XML");
  };
  long n = 1;
  std::string c = candidate(n);
  while (os::FileExists(c) && n < 100) c = candidate(++n);
  return c;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace tamrel
