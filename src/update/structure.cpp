// Table structure updates: the institutions table and the 0503769 form tables.
#include <filesystem>
#include <system_error>

#include "catalog/paths.h"
#include "catalog/temporaries.h"
#include "forms/guardedopen.h"
#include "platform/gui/ui_port.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/infrbox.h"
#include "update/testing.h"
#include "update/update.h"
#include "forms/line769.h"

namespace tamrel::update {

namespace {

long g_failAfter = -1;

struct Column {
  const char* name;
  char type;
  int length;
  const char* test;  // the column CheckLastDB is asked about
};
// The institutions table's columns, in the order they are brought up to date.
const Column kSchool[] = {
    {"KPP", 'C', 9, "KPP"},           {"LOAD_K1", 'N', 2, "LOAD_K4"},   {"LOAD_K2", 'N', 2, "LOAD_K4"},
    {"LOAD_K3", 'N', 2, "LOAD_K4"},   {"LOAD_K4", 'N', 2, "LOAD_K4"},   {"NUM_ERROR", 'N', 4, "NUM_ERROR"},
    {"RYKORG_P", 'C', 50, "RYKORG_P"}, {"GLABUX_P", 'C', 50, "GLABUX_P"}, {"NAME", 'C', 60, "NAME"},
    {"POLNNAME", 'C', 250, "POLNNAME"}, {"OKTMO", 'C', 11, "OKTMO"},     {"REENUM", 'C', 21, "REENUM"},
    {"GLAVA", 'C', 3, "GLAVA"},       {"RAZDEL1", 'C', 4, "RAZDEL1"},   {"RAZDEL2", 'C', 4, "RAZDEL2"},
    {"RAZDEL3", 'C', 4, "RAZDEL3"},   {"RAZDEL4", 'C', 4, "RAZDEL4"},
};

void CloseAllTables() {
  table::Areas().CloseAll();
  table::Areas().Select(1);
}

void TellSkipped(const std::string& path) {
  if (TableStateOf(path) == TableState::Busy)
    gui::Ui().Message("Таблица " + path + " открыта на другом рабочем месте.\rЕе структура не обновлена.");
  else
    gui::Ui().Message("Таблица " + path + " не открывается.\rЕе структура не обновлена.");
}

// The table's structure; a table that cannot be opened is named in a message.
std::optional<table::Structure> StructureOf(const std::string& path) {
  auto& ws = table::Areas();
  const int previous = ws.CurrentNumber();
  try {
    table::OpenOptions o;
    o.readOnly = true;
    o.alias = "UPD_LOOK";
    table::WorkArea& a = ws.Use(path, o);
    table::Structure s = a.structure();
    ws.Close(a.number());
    ws.Select(previous);
    return s;
  } catch (const table::TableError&) {
    ws.Select(previous);
    TellSkipped(path);
    return std::nullopt;
  }
}

// Adds the column or raises its length (type and decimals of a present one stay). False
// when the column is present but its entry cannot be found by name.
bool SetColumn(table::Structure& s, const std::string& name, int length, char type, int decimals) {
  const std::string upper = Upper(AllTrim(name));
  for (table::FieldDef& f : s) {
    if (Upper(f.name) == upper) {
      f.length = length;
      return true;
    }
  }
  s.push_back({upper, type, length, decimals});
  return true;
}

// One rename, then the folder flushed: the table is the old one or the new one.
bool ReplaceFile(const std::string& from, const std::string& to) {
  if (!os::ReplaceFile(from, to)) return false;
  os::File::SyncFolder(os::FolderOf(to));
  return true;
}

}  // namespace

void SetRebuildFailureAfterRowsForTests(long rows) { g_failAfter = rows; }

std::string RebuildPath(const std::string& path, const std::string& token) {
  return os::FolderOf(path) + MarkedTemporaryName(os::FileNameOf(path), token);
}

std::string NormalisedAccountName(const std::string& name) {
  std::string c;
  for (char ch : AllTrim(name))
    if (ch != ' ') c += ch;
  return SubStr(c, 1, 3) + " " + SubStr(c, 4, 14) + " " + SubStr(c, 18, 3) + " " + SubStr(c, 21, 9);
}

namespace {

// keepDeleted: every record, deleted ones with their mark, at its record number (a table whose
// record numbers are codes keeps every code); otherwise the visible rows in order.
bool Rebuild(const std::string& path, const table::Structure& structure, const RowAdjust& adjust,
             bool keepDeleted) {
  const std::optional<std::string> found = os::Resolve(path);
  if (!found || !os::FileExists(*found)) return false;
  auto& ws = table::Areas();
  const int previous = ws.CurrentNumber();
  // Held exclusively from the first read to the rename: nobody works in it meanwhile.
  table::WorkArea* old = nullptr;
  try {
    table::OpenOptions o;
    o.exclusive = true;
    o.alias = "UPD_OLD";
    old = &ws.Use(*found, o);
  } catch (const table::TableError&) {
    TellSkipped(*found);
    ws.Select(previous);
    return false;
  }
  const int oldNumber = old->number();
  // The run's own marked name, made afresh: a user's "<table>_TEMP.DBF" (the name the rebuild
  // once used) is no concern of it, and a rebuild a kill cut off is swept by its mark.
  const std::string temp = RebuildPath(*found, NewRunToken());
  if (os::KindAt(temp) != os::EntryKind::Missing) {
    ws.Close(oldNumber);
    ws.Select(previous);
    return false;
  }
  bool built = false;
  int newNumber = 0;
  std::string failure;
  try {
    table::CreateTable(temp, structure, old->codePage());
    table::OpenOptions o;
    o.exclusive = true;
    o.alias = "UPD_NEW";
    table::WorkArea& rebuilt = ws.Use(temp, o);
    newNumber = rebuilt.number();
    long row = 0;
    // False, with the failure named, when the record is not carried.
    auto carry = [&] {
      if (g_failAfter >= 0 && row >= g_failAfter) failure = "запись прервана";
      else if (!rebuilt.AppendBlank()) failure = "запись не добавлена";
      if (!failure.empty()) return false;
      ++row;
      for (const table::FieldDef& f : structure)
        if (old->HasField(f.name)) rebuilt.Put(f.name, old->Get(f.name));
      if (adjust) adjust(*old, rebuilt, row);
      return true;
    };
    if (keepDeleted) {
      const long last = old->LastRec();
      for (long rec = 1; rec <= last; ++rec) {
        old->GoTo(rec);
        if (!carry()) break;
        if (old->Deleted()) rebuilt.Delete();
      }
      if (failure.empty() && rebuilt.LastRec() != last) failure = "записи перенесены не все";
    } else {
      old->GoTop();
      while (!old->Eof() && carry()) old->Skip();
    }
    if (failure.empty()) {
      rebuilt.Commit();
      built = true;
    }
    ws.Close(newNumber);
    newNumber = 0;
  } catch (const table::TableError& e) {
    if (newNumber) ws.Close(newNumber);
    failure = e.what();
  }
  if (!failure.empty())
    gui::Ui().Message("Не удалось обновить структуру таблицы " + *found + ":\r" + failure +
                      "\rТаблица оставлена без изменений.");
  ws.Close(oldNumber);
  const bool replaced = built && ReplaceFile(temp, *found);
  if (!replaced) os::EraseFile(temp);
  if (built && !replaced)
    gui::Ui().Message("Не удалось заменить таблицу " + *found + ".\rТаблица оставлена без изменений.");
  ws.Select(previous);
  return replaced;
}

}  // namespace

bool RebuildTable(const std::string& path, const table::Structure& structure, const RowAdjust& adjust) {
  return Rebuild(path, structure, adjust, false);
}

bool CheckLastDB(const std::string& cDirDB, const std::string& cNameField, int nLenField) {
  if (!os::FileExists(cDirDB)) return true;
  bool answer = false;
  auto& ws = table::Areas();
  try {
    table::OpenOptions o;
    o.readOnly = true;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(cDirDB), o);
    a.GoTop();
    const int pos = a.FieldPos(cNameField);
    if (pos > 0) {
      answer = !(nLenField > 0 && a.Field(pos).length < nLenField);
      // Consolidated exports take the chapter from the first institution.
      if (cNameField == "GLAVA" && AllTrim(Ctx().GLAVVA).empty()) {
        const Value v = a.Get(pos);
        Ctx().GLAVVA = AllTrim(v.IsNum() ? Str(v.num()) : v.str());
      }
    }
  } catch (const table::TableError&) {
    answer = false;
  }
  CloseAllTables();
  return answer;
}

