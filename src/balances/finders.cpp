/*
 * Looks for the earlier period's file from which a form can take its opening figures. The
 * FindOrder functions turn year and quarter into a list of periods in order of preference; Search
 * takes the first whose file exists and adds the ones it missed to a text for the user. The
 * GetFilePred functions apply such a rule to the institution folder in the shared context, so
 * MARDB must be set before they are called.
 */
#include <cstdio>

#include "balances/balances.h"
#include "catalog/paths.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"

namespace tamrel::balances {

namespace {
using Pairs = std::vector<std::pair<int, int>>;

// The order of pairs is the order of preference. missing is appended to, not cleared, and an empty
// path in the result means that no file was found.
Found Search(const std::string& mardb, const std::string& stem, const Pairs& pairs, std::string& missing) {
  for (const auto& [y, k] : pairs) {
    const std::string path = PredFileName(mardb, stem, y, k);
    if (os::FileExists(path)) return {os::ResolveOrSame(path), y, k, false};
    char year[8];
    std::snprintf(year, sizeof year, "%4d", y);
    missing += std::to_string(k) + " квартал " + year + "г.\r\n";
  }
  return {};
}

// Newest quarter first: quarter 4 gives 3, 2, 1, and quarter 1 gives an empty list.
Pairs ThisYearBefore(int year, int kvart) {
  Pairs p;
  for (int k = kvart - 1; k >= 1; --k) p.push_back({year, k});
  return p;
}
}  // namespace

std::string PredFileName(const std::string& mardb, const std::string& stem, int year, int kvart) {
  return mardb + PeriodFileName(stem, ".dbf", year, kvart);
}

// For 2020 quarter 3 the order is 2019 quarter 4, then 2020 quarters 2 and 1.
Found FindOrderA(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing) {
  Pairs p = {{year - 1, 4}};
  if (kvart >= 2 && kvart <= 4) {
    const Pairs more = ThisYearBefore(year, kvart);
    p.insert(p.end(), more.begin(), more.end());
  }
  Found f = Search(mardb, stem, p, missing);
  // Marks a file from the current year, whose balances are not year-end ones, so that the caller
  // can ask before using it.
  f.fallback = !f.path.empty() && f.year == year;
  return f;
}

Found FindOrderB(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing) {
  // Last year is not tried. In quarter 1 the list is empty, so nothing is found and nothing is
  // added to missing.
  return Search(mardb, stem, kvart >= 2 && kvart <= 4 ? ThisYearBefore(year, kvart) : Pairs{}, missing);
}

Found FindOrderC(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing) {
  return Search(mardb, stem, kvart == 4 ? Pairs{{year - 1, 4}} : Pairs{}, missing);
}

Found FindPrevQ4(const std::string& mardb, int year, const std::string& stem, std::string& missing) {
  return Search(mardb, stem, {{year - 1, 4}}, missing);
}

Found FindOrderD(const std::string& mardb, int year, int kvart, const std::string& stem, std::string& missing) {
  // Last year's fourth quarter is looked up only in quarter 4, and also in quarter 3 of 2018.
  const bool look = kvart == 4 || (kvart == 3 && year == 2018);
  return Search(mardb, stem, look ? Pairs{{year - 1, 4}} : Pairs{}, missing);
}

Found GetFilePredOst(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  return FindOrderA(Ctx().MARDB, nCurYear, nCurKvart, cForm, cMsgOst);
}

Found GetFilePredOstF30(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  return GetFilePredOst(nCurYear, nCurKvart, cForm, cMsgOst);
}

Found GetFilePredOstF73(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  return FindOrderB(Ctx().MARDB, nCurYear, nCurKvart, cForm, cMsgOst);
}

Found GetFilePredOstF747(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  return GetFilePredOstF73(nCurYear, nCurKvart, cForm, cMsgOst);
}

Found GetFilePredOstF68(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  return FindOrderC(Ctx().MARDB, nCurYear, nCurKvart, cForm, cMsgOst);
}

Found GetFilePredOstF77(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  return FindOrderD(Ctx().MARDB, nCurYear, nCurKvart, cForm, cMsgOst);
}

std::string GetFilePredOstF723(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  // Takes the same quarter of last year; a quarter outside 2 to 4 counts as 1.
  const int q = nCurKvart == 4 || nCurKvart == 3 || nCurKvart == 2 ? nCurKvart : 1;
  return Search(Ctx().MARDB, cForm, {{nCurYear - 1, q}}, cMsgOst).path;
}

// The quarter is ignored: the source is last year's fourth quarter whatever the current one is.
std::string GetFilePredOsF69_16(int nCurYear, int, const std::string& cForm, std::string& cMsgOst) {
  return FindPrevQ4(Ctx().MARDB, nCurYear, cForm, cMsgOst).path;
}

std::string GetFilePredOsF79_16(int nCurYear, int nCurKvart, const std::string& cForm, std::string& cMsgOst) {
  return GetFilePredOsF69_16(nCurYear, nCurKvart, cForm, cMsgOst);
}

}  // namespace tamrel::balances
