// The exchange settings: seven named rows of PARAMB.dbf, read afresh at every use and
// written back only when every value is sound.
#include <cctype>
#include <functional>
#include <memory>
#include <vector>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/settings.h"
#include "catalog/tables.h"
#include "exchange/settings.h"
#include "exchange/testing.h"
#include "platform/gui/colors.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "ui/actions.h"
#include "ui/windows.h"

namespace tamrel::exchange {

namespace {

struct Key {
  const char* key;
  const char* caption;
};
// The order is relied on elsewhere: TextOf and the labels in CheckParamArh use the same indexes 0
// to 5, index 6 is taken as the logical setting, and missing rows are appended in this order.
// Moving an entry means changing all of those together.
constexpr Key kKeys[7] = {{"PRM_RAREXE", "Директория программы архивации"}, {"PRM_EXPORT", "Директория экспорта"},
                          {"PRM_IMPORT", "Директория импорта"},             {"PRM_IPSERVER", "IP сервера"},
                          {"PRM_FLDSERVER", "Папка на ftp сервере"},         {"PRM_PORT", "ftp порт"},
                          {"PRM_TOSERV2", "с сервера в папку \\tam_recieve\\"}};

// Ties a kKeys index to its member, so reading, checking and writing can share one loop. Index 6
// gives nullptr because download is a bool, so a loop over all seven keys must branch on 6 before
// dereferencing.
std::string* TextOf(ParamArh& p, int i) {
  switch (i) {
    case 0: return &p.archiver;
    case 1: return &p.exportFolder;
    case 2: return &p.importFolder;
    case 3: return &p.server;
    case 4: return &p.serverFolder;
    case 5: return &p.port;
    default: return nullptr;
  }
}

std::string MissingText(const std::string& path) { return "Нет файла настроек: \r" + path; }

// The first visible record of the key (PARAMR trimmed, exact); 0 when none.
long FindKey(table::WorkArea& t, const char* key) {
  // With duplicate rows the first from the top wins. The comparison respects letter case, so
  // "prm_export" is no match for PRM_EXPORT. On success the table stays positioned on the found
  // record, and GetParamArh reads its value fields without moving again.
  for (t.GoTop(); !t.Eof(); t.Skip())
    if (AllTrim(FieldText(t, "PARAMR")) == key) return t.RecNo();
  return 0;
}

bool HostName(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  for (char ch : s) {
    // std::isalnum is undefined for negative values, which a plain char outside ASCII may have,
    // hence the cast.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!std::isalnum(c) && ch != '.' && ch != '-' && ch != ':') return false;
  }
  return s.front() != '-' && s.front() != '.';
}

}  // namespace

ParamArh DefaultParamArh() {
  ParamArh p;
  p.archiver = DataRoot() + "RAR.exe";
  p.exportFolder = os::WithSeparator(os::HomeFolder()) + "TAM_SEND/";
  p.importFolder = os::WithSeparator(os::HomeFolder()) + "TAM_RECIEVE/";
  p.server = "192.168.1.10";
  p.serverFolder = "BU_RECIV";
  p.port = "1000";
  p.download = false;
  return p;
}

// Falls back key by key: a row that exists counts even when its value is blank, and only an absent
// row takes the default. A blank PRM_IPSERVER gives "", while an absent PRM_PORT gives "1000".
// When the table cannot be opened at all, the result is empty values, not the defaults.
ParamArh GetParamArh() {
  ParamArh p;
  const std::string path = GetDirParam();
  if (!os::FileExists(path)) {
    gui::Ui().Message(MissingText(path));
    return p;
  }
  ParamArh defaults = DefaultParamArh();
  ScopedTable t(os::ResolveOrSame(path), true);
  if (!t) {
    gui::Ui().Message("Файл настроек не прочитан: " + path + "\r" + t.error());
    return p;
  }
  for (int i = 0; i < 7; ++i) {
    const bool found = FindKey(*t, kKeys[i].key) > 0;
    if (i == 6) {
      // A row that exists but has no VAL_L field, or a value there that is not logical, reads as
      // false and does not fall back to the default.
      const int pos = t->FieldPos("VAL_L");
      p.download = found ? (pos > 0 && t->Get(pos).IsLogical() && t->Get(pos).logical()) : defaults.download;
    } else {
      *TextOf(p, i) = found ? AllTrim(FieldText(*t, "VAL_C")) : *TextOf(defaults, i);
    }
  }
  // The folders of the root, and its archiver, are stored relative to it.
  const std::string folder = os::FolderOf(t->path());
  // Reverses the RootFolderToStored step of SetParam, so "EXPORT/" comes back as the root followed
  // by "EXPORT/". Blank values are skipped and so stay blank.
  for (std::string* f : {&p.archiver, &p.exportFolder, &p.importFolder})
    if (!f->empty()) *f = RootFolderFromStored(folder, *f);
  return p;
}

// Returns the first complaint only, testing lengths first and the port last. The paths should
// already be in their stored form, because their length is measured against the field. The
// archiver is tested for length alone, so an empty one passes.
std::string CheckParamArh(const ParamArh& p, int valueWidth) {
  const std::string labels[6] = {"Программа архивации", "Папка экспорта", "Папка импорта", "Адрес сервера",
                                 "Папка на сервере",    "Порт"};
  // TextOf needs a non-const object, so the loop works on a copy.
  ParamArh copy = p;
  for (int i = 0; i < 6; ++i) {
    const std::string& v = *TextOf(copy, i);
    if (valueWidth > 0 && Len(v) > valueWidth)
      return labels[i] + ": значение длиннее " + std::to_string(valueWidth) + " символов и не может быть сохранено.";
  }
  // Trimmed first, so a folder made of blanks counts as empty.
  if (AllTrim(p.exportFolder).empty()) return "Не указана папка экспорта.";
  if (AllTrim(p.importFolder).empty()) return "Не указана папка импорта.";
  if (!HostName(AllTrim(p.server))) return "Неверный адрес сервера: «" + p.server + "».";
  const std::string folder = AllTrim(p.serverFolder);
  if (!folder.empty() && (folder.front() == '/' || folder.front() == '\\'))
    return "Папка на сервере должна быть указана относительно корня сервера: «" + folder + "».";
  // Splits the folder at either kind of slash and compares whole parts. For "a/../b" the first
  // part is "a" (at 0, end 1), then at becomes 2 and the part up to 4 is "..", which is refused. A
  // name such as "a..b" passes. The last part ends at size, so at becomes size + 1 and the loop
  // stops.
  for (std::size_t at = 0; at <= folder.size();) {
    std::size_t end = folder.find_first_of("/\\", at);
    if (end == std::string::npos) end = folder.size();
    if (folder.substr(at, end - at) == "..") return "Папка на сервере не может содержать «..»: «" + folder + "».";
    at = end + 1;
  }
  const std::string port = AllTrim(p.port);
  // This must hold before std::stol runs, since stol throws on text without a number and would
  // take "21;rm" as 21. The limit of five digits also rules out overflow. "70000" passes here and
  // is refused by the range test.
  bool digits = !port.empty() && port.size() <= 5;
  for (char ch : port) digits = digits && ch >= '0' && ch <= '9';
  if (!digits || std::stol(port) < 1 || std::stol(port) > 65535) return "Неверный порт: «" + p.port + "» (от 1 до 65535).";
  return "";
}

bool ImportHoldsDataRoot(const std::string& importFolder, const std::string& settingsFolder) {
  std::string import = os::NormalizeSeparators(AllTrim(importFolder));
  if (import.empty()) return false;
  // A relative folder is resolved against the settings table's folder, so "./" names that folder
  // itself and is caught below.
  if (import.front() != '/') import = os::WithSeparator(settingsFolder) + import;
  // The question is whether the data lies within the import folder, not the reverse: an IMPORT
  // folder inside the root is accepted, while the root itself or its parent is not.
  return os::FolderWithin(settingsFolder, import) || (!DataRoot().empty() && os::FolderWithin(DataRoot(), import));
}

// All checks come before the table is opened for writing, so unsound values change nothing. After
// that each key is written on its own, and a refused one does not undo the others: false can
// therefore mean a partly stored set.
bool SetParam(const ParamArh& aParam) {
  const std::string path = GetDirParam();
  if (!os::FileExists(path)) {
    gui::Ui().Message(MissingText(path));
    return false;
  }
  const std::string resolved = os::ResolveOrSame(path);
  // The limit comes from the table's own structure. Without a VAL_C field it stays 0, which turns
  // the length check off.
  int width = 0;
  for (const table::FieldDef& f : table::ReadStructure(resolved))
    if (Upper(f.name) == "VAL_C") width = f.length;
  // The folders are rewritten in place below, so a copy keeps the caller's values, such as those
  // behind the open dialog, as they were.
  ParamArh p = aParam;
  const std::string root = os::FolderOf(resolved);
  if (ImportHoldsDataRoot(p.importFolder, root)) {
    gui::Ui().Message("Папка импорта не может быть папкой данных или содержать ее: «" + AllTrim(p.importFolder) +
                      "».\r\rНастройки не сохранены.");
    return false;
  }
  // Stored relative to the root, so a root in a long path still fits the field (the default
  // archiver lies in the root).
  for (std::string* f : {&p.archiver, &p.exportFolder, &p.importFolder}) *f = RootFolderToStored(root, *f);
  // Must follow the conversion above, so that the length judged is that of the text going into the
  // field: "EXPORT/" counts, not the whole path of the root.
  if (const std::string why = CheckParamArh(p, width); !why.empty()) {
    gui::Ui().Message(why + "\r\rНастройки не сохранены.");
    return false;
  }
  std::string refused;
  {
    ScopedTable t(resolved);
    if (!t) {
      gui::Ui().Message("Файл настроек не открыт: " + path + "\r" + t.error());
      return false;
    }
    for (int i = 0; i < 7; ++i) {
      const Value value = i == 6 ? Value(p.download) : Value(AllTrim(*TextOf(p, i)));
      const char* field = i == 6 ? "VAL_L" : "VAL_C";
      long rec = FindKey(*t, kKeys[i].key);
      if (rec == 0) {
        // The number is taken before the blank row is added. With visible number 4 and a deleted
        // row numbered 9, the next is 5.
        const long id = GetNewID(resolved, "ID");
        if (!t->AppendBlank()) {
          refused += std::string(kKeys[i].key) + "\r";
          continue;
        }
        rec = t->RecNo();
        t->Put("ID", Value(static_cast<double>(id)));
        t->Put("PARAMR", Value(std::string(kKeys[i].key)));
        const int namePos = t->FieldPos("NAME");
        // The caption is cut to the field's width, and a table without a NAME field is simply left
        // without it.
        if (namePos > 0) t->Put(namePos, Value(Left(kKeys[i].caption, t->Field(namePos).length)));
        t->Put(field, value);
        t->Unlock(rec);
        // Each new row is committed before the next GetNewID, which is given the path and not this
        // open table, so that numbers keep rising from row to row.
        t->Commit();
        continue;
      }
      t->GoTo(rec);
      // A row locked by another user is noted by key, and the loop goes on to the remaining
      // settings.
      if (!WriteFieldOnce(*t, field, value)) refused += std::string(kKeys[i].key) + "\r";
    }
    t->Commit();
  }
  // The inner block has ended, so the table object is gone before the message appears.
  if (!refused.empty()) {
    gui::Ui().Message("Не все настройки сохранены: записи заняты другим пользователем.\r" + refused);
    return false;
  }
  return true;
}

}  // namespace tamrel::exchange

