/*
 * Turns the parallel public arrays of the chosen period into CatalogueForm records and publishes
 * one such record as the current form. PeriodCatalogue reads the memory variables; SetFormContext
 * writes both the working context and the variables ISTOLB and NSTA.
 */
#include "checks/catalogue.h"

#include "catalog/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"

namespace tamrel::checks {

namespace {
// The pointer is borrowed from the variable, so it must not be kept once that variable may change.
const ValueArray* Arr(const char* name) {
  const Value* v = Memvars().Find(name);
  return v && v->IsArray() ? &v->arr() : nullptr;
}
std::string TextAt(const ValueArray* a, std::size_t i) {
  return a && i < a->size() && (*a)[i].IsChar() ? (*a)[i].str() : std::string();
}
double NumAt(const ValueArray* a, std::size_t i) { return a && i < a->size() && (*a)[i].IsNum() ? (*a)[i].num() : 0; }
}  // namespace

std::vector<CatalogueForm> PeriodCatalogue() {
  std::vector<CatalogueForm> out;
  const ValueArray* kk = Arr("KK");
  if (!kk) return out;
  const ValueArray *nam = Arr("NAM"), *namfff = Arr("NAMFFF"), *faf = Arr("FAF"), *kistol = Arr("KISTOL"),
                   *kndopp = Arr("KNDOPP"), *grup = Arr("grup");
  // KK alone sets the number of forms. If KK has 3 entries and NAM 2, the third form gets an empty
  // name; missing numbers become 0.
  for (std::size_t i = 0; i < kk->size(); ++i) {
    CatalogueForm f;
    f.position = static_cast<int>(i + 1);
    f.kod = NumAt(kk, i);
    f.name = TextAt(nam, i);
    f.forma = TextAt(namfff, i);
    f.fail = TextAt(faf, i);
    f.columns = static_cast<int>(NumAt(kistol, i));
    f.firstColumn = static_cast<int>(NumAt(kndopp, i));
    f.group = static_cast<int>(NumAt(grup, i));
    out.push_back(std::move(f));
  }
  return out;
}

std::string FormFileName(const std::string& fail) {
  const std::string stem = AllTrim(fail);
  // Drops the four characters of the extension: "F1263.DBF" gives the stem "F1263".
  return PeriodFileName(Left(stem, Len(stem) - 4), ".DBF");
}

void SetFormContext(const CatalogueForm& f) {
  WorkContext& c = Ctx();
  c.IM = f.fail;
  c.IZZ = f.name;
  c.kstolb = f.columns;
  // Turns the 1-based first column into a count of columns before it: 3 gives 2.
  c.ndop = f.firstColumn - 1;
  // N loses a fraction that NSTA below keeps: 12.5 is stored as 12 and 12.5.
  c.N = static_cast<int>(f.kod);
  c.grupa = f.group;
  c.IMA = FormFileName(f.fail);
  Memvars().Set("ISTOLB", Value(f.columns));
  Memvars().Set("NSTA", Value(f.kod));
}

}  // namespace tamrel::checks
