/*
 * Creates a year's institutions table, keeps its load marks and report counts, and judges ИНН and
 * КПП. GetDirSchool copies an earlier table through MakeFromImage, which calls EmptySchoolLoad so
 * that the new year starts with no report marked as loaded. PODSHET joins the period's catalogue
 * with the institutions table and the folders on disk. The year and quarter come from the shared
 * context, so they must be set before these calls. IdentityFault words the refusals of
 * IsValidIdentity.
 */
#include "catalog/school.h"

#include "catalog/files.h"
#include "catalog/notify.h"
#include "catalog/paths.h"
#include "catalog/period_catalog.h"
#include "catalog/tables.h"
#include "catalog/temporaries.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

// One opened quarter is enough: for 2022 the names tried are OTHE221.DBF to OTHE224.DBF.
bool AnyCatalogOfYear(int year) {
  for (int q = 1; q <= 4; ++q) {
    if (os::FileExists(WedPath(PeriodFileName("OTHE", ".DBF", year, q)))) return true;
  }
  return false;
}

// True means that the copy was made. Clearing the marks reports its own failure to the user and
// does not change the result.
bool MakeFromImage(const std::string& image, const std::string& target) {
  if (!MyCopyFile(image, target)) return false;
  EmptySchoolLoad(target);
  return true;
}

}  // namespace

// KOD is three digits wide, in step with kMaxInstitutionCode. KOD2 receives the count made by
// PODSHET, and the LOAD_K fields are the marks EmptySchoolLoad clears.
table::Structure SchoolStructure() {
  return {{"KOD", 'N', 3, 0},       {"NAME", 'C', 60, 0},     {"INN_O", 'C', 13, 0},
          {"KODCITY", 'N', 4, 0},   {"KOD2", 'N', 3, 0},      {"GLAVRAS", 'C', 20, 0},
          {"RYKORG", 'C', 20, 0},   {"GLABUX", 'C', 20, 0},   {"RYKFIN", 'C', 20, 0},
          {"OKPO_K", 'C', 10, 0},   {"OKONX_K", 'C', 10, 0},  {"CITY", 'C', 20, 0},
          {"EMAIL", 'C', 40, 0},    {"KPP", 'C', 9, 0},       {"LOAD_K1", 'N', 2, 0},
          {"LOAD_K2", 'N', 2, 0},   {"LOAD_K3", 'N', 2, 0},   {"LOAD_K4", 'N', 2, 0},
          {"NUM_ERROR", 'N', 4, 0}, {"RYKORG_P", 'C', 50, 0}, {"GLABUX_P", 'C', 50, 0},
          {"POLNNAME", 'C', 250, 0}, {"OKTMO", 'C', 11, 0},   {"REENUM", 'C', 21, 0},
          {"GLAVA", 'C', 3, 0},     {"RAZDEL1", 'C', 4, 0},   {"RAZDEL2", 'C', 4, 0},
          {"RAZDEL3", 'C', 4, 0},   {"RAZDEL4", 'C', 4, 0}};
}

// The returned path does not promise that the table exists, so callers test for it. lMsg silences
// only the message about a period not opened; failures to create the table are shown regardless.
std::string GetDirSchool(bool lMsg) {
  const std::string yearPath = DataPath(YearFileName("SCHOOL", ".dbf"));
  const std::string prevPath = DataPath("SCHOOL" + PrevPeriodYY() + ".DBF");
  const std::string templatePath = DataPath("SCHOOL.DBF");
  if (!os::FileExists(yearPath)) {
    if (AnyCatalogOfYear(Ctx().GODD)) {
      bool made = false;
      if (os::FileExists(prevPath)) {
        // Last year's table is preferred because it carries the institutions with their codes; the
        // template is used only when there is none.
        made = MakeFromImage(prevPath, yearPath);
      } else if (os::FileExists(templatePath)) {
        made = MakeFromImage(templatePath, yearPath);
      } else {
        ShowMessage("Нет образа прошлого периода\rдля БД " + yearPath + "\r\rНевозможно создать " +
                    yearPath);
      }
      if (!made && !os::FileExists(yearPath) &&
          (os::FileExists(prevPath) || os::FileExists(templatePath))) {
        // Reached only when there was an image to copy, as the lack of one has been told above,
        // and only if the table is still absent: one that has appeared meanwhile is good enough.
        ShowMessage("Невозможно создать " + yearPath);
      }
    } else if (lMsg) {
      ShowMessage("Открытие SCHOOL: период не открыт");
    }
  }
  // Only for a year that has a period: a root is not given tables of years it never had.
  if (!os::FileExists(prevPath) && os::FileExists(templatePath) && AnyCatalogOfYear(Ctx().GODD - 1)) {
    // Independent of the current year's table, so it can happen on a later call, once a catalogue
    // of the previous year has appeared. Its outcome does not affect the returned path.
    MakeFromImage(templatePath, prevPath);
  }
  const auto resolved = os::Resolve(yearPath);
  return resolved ? *resolved : yearPath;
}