bool UpdateDBField(const std::string& cDirDB, const std::string& cNameField, int nLenField,
                   const std::string& cTypeField, int nDecField) {
  if (!os::FileExists(cDirDB)) return false;
  std::optional<table::Structure> s = StructureOf(os::ResolveOrSame(cDirDB));
  if (!s) return false;
  const char type = cTypeField.empty() ? 'C' : Upper(cTypeField)[0];
  if (!SetColumn(*s, cNameField, nLenField, type, nDecField)) return false;
  CloseAllTables();
  return RebuildTable(cDirDB, *s);
}

bool UpdateSchool() {
  // The year's table as it is: making a missing one (or last year's) is the book's business.
  const std::string path = os::ResolveOrSame(DataPath(YearFileName("SCHOOL", ".dbf")));
  if (!os::FileExists(path)) return true;
  std::optional<table::Structure> s = StructureOf(os::ResolveOrSame(path));
  if (!s) return true;
  // Every column the table lacks is added in one rebuild with the whole target structure.
  bool change = false;
  std::string lastTest;
  bool lastAnswer = true;
  for (const Column& c : kSchool) {
    if (c.test != lastTest) {
      lastTest = c.test;
      const Column* tested = &c;
      for (const Column& t : kSchool)
        if (std::string(t.name) == c.test) tested = &t;
      lastAnswer = CheckLastDB(path, c.test, tested->length);
    }
    if (lastAnswer) continue;
    SetColumn(*s, c.name, c.length, c.type, 0);
    change = true;
  }
  // The records are the institutions' codes and folders: every one stays at its number.
  if (change) Rebuild(path, *s, {}, true);
  return true;
}

