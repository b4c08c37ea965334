// The exchange settings: seven named rows of PARAMB.dbf, read afresh at every use and
// written back only when every value is sound.
#include <cctype>

#include "catalog/files.h"
#include "catalog/paths.h"
#include "catalog/tables.h"
#include "exchange/settings.h"
#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel::exchange {

namespace {

struct Key {
  const char* key;
  const char* caption;
};
constexpr Key kKeys[7] = {{"PRM_RAREXE", "Директория программы архивации"}, {"PRM_EXPORT", "Директория экспорта"},
                          {"PRM_IMPORT", "Директория импорта"},             {"PRM_IPSERVER", "IP сервера"},
                          {"PRM_FLDSERVER", "Папка на ftp сервере"},         {"PRM_PORT", "ftp порт"},
                          {"PRM_TOSERV2", "с сервера в папку \\tam_recieve\\"}};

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
  for (t.GoTop(); !t.Eof(); t.Skip())
    if (AllTrim(FieldText(t, "PARAMR")) == key) return t.RecNo();
  return 0;
}

bool HostName(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  for (char ch : s) {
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
      const int pos = t->FieldPos("VAL_L");
      p.download = found ? (pos > 0 && t->Get(pos).IsLogical() && t->Get(pos).logical()) : defaults.download;
    } else {
      *TextOf(p, i) = found ? AllTrim(FieldText(*t, "VAL_C")) : *TextOf(defaults, i);
    }
  }
  return p;
}

std::string CheckParamArh(const ParamArh& p, int valueWidth) {
  const std::string labels[6] = {"Программа архивации", "Папка экспорта", "Папка импорта", "Адрес сервера",
                                 "Папка на сервере",    "Порт"};
  ParamArh copy = p;
  for (int i = 0; i < 6; ++i) {
    const std::string& v = *TextOf(copy, i);
    if (valueWidth > 0 && Len(v) > valueWidth)
      return labels[i] + ": значение длиннее " + std::to_string(valueWidth) + " символов и не может быть сохранено.";
  }
  if (AllTrim(p.exportFolder).empty()) return "Не указана папка экспорта.";
  if (AllTrim(p.importFolder).empty()) return "Не указана папка импорта.";
  if (!HostName(AllTrim(p.server))) return "Неверный адрес сервера: «" + p.server + "».";
  const std::string folder = AllTrim(p.serverFolder);
  if (!folder.empty() && (folder.front() == '/' || folder.front() == '\\'))
    return "Папка на сервере должна быть указана относительно корня сервера: «" + folder + "».";
  for (std::size_t at = 0; at <= folder.size();) {
    std::size_t end = folder.find_first_of("/\\", at);
    if (end == std::string::npos) end = folder.size();
    if (folder.substr(at, end - at) == "..") return "Папка на сервере не может содержать «..»: «" + folder + "».";
    at = end + 1;
  }
  const std::string port = AllTrim(p.port);
  bool digits = !port.empty() && port.size() <= 5;
  for (char ch : port) digits = digits && ch >= '0' && ch <= '9';
  if (!digits || std::stol(port) < 1 || std::stol(port) > 65535) return "Неверный порт: «" + p.port + "» (от 1 до 65535).";
  return "";
}

bool SetParam(const ParamArh& aParam) {
  const std::string path = GetDirParam();
  if (!os::FileExists(path)) {
    gui::Ui().Message(MissingText(path));
    return false;
  }
  const std::string resolved = os::ResolveOrSame(path);
  int width = 0;
  for (const table::FieldDef& f : table::ReadStructure(resolved))
    if (Upper(f.name) == "VAL_C") width = f.length;
  if (const std::string why = CheckParamArh(aParam, width); !why.empty()) {
    gui::Ui().Message(why + "\r\rНастройки не сохранены.");
    return false;
  }
  ParamArh p = aParam;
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
        const long id = GetNewID(resolved, "ID");
        if (!t->AppendBlank()) {
          refused += std::string(kKeys[i].key) + "\r";
          continue;
        }
        rec = t->RecNo();
        t->Put("ID", Value(static_cast<double>(id)));
        t->Put("PARAMR", Value(std::string(kKeys[i].key)));
        const int namePos = t->FieldPos("NAME");
        if (namePos > 0) t->Put(namePos, Value(Left(kKeys[i].caption, t->Field(namePos).length)));
        t->Put(field, value);
        t->Unlock(rec);
        t->Commit();
        continue;
      }
      t->GoTo(rec);
      if (!WriteFieldOnce(*t, field, value)) refused += std::string(kKeys[i].key) + "\r";
    }
    t->Commit();
  }
  if (!refused.empty()) {
    gui::Ui().Message("Не все настройки сохранены: записи заняты другим пользователем.\r" + refused);
    return false;
  }
  return true;
}

}  // namespace tamrel::exchange
