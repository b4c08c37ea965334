/*
 * Lists, sends, fetches and deletes files on one server over FTP with mandatory TLS, through a
 * single libcurl handle that each client owns. An operation calls Impl::Prepare to reset the
 * handle to the common options, adds its own options, then calls Impl::Perform, which turns
 * libcurl's result into a Status. Uploads and downloads both go to a temporary name and are
 * renamed once complete. A process-wide flag, raised by SIGTERM after StopOnTerminate, ends the
 * transfers of all clients. Since requests share the handle, one client must not be used by two
 * threads at once.
 */
#include "transfer/ftps.h"

#include <curl/curl.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"

namespace tamrel::transfer {

// The FtpsClient constructor puts the host into its URL unescaped, so a host has to pass this test
// first: '/', '@' or a ':' outside brackets would change where the host part ends. Only the
// characters are checked, not whether an address is well formed.
bool IsValidHost(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {
    // The bracketed form is for IPv6 addresses, the shortest of which is "[::]" with four
    // characters.
    if (host.size() < 4 || host.back() != ']') return false;
    for (size_t i = 1; i + 1 < host.size(); ++i)
      if (!std::isxdigit(static_cast<unsigned char>(host[i])) && host[i] != ':' && host[i] != '.') return false;
    return true;
  }
  if (host.front() == '-' || host.front() == '.') return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return true;
}

// Zero stands for a refused text, as it is no usable port. Five digits at most keep std::stoi in
// range: "99999" converts and then fails the range test, while "00021" gives 21.
int ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  int port = std::stoi(text);
  return port >= 1 && port <= 65535 ? port : 0;
}

