/*
 * Reads a period's report catalogue into rows and words the errors for it. ReadPeriodCatalog does
 * the walk, and ReadCatalogue wraps it with an existence check and a message that tells a missing
 * file from one that does not read.
 */
#include "catalog/period_catalog.h"

#include "catalog/tables.h"
#include "platform/os/paths.h"

namespace tamrel {

bool ReadPeriodCatalog(const std::string& path, std::vector<PeriodCatalogRow>& rows, std::string* error) {
  ScopedTable t(path, true);
  if (!t) {
    if (error) *error = t.error();
    return false;
  }
  table::WorkArea& a = *t;
  // Position 0 means the table lacks the field; such a field keeps its default instead of failing
  // the read.
  const int pKod = a.FieldPos("KOD"), pFail = a.FieldPos("FAIL"), pName = a.FieldPos("NAME");
  const int pKol = a.FieldPos("KOLSTOLB"), pGr = a.FieldPos("GRUPPA"), pFirst = a.FieldPos("NSTOLB1");
  // Indexes run from 0 while field names run from 1: pNam[0] is NAM1 and pNam[16] is NAM17.
  int pNam[17];
  for (int i = 0; i < 17; ++i) pNam[i] = a.FieldPos("NAM" + std::to_string(i + 1));
  for (a.GoTop(); !a.Eof(); a.Skip()) {
    PeriodCatalogRow r;
    r.rec = a.RecNo();
    r.kod = pKod ? a.Get(pKod).num() : 0.0;
    if (pFail) r.fail = a.Get(pFail).str();
    if (pName) r.name = a.Get(pName).str();
    r.kolstolb = pKol ? a.Get(pKol).num() : 0.0;
    r.gruppa = pGr ? a.Get(pGr).num() : 0.0;
    r.nstolb1 = pFirst ? a.Get(pFirst).num() : 0.0;
    for (int i = 0; i < 17; ++i)
      if (pNam[i]) r.nam[i] = a.Get(pNam[i]).str();
    // Rows are added to what the vector already holds, so a caller wanting only this table passes
    // an empty one.
    rows.push_back(std::move(r));
  }
  return true;
}

std::string CatalogueMissing(const std::string& path) { return "Не найден справочник отчетов " + path; }

std::string CatalogueFault(const std::string& path, const std::string& why) {
  if (!os::FileExists(path)) return CatalogueMissing(path);
  return "Не читается справочник отчетов " + path + (why.empty() ? std::string() : "\r" + why);
}

bool ReadCatalogue(const std::string& path, std::vector<PeriodCatalogRow>& rows, std::string* error) {
  std::string why;
  // For a missing file the reader is not called and `why` stays empty; CatalogueFault then checks
  // the disk itself and picks the wording.
  if (os::FileExists(path) && ReadPeriodCatalog(os::ResolveOrSame(path), rows, &why)) return true;
  if (error) *error = CatalogueFault(path, why);
  return false;
}

}  // namespace tamrel
