#include "transfer/programs.h"

#include <QDateTime>
#include <QDir>

#include <cstdio>

#include "platform/os/archive.h"
#include "platform/os/paths.h"
#include "transfer/config.h"
#include "transfer/ftps.h"

namespace tamrel::transfer {
namespace {

// The log of one run. Replaced at the start, so that an older "ExitCode" can never be read
// as this run's result; rewritten whole at the end with "ExitCode=N".
class RunLog {
 public:
  RunLog(std::string program, const std::string& fileName)
      : program_(std::move(program)), path_(os::JoinPath(QDir::currentPath().toStdString(), fileName)) {}

  bool Start(const std::vector<std::string>& args) {
    Line(program_ + " " + QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss").toStdString());
    std::string joined;
    for (const std::string& a : args) joined += (joined.empty() ? "" : " | ") + a;
    Line("Аргументы: " + joined);
    if (os::WriteFileSafe(path_, text_)) return true;
    // An old log that cannot be replaced must not be read as this run's result.
    os::EraseFile(path_);
    std::fprintf(stderr, "Не удалось записать журнал %s\n", path_.c_str());
    return false;
  }
  void Line(const std::string& line) {
    text_ += line + "\r\n";
    std::printf("%s\n", line.c_str());
  }
  // The cause of a failure in the user's words, read by the program that started this one.
  void Cause(const std::string& text) { cause_ = text; }
  int Finish(int code) {
    if (code != 0 && !cause_.empty()) Line("Причина: " + cause_);
    Line("ExitCode=" + std::to_string(code));
    if (!os::WriteFileSafe(path_, text_)) std::fprintf(stderr, "Не удалось записать журнал %s\n", path_.c_str());
    std::fflush(stdout);
    return code;
  }

 private:
  std::string program_;
  std::string path_;
  std::string text_;
  std::string cause_;
};

std::string CauseOf(Outcome o) {
  switch (o) {
    case Outcome::NoConnection: return "нет соединения с сервером";
    case Outcome::NotTrusted: return "сертификат сервера не признан доверенным или сервер не принял защищённое соединение";
    case Outcome::LoginRefused: return "сервер не принял имя пользователя или пароль";
    case Outcome::NotFound: return "на сервере нет нужной папки или файла";
    case Outcome::Failed: return "сервер отказал в передаче файла или она оборвалась";
    case Outcome::LocalFailed: return "не удалось прочитать или записать файл на этом компьютере";
    case Outcome::Stopped: return "передача прервана пользователем";
    case Outcome::TooLarge: return "файл на сервере больше допустимого размера";
    case Outcome::NoSpace: return "недостаточно места на диске";
    case Outcome::Taken: return "под именем файла уже есть другой файл; он оставлен как есть";
    default: return "";
  }
}

constexpr int kWrongArguments = 9;
// Read by the receive (src/exchange/receive.cpp), which names these archives to the user.
constexpr const char* kLeftOnServerMark = "Архив оставлен на сервере: ";
constexpr int kUnsignedUpdate = 5;

std::string CauseOf(const Status& st) { return st.cause.empty() ? CauseOf(st.outcome) : st.cause; }

// Reads the server's address, folder and port, the settings and the login. Returns the
// outcome that stops the run (Ok when the server is ready to use).
Outcome PrepareServer(const std::string& folder, const std::string& host, const std::string& port,
                      Server* server, RunLog& log) {
  server->host = host;
  server->port = ParsePort(port);
  if (!IsValidHost(host)) {
    log.Line("Неверный адрес сервера: \"" + host + "\".");
    log.Cause("неверный адрес сервера");
    return Outcome::NoConnection;
  }
  if (!server->port) {
    log.Line("Неверный порт сервера: \"" + port + "\".");
    log.Cause("неверный порт сервера");
    return Outcome::NoConnection;
  }
  if (!NormalizeRemoteFolder(folder, &server->folder)) {
    log.Line("Недопустимая папка на сервере: \"" + folder + "\".");
    return Outcome::Failed;
  }
  log.Line("Сервер " + host + ":" + std::to_string(server->port) + ", папка \"" + server->folder + "\".");
  std::string config = ConfigFolder(), error;
  if (!LoadSettings(config, &server->settings, &error)) {
    log.Line(error);
    log.Cause("файл настроек обмена неверен: " + error);
    return Outcome::NotTrusted;
  }
  auto login = LoadLogin(config, host, &error);
  if (!login) {
    log.Line(error);
    log.Cause("файл учётных данных не годится: " + error);
    return Outcome::LoginRefused;
  }
  server->login = *login;
  return Outcome::Ok;
}

bool IsConnectionOutcome(Outcome o) {
  return o == Outcome::NoConnection || o == Outcome::NotTrusted || o == Outcome::LoginRefused;
}

std::string Lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

}  // namespace

bool IsReportArchiveName(const std::string& name) {
  if (name.size() < 8 || (name[0] != 'A' && name[0] != 'B' && name[0] != 'K')) return false;
  bool any = false;
  for (size_t i = 1; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    any = any || name[i] != '0';
  }
  if (!any || name.size() < 10 || name[8] != '.') return false;
  // Only what the archive helper reads is fetched: anything else put on the server (a script,
  // a file named like the program's own) never reaches the import folder.
  const std::string ext = Lower(name.substr(9));
  return ext == "zip" || ext == "7z" || ext == "rar";
}

long UpdateArchiveNumber(const std::string& name) {
  if (name.size() != 12 || name[0] != 'O' || Lower(name.substr(8)) != ".zip") return 0;
  long number = 0;
  for (size_t i = 1; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

int RunHalvit(const std::vector<std::string>& args) {
  RunLog log("Halvit", "FTPReportSender.log");
  if (!log.Start(args)) return 3;
  if (args.size() != 5) {
    log.Line("Нужны пять аргументов: имя файла, его папка, папка на сервере, адрес сервера, порт.");
    return log.Finish(kWrongArguments);
  }
  const std::string& name = args[0];
  std::string local = os::JoinPath(os::NormalizeSeparators(args[1]), name);
  if (!os::IsBareFileName(name) || !IsSafeRemoteName(name) || !os::FileExists(local)) {
    log.Line("Файл для отправки не найден: " + local);
    return log.Finish(1);
  }
  Server server;
  Outcome ready = PrepareServer(args[2], args[3], args[4], &server, log);
  if (ready != Outcome::Ok) return log.Finish(IsConnectionOutcome(ready) ? 2 : 3);
  Status st = FtpsClient(server).Upload(local, name);
  if (!st.ok()) {
    log.Line(st.message);
    log.Cause(CauseOf(st.outcome));
    if (st.outcome == Outcome::LocalFailed) return log.Finish(1);
    return log.Finish(IsConnectionOutcome(st.outcome) ? 2 : 3);
  }
  log.Line("Файл " + name + " отправлен (" + std::to_string(*os::FileSize(local)) + " байт).");
  return log.Finish(0);
}

int RunMorvit(const std::vector<std::string>& args) {
  RunLog log("Morvit", "FTPReportReceiver.log");
  if (!log.Start(args)) return 3;
  if (args.size() != 4) {
    log.Line("Нужны четыре аргумента: папка импорта, папка на сервере, адрес сервера, порт.");
    return log.Finish(kWrongArguments);
  }
  std::string target = os::NormalizeSeparators(args[0]);
  if (!os::MakeFolders(target)) {
    log.Line("Не удалось создать папку импорта " + target);
    return log.Finish(3);
  }
  Server server;
  // An archive larger than reception would unpack is not fetched, nor taken past the bound
  // from a server that sends more than it announced.
  server.maxDownloadBytes = os::kMaxReportArchiveBytes;
  Outcome ready = PrepareServer(args[1], args[2], args[3], &server, log);
  if (ready != Outcome::Ok) return log.Finish(IsConnectionOutcome(ready) ? 2 : 3);
  FtpsClient client(server);
  std::vector<std::string> names;
  Status st = client.List(&names);
  if (!st.ok()) {
    log.Line(st.message);
    log.Cause(CauseOf(st.outcome));
    if (st.outcome == Outcome::NotFound) return log.Finish(1);
    return log.Finish(IsConnectionOutcome(st.outcome) ? 2 : 3);
  }
  int code = 0, fetched = 0;
  for (const std::string& name : names) {
    if (StopRequested()) {
      log.Cause(CauseOf(Outcome::Stopped));
      code = 3;
      break;
    }
    if (!IsSafeRemoteName(name)) {
      log.Line("Имя отклонено: \"" + name + "\".");
      continue;
    }
    if (!IsReportArchiveName(name)) continue;
    st = client.Download(name, os::JoinPath(target, name));
    // What stands under the archive's name in the import folder is kept (a user's file, or an
    // earlier archive not loaded yet); the archive waits on the server for the next receive.
    if (st.outcome == Outcome::Taken) {
      log.Line(std::string(kLeftOnServerMark) + name + " — в папке импорта уже есть файл " +
               os::Resolve(os::JoinPath(target, name)).value_or(os::JoinPath(target, name)));
      continue;
    }
    if (st.outcome == Outcome::AlreadyThere) {
      log.Line("Архив " + name + " уже есть в папке импорта с теми же байтами.");
      st = {};
    }
    if (!st.ok()) {
      log.Line(st.message);
      log.Cause(CauseOf(st));
      code = IsConnectionOutcome(st.outcome) ? 2 : 3;
      if (code == 2 || st.outcome == Outcome::Stopped || st.outcome == Outcome::NoSpace) break;
      continue;
    }
    ++fetched;
    log.Line("Получен архив " + name + ".");
    // Erased on the server only once it stands whole under its own name, so it is taken in once.
    Status gone = client.Remove(name);
    if (!gone.ok()) log.Line("Архив остался на сервере: " + gone.message);
  }
  log.Line("Получено архивов: " + std::to_string(fetched) + ".");
  return log.Finish(code);
}

int RunPulvar(const std::vector<std::string>& given, const SignedSize& signedSize) {
  // The installed update, when the program names it, is the last argument.
  std::vector<std::string> args = given;
  std::string installed;
  if (!args.empty() && args.back().rfind(kInstalledArgument, 0) == 0) {
    installed = args.back().substr(kInstalledArgument.size());
    args.pop_back();
  }
  RunLog log("Pulvar", "PulvarReport.log");
  if (!log.Start(args)) return 4;
  if (args.size() < 4) {
    log.Line("Нужны аргументы: папка загрузки, папка на сервере, адрес сервера, порт, ИНН, наименование.");
    return log.Finish(kWrongArguments);
  }
  if (args.size() > 4) {
    std::string name;
    for (size_t i = 5; i < args.size(); ++i) name += (i > 5 ? " " : "") + args[i];
    log.Line("Учреждение: ИНН " + args[4] + (name.empty() ? "" : ", " + name));
  }
  auto codeOf = [](Outcome o) {
    switch (o) {
      case Outcome::Ok: return 0;
      case Outcome::NotFound: return 1;
      case Outcome::NoConnection: return 2;
      case Outcome::NotTrusted:
      case Outcome::LoginRefused: return 3;
      default: return 4;
    }
  };
  std::string target = os::NormalizeSeparators(args[0]);
  if (!os::MakeFolders(target)) {
    log.Line("Не удалось создать папку загрузки " + target);
    return log.Finish(4);
  }
  Server server;
  Outcome ready = PrepareServer(args[1], args[2], args[3], &server, log);
  if (ready != Outcome::Ok) return log.Finish(codeOf(ready));
  FtpsClient client(server);
  std::vector<std::string> names;
  Status st = client.List(&names);
  if (!st.ok()) {
    log.Line(st.message);
    if (st.outcome == Outcome::Stopped) log.Cause(CauseOf(st.outcome));
    return log.Finish(codeOf(st.outcome));
  }
  std::string newest;
  for (const std::string& name : names) {
    long number = UpdateArchiveNumber(name);
    if (number > 0 && (newest.empty() || number > UpdateArchiveNumber(newest) ||
                       (number == UpdateArchiveNumber(newest) && name > newest)))
      newest = name;
  }
  if (newest.empty()) {
    log.Line("На сервере нет обновления.");
    log.Cause("на сервере нет обновления");
    return log.Finish(1);
  }
  // The signed manifest first, judged before the archive is asked for: an update that is not
  // signed can only be refused, so its archive is never fetched. A set broken midway is
  // erased whole.
  // The folder was cleared of every set a download left, so what still stands under the archive's
  // name is a user's own file: it is kept, and the update waits until it is moved.
  if (const auto standing = os::Resolve(os::JoinPath(target, newest))) {
    log.Line("В папке загрузки уже есть файл " + *standing + ", не загруженный программой: архив не загружается.");
    log.Cause("в папке загрузки лежит файл " + *standing +
              " под именем обновления; он оставлен как есть. Переименуйте или перенесите его и повторите загрузку");
    return log.Finish(4);
  }
  std::string base = Lower(newest.substr(0, 8));
  std::vector<std::string> wanted;
  for (const char* suffix : {".manifest", ".sig"})
    for (const std::string& name : names)
      if (Lower(name) == base + suffix && IsSafeRemoteName(name)) {
        wanted.push_back(name);
        break;
      }
  if (wanted.size() < 2) {
    log.Line("На сервере нет манифеста или подписи обновления " + newest + ": архив не загружается.");
    log.Cause("обновление " + newest + " на сервере не подписано, архив не загружен");
    return log.Finish(kUnsignedUpdate);
  }
  // The same of the manifest's and the signature's names: a file of a user's there is kept.
  for (const std::string& name : wanted)
    if (const auto standing = os::Resolve(os::JoinPath(target, name))) {
      log.Line("В папке загрузки уже есть файл " + *standing + ", не загруженный программой: обновление не загружается.");
      log.Cause("в папке загрузки лежит файл " + *standing +
                " под именем описи или подписи обновления; он оставлен как есть. Переименуйте или перенесите его и повторите загрузку");
      return log.Finish(4);
    }
  std::vector<std::string> done;
  // A download that failed: its cause told, what was fetched before it erased.
  auto failed = [&](const Status& failure) {
    log.Line(failure.message);
    // Every failure names its cause in the box: a set cut midway as much as a stop.
    if (!CauseOf(failure).empty()) log.Cause(CauseOf(failure));
    for (const std::string& path : done) os::EraseFile(path);
    return log.Finish(codeOf(failure.outcome));
  };
  for (const std::string& name : wanted) {
    const bool signature = Lower(name).size() > 4 && Lower(name).substr(Lower(name).size() - 4) == ".sig";
    long long got = 0;
    st = client.Download(name, os::JoinPath(target, name), signature ? kMaxSignatureBytes : kMaxManifestBytes, false,
                         &got);
    if (!st.ok()) return failed(st);
    done.push_back(os::JoinPath(target, name));
    log.Line("Получен файл " + name + " (" + std::to_string(got) + " байт).");
  }
  const SignedUpdate judged = signedSize ? signedSize(newest, done[0], done[1]) : SignedUpdate{};
  const long long signedBytes = judged.size;
  if (signedBytes < 0) {
    for (const std::string& path : done) os::EraseFile(path);
    log.Line("Опись обновления не подтверждена подписью: архив " + newest + " не загружается.");
    log.Cause("подпись обновления " + newest + " на сервере не подтверждена, архив не загружен");
    return log.Finish(kUnsignedUpdate);
  }
  log.Line("Размер обновления по подписанной описи: " + std::to_string(signedBytes) + " байт.");
  // Judged by the signed manifest before a byte of the archive: too large, older than the
  // installed update, or the installed one itself.
  if (signedBytes > kMaxUpdateArchiveBytes) {
    for (const std::string& path : done) os::EraseFile(path);
    log.Cause("обновление " + newest + " по подписанной описи занимает " + std::to_string(signedBytes >> 20) +
              " МБ, больше допустимого размера обновления (" + std::to_string(kMaxUpdateArchiveBytes >> 20) +
              " МБ), архив не загружен");
    return log.Finish(4);
  }
  const long installedNumber = installed.empty() ? 0 : UpdateArchiveNumber(installed);
  if (installedNumber > 0 && judged.version < installedNumber) {
    for (const std::string& path : done) os::EraseFile(path);
    log.Cause("обновление " + newest + " на сервере старее установленного " + installed + ", архив не загружен");
    return log.Finish(kOlderUpdate);
  }
  if (!installed.empty() && newest == installed) {
    log.Line("Обновление " + newest + " уже установлено: архив не загружается.");
    return log.Finish(kInstalledUpdate);
  }
  long long got = 0;
  st = client.Download(newest, os::JoinPath(target, newest), signedBytes, true, &got);
  if (!st.ok()) return failed(st);
  log.Line("Получен файл " + newest + " (" + std::to_string(got) + " байт).");
  return log.Finish(0);
}

}  // namespace tamrel::transfer