bool IsSafeRemoteName(const std::string& name) {
  if (!os::IsBareFileName(name)) return false;
  // Upload and Remove paste the name into FTP command lines, where a CR or LF would end the
  // command and begin another. The cast lets UTF-8 bytes through, which are negative where char is
  // signed and would otherwise compare below 0x20.
  for (char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

// Brings a folder to the form "a/b", with no slash at either end and none doubled: "/in\day//."
// becomes "in/day". An empty text or "/" succeeds with an empty *out. On false *out keeps the
// parts before the refused one.
bool NormalizeRemoteFolder(const std::string& folder, std::string* out) {
  out->clear();
  std::string f = folder;
  for (char& c : f)
    if (c == '\\') c = '/';
  size_t start = 0;
  while (start <= f.size()) {
    size_t end = f.find('/', start);
    if (end == std::string::npos) end = f.size();
    std::string part = f.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!IsSafeRemoteName(part)) return false;
    if (!out->empty()) *out += '/';
    *out += part;
  }
  return true;
}

namespace {

// Nothing sets this back to false, so after one SIGTERM each later request of the process ends as
// Stopped too.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnTerminate(int) { g_stop.store(true); }

// Gives up the transfer once the program is asked to end.
int StopCheck(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_stop.load() ? 1 : 0; }

// libcurl's global set-up has to come before the first handle is made. With call_once a second
// thread that creates a client waits until the set-up is done.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl takes a returned count that differs from what it passed as a write error, so the full
// count is returned.
size_t AppendText(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A download's file and its bound: past it the transfer stops (the write refused).
struct BoundedOut {
  // The field written is also the offset of the next write. The flags over and failed keep the
  // reason for a refused block, because libcurl reports both as the same write error and Download
  // must tell them apart.
  os::File* file = nullptr;
  long long max = 0;
  long long written = 0;
  bool over = false;
  bool failed = false;
};

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
  auto* out = static_cast<BoundedOut*>(user);
  const long long n = static_cast<long long>(size * count);
  // Tested before writing, so the file never grows past max. A block that would cross the bound is
  // dropped whole: with max 100 and written 90, a block of 20 is refused and the file stays at 90
  // bytes.
  if (out->written + n > out->max) {
    out->over = true;
    return 0;
  }
  if (!out->file->WriteAt(out->written, data, static_cast<std::size_t>(n))) {
    out->failed = true;
    return 0;
  }
  out->written += n;
  return size * count;
}

// A size for the user in tenths of a megabyte: what is needed rounded up, what is free down,
// so the two never read alike when one is short.
std::string Megabytes(long long bytes, bool up) {
  // The division gives 104857 bytes to a tenth. For 150000 bytes, rounding down gives 1 tenth,
  // "0,1 МБ", and rounding up gives (150000 + 104856) / 104857 = 2 tenths, "0,2 МБ". Negative
  // amounts count as zero.
  const long long tenth = (1LL << 20) / 10;
  const long long tenths = (std::max(bytes, 0LL) + (up ? tenth - 1 : 0)) / tenth;
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10) + " МБ";
}


// Whether the entry at `standing` is a plain file of the `size` bytes at `fetched`.
bool SameBytes(const std::string& fetched, const std::string& standing, long long size) {
  // The kind is checked first, so an entry that is no plain file is settled without reading.
  // Otherwise both files are held in memory together.
  std::string a, b, why;
  return os::KindAt(standing) == os::EntryKind::File && os::ReadPlainFile(fetched, size, &a, &why) &&
         os::ReadPlainFile(standing, size, &b, &why) && a == b;
}

size_t ReadFile(char* data, size_t size, size_t count, void* user) {
  auto* file = static_cast<QFile*>(user);
  // To libcurl zero means the end of the input, so a read error needs the abort code, or a cut
  // file would look finished. Perform reports that abort as LocalFailed.
  qint64 n = file->read(data, static_cast<qint64>(size * count));
  return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

}  // namespace

// A program that does not call this keeps its earlier reaction to SIGTERM, and the stop checks
// never fire. No SA_RESTART is set, so a signal can also interrupt a blocking system call.
void StopOnTerminate() {
  struct sigaction sa = {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
}

bool StopRequested() { return g_stop.load(); }

// What the requests of one client share. libcurl keeps a raw pointer to the errors buffer, so the
// object must not move while the handle is in use; holding it by unique_ptr gives it a fixed
// address.
struct FtpsClient::Impl {
  Server server;
  std::string folderUrl;  // ends with '/'
  CURL* curl = nullptr;
  char errors[CURL_ERROR_SIZE] = {};

  // Encodes the name as one path segment, so characters with a meaning in URLs stay part of it: "a
  // b#1.zip" becomes "a%20b%231.zip".
  std::string UrlOf(const std::string& name) {
    char* escaped = curl_easy_escape(curl, name.c_str(), static_cast<int>(name.size()));
    std::string url = folderUrl + (escaped ? escaped : "");
    curl_free(escaped);
    return url;
  }

  // Must come first in each request: the reset drops what the last one set, such as CURLOPT_UPLOAD
  // or CURLOPT_NOBODY, and would equally wipe options set before it.
  void Prepare(const std::string& url) {
    curl_easy_reset(curl);  // keeps the open connection for the next request
    // Perform prefers a non-empty buffer to the general text for the code, so an old message must
    // not linger here.
    errors[0] = 0;
    const Settings& s = server.settings;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name this host, on top of the chain check above.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, server.login.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, server.login.password.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, s.connectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, s.idleTimeoutSeconds);
    // Less than one byte a second for the idle time ends the request as a timeout. There is no
    // limit on the total time, so a large file on a slow line may take as long as it keeps moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, s.idleTimeoutSeconds);
    // The data connection goes to the control connection's address, whatever PASV says.
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    // Nothing goes to the console by default: headers of size requests and the like.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Discard);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, StopCheck);
    // libcurl calls the progress function only when this is off; without it StopCheck would never
    // run and SIGTERM would not cut a transfer short.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }

  // Runs the request set up since Prepare. The stop flag is read before, to avoid starting at all,
  // and again after a failure, because an abort by StopCheck would otherwise be reported as
  // LocalFailed. A request that finishes despite the flag counts as a success.
  Status Perform(const std::string& what) {
    if (StopRequested()) return {Outcome::Stopped, what + ": прервано"};
    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) return {};
    if (StopRequested()) return {Outcome::Stopped, what + ": прервано"};
    curl_off_t tls = 0;
    // This time stays zero while no TLS handshake has finished, so a timeout or broken line before
    // that point counts as NoConnection and one after it as Failed.
    curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &tls);
    Outcome outcome = Outcome::Failed;
    switch (rc) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_FTP_WEIRD_SERVER_REPLY:
      case CURLE_GOT_NOTHING:
        outcome = Outcome::NoConnection;
        break;
      case CURLE_OPERATION_TIMEDOUT:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
        outcome = tls > 0 ? Outcome::Failed : Outcome::NoConnection;
        break;
      case CURLE_USE_SSL_FAILED:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        outcome = Outcome::NotTrusted;
        break;
      case CURLE_LOGIN_DENIED:
        outcome = Outcome::LoginRefused;
        break;
      case CURLE_REMOTE_FILE_NOT_FOUND:
      // libcurl also gives this code when the server refuses to enter the folder, so NotFound can
      // mean the folder as well as the file. Upload turns it into Failed for that reason.
      case CURLE_REMOTE_ACCESS_DENIED:
        outcome = Outcome::NotFound;
        break;
      // A block refused by WriteFile arrives here too; Download then replaces this outcome with
      // the exact cause.
      case CURLE_WRITE_ERROR:
      case CURLE_READ_ERROR:
      case CURLE_ABORTED_BY_CALLBACK:
        outcome = Outcome::LocalFailed;
        break;
      default:
        break;
    }
    std::string detail = errors[0] ? errors : curl_easy_strerror(rc);
    // libcurl's texts do not carry the password; make sure of it.
    const std::string& secret = server.login.password;
    for (size_t at; !secret.empty() && (at = detail.find(secret)) != std::string::npos;)
      detail.replace(at, secret.size(), "***");
    return {outcome, what + ": " + detail + " (" + std::to_string(static_cast<int>(rc)) + ")"};
  }

  // The size of a remote file, -1 when the server does not say.
  Status RemoteSize(const std::string& name, long long* size) {
    // With CURLOPT_NOBODY libcurl asks about the file without transferring its content. The Status
    // may be ok while *size is -1, so callers have to handle both.
    Prepare(UrlOf(name));
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    Status st = Perform("размер файла " + name + " на сервере");
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    *size = st.ok() ? static_cast<long long>(length) : -1;
    return st;
  }
};