namespace tamrel::exchange {

namespace {
// CreateDlgParam returns while its dialog is still on screen, and this list keeps the dialog owned
// after that.
std::vector<std::shared_ptr<gui::Dialog>>& OpenSettings() {
  static std::vector<std::shared_ptr<gui::Dialog>> open;
  return open;
}
std::function<void(gui::Dialog&)>& SettingsHook() {
  static std::function<void(gui::Dialog&)> hook;
  return hook;
}
}  // namespace

const char* const kBuiltInArchiver = "Встроенный архиватор программы (zip, 7z, RAR)";

void SetSettingsDialogHookForTests(std::function<void(gui::Dialog&)> hook) { SettingsHook() = std::move(hook); }

// Builds the dialog and returns 0 on every path without waiting for the user. The controls edit a
// shared ParamArh, and only OK passes it to SetParam. Without a root dialog, or where dialogs are
// not shown, the notice is all that happens.
int CreateDlgParam() {
  const std::string notice = "Значения данных настроек утсановлены в МО.\r\rУчреждения не должны менять настройки!";
  gui::Ui().Message(notice);
  auto* root = dynamic_cast<gui::Dialog*>(RootWindow());
  if (!root || !gui::Ui().ShowsDialogs()) return 0;
  // The archiver is the program's own (zip, 7z and RAR are read in-process); the stored
  // PRM_RAREXE is kept as it is and never run.
  auto values = std::make_shared<ParamArh>(GetParamArh());
  std::string archiverName = kBuiltInArchiver;
  auto& open = OpenSettings();
  // Entries whose dialog is no longer active are dropped here, so the list does not grow with each
  // opening.
  std::erase_if(open, [](const std::shared_ptr<gui::Dialog>& d) { return !d->status(); });
  auto dlg = ChildDialog(root, gui::Size{650, 530}, "Настройки архиватора");
  dlg->sysMenu = false;
  dlg->configure();
  gui::DrawingArea* area = dlg->drawingArea();
  const gui::Size as = area->currentSize();
  std::vector<std::shared_ptr<gui::Part>> parts;
  const int row = 29;
  // Heights count upwards from the bottom, so the box is placed at its top less its height. Five
  // rows make 5 * 29 + 10 = 155, and seven make 213.
  auto group = [&](int top, int rows, const char* caption) {
    auto g = gui::New<gui::Static>(area, nullptr, gui::Point{2, top - rows * row - 10}, gui::Size{as.width - 5, rows * row + 10});
    g->type = gui::stat::GroupBox;
    g->caption = caption;
    g->create();
    parts.push_back(g);
    return g.get();
  };
  auto label = [&](gui::Part* g, int y, const std::string& text) {
    auto l = gui::New<gui::Static>(g, nullptr, gui::Point{20, y}, gui::Size{150, 24});
    l->caption = text;
    l->create();
    parts.push_back(l);
  };
  auto field = [&](gui::Part* g, int y, int width, int limit, std::string* value, bool editable) {
    auto f = gui::New<gui::Sle>(g, nullptr, gui::Point{170, y}, gui::Size{width, 24});
    f->bufferLength = limit;
    f->editable = editable;
    f->tabStop = true;
    f->create();
    f->setData(AllTrim(*value));
    gui::Sle* raw = f.get();
    // Typing alone does not change the settings: the text is handed over when the field loses the
    // focus. The OK button therefore calls this handler itself for the field still in focus.
    f->killInputFocus = [raw, value](const Value&, const Value&, gui::Part*) { *value = AllTrim(raw->getData()); };
    parts.push_back(f);
    return raw;
  };
  const int top1 = as.height - 10;
  gui::Part* client = group(top1, 5, "Настройки клиента");
  const int gh1 = client->currentSize().height;
  // 170 for the label column and 20 for the right margin.
  const int wide = client->currentSize().width - 190;
  label(client, gh1 - 45, "Прог.архив.. ");
  field(client, gh1 - 45, wide, 500, &archiverName, false);
  label(client, gh1 - 103, "Дир.экспорта");
  field(client, gh1 - 103, wide, 500, &values->exportFolder, true);
  // The first box takes 155 below top1, so starting 165 below leaves a gap of 10.
  gui::Part* server = group(top1 - 5 * row - 20, 7, "Настройки сервера");
  const int gh2 = server->currentSize().height;
  label(server, gh2 - 45, "Дир.импорта");
  field(server, gh2 - 45, wide, 500, &values->importFolder, true);
  label(server, gh2 - 74, "IP сервера");
  field(server, gh2 - 74, 150, 20, &values->server, true);
  label(server, gh2 - 103, "Каталог на сервере");
  field(server, gh2 - 103, 150, 20, &values->serverFolder, true);
  label(server, gh2 - 132, "Порт");
  field(server, gh2 - 132, 150, 20, &values->port, true);
  auto box = gui::New<gui::CheckBox>(server, nullptr, gui::Point{20, gh2 - 161}, gui::Size{450, 24});
  box->caption = "Загружать архивы с ftp-сервера ";
  box->selection = values->download;
  box->create();
  box->setData(values->download);
  box->activate = [values](const Value& mp1, const Value&, gui::Part*) { values->download = mp1.IsLogical() && mp1.logical(); };
  parts.push_back(box);
  auto text = gui::New<gui::Static>(area, nullptr, gui::Point{10, 10}, gui::Size{330, 40});
  text->caption = "Значения данных настроек утсановлены в МО.\rУчреждения не должны менять настройки!";
  text->setColorFG(gui::clr::Pink);
  text->create();
  parts.push_back(text);
  gui::Dialog* self = dlg.get();
  auto ok = gui::New<gui::PushButton>(area, nullptr, gui::Point{as.width - 180, 10}, gui::Size{80, 24});
  ok->caption = "OK";
  // The dialog is captured as a plain pointer: it holds its controls through cargo, so a shared
  // pointer here would form a cycle and keep both alive.
  ok->activate = [values, self](const Value&, const Value&, gui::Part*) {
    // The field in focus hands its text over first.
    if (gui::Part* f = gui::AppFocus(); f && f->killInputFocus) f->killInputFocus(Value(), Value(), f);
    // Unsound values keep the dialog open, so nothing typed is lost.
    if (SetParam(*values)) gui::PostAppEvent(gui::ev::Close, Value(), Value(), self);
  };
  ok->create();
  parts.push_back(ok);
  auto cancel = gui::New<gui::PushButton>(area, nullptr, gui::Point{as.width - 90, 10}, gui::Size{80, 24});
  cancel->caption = "Отмена";
  // Closes without calling SetParam, so the edited values are dropped.
  cancel->activate = [self](const Value&, const Value&, gui::Part*) { gui::PostAppEvent(gui::ev::Close, Value(), Value(), self); };
  cancel->create();
  parts.push_back(cancel);
  dlg->cargo = parts;
  open.push_back(dlg);
  // Called last, so the hook receives a dialog with all its controls in place.
  if (SettingsHook()) SettingsHook()(*dlg);
  return 0;
}

}  // namespace tamrel::exchange
