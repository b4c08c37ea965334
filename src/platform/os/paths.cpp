#include "platform/os/paths.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/testing.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrel::os {

namespace fs = std::filesystem;

namespace {

std::mutex g_settingsMutex;
std::string g_programFolder;
std::string g_mediaFolder;
std::atomic<long long> g_copyFailAfter{-1};

QString Q(std::string_view s) { return QFile::decodeName(QByteArray(s.data(), static_cast<qsizetype>(s.size()))); }
std::string S(const QString& s) { return QFile::encodeName(s).toStdString(); }

bool IsSep(char c) { return c == '/' || c == '\\'; }

fs::path P(std::string_view s) { return fs::path(std::string(s)); }

bool IsDir(const std::string& p) {
  std::error_code ec;
  return fs::is_directory(P(p.empty() ? "." : p), ec);
}

bool PathExists(const std::string& p) {
  std::error_code ec;
  return fs::exists(P(p), ec);
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return Q(a).compare(Q(b), Qt::CaseInsensitive) == 0;
}

// Entry names of a folder (hidden ones included), sorted; empty when unreadable.
std::atomic<long long> g_entriesRead{0};

std::vector<std::string> EntryNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(P(folder.empty() ? "." : folder), ec);
  if (ec) return names;
  for (const auto& e : it) names.push_back(e.path().filename().string());
  g_entriesRead += static_cast<long long>(names.size());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  while (!out.empty() && IsSep(out.back())) out.pop_back();
  std::size_t i = 0;
  while (i < b.size() && IsSep(b[i])) ++i;
  out += '/';
  out.append(b.substr(i));
  return out;
}

bool EndsWithSeparator(std::string_view path) { return !path.empty() && IsSep(path.back()); }

std::string WithSeparator(std::string_view path) {
  if (path.empty()) throw PathError("Не задана папка: путь к ней пуст.");
  std::string out = WithoutSeparator(path);
  if (out != "/") out += '/';
  return out;
}

std::string WithoutSeparator(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && IsSep(out.back())) out.pop_back();
  if (out == "\\") out = "/";
  return out;
}

std::string NormalizeSeparators(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string FileNameOf(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSep(path[i - 1])) --i;
  return std::string(path.substr(i));
}

std::string FolderOf(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSep(path[i - 1])) --i;
  return std::string(path.substr(0, i));
}