// Builds the folder URL once for all requests. Each part is escaped by itself so that the slashes
// between them survive: "in/day 1" on port 21 ends in ":21/in/day%201/". The path has no leading
// slash of its own, which in an FTP URL makes it relative to the login folder.
FtpsClient::FtpsClient(Server server) : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->server = std::move(server);
  impl_->curl = curl_easy_init();
  std::string folder;
  NormalizeRemoteFolder(impl_->server.folder, &folder);
  std::string url = "ftp://" + impl_->server.host + ":" + std::to_string(impl_->server.port) + "/";
  size_t start = 0;
  while (start < folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    std::string part = folder.substr(start, end - start);
    char* escaped = curl_easy_escape(impl_->curl, part.c_str(), static_cast<int>(part.size()));
    url += std::string(escaped ? escaped : "") + "/";
    curl_free(escaped);
    start = end + 1;
  }
  impl_->folderUrl = url;
}

FtpsClient::~FtpsClient() {
  if (impl_->curl) curl_easy_cleanup(impl_->curl);
}

// The URL ends with '/', which makes libcurl list the folder, and CURLOPT_DIRLISTONLY asks for
// bare names. Lines may end in CRLF or LF, and empty ones are skipped. After a failure *names is
// empty, even if part of the list had come.
Status FtpsClient::List(std::vector<std::string>* names) {
  names->clear();
  std::string text;
  impl_->Prepare(impl_->folderUrl);
  curl_easy_setopt(impl_->curl, CURLOPT_DIRLISTONLY, 1L);
  curl_easy_setopt(impl_->curl, CURLOPT_WRITEFUNCTION, AppendText);
  curl_easy_setopt(impl_->curl, CURLOPT_WRITEDATA, &text);
  Status st = impl_->Perform("список файлов папки сервера");
  if (!st.ok()) return st;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) names->push_back(line);
    start = end + 1;
  }
  return st;
}

// Sends the file as ".part", has the server rename it within the same request, then asks for the
// size under the final name. Success means that the size taken at opening, the bytes sent and the
// size on the server all agree.
Status FtpsClient::Upload(const std::string& localPath, const std::string& remoteName) {
  if (!IsSafeRemoteName(remoteName)) return {Outcome::Failed, "Недопустимое имя файла на сервере: " + remoteName};
  QFile in(QString::fromStdString(os::ResolveOrSame(localPath)));
  if (!in.open(QIODevice::ReadOnly)) return {Outcome::LocalFailed, "Не удалось прочитать файл " + localPath};
  const long long size = in.size();
  const std::string part = remoteName + ".part";
  CURL* curl = impl_->curl;
  impl_->Prepare(impl_->UrlOf(part));
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFile);
  curl_easy_setopt(curl, CURLOPT_READDATA, &in);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
  // Renamed over the older copy only once the whole file is there, so a failed rename leaves
  // the older copy in place. The ".part" of a cut run is overwritten by this one.
  const std::string rnfr = "RNFR " + part, rnto = "RNTO " + remoteName;
  curl_slist* after = nullptr;
  after = curl_slist_append(after, rnfr.c_str());
  after = curl_slist_append(after, rnto.c_str());
  // libcurl sends these commands only after a successful transfer. If the server refuses one of
  // them, the request fails and Perform's default case reports Failed.
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, after);
  Status st = impl_->Perform("передача файла " + remoteName + " на сервер");
  curl_off_t sent = 0;
  // Read before Remove or RemoteSize runs, since they use the same handle and replace its figures.
  curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
  // The handle only borrows the list, so it has to let go of it before the list is freed.
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, nullptr);
  curl_slist_free_all(after);
  in.close();
  if (!st.ok()) {
    if (st.outcome == Outcome::NotFound) st.outcome = Outcome::Failed;  // the folder was refused
    // The result of Remove is dropped, so the caller sees why the upload failed. After other
    // outcomes, such as Stopped or NoConnection, the ".part" stays until the next upload
    // overwrites it.
    if (st.outcome == Outcome::Failed) Remove(part);                     // best effort
    return st;
  }
  if (sent != size)
    return {Outcome::Failed, "Передано " + std::to_string(sent) + " байт из " + std::to_string(size)};
  long long there = -1;
  Status check = impl_->RemoteSize(remoteName, &there);
  if (!check.ok()) {
    if (check.outcome == Outcome::NotFound) check.outcome = Outcome::Failed;
    return check;
  }
  // A server that gives no size leaves -1 here, which is reported as a mismatch although the
  // rename went through.
  if (there != size)
    return {Outcome::Failed, "Размер файла " + remoteName + " на сервере (" + std::to_string(there) +
                                 ") не совпадает с отправленным (" + std::to_string(size) + ")"};
  return {};
}

