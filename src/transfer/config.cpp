/*
 * Reads the transfer settings and the server login from two text files in a configuration folder.
 * The folder is an argument to LoadSettings and LoadLogin, so neither of them depends on
 * ConfigFolder, which works out the usual one from the environment. Both loaders report a failure
 * through their return value and a Russian message that names the path. LoadLogin checks the
 * file's presence and mode before it reads it, then hands the text to FindLogin, which runs a
 * small state machine over the words that Tokens cuts.
 */
#include "transfer/config.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include "platform/os/paths.h"

namespace tamrel::transfer {

std::string ConfigFolder() {
  QString own = qEnvironmentVariable("TAMREL_CONFIG_DIR");
  // The override is taken as the folder itself, with no "tamrel" appended. A variable that is set
  // but empty counts as unset.
  if (!own.isEmpty()) return os::WithSeparator(own.toStdString());
#ifdef _WIN32
  QString base = qEnvironmentVariable("APPDATA");
#else
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = qEnvironmentVariable("HOME") + "/.config";
#endif
  return os::WithSeparator(os::JoinPath(base.toStdString(), "tamrel"));
}

namespace {

std::string Trim(std::string_view s) {
  // LoadSettings splits at '\n' only, so dropping '\r' here lets a file with Windows line ends
  // read the same.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

bool ParseSeconds(const std::string& text, long* out) {
  // Six digits at most keep std::stol from overflowing and throwing. "999999" passes, while
  // "1000000", "-5" and "2.5" are refused, and "0" fails the last test.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::stol(text);
  return *out > 0;
}

}  // namespace

bool LoadSettings(const std::string& folder, Settings* settings, std::string* error) {
  std::string path = os::JoinPath(folder, "transfer.conf");
  auto text = os::ReadFile(path);
  if (!text) return true;
  size_t start = 0;
  int number = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = Trim(std::string_view(*text).substr(start, end - start));
    start = end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // The split is at the first '=', so a value may contain more of them: "cafile = a=b.pem" gives
    // the key "cafile" and the value "a=b.pem".
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
    bool ok = eq != std::string::npos;
    if (ok && key == "cafile") settings->caFile = value;
    else if (ok && key == "connect_timeout") ok = ParseSeconds(value, &settings->connectTimeoutSeconds);
    else if (ok && key == "idle_timeout") ok = ParseSeconds(value, &settings->idleTimeoutSeconds);
    else ok = false;
    // The lines above the bad one are already stored in *settings, so after false it holds a mix
    // of file values and defaults.
    if (!ok) {
      *error = "Ошибка в файле настроек " + path + ", строка " + std::to_string(number) + ".";
      return false;
    }
  }
  // A relative CA file belongs with the configuration, so a copied folder keeps trusting its own.
  if (!settings->caFile.empty() && !QDir::isAbsolutePath(QString::fromStdString(settings->caFile)))
    settings->caFile = QDir::cleanPath(QString::fromStdString(os::JoinPath(folder, settings->caFile))).toStdString();
  // Runs after the path was made absolute, so the message shows the place that was really
  // searched.
  if (!settings->caFile.empty() && !os::FileExists(settings->caFile)) {
    *error = "Не найден файл сертификатов сервера " + settings->caFile + " (файл настроек " + path + ").";
    return false;
  }
  return true;
}

namespace {

// Splits a netrc text into tokens; a double-quoted token may hold blanks and \" escapes.
std::vector<std::string> Tokens(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // A blank line ends a macro definition: keep it as an empty token.
      if (c == '\n' && i + 1 < text.size() && text[i + 1] == '\n') out.emplace_back();
      ++i;
      continue;
    }
    std::string token;
    if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        token += text[i++];
      }
      ++i;
    } else {
      while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) == std::string_view::npos)
        token += text[i++];
    }
    out.push_back(token);
  }
  return out;
}

}  // namespace

std::optional<Login> FindLogin(std::string_view netrcText, std::string_view host) {
  std::vector<std::string> t = Tokens(netrcText);
  std::optional<Login> fallback;
  Login current;
  enum { None, Match, Default, Other } state = None;
  // Ends the entry being read, at the next "machine" or "default" and once more after the last
  // token. A matching entry with a user wins at once. The first default with a user is only
  // remembered, so a machine entry further down still beats it. An entry without a login is passed
  // over.
  auto close = [&]() -> std::optional<Login> {
    if (state == Match && !current.user.empty()) return current;
    if (state == Default && !current.user.empty() && !fallback) fallback = current;
    return std::nullopt;
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& k = t[i];
    if (k == "machine" || k == "default") {
      if (auto found = close()) return found;
      current = {};
      if (k == "default") state = Default;
      else {
        std::string name = i + 1 < t.size() ? t[++i] : "";
        state = QString::fromStdString(name).compare(QString::fromUtf8(host.data(), int(host.size())),
                                                     Qt::CaseInsensitive) == 0 ? Match : Other;
      }
    } else if (k == "login" && i + 1 < t.size()) {
      // Consuming the value here keeps a login or password that spells a keyword, such as
      // "machine", from starting a new entry.
      current.user = t[++i];
    } else if (k == "password" && i + 1 < t.size()) {
      current.password = t[++i];
    } else if (k == "account" && i + 1 < t.size()) {
      ++i;
    } else if (k == "macdef") {
      while (i + 1 < t.size() && !t[i + 1].empty()) ++i;
    }
  }
  if (auto found = close()) return found;
  return fallback;
}

std::optional<Login> LoadLogin(const std::string& folder, std::string_view host, std::string* error) {
  std::string path = os::JoinPath(folder, "netrc");
  if (!os::FileExists(path)) {
    *error = "Нет файла с учётными данными " + path + ".";
    return std::nullopt;
  }
#ifndef _WIN32
  QFileDevice::Permissions p = QFileInfo(QString::fromStdString(path)).permissions();
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  // One bit for the group or others is enough to refuse the file unread: 0640 fails, 0600 and 0400
  // pass.
  if (p & others) {
    *error = "Файл с учётными данными " + path + " доступен другим пользователям; нужен режим 0600.";
    return std::nullopt;
  }
#endif
  auto text = os::ReadFile(path);
  if (!text) {
    *error = "Не удалось прочитать файл с учётными данными " + path + ".";
    return std::nullopt;
  }
  auto login = FindLogin(*text, host);
  if (!login) *error = "В файле " + path + " нет учётных данных для сервера " + std::string(host) + ".";
  return login;
}

}  // namespace tamrel::transfer