int EmptySchoolLoad(const std::string& path) {
  if (!os::FileExists(path)) return 0;
  ScopedTable t(path);
  // A mark left standing would read as «already loaded» for the new year: a failure is told.
  if (!t) {
    ShowMessage("Не удалось снять отметки загрузки отчетов в " + path + "\r" + t.error());
    return 0;
  }
  auto& area = *t;
  std::vector<int> marks;
  for (int i = 1; i <= 12; ++i) {
    // Position 0 means that the table lacks the field, so a table with four marks yields four
    // positions. They are looked up once, ahead of the walk over the rows.
    if (const int pos = area.FieldPos("LOAD_K" + std::to_string(i))) marks.push_back(pos);
  }
  long refused = 0;
  try {
    for (area.GoTop(); !area.Eof(); area.Skip()) {
      for (const int pos : marks) {
        // Marks already at 0 are not written, so a row busy elsewhere is a refusal only if it has
        // something to clear. One refused write does not stop the rest.
        if (area.GetNum(pos) != 0 && !WriteFieldOnce(area, area.Field(pos).name, Value(0.0))) ++refused;
      }
    }
  } catch (const table::TableError& e) {
    // Marks cleared before the error stay cleared, and a repeated run passes over them.
    ShowMessage("Не удалось снять отметки загрузки отчетов в " + path + "\r" + e.what());
    return 0;
  }
  if (refused > 0)
    ShowMessage("Не удалось снять отметки загрузки отчетов в " + path + ": записи заняты на другом рабочем месте (" +
                std::to_string(refused) + ").");
  return 0;
}

// Deleted rows count because a code equals its record number: with 10 rows, the last two deleted,
// the next is 11, and code 9 still belongs to its row. The number is not reserved, only foretold
// for the next append.
long GetNewKodSchool(table::WorkArea& area) { return area.LastRec() + 1; }

bool CheckExistsOrg(long nKod) {
  const std::string folder = InstitutionFolder(nKod);
  if (DirExists(folder)) return true;
  if (!AskYesNo("Директория не найдена: " + folder + "\r\rСоздать директорию?", "Внимание", true)) {
    return false;
  }
  CreateLongDir(folder);
  // The disk is asked again, so the answer rests on the folder being there and not on the attempt
  // to create it.
  return DirExists(folder);
}

