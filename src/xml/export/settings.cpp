/*
 * Moves seven settings between a struct and the rows of a key/value table, with kKeys driving both
 * directions. Get_PARAMR fills the struct row by row; StoreXmlSettings rewrites the rows it finds
 * and appends the rest. The output folder is converted on the way in and out, relative to the
 * table's own folder. Neither function creates the table, so EnsureXmlSettingsTable has to come
 * first where it may be missing.
 */
#include "xml/export/settings.h"

#include <utility>
#include <vector>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/settings.h"
#include "catalog/tables.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

// Ties a row's PARAMR text to the struct member it fills. The caption is only written, to NAME; it
// is never used to find a row.
struct Key {
  const char* key;
  const char* caption;
  std::string XmlExportSettings::*var;
};

// The order here is the order in which missing rows are appended and refused keys are listed. Two
// rows share a caption, so only the key tells them apart.
const Key kKeys[] = {
    {"UH_UH", "Учредитель", &XmlExportSettings::P_UH_UH},
    {"UH_NAME", "Учредитель", &XmlExportSettings::P_UH_NAME},
    {"UH_OKPO", "Учредитель ОКПО", &XmlExportSettings::P_UH_OKPO},
    {"UH_INN", "Учредитель ИНН", &XmlExportSettings::P_UH_INN},
    {"UH_KPP", "Учредитель КПП", &XmlExportSettings::P_UH_KPP},
    {"KOD_NALOG_ORG", "Код НО по СОНО", &XmlExportSettings::P_KOD_NALOG_ORG},
    {"DIR_SAVEXML", "Директория сохранения XML", &XmlExportSettings::P_DIR_SAVEXML},
};

void MissingTable(const std::string& path) { gui::Ui().Message("Не найден файл: \r" + path, "Ошибка"); }

// Leaves the area standing on the matching row, which is what the callers then read or write, so
// nothing may move the area in between. The first match from the top wins, compared trimmed and
// case-sensitively. On false the area is at its end.
bool FindKey(table::WorkArea& area, int keyPos, const std::string& key) {
  for (area.GoTop(); !area.Eof(); area.Skip()) {
    if (AllTrim(area.Get(keyPos).str()) == key) return true;
  }
  return false;
}


}  // namespace

XmlExportSettings& ExportSettings() {
  static XmlExportSettings vars;
  return vars;
}

std::string GetDir_PARAM() { return GetDirParamIMPORT(); }

bool Get_PARAMR(XmlExportSettings& s) {
  const std::string path = GetDir_PARAM();
  if (!os::FileExists(path)) {
    MissingTable(path);
    return false;
  }
  ScopedTable t(path);
  if (!t) {
    gui::Ui().Message("Не удалось открыть файл настроек: \r" + path + "\r" + t.error(), "Ошибка");
    return false;
  }
  try {
    const int keyPos = t->FieldPos("PARAMR");
    const int valPos = t->FieldPos("VAL_C");
    if (keyPos == 0 || valPos == 0) return true;  // keys not read keep their values
    for (const Key& k : kKeys) {
      s.*k.var = FindKey(*t, keyPos, k.key) ? AllTrim(t->Get(valPos).str()) : std::string();
    }
    // The output folder may be stored relative to the data root.
    if (!s.P_DIR_SAVEXML.empty()) s.P_DIR_SAVEXML = RootFolderFromStored(os::FolderOf(path), s.P_DIR_SAVEXML);
  } catch (const table::TableError&) {
    // The keys not yet read keep their values, as a broken scan leaves them.
  }
  return true;
}