bool Update769() {
  const std::string path = Ctx().MARDB + AllTrim(Ctx().IMA);
  auto& ws = table::Areas();
  if (ws.Current()) ws.Close(ws.CurrentNumber());
  UpdatDBF769(path, "TTN1", 4, "N", 0);
  return true;
}

bool UpdatDBF769(const std::string& cDirDB, const std::string& cNameField, int nLenField,
                 const std::string& cTypeField, int nDecField) {
  (void)cNameField, (void)nLenField, (void)cTypeField, (void)nDecField;  // the five columns are fixed
  InfRBox("Обновляю: \r" + cDirDB, 6, 0.5);
  if (!os::FileExists(cDirDB)) return false;
  std::optional<table::Structure> s = StructureOf(os::ResolveOrSame(cDirDB));
  if (!s) return false;
  SetColumn(*s, "TTN1", 4, 'N', 0);
  for (const table::FieldDef& f : {table::FieldDef{"TTN2", 'C', 10, 0}, table::FieldDef{"TTN3", 'N', 3, 0},
                                   table::FieldDef{"TTN4", 'N', 6, 0}, table::FieldDef{"TTN5", 'N', 3, 0}}) {
    bool present = false;
    for (const auto& g : *s) present = present || Upper(g.name) == f.name;
    if (!present) s->push_back(f);
  }
  // Every column present in both is carried by name (the code columns, FORMULA, the figures);
  // the lines are numbered anew from 101 and account codes take their normal layout.
  const bool ok = RebuildTable(cDirDB, *s, [](const table::WorkArea& from, table::WorkArea& to, long row) {
    const double code = static_cast<double>(row + 100);
    if (to.HasField("KODN")) to.Put("KODN", Value(code));
    if (to.HasField("KODSTR")) to.Put("KODSTR", Value(PadL(std::to_string(row + 100), 6)));
    if (from.HasField("KODPOKAZ") && from.HasField("NAME") && forms::IsDetail769(from.Get("KODPOKAZ").num()))
      to.Put("NAME", Value(NormalisedAccountName(from.Get("NAME").str())));
  });
  if (ok) InfRBox("Обновление выполнено: \r" + cDirDB, 6, 0.5);
  return ok;
}

}  // namespace tamrel::update