int PODSHET() {
  const auto& c = Ctx();
  if (c.nam_peri == "Период не выбран" || c.nKvart == 0) {
    ShowMessage("Не выбран период отчета");
    return 0;
  }
  const std::string catalog = CatalogPath();
  if (!os::FileExists(catalog)) return 0;
  std::vector<std::string> names;
  {
    std::vector<PeriodCatalogRow> rows;
    std::string error;
    if (!ReadPeriodCatalog(catalog, rows, &error)) {
      ShowMessage("Не удалось открыть справочник отчетов " + catalog + "\r" + error);
      return 0;
    }
    bool reported = false;
    for (const PeriodCatalogRow& row : rows) {
      const std::string fail = AllTrim(row.fail);
      // Same rule as the report list: "F1.DBF" in the third quarter of 2021 is looked for as
      // "F1213.DBF".
      const std::string name = PeriodFileName(Left(fail, Len(fail) - 4), ".DBF");
      // The name is appended to a folder below, so it must not carry a path of its own. Only the
      // first such row is reported; all of them are left out, and the count goes on with the
      // others.
      if (!os::IsBareFileName(name)) {
        if (!reported) CheckBareFileName(fail, catalog);
        reported = true;
        continue;
      }
      names.push_back(name);
    }
  }
  ShowTimedInfo("Подсчет количества загруженных отчетов ", 0.5);
  const std::string schoolPath = GetDirSchool(true);
  // GetDirSchool may return the path of a table it could not make.
  if (!os::FileExists(schoolPath)) return 0;
  ScopedTable t(schoolPath);
  if (!t) {
    ShowMessage("Не удалось открыть " + schoolPath + "\r" + t.error());
    return 0;
  }
  auto& area = *t;
  for (area.GoTop(); !area.Eof(); area.Skip()) {
    const std::string folder = InstitutionFolder(static_cast<long>(FieldNum(area, "KOD")));
    long count = 0;
    for (const auto& name : names) {
      // The folder already ends with a separator, so the name is appended directly. An institution
      // without a folder simply counts 0.
      if (os::FileExists(folder + name)) ++count;
    }
    // A row that cannot be locked in time keeps its former count, and the walk moves on to the
    // next institution.
    if (LockRecordWait(area, 5)) {
      try {
        area.Put("KOD2", Value(static_cast<double>(count)));
      } catch (const table::TableError& e) {
        // The lock is released on this way out too, otherwise the row would stay closed to other
        // workplaces.
        area.Unlock(area.RecNo());
        ShowMessage("Не удалось записать количество отчетов в " + schoolPath + "\r" + e.what());
        return 0;
      }
      area.Unlock(area.RecNo());
    }
  }
  return 0;
}

bool IsValidIdentity(Identity kind, const std::string& value) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto upperLatin = [](char c) { return c >= 'A' && c <= 'Z'; };
  const std::size_t size = kind == Identity::Inn ? 10 : 9;
  // The length is settled first, which keeps value[i] in range in the loop below.
  if (value.size() != size || value.compare(0, 2, "00") == 0) return false;
  for (std::size_t i = 0; i < size; ++i) {
    // i counts from 0, so 4 and 5 are the 5th and 6th places. A КПП such as "7701AB001" passes,
    // while lower-case letters or letters elsewhere do not.
    const bool letterPlace = kind == Identity::Kpp && (i == 4 || i == 5);
    if (!digit(value[i]) && !(letterPlace && upperLatin(value[i]))) return false;
  }
  // Eight ones in a row is the placeholder of a number not yet known, no taxpayer's.
  return kind != Identity::Inn || value.find(kPlaceholderInn) == std::string::npos;
}

std::string IdentityFault(const std::string& field, const std::string& value, Identity kind) {
  if (IsValidIdentity(kind, value)) return {};
  std::string withoutOnes = value;
  // Finds out whether the eight ones are the only fault by trying the number with twos in their
  // place. "1111111123" becomes "2222222223", which is valid, so the user is told about the ones;
  // "0011111111" becomes "0022222222", still invalid, and gets the general rule.
  if (const std::size_t at = withoutOnes.find(kPlaceholderInn); at != std::string::npos) withoutOnes.replace(at, 8, "22222222");
  if (kind == Identity::Inn && withoutOnes != value && IsValidIdentity(kind, withoutOnes))
    return field + " не может содержать восемь единиц подряд (условный номер), а не \u00AB" + value + "\u00BB";
  const std::string rule = kind == Identity::Inn
                               ? "должен состоять из 10 цифр"
                               : "должен состоять из 9 знаков: цифр, а на 5-м и 6-м местах — цифр или заглавных "
                                 "латинских букв";
  return field + " " + rule + " и не начинаться с 00, а не \u00AB" + value + "\u00BB";
}

}  // namespace tamrel
