/*
 * Loads the institutions table into memory in one pass: the file is checked, field positions are
 * resolved once, then each record becomes an InstitutionRow. The failures it detects, table errors
 * thrown midway included, go through one local function that composes the message and returns
 * false.
 */
#include "catalog/institutions.h"

#include "catalog/school.h"
#include "catalog/tables.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"

namespace tamrel {

bool ReadInstitutions(const std::string& path, std::vector<InstitutionRow>& rows, std::string* error,
                      const std::vector<std::string>& required, bool* missing) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "Не удалось прочитать справочник учреждений " + path + (why.empty() ? "" : "\r" + why);
    return false;
  };
  if (path.empty() || !os::FileExists(path)) return fail("Файл не найден.");
  // Rows gather here first, so an error halfway through the walk leaves the caller's vector as it
  // was.
  std::vector<InstitutionRow> read;
  try {
    ScopedTable t(os::ResolveOrSame(path), true);
    if (!t) return fail(t.error());
    table::WorkArea& a = *t;
    const int pKod = a.FieldPos("KOD"), pName = a.FieldPos("NAME"), pInn = a.FieldPos("INN_O");
    const int pKodcity = a.FieldPos("KODCITY"), pCity = a.FieldPos("CITY"), pEmail = a.FieldPos("EMAIL");
    std::string absent;
    for (const std::string& f : required)
      if (a.FieldPos(f) == 0) absent += (absent.empty() ? "" : ", ") + f;
    // The flag is raised for KOD and NAME too, not just for the fields in `required`. Other
    // failures leave it untouched, so the caller must start it at false.
    if (pKod == 0 || pName == 0 || !absent.empty()) {
      if (missing) *missing = true;
      return fail("В таблице нет полей KOD, NAME" + (absent.empty() ? std::string() : ", " + absent) + ".");
    }
    // Slot 0 stays unused so that LOAD_Kq sits at index q.
    int pLoad[13] = {};
    for (int q = 1; q <= 12; ++q) pLoad[q] = a.FieldPos("LOAD_K" + std::to_string(q));
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      InstitutionRow r;
      r.rec = a.RecNo();
      r.kod = a.Get(pKod).num();
      r.name = a.Get(pName).str();
      if (pInn) r.inn = a.Get(pInn).str();
      if (pKodcity) r.kodcity = a.Get(pKodcity).num();
      if (pCity) r.city = a.Get(pCity).str();
      if (pEmail) r.email = a.Get(pEmail).str();
      // The test assigns, it does not compare: hasLoad tells a stored 0 from a field the table
      // lacks.
      for (int q = 1; q <= 12; ++q)
        if ((r.hasLoad[q] = pLoad[q] != 0)) r.load[q] = a.Get(pLoad[q]).num();
      read.push_back(std::move(r));
    }
  } catch (const table::TableError& e) {
    return fail(e.what());
  }
  rows.insert(rows.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return true;
}

bool ReadCurrentInstitutions(std::vector<InstitutionRow>& rows, std::string* error) {
  return ReadInstitutions(GetDirSchool(), rows, error);
}

}  // namespace tamrel