// Each check before the loop returns with the table untouched. Once the loop runs, a refused key
// does not stop the others, so Failed can mean that part of the settings has been stored.
StoreResult StoreXmlSettings(const XmlExportSettings& s) {
  const std::string path = GetDir_PARAM();
  if (!os::FileExists(path)) {
    MissingTable(path);
    return StoreResult::Missing;
  }
  ScopedTable t(path);
  if (!t) {
    gui::Ui().Message("Не удалось открыть файл настроек: \r" + path + "\r" + t.error(), "Ошибка");
    return StoreResult::Failed;
  }
  auto& area = *t;
  const int keyPos = area.FieldPos("PARAMR");
  const int valPos = area.FieldPos("VAL_C");
  if (keyPos == 0 || valPos == 0) {
    gui::Ui().Message("Файл настроек повреждён (нет полей PARAMR, VAL_C): \r" + path, "Ошибка");
    return StoreResult::Failed;
  }
  // A folder under the data root is kept relative to it. A cut folder would send the files
  // elsewhere: refuse it before anything is written.
  const std::string folder = RootFolderToStored(os::FolderOf(path), s.P_DIR_SAVEXML);
  // The limit comes from the table itself and is applied to the converted folder: with a
  // 50-character VAL_C, a stored form of 42 characters passes even if the full path is longer than
  // 50.
  const int width = area.Field(valPos).length;
  if (Len(folder) > width) {
    gui::Ui().Message("Путь к директории, куда выгружать файлы XML, длиннее " + std::to_string(width) +
                          " символов и не помещается в файл настроек:\r" + s.P_DIR_SAVEXML +
                          "\rУкажите директорию с более коротким путём. Настройки не сохранены.",
                      "Ошибка");
    return StoreResult::TooLong;
  }
  std::vector<std::string> refused;
  try {
    bool appended = false;
    for (const Key& k : kKeys) {
      // Only the folder is written in its converted form; the struct keeps the full path, which
      // the message above also shows.
      const std::string& value = k.var == &XmlExportSettings::P_DIR_SAVEXML ? folder : s.*k.var;
      bool ok = true;
      if (FindKey(area, keyPos, k.key)) {
        // The write stands before && so that it runs even after an earlier refusal; with ok first,
        // a refused VAL_C would skip NAME.
        ok = WriteFieldOnce(area, "VAL_C", Value(value)) && ok;
        ok = WriteFieldOnce(area, "NAME", Value(std::string(k.caption))) && ok;
      } else {
        if (!area.AppendBlank()) {
          // No row was added, so the area is not on a row of this key. Writing on would hit the
          // wrong record; the key is noted and the next one tried.
          refused.push_back(k.key);
          continue;
        }
        appended = true;
        const long id = GetNewID(area.path(), "ID");
        ok = WriteFieldOnce(area, "ID", Value(static_cast<double>(id))) && ok;
        ok = WriteFieldOnce(area, "PARAMR", Value(std::string(k.key))) && ok;
        ok = WriteFieldOnce(area, "NAME", Value(std::string(k.caption))) && ok;
        ok = WriteFieldOnce(area, "VAL_C", Value(value)) && ok;
        // Lets go of the area's locks before the next key, so none is held through the rest of the
        // loop.
        area.UnlockAll();
      }
      if (!ok) refused.push_back(k.key);
    }
    if (appended) area.Commit();
  } catch (const table::TableError& e) {
    gui::Ui().Message("Ошибка записи в файл настроек: \r" + path + "\r" + e.what(), "Ошибка");
    return StoreResult::Failed;
  }
  if (!refused.empty()) {
    std::string keys;
    for (const auto& k : refused) keys += (keys.empty() ? "" : ", ") + k;
    gui::Ui().Message("Не удалось сохранить настройки: запись занята другим пользователем (" + keys +
                          ").\rПовторите сохранение позже.",
                      "Ошибка");
    return StoreResult::Failed;
  }
  return StoreResult::Stored;
}

bool Set_PARAMR(const XmlExportSettings& s) { return StoreXmlSettings(s) == StoreResult::Stored; }

bool EnsureXmlSettingsTable() {
  const std::string path = GetDir_PARAM();
  // An existing file is accepted without being opened, so true does not promise that PARAMR and
  // VAL_C are in it; load and store check that themselves.
  if (os::FileExists(path)) return true;
  return CreateNamedSettingsTable(path, true);
}

}  // namespace tamrel
