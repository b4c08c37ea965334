/*
 * Reads and writes the program's settings tables. Named settings are looked up by key, and reading
 * and writing share one helper that opens the table, finds the key column and turns table errors
 * into a status. Folder settings are converted on the way through: relative to the table's folder
 * when stored, joined to it when read. The start-up table is addressed by record number instead,
 * and the requisites go from their first visible record into memory variables.
 */
#include "catalog/settings.h"

#include <filesystem>
#include <system_error>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/tables.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/memvars.h"

namespace tamrel {

namespace {

// Finds the key's row: the first visible row in physical order whose trimmed PARAMR
// equals the key exactly. Leaves the area on it (or at end of file).
bool FindKey(table::WorkArea& area, int keyPos, const std::string& key) {
  // The scan starts from the top for each key, so settings may be asked for in any order. Only the
  // stored text is trimmed: a key passed with blanks around it matches nothing, and letter case
  // counts.
  for (area.GoTop(); !area.Eof(); area.Skip()) {
    if (AllTrim(area.Get(keyPos).str()) == key) return true;
  }
  return false;
}

}  // namespace

namespace {

// Settings that name folders of the data root. They are stored relative to the folder of
// their table (the data root), so that a moved or copied root keeps working; a relative
// value is read as a path under that folder.
bool IsRootFolderSetting(const std::string& key) {
  const std::string k = Upper(AllTrim(key));
  return k == "PRM_EXPORT" || k == "PRM_IMPORT" || k == "DIR_SAVEXML";
}

// A leading separator of either kind or a colon in second place, as in "C:/out", makes a path
// absolute on every platform, so a drive path is never joined to the table's folder.
bool IsAbsolutePath(const std::string& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}

// With the folder "/data", "./out/" becomes "/data/out/" and "sub/../out" becomes "/data/out". The
// ".." parts are resolved in the text alone, so the folder need not exist. An empty value stays
// empty instead of turning into the root, while "./" does mean the root.
std::string UnderFolder(const std::string& folder, const std::string& stored) {
  const std::string p = os::NormalizeSeparators(AllTrim(stored));
  if (p.empty() || IsAbsolutePath(p)) return p;
  std::string rel = p.rfind("./", 0) == 0 ? p.substr(2) : p;
  if (rel.empty()) return os::WithSeparator(folder);
  std::string joined = std::filesystem::path(os::JoinPath(folder, rel)).lexically_normal().generic_string();
  return os::EndsWithSeparator(p) ? os::WithSeparator(joined) : joined;
}

}  // namespace

std::string RootFolderFromStored(const std::string& tableFolder, const std::string& stored) {
  return UnderFolder(tableFolder, stored);
}

std::string RootFolderToStored(const std::string& tableFolder, const std::string& value) {
  // The closing separator keeps "/data2/out" from passing as a path under "/data".
  const std::string folder = os::WithSeparator(tableFolder);
  const std::string v = os::NormalizeSeparators(AllTrim(value));
  // "/data/out/" under "/data/" is stored as "out/". The folder itself is not shortened, since it
  // would become an empty text, which reads back as no folder at all.
  if (v.size() > folder.size() && v.compare(0, folder.size(), folder) == 0) return v.substr(folder.size());
  return value;
}

namespace {

// Opens the settings table and runs body(area, key column); a missing table is Missing, one
// without the key column or failing to read Failed.
template <class Body>
SettingsStatus OnSettingsTable(const std::string& path, Body body) {
  if (!os::FileExists(path)) return SettingsStatus::Missing;
  ScopedTable t(path);
  if (!t) return SettingsStatus::Failed;
  auto& area = *t;
  try {
    const int keyPos = area.FieldPos("PARAMR");
    // Position 0 means that the table has no such column.
    if (keyPos == 0) return SettingsStatus::Failed;
    // The body runs inside the try, so a table error in the middle of a scan or a write also ends
    // as Failed; fields written before it are not taken back.
    return body(area, keyPos);
  } catch (const table::TableError&) {
    return SettingsStatus::Failed;
  }
}

}  // namespace

SettingsStatus ReadNamedSettings(const std::string& path, std::vector<NamedSetting>& items) {
  return OnSettingsTable(path, [&](table::WorkArea& area, int keyPos) {
    for (auto& item : items) {
      if (!FindKey(area, keyPos, item.key)) continue;
      // The type of the default decides which column is read, so a caller must pass a logical
      // default for a logical setting. Any other default is replaced by text from VAL_C, even if
      // it was a number.
      if (item.value.IsLogical()) {
        item.value = area.Get("VAL_L").logical();
      } else {
        item.value = AllTrim(area.Get("VAL_C").str());
        if (IsRootFolderSetting(item.key) && !item.value.str().empty())
          item.value = UnderFolder(os::FolderOf(area.path()), item.value.str());
      }
    }
    return SettingsStatus::Ok;
  });
}

SettingsStatus WriteNamedSettings(const std::string& path, const std::vector<NamedSetting>& items,
                                  bool commit) {
  return OnSettingsTable(path, [&](table::WorkArea& area, int keyPos) {
    for (const auto& item : items) {
      const char* valueField = item.value.IsLogical() ? "VAL_L" : "VAL_C";
      // Both ways leave the area on the row to be written: FindKey stops on the match, and
      // AppendBlank moves to the new row.
      if (!FindKey(area, keyPos, item.key)) {
        // A refused append ends the whole run; the items before it keep their new values.
        if (!area.AppendBlank()) return SettingsStatus::Failed;
        const long id = GetNewID(area.path(), "ID");
        WriteFieldOnce(area, "ID", Value(static_cast<double>(id)));
        WriteFieldOnce(area, "PARAMR", Value(item.key));
        WriteFieldOnce(area, "NAME", Value(item.caption));
      }
      Value stored = item.value;
      // A folder under the data root is kept relative to it.
      if (IsRootFolderSetting(item.key) && stored.IsChar())
        stored = Value(RootFolderToStored(os::FolderOf(area.path()), stored.str()));
      WriteFieldOnce(area, valueField, stored);
    }
    if (commit) area.Commit();
    return SettingsStatus::Ok;
  });
}

bool CreateNamedSettingsTable(const std::string& path, bool ownerOnly) {
  try {
    // Keys take up to 20 characters, captions 30 and text values 50, so a longer value does not
    // come back whole.
    table::CreateTable(path, {{"ID", 'N', 6, 0},
                              {"PARAMR", 'C', 20, 0},
                              {"NAME", 'C', 30, 0},
                              {"VAL_L", 'L', 1, 0},
                              {"VAL_N", 'N', 9, 0},
                              {"VAL_C", 'C', 50, 0}});
  } catch (const table::TableError&) {
    return false;
  }
  if (ownerOnly) {
    // The replace option sets exactly these two permissions and drops those of group and others.
    // An error arrives in ec instead of as an exception.
    std::error_code ec;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ec);
    if (ec) return false;
  }
  return os::FileExists(path);
}