// Asks for the size, weighs it against the bound and the disk, receives into a marked file, then
// renames that to localPath without replacing anything. The checks after the transfer run from the
// most specific cause to the general ones, each replacing st. *written is set only on success.
Status FtpsClient::Download(const std::string& remoteName, const std::string& localPath, long long maxBytes,
                            bool boundIsSize, long long* written) {
  if (!IsSafeRemoteName(remoteName)) return {Outcome::Failed, "Недопустимое имя файла на сервере: " + remoteName};
  // A negative maxBytes means that the caller sets no bound. The server's own limit applies in
  // either case, as the smaller of the two is taken.
  const long long bound = maxBytes >= 0 ? std::min(maxBytes, impl_->server.maxDownloadBytes) : impl_->server.maxDownloadBytes;
  long long size = -1;
  Status st = impl_->RemoteSize(remoteName, &size);
  if (!st.ok()) return st;
  if (size > bound)
    return {Outcome::TooLarge, "Файл " + remoteName + " больше допустимого (" + std::to_string(size) + " байт, допустимо " +
                                 std::to_string(bound) + "); не загружен"};
  if (!os::IsBareFileName(os::FileNameOf(localPath)))
    return {Outcome::LocalFailed, "Недопустимое имя файла: " + localPath};
  // Beside the file under the program's mark and held live while it comes: a user's
  // "A1012343.zip.part" there is never taken for it, and what a killed run left is swept by its
  // mark (the download always starts afresh: nothing resumes from a partial file).
  const std::string part = os::FolderOf(localPath) + os::MarkedName(os::kSafeWriteKind, os::FileNameOf(localPath));
  const std::string folder = os::FolderOf(part).empty() ? std::string(".") : os::FolderOf(part);
  // Every bound is weighed against the disk before a byte is written: a file of a known size
  // (the server's, or the bound when it is the file's size) must fit whole, with room left
  // over; one of unknown size is taken only as far as the disk holds it.
  long long take = bound;
  bool spaceBound = false;
  // A negative result means the free space is unknown; then the disk check is skipped and only the
  // bound limits the transfer.
  const long long free = os::FreeBytes(folder);
  if (free >= 0) {
    const long long room = free - kDownloadReserveBytes;
    // The announced size comes first, then the bound if the caller says it is the file's size.
    // Otherwise need is -1, and the second branch below limits the transfer instead.
    const long long need = size >= 0 ? size : (boundIsSize ? bound : -1);
    const std::string cause = "недостаточно места на диске в папке " + folder + ": свободно " + Megabytes(free, false);
    if (need >= 0 && need > room)
      return {Outcome::NoSpace,
              "Недостаточно места на диске для файла " + remoteName + " в " + folder + ": нужно " +
                  Megabytes(need + kDownloadReserveBytes, true) + ", свободно " + Megabytes(free, false) + "; не загружен",
              cause + ", нужно " + Megabytes(need + kDownloadReserveBytes, true)};
    if (need < 0 && room < take) {
      if (room <= 0)
        return {Outcome::NoSpace,
                "Недостаточно места на диске для файла " + remoteName + " в " + folder + ": свободно " +
                    Megabytes(free, false) + "; не загружен",
                cause};
      // With room for 30 bytes and a bound of 100, the transfer may take 30. The flag records that
      // the disk set this limit, so an overrun is reported as NoSpace and not as TooLarge.
      take = room;
      spaceBound = true;
    }
  }
  // The one create that never writes through a link.
  os::File out;
  std::string created;
  if (!out.Create(part, &created)) return {Outcome::LocalFailed, created};
  os::LockAsLive(out.NativeHandle());
  BoundedOut sink{&out, take};
  CURL* curl = impl_->curl;
  impl_->Prepare(impl_->UrlOf(remoteName));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFile);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  // Lets libcurl refuse a file whose announced size is over the bound. When no size is announced,
  // the sink's own count in WriteFile does the stopping.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(bound));
  st = impl_->Perform("получение файла " + remoteName + " с сервера");
  const long long got = out.Size();
  out.Close();
  // Perform knows a refused block only as LocalFailed, so the sink's flags decide the real outcome
  // here.
  if (sink.over && spaceBound)
    st = {Outcome::NoSpace,
          "Недостаточно места на диске для файла " + remoteName + " в " + folder + ": сервер не сообщил размер, " +
              "свободно " + Megabytes(free, false) + "; передача остановлена, получено " + std::to_string(got) + " байт",
          "недостаточно места на диске в папке " + folder + ": свободно " + Megabytes(free, false)};
  else if (sink.over)
    st = {Outcome::TooLarge, "Файл " + remoteName + " больше допустимого (" + std::to_string(bound) +
                               " байт): передача остановлена, получено " + std::to_string(got) + " байт"};
  if (sink.failed) st = {Outcome::LocalFailed, "Не удалось записать файл " + part + ": " + os::File::LastErrorText()};
  // The whole announced size came and the transfer failed after it: the server went on past the
  // size it gave (the client stops reading there), and broke the transfer off when it was not
  // read further. Told so, not as a transfer that broke off.
  if (!st.ok() && st.outcome == Outcome::Failed && !sink.over && size > 0 && got == size)
    st = {Outcome::Failed, st.message + "; получены все " + std::to_string(size) + " байт объявленного размера",
          "сервер передавал файл " + remoteName + " дальше объявленного им размера (" + std::to_string(size) +
              " байт), файл не загружен"};
  // A file shorter or longer than the server announced, whether or not the transfer saw it.
  if ((st.ok() || st.outcome == Outcome::Failed) && size >= 0 && got != size)
    st = {Outcome::Failed,
          (st.ok() ? std::string() : st.message + "; ") + "Получено " + std::to_string(got) + " байт из " +
              std::to_string(size) + " файла " + remoteName,
          got > size ? "сервер передал файл " + remoteName + " длиннее объявленного им размера"
                     : "передача файла " + remoteName + " оборвалась: получено " + std::to_string(got) + " байт из " +
                           std::to_string(size)};
  if (st.ok() && !os::RenameNoReplace(part, localPath)) {
    // Saved at once, because the calls that follow may change errno.
    const int failed = errno;
    const std::string standing = os::Resolve(localPath).value_or(localPath);
    if (failed != EEXIST)
      st = {Outcome::LocalFailed, "Не удалось записать файл " + localPath + ": " + std::strerror(failed)};
    else if (SameBytes(part, standing, got))
      st = {Outcome::AlreadyThere, "Файл " + remoteName + " уже есть в " + standing + " с теми же байтами"};
    else
      st = {Outcome::Taken, "Под именем " + remoteName + " уже есть " + standing + ": оставлен как есть, файл не записан"};
  }
  // Comes after SameBytes, which still needs the marked file. AlreadyThere is not ok either, so
  // the second copy is erased and the standing file stays.
  if (!st.ok()) os::EraseFile(part);
  if (st.ok() && written) *written = got;
  return st;
}

// Sends DELE as an extra command of a request for the folder, with CURLOPT_NOBODY so that no
// listing is fetched. A refused DELE, even for a file that does not exist, is a failed command to
// libcurl and so comes back as Failed, not NotFound.
Status FtpsClient::Remove(const std::string& remoteName) {
  if (!IsSafeRemoteName(remoteName)) return {Outcome::Failed, "Недопустимое имя файла на сервере: " + remoteName};
  CURL* curl = impl_->curl;
  impl_->Prepare(impl_->folderUrl);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  const std::string dele = "DELE " + remoteName;
  curl_slist* commands = curl_slist_append(nullptr, dele.c_str());
  curl_easy_setopt(curl, CURLOPT_QUOTE, commands);
  Status st = impl_->Perform("удаление файла " + remoteName + " на сервере");
  curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
  curl_slist_free_all(commands);
  return st;
}

}  // namespace tamrel::transfer