std::string StemOf(std::string_view fileName) {
  std::string name = FileNameOf(fileName);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string ExtensionOf(std::string_view fileName) {
  std::string name = FileNameOf(fileName);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// True when the path names no component twice over: no empty, "." or ".." component, so that
// the path as written is the path the walk below would build.
bool PlainPath(const std::string& norm) {
  const std::size_t start = norm.front() == '/' ? 1 : 0;
  std::size_t end = norm.size();
  if (end > start && norm.back() == '/') --end;  // one closing separator
  if (end <= start) return false;
  for (std::size_t pos = start;;) {
    std::size_t next = norm.find('/', pos);
    if (next == std::string::npos || next > end) next = end;
    const std::string_view comp(norm.data() + pos, next - pos);
    if (comp.empty() || comp == "." || comp == "..") return false;
    if (next == end) return true;
    pos = next + 1;
  }
}

std::optional<std::string> Resolve(std::string_view path) {
  if (path.empty()) return std::nullopt;
  std::string norm = NormalizeSeparators(path);
  bool absolute = norm.front() == '/';
  bool trailing = norm.size() > 1 && norm.back() == '/';
  // The path as written exists: one look instead of one per component.
  if (PlainPath(norm) && PathExists(norm)) return norm;
  std::string current = absolute ? "/" : "";
  std::size_t pos = 0;
  while (pos <= norm.size()) {
    std::size_t next = norm.find('/', pos);
    if (next == std::string::npos) next = norm.size();
    std::string comp = norm.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty()) continue;
    if (!IsDir(current)) return std::nullopt;
    std::string candidate = current.empty() || current.back() == '/' ? current + comp : current + "/" + comp;
    if (comp == "." || comp == ".." || PathExists(candidate)) {
      current = candidate;
      continue;
    }
    std::optional<std::string> match;
    for (const std::string& name : EntryNames(current)) {
      if (SameNameIgnoringCase(name, comp)) {
        match = name;
        break;
      }
    }
    if (!match) return std::nullopt;
    current = current.empty() || current.back() == '/' ? current + *match : current + "/" + *match;
  }
  if (current.empty()) return std::nullopt;
  if (!PathExists(current)) return std::nullopt;
  if (trailing && current.back() != '/') current += '/';
  return current;
}

std::string ResolveOrSame(std::string_view path) {
  if (auto r = Resolve(path)) return *r;
  // A new file in an existing folder keeps its own spelling but lives in the resolved folder.
  std::string norm = NormalizeSeparators(path);
  std::string folder = FolderOf(norm);
  std::string name = FileNameOf(norm);
  if (!folder.empty() && !name.empty()) {
    if (auto rf = Resolve(folder)) return JoinPath(*rf, name);
  }
  return norm;
}

bool FileExists(std::string_view path) {
  auto r = Resolve(path);
  if (!r) return false;
  std::error_code ec;
  return fs::is_regular_file(P(*r), ec);
}

bool FolderExists(std::string_view path) {
  auto r = Resolve(path);
  return r && IsDir(*r);
}

bool Exists(std::string_view path) { return Resolve(path).has_value(); }

bool MakeFolders(std::string_view path) {
  if (path.empty()) return false;
  if (FolderExists(path)) return true;
  // Resolve the longest existing prefix so that existing folders keep their spelling.
  std::string norm = WithoutSeparator(NormalizeSeparators(path));
  std::string target = ResolveOrSame(norm);
  std::string folder = FolderOf(norm);
  if (!folder.empty() && folder != "/" && !FolderExists(folder)) {
    if (!MakeFolders(folder)) return false;
    target = ResolveOrSame(norm);
  }
  std::error_code ec;
  fs::create_directory(P(target), ec);
  return IsDir(target);
}

bool MaskMatches(std::string_view mask, std::string_view name) {
  if (mask == "*" || mask == "*.*") return true;
  QString m = Q(mask).toCaseFolded();
  QString n = Q(name).toCaseFolded();
  // Iterative wildcard match with backtracking to the last '*'.
  qsizetype mi = 0, ni = 0, starM = -1, starN = 0;
  while (ni < n.size()) {
    if (mi < m.size() && (m[mi] == u'?' || m[mi] == n[ni])) {
      ++mi;
      ++ni;
    } else if (mi < m.size() && m[mi] == u'*') {
      starM = mi++;
      starN = ni;
    } else if (starM >= 0) {
      mi = starM + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == u'*') ++mi;
  return mi == m.size();
}

std::vector<std::string> FolderEntryNames(std::string_view folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(P(std::string(folder)), ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  g_entriesRead += static_cast<long long>(names.size());
  return names;
}

long long FolderEntriesRead() { return g_entriesRead.load(); }

std::vector<std::string> ListFolder(std::string_view folder, std::string_view mask, ListKind kind) {
  std::vector<std::string> out;
  auto dir = Resolve(folder.empty() ? std::string_view(".") : folder);
  if (!dir || !IsDir(*dir)) return out;
  std::error_code ec;
  for (const std::string& name : EntryNames(*dir)) {
    if (name.empty() || name[0] == '.') continue;
    if (!MaskMatches(mask, name)) continue;
    fs::path p = P(*dir) / name;
    bool isDir = fs::is_directory(p, ec);
    bool isFile = !isDir && fs::is_regular_file(p, ec);
    if ((kind == ListKind::Files && isFile) || (kind == ListKind::Folders && isDir) ||
        (kind == ListKind::Both && (isFile || isDir)))
      out.push_back(name);
  }
  return out;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    // A folder cannot hold a name by an empty file, nor be renamed over one on FAT.
    if (::lstat(to.c_str(), &st) == 0) {
      errno = EEXIST;
      return false;
    }
    if (errno != ENOENT) return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  int fd;
  do {
    fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ::close(fd);
  WritePoint();
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int failed = errno;
  ::unlink(to.c_str());  // the empty file made to hold the name
  errno = failed;
  return false;
}

namespace {

std::string ErrnoText() { return std::strerror(errno); }

// A new file of a name no one else has, beside the target, named and marked by the one maker of
// leftovers and held live until it is closed: O_EXCL never opens what is there (a link
// included), so nothing is written through a link.
int CreateUniqueBeside(const std::string& target, std::string* temp) {
  const std::string folder = FolderOf(target), name = FileNameOf(target);
  if (!IsBareFileName(name)) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = folder + MarkedName(kSafeWriteKind, name);
    int fd;
    do {
      fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) LockAsLive(fd);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Puts a written temporary in place under a name that must be new, in one step that refuses a
// name already there, so of two runs writing one name at once the second is told, never put
// over the first's file: a hard link where the file system has them; else (FAT, where a flash
// drive is) RenameNoReplace. *taken when the name stands; the temporary is gone when true.
bool PlaceNew(const std::string& temp, const std::string& target, bool* taken, std::string* why) {
  *taken = false;
  if (::link(temp.c_str(), target.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  if (errno == EEXIST) {
    *taken = true;
    return false;
  }
  if (RenameNoReplace(temp, target)) return true;
  *taken = errno == EEXIST;
  if (!*taken) *why = ErrnoText();
  return false;
}

// A new file read back whole after it was put in place: a medium that keeps other bytes than it
// was given (a worn flash drive, a file system that cut the file) is told, and what it kept is
// not left under the export's name.
bool ReadsBack(const std::string& target, std::string_view bytes, std::string* error) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  std::string back;
  bool read = fd >= 0;
  for (char buf[65536]; read;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read = false;
    if (n <= 0) break;
    back.append(buf, static_cast<std::size_t>(n));
    if (back.size() > bytes.size()) break;
  }
  if (fd >= 0) ::close(fd);
  if (read && back == bytes) return true;
  if (fd >= 0) ::unlink(target.c_str());
  if (error)
    *error = read ? "Файл «" + target + "» прочитан после записи не таким, каким записан; он удален"
                  : "Файл «" + target + "» не читается после записи: " + ErrnoText();
  return false;
}

// Written whole to a file of its own, flushed, then renamed over the target: a link at the
// target is replaced as a link, never written through, and a failed write leaves the old file.
bool WriteThroughTemporary(const std::string& target, std::string_view bytes, std::string* error,
                           bool* taken = nullptr) {
  std::string temp;
  // Its creation, its write and its rename are each a change a kill may fall before.
  WritePoint();
  const int fd = CreateUniqueBeside(target, &temp);
  if (fd < 0) {
    if (error) *error = "Не удалось создать файл «" + target + "»: " + ErrnoText();
    return false;
  }
  // A file that replaces another keeps its permissions.
  struct stat old;
  if (::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
  auto fail = [&](const std::string& text) {
    ::close(fd);
    ::unlink(temp.c_str());
    if (error) *error = text;
    return false;
  };
  const long long failAfter = g_copyFailAfter.load();
  if (failAfter >= 0 && static_cast<long long>(bytes.size()) > failAfter) {
    WriteAll(fd, bytes.data(), static_cast<std::size_t>(failAfter));
    return fail("Ошибка записи файла «" + target + "»");
  }
  WritePoint();
  if (!WriteAll(fd, bytes.data(), bytes.size())) return fail("Ошибка записи файла «" + target + "»: " + ErrnoText());
  if (::fdatasync(fd) != 0) return fail("Не удалось записать файл «" + target + "»: " + ErrnoText());
  if (::close(fd) != 0) {
    ::unlink(temp.c_str());
    if (error) *error = "Не удалось записать файл «" + target + "»: " + ErrnoText();
    return false;
  }
  WritePoint();
  if (taken) {
    std::string why;
    if (!PlaceNew(temp, target, taken, &why)) {
      ::unlink(temp.c_str());
      if (error) *error = *taken ? "Файл «" + target + "» уже есть" : "Не удалось записать файл «" + target + "»: " + why;
      return false;
    }
    return ReadsBack(target, bytes, error);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string why = ErrnoText();
    ::unlink(temp.c_str());
    if (error) *error = "Не удалось записать файл «" + target + "»: " + why;
    return false;
  }
  return true;
}

// Removes everything in the open folder, never following a link: each level is opened
// relative to its parent with O_NOFOLLOW, so a folder swapped for a link midway is refused.
bool ClearOpenFolder(int dfd, const std::string& shown, std::string* error) {
  const int copy = ::dup(dfd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  bool ok = true;
  for (const std::string& name : names) {
    struct stat st;
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string path = shown + "/" + name;
    // An entry another removal of the same folder took meanwhile is gone, as wanted.
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 && errno == ENOENT) continue;
      if (sub < 0 || !ClearOpenFolder(sub, path, error)) {
        if (sub >= 0) ::close(sub);
        if (sub < 0 && error && error->empty()) *error = "папка " + path + " не открывается: " + ErrnoText();
        ok = false;
        continue;
      }
      ::close(sub);
      if (::unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        if (error && error->empty()) *error = "папка " + path + " не удаляется: " + ErrnoText();
        ok = false;
      }
    } else if (::unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT) {
      if (error && error->empty()) *error = path + " не удаляется: " + ErrnoText();
      ok = false;
    }
  }
  return ok;
}

// The entry of that name in the folder, a link not followed: the exact spelling first, then
// any letter case.
std::string EntryOf(const std::string& folder, const std::string& name) {
  const std::string exact = JoinPath(folder, name);
  struct stat st;
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  for (const std::string& entry : EntryNames(folder))
    if (SameNameIgnoringCase(entry, name)) return JoinPath(folder, entry);
  return exact;
}

}  // namespace

std::string TargetOfSafeTemporary(std::string_view name) {
  const std::optional<MarkedLeftover> m = MarkOf(name);
  if (!m) return {};
  if (m->kind == kSafeWriteKind) return m->base;
  // The safe write's own temporary of another kind's marked name: its target is that name.
  if (!m->throughSafeWrite) return {};
  const std::size_t at = name.rfind(".tamrel-tmp.");
  return at == std::string_view::npos ? std::string() : std::string(name.substr(0, at));
}

bool CopyFileSafe(std::string_view src, std::string_view dst, std::string* error) {
  auto from = Resolve(src);
  std::error_code ec;
  if (!from || !fs::is_regular_file(P(*from), ec)) {
    if (error) *error = "Файл «" + std::string(src) + "» не найден";
    return false;
  }
  auto bytes = ReadFile(*from);
  if (!bytes) {
    if (error) *error = "Не удалось прочитать файл «" + *from + "»";
    return false;
  }
  return WriteFileSafe(dst, *bytes, error);
}

bool WriteFileSafe(std::string_view path, std::string_view bytes, std::string* error) {
  std::string target = ResolveOrSame(path);
  std::string folder = FolderOf(target);
  if (!folder.empty() && !IsDir(WithoutSeparator(folder))) {
    if (error) *error = "Папка «" + folder + "» не найдена";
    return false;
  }
  if (IsDir(target)) {
    if (error) *error = "«" + target + "» — это папка, а не файл";
    return false;
  }
  return WriteThroughTemporary(target, bytes, error);
}

bool WriteNewFileSafe(std::string_view path, std::string_view bytes, bool* taken, std::string* error) {
  bool dummy = false;
  bool& t = taken ? *taken : dummy;
  t = false;
  std::string target = ResolveOrSame(path);
  std::string folder = FolderOf(target);
  if (!folder.empty() && !IsDir(WithoutSeparator(folder))) {
    if (error) *error = "Папка «" + folder + "» не найдена";
    return false;
  }
  if (Resolve(path)) {
    t = true;
    if (error) *error = "Файл «" + target + "» уже есть";
    return false;
  }
  return WriteThroughTemporary(target, bytes, error, &t);
}

std::optional<std::string> ReadFile(std::string_view path) {
  auto r = Resolve(path);
  if (!r) return std::nullopt;
  QFile f(Q(*r));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray data = f.readAll();
  if (f.error() != QFileDevice::NoError) return std::nullopt;
  return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

std::vector<std::pair<std::string, std::string>> KeyedLines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos) out.emplace_back(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
  }
  return out;
}

bool EraseFile(std::string_view path) {
  auto r = Resolve(path);
  std::error_code ec;
  if (!r || fs::is_directory(P(*r), ec)) return false;
  WritePoint();
  return fs::remove(P(*r), ec) && !ec;
}

bool RenameFile(std::string_view from, std::string_view to) {
  auto src = Resolve(from);
  if (!src) return false;
  std::string dst = ResolveOrSame(to);
  // Never rename over another existing entry; a change of letter case of the same entry is fine.
  std::error_code ec;
  if (auto existing = Resolve(to)) {
    if (!fs::equivalent(P(*existing), P(*src), ec)) return false;
  }
  WritePoint();
  fs::rename(P(*src), P(dst), ec);
  return !ec;
}

namespace {

// The path as written, made absolute-normal: "/a/b/../c/" is "/a/c"; no closing separator.
fs::path Lexical(const fs::path& p) {
  fs::path n = p.lexically_normal();
  if (n.has_relative_path() && n.filename().empty()) n = n.parent_path();
  return n;
}

int Components(const fs::path& p) {
  int n = 0;
  for (const fs::path& part : p.relative_path()) n += part.empty() ? 0 : 1;
  return n;
}

// Every home folder of this computer: $HOME, Qt's idea of it, this account's and every account's
// of the user database (as root the others' homes are as reachable as one's own).
std::vector<std::string> Homes() {
  std::vector<std::string> homes = {S(QDir::homePath())};
  if (const char* env = std::getenv("HOME")) homes.emplace_back(env);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) homes.emplace_back(pw->pw_dir);
  static std::mutex accounts;
  std::lock_guard<std::mutex> lock(accounts);  // getpwent walks one shared cursor
  ::setpwent();
  while (const passwd* pw = ::getpwent())
    if (pw->pw_dir) homes.emplace_back(pw->pw_dir);
  ::endpwent();
  return homes;
}

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the folder is a home folder or holds one, by its path (as written and physical) and by
// identity: a home reached in other letters (a file system that ignores case) or by a bind mount
// is the same folder.
bool HoldsHome(const fs::path& folder) {
  struct stat target {};
  const bool known = ::stat(folder.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  for (const std::string& h : Homes()) {
    if (h.empty() || h[0] != '/') continue;
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(fs::path(h), ec);
    for (const fs::path& home : {Lexical(fs::path(h)), ec ? Lexical(fs::path(h)) : Lexical(real)}) {
      const auto [f, hm] = std::mismatch(folder.begin(), folder.end(), home.begin(), home.end());
      (void)hm;
      if (f == folder.end()) return true;
    }
    if (!known || ec) continue;
    for (fs::path p = Lexical(real); Components(p) > 0; p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0 && SameEntry(st, target)) return true;
    }
  }
  return false;
}

// The temporary folder the program started with: a case or a run that points TMPDIR elsewhere
// later still removes what it made before.
const std::string g_startTempFolder = [] {
  const char* env = std::getenv("TMPDIR");
  return std::string(env && *env == '/' ? env : "");
}();

// The names that mark a folder as a run's own work folder (LiveFolder's live mark, and the
// mark while it is made) and a stage of the swap engine: no user's folder carries them.
constexpr std::string_view kLiveMarks[] = {".live", ".live.new"};
constexpr std::string_view kStageNames[] = {".SWAPDIR", ".SWAPDIR.MAKING"};

bool EndsWithName(const std::string& name, std::string_view tail) {
  return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the entry is one the program may remove by what it is, not by where the system keeps
// its own trees: it lies below a temporary folder (TMPDIR now or at the start, /tmp) or the
// program folder, or it is (or lies in) a folder the program made and marked — a work folder
// holding its live mark, a stage of a swap. A data root under /var/lib or /usr is then as
// good a place as any, and /usr/lib stays out of reach.
bool ProgramsOwn(const fs::path& walked) {
  const std::string parent = walked.parent_path().string();
  std::vector<std::string> places = {"/tmp", ProgramFolder()};
  if (!g_startTempFolder.empty()) places.push_back(g_startTempFolder);
  if (const auto temp = UsableTempFolder()) places.push_back(*temp);
  for (const std::string& place : places)
    if (!place.empty() && place[0] == '/' && Components(Lexical(fs::path(place))) > 0 && FolderWithin(parent, place))
      return true;
  // The entry itself or the folder it lies in: a run's work folder holds what it clears (the
  // send's packing folder in its own), no deeper, so a stray ".live" of a user's far above
  // never opens a whole tree.
  int level = 0;
  for (fs::path p = walked; Components(p) >= 2 && level < 2; p = p.parent_path(), ++level) {
    const std::string name = p.filename().string();
    for (std::string_view stage : kStageNames)
      if (EndsWithName(name, stage)) return true;
    for (std::string_view mark : kLiveMarks)
      if (IsLiveMarkFile((p / std::string(mark)).string())) return true;
  }
  return false;
}

// The entry a removal of the path walks, as the removal reaches it: resolved in any letter case
// as every lookup is, its folders made physical (links and ".." followed) and its last name kept,
// since a link there is removed as a link; a path ending in "." or ".." names the folder it leads
// to, reached through every link.
fs::path RemovalTarget(const std::string& given) {
  std::string norm = NormalizeSeparators(given);
  while (norm.size() > 1 && norm.back() == '/') norm.pop_back();
  const std::string last = FileNameOf(norm);
  std::error_code ec;
  if (last == "." || last == "..") {
    const fs::path whole = fs::weakly_canonical(fs::path(ResolveOrSame(norm)), ec);
    return ec ? Lexical(fs::path(norm)) : Lexical(whole);
  }
  std::string resolved = ResolveOrSame(norm);
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  const fs::path r(resolved);
  const fs::path parent = fs::weakly_canonical(r.parent_path(), ec);
  return ec || r.filename().empty() ? Lexical(r) : Lexical(parent / r.filename());
}

}  // namespace

std::string FloorRefusal(std::string_view path) {
  const std::string shown(path);
  if (path.empty()) return "путь к папке пуст";
  const fs::path given(NormalizeSeparators(path));
  if (!given.is_absolute()) return "путь «" + shown + "» не полный (относительный)";
  const fs::path lexical = Lexical(given);
  const fs::path walked = RemovalTarget(shown);
  for (const fs::path& p : {lexical, walked})
    if (Components(p) < 2) return "«" + shown + "» — корневая папка или папка первого уровня";
  for (const fs::path& p : {lexical, walked})
    if (HoldsHome(p)) return "«" + shown + "» — домашняя папка или папка, в которой она лежит";
  return {};
}

std::string RemovalRefusal(std::string_view path) {
  const std::string shown(path);
  if (std::string floor = FloorRefusal(path); !floor.empty()) return floor;
  if (!ProgramsOwn(RemovalTarget(shown)))
    return "«" + shown + "» — не рабочая папка программы (она не лежит во временной папке или в папке программы и не помечена программой)";
  return {};
}

bool RemoveFolderTree(std::string_view path, std::string* error) {
  if (const std::string refused = RemovalRefusal(path); !refused.empty()) {
    if (error) *error = "Папка не удаляется: " + refused + ".";
    return false;
  }
  // The very entry the refusal judged: no second resolution that could reach another.
  const std::string entry = RemovalTarget(std::string(path)).string();
  struct stat st;
  if (::lstat(entry.c_str(), &st) != 0) return false;
  // A link is removed as a link; what it points to is never reached.
  if (S_ISLNK(st.st_mode)) return ::unlink(entry.c_str()) == 0;
  if (!S_ISDIR(st.st_mode)) return false;
  const int fd = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  std::string why;
  const bool cleared = ClearOpenFolder(fd, entry, &why);
  ::close(fd);
  if (!cleared && error) *error = "Не удалось удалить папку " + entry + ": " + why;
  return cleared && (::rmdir(entry.c_str()) == 0 || errno == ENOENT);
}

namespace {

// Removes the folder when nothing is left in it (the file system refuses otherwise).
void RemoveIfEmpty(const std::string& folder) {
  const std::string path = WithoutSeparator(folder);
  if (path.empty() || !FolderExists(path)) return;
  std::error_code ec;
  fs::remove(P(ResolveOrSame(path)), ec);
}

bool ReachedThroughLink(const std::string& folder, const std::string& file) {
  const std::string base = WithSeparator(NormalizeSeparators(folder));
  const std::string path = NormalizeSeparators(file);
  if (base.size() <= 1 || path.rfind(base, 0) != 0) return false;
  if (KindAt(WithoutSeparator(base)) == EntryKind::Link) return true;
  for (std::size_t at = path.find('/', base.size()); at != std::string::npos; at = path.find('/', at + 1))
    if (KindAt(path.substr(0, at)) == EntryKind::Link) return true;
  return false;
}

}  // namespace

bool EraseFilesUnder(const std::vector<std::string>& files, std::string_view folder, std::string* error) {
  const std::string base(folder);
  if (const std::string refused = RemovalRefusal(base); !refused.empty()) {
    if (error) *error = "Файлы папки не удаляются: " + refused + ".";
    return false;
  }
  std::string outside;
  for (const std::string& f : files) {
    if (f.empty() || ReachedThroughLink(base, f)) continue;
    // Only a file that lies in the folder, physically: a listed name that leads out of it
    // ("..", a full path elsewhere) is left alone and told.
    const std::string file = NormalizeSeparators(f);
    if (file[0] != '/' || FileNameOf(file) == "." || FileNameOf(file) == ".." || !FolderWithin(FolderOf(file), base)) {
      if (outside.empty()) outside = f;
      continue;
    }
    EraseFile(file);
    RemoveIfEmpty(FolderOf(file));
  }
  RemoveIfEmpty(base);
  if (!outside.empty()) {
    if (error) *error = "Файл «" + outside + "» лежит вне папки " + base + " и не удален.";
    return false;
  }
  return true;
}

bool ClearWorkFolder(std::string_view folder, std::string* error) {
  std::string dummy;
  std::string& err = error ? *error : dummy;
  err.clear();
  const std::string bare = WithoutSeparator(NormalizeSeparators(folder));
  const std::string name = FileNameOf(bare);
  if (bare.empty() || !IsBareFileName(name)) {
    err = "Недопустимая рабочая папка «" + std::string(folder) + "»";
    return false;
  }
  // A link or nothing at the path removes no tree: the refusals of every path judge it; a
  // folder to empty is judged whole below.
  if (const std::string refused = FloorRefusal(bare); !refused.empty()) {
    err = "Рабочая папка не очищается: " + refused + ".";
    return false;
  }
  const std::string parentGiven = FolderOf(bare).empty() ? std::string(".") : FolderOf(bare);
  if (!MakeFolders(parentGiven)) {
    err = "Не удалось создать папку " + parentGiven;
    return false;
  }
  const std::string parent = ResolveOrSame(parentGiven);
  const std::string entry = EntryOf(parent, name);
  // The entry found (another letter case, a parent reached through a link) judged as well.
  struct stat st;
  const bool present = ::lstat(entry.c_str(), &st) == 0;
  if (const std::string refused = present && S_ISDIR(st.st_mode) ? RemovalRefusal(entry) : FloorRefusal(entry);
      !refused.empty()) {
    err = "Рабочая папка не очищается: " + refused + ".";
    return false;
  }
  if (present) {
    if (S_ISLNK(st.st_mode)) {
      // The work folder's name taken by a link: the link goes, what it points to stays.
      if (::unlink(entry.c_str()) != 0) {
        err = "На месте рабочей папки " + entry + " символическая ссылка, она не удаляется: " + ErrnoText();
        return false;
      }
    } else if (S_ISDIR(st.st_mode)) {
      const int fd = ::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      std::string why;
      const bool cleared = fd >= 0 && ClearOpenFolder(fd, entry, &why);
      if (fd >= 0) ::close(fd);
      if (!cleared) {
        err = "Не удалось очистить папку " + entry + ": " + (why.empty() ? ErrnoText() : why);
        return false;
      }
      return true;
    } else {
      err = "На месте рабочей папки " + entry + " лежит файл; он не удален, папка не создана";
      return false;
    }
  }
  if (::mkdir(entry.c_str(), 0777) != 0 || ::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    err = "Не удалось создать папку " + entry + ": " + ErrnoText();
    return false;
  }
  return true;
}

std::optional<long long> FileSize(std::string_view path) {
  auto r = Resolve(path);
  if (!r) return std::nullopt;
  std::error_code ec;
  auto size = fs::file_size(P(*r), ec);
  if (ec) return std::nullopt;
  return static_cast<long long>(size);
}

bool ReplaceFile(std::string_view from, std::string_view to) {
  auto src = Resolve(from);
  if (!src) return false;
  std::error_code ec;
  WritePoint();
  fs::rename(P(*src), P(ResolveOrSame(to)), ec);
  return !ec;
}

bool IsBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ErrorLogPath() { return ProgramFolder() + "tamrel_error.log"; }

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (!g_programFolder.empty()) return g_programFolder;
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  std::string folder = ec ? fs::current_path(ec).string() : exe.parent_path().string();
  return WithSeparator(folder);
}

void SetProgramFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_programFolder = folder.empty() ? std::string() : WithSeparator(folder);
}

std::string MediaFolder() {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (!g_mediaFolder.empty()) return g_mediaFolder;
  }
  QString user = qEnvironmentVariable("USER");
  if (user.isEmpty()) user = QDir(QDir::homePath()).dirName();
  if (!user.isEmpty()) {
    for (const char* base : {"/media/", "/run/media/"}) {
      std::string root = base + S(user);
      auto mounts = ListFolder(root, "*", ListKind::Folders);
      if (!mounts.empty()) return WithSeparator(JoinPath(root, mounts.front()));
    }
  }
  return WithSeparator(HomeFolder());
}

void SetMediaFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  g_mediaFolder = folder.empty() ? std::string() : WithSeparator(folder);
}

std::string HomeFolder() { return S(QDir::homePath()); }

std::optional<std::string> UsableTempFolder(std::string* why) {
  const char* env = std::getenv("TMPDIR");
  const bool set = env && *env;
  const std::string given = set ? std::string(env) : std::string("/tmp");
  const std::string named = "«" + given + "»" + (set ? " (TMPDIR)" : "");
  auto fail = [&](const std::string& reason) -> std::optional<std::string> {
    if (why) *why = named + " " + reason;
    return std::nullopt;
  };
  if (given[0] != '/') return fail("задана не полным путем");
  std::error_code ec;
  const fs::path real = fs::canonical(fs::path(given), ec);
  if (ec) return fail(ec == std::errc::no_such_file_or_directory ? "не существует" : "недоступна: " + ec.message());
  if (!fs::is_directory(real, ec)) return fail("не является папкой");
  if (Components(real) < 1) return fail("— корень файловой системы");
  if (::access(real.c_str(), W_OK | X_OK) != 0) return fail("закрыта для записи: " + ErrnoText());
  return real.string();
}

std::string SystemTempFolder() {
  std::string why;
  const std::optional<std::string> folder = UsableTempFolder(&why);
  if (!folder) throw TempFolderError("Нет папки для временных файлов: " + why + ".");
  return *folder;
}

std::string MakeTempFolder(std::string_view prefix) {
  const std::string name(prefix.empty() ? std::string_view("tamrel") : prefix);
  if (!IsBareFileName(name)) throw TempFolderError("Недопустимое имя временной папки «" + name + "».");
  std::string pattern = WithSeparator(SystemTempFolder()) + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    const std::string reason = ErrnoText();
    throw TempFolderError("Не удалось создать временную папку в «" + FolderOf(pattern) + "»: " + reason + ".");
  }
  return pattern;
}

void SetCopyFailureAfterBytesForTests(long long bytes) { g_copyFailAfter = bytes; }

namespace {
// The path as the file system reaches it: resolved in any letter case, then made canonical
// (links and ".." followed); a tail that does not exist is kept as written.
fs::path Physical(std::string_view path) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::path(WithoutSeparator(ResolveOrSame(WithoutSeparator(path)))), ec);
  return ec ? fs::path(WithoutSeparator(NormalizeSeparators(path))) : p;
}
}  // namespace

bool FolderWithin(std::string_view inner, std::string_view outer) {
  if (inner.empty() || outer.empty()) return false;
  const fs::path in = Physical(inner), out = Physical(outer);
  struct stat o {};
  const bool outerKnown = ::stat(out.c_str(), &o) == 0;
  for (fs::path p = in;; p = p.parent_path()) {
    if (p == out) return true;
    struct stat st {};
    if (outerKnown && ::stat(p.c_str(), &st) == 0 && st.st_dev == o.st_dev && st.st_ino == o.st_ino) return true;
    if (p.empty() || p == p.parent_path()) return false;
  }
}

}  // namespace tamrel::os