bool EnsureParamImportTable() {
  const std::string path = GetDirParamIMPORT();
  if (os::FileExists(path)) return true;
  return CreateNamedSettingsTable(path, true);
}

bool IsSecretSetting(const std::string& key) { return AllTrim(key) == "EMAIL_PASSWORD"; }

bool ReadStartupTable(const std::string& path, StartupSettings& out) {
  if (!os::FileExists(path)) return false;
  ScopedTable t(path);
  if (!t) return false;
  auto& area = *t;
  try {
    if (area.LastRec() < 4) return false;
    // Five places let the index equal the record number; place 0 stays unused.
    std::string paths[5];
    for (long rec = 1; rec <= 4; ++rec) {
      area.GoTo(rec);
      // A relative path is read against the folder of the table (the demo's root travels
      // with its build).
      std::string p = UnderFolder(os::FolderOf(path), area.Get("PUTR").str());
      // An empty path is left empty, because adding a separator would turn it into "/".
      paths[rec] = p.empty() ? p : os::WithSeparator(p);
    }
    out.MARPLAN = paths[1];
    out.MARREG = paths[2];
    out.MARV = paths[3];
    out.MARGUR = paths[4];
    area.GoTo(2);
    // An empty MANE2 marks a record whose ZNAH was never filled. The value already in out then
    // stands and is written to the table; if the lock is refused, it still holds for this run.
    if (Empty(area.Get("MANE2"))) {
      if (LockRecordWait(area, 5)) {
        area.Put("MANE2", Value("Тип учреждения"));
        area.Put("ZNAH", Value(static_cast<double>(out.MEDIKI)));
        area.Unlock(2);
      }
    } else {
      out.MEDIKI = static_cast<int>(area.Get("ZNAH").num());
    }
    area.GoTo(3);
    if (Empty(area.Get("MANE2"))) {
      // Unlike MEDIKI, this is set to 2 outright, whatever the caller had in out.
      out.P_PRM_USER = 2;
      if (LockRecordWait(area, 5)) {
        area.Put("MANE2", Value("Пользователь"));
        area.Put("ZNAH", Value(2.0));
        area.Unlock(3);
      }
    } else {
      out.P_PRM_USER = static_cast<int>(area.Get("ZNAH").num());
    }
  } catch (const table::TableError&) {
    return false;
  }
  return true;
}

bool ReadRequisites(const std::string& path, Requisites& out) {
  if (!os::FileExists(path)) return false;
  ScopedTable t(path, true);
  if (!t) return false;
  auto& area = *t;
  try {
    // The first record as the start-up reads it (deleted records hidden).
    area.GoTop();
    // A table without one of these columns gives an empty text for it instead of failing the whole
    // read.
    auto get = [&](const char* name) {
      return area.HasField(name) ? area.Get(name).str() : std::string();
    };
    out.BANK = get("BANK");
    out.INNO = get("INNO");
    out.RYKORG = get("RYKORG");
    out.GLABUX = get("GLABUX");
    out.RYKFIN = get("RYKFIN");
    out.CENA2 = get("CENA2");
  } catch (const table::TableError&) {
    return false;
  }
  return true;
}

std::string RequisitesUnread() {
  return "Не прочитаны реквизиты (Настройка → Реквизиты): " + RequisitesPath() + ".";
}

bool LoadRequisites(std::string* why) {
  // Everything is read into a local first, so an error halfway cannot leave a mix of old and new
  // variables.
  Requisites r;
  if (!ReadRequisites(os::ResolveOrSame(RequisitesPath()), r)) {
    if (why) *why = RequisitesUnread();
    return false;
  }
  Memvars().Set("BA", Value(r.BANK));
  Memvars().Set("IIINN", Value(r.INNO));
  Memvars().Set("RYKOV", Value(r.RYKORG));
  Memvars().Set("GLBUX", Value(r.GLABUX));
  Memvars().Set("ryfin", Value(r.RYKFIN));
  Memvars().Set("CE2", Value(r.CENA2));
  return true;
}

}  // namespace tamrel
