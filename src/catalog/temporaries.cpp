#include "catalog/temporaries.h"

#include <cstdint>
#include <optional>
#include <random>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

constexpr std::string_view kMark = ".tamrel-";
constexpr std::size_t kTokenLength = 12;

bool IsTokenChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string NewRunToken() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::mt19937_64 gen((static_cast<std::uint64_t>(device()) << 32) ^ device());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string token;
  for (std::size_t i = 0; i < kTokenLength; ++i) token += kChars[pick(gen)];
  return token;
}

std::string MarkedTemporaryName(const std::string& target, const std::string& token) {
  return "." + target + std::string(kMark) + token;
}

namespace {

std::string MarkedTarget(std::string_view name) {
  const std::size_t tail = kMark.size() + kTokenLength;
  if (name.size() < tail + 2 || name[0] != '.') return {};
  const std::string_view mark = name.substr(name.size() - tail, kMark.size());
  if (mark != kMark) return {};
  for (std::size_t i = name.size() - kTokenLength; i < name.size(); ++i)
    if (!IsTokenChar(name[i])) return {};
  const std::string target(name.substr(1, name.size() - tail - 1));
  return os::IsBareFileName(target) ? target : std::string();
}

}  // namespace

std::string TargetOfMarkedTemporary(std::string_view name) {
  if (std::string target = MarkedTarget(name); !target.empty()) return target;
  // The safe write's own temporary of the marked name, a kill having come before its rename.
  const std::string inner = os::TargetOfSafeTemporary(name);
  return inner.empty() ? std::string() : MarkedTarget(inner);
}

bool WriteMarked(const std::string& path, std::string_view bytes, const std::string& token, std::string* error) {
  const std::string target = os::ResolveOrSame(path);
  const std::string folder = os::FolderOf(target);
  if (os::KindAt(target) == os::EntryKind::Folder) {
    if (error) *error = "«" + target + "» — это папка, а не файл";
    return false;
  }
  // Written whole and flushed under the marked name, then renamed over the target.
  // A token is never empty: a mark without one is no mark the sweep knows.
  const std::string temp = folder + MarkedTemporaryName(os::FileNameOf(target), token.empty() ? NewRunToken() : token);
  std::string why;
  if (!os::WriteFileSafe(temp, bytes, &why)) {
    for (std::size_t at; (at = why.find(temp)) != std::string::npos;) why.replace(at, temp.size(), target);
    if (error) *error = why;
    return false;
  }
  if (!os::ReplaceFile(temp, target)) {
    os::EraseFile(temp);
    if (error) *error = "Не удалось записать файл «" + target + "»";
    return false;
  }
  os::File::SyncFolder(os::WithoutSeparator(folder));
  return true;
}

bool CopyMarked(const std::string& from, const std::string& to, const std::string& token, std::string* error) {
  const std::optional<std::string> src = os::Resolve(from);
  if (!src || os::KindAt(*src) != os::EntryKind::File) {
    if (error) *error = "Файл «" + from + "» не найден";
    return false;
  }
  const std::optional<std::string> bytes = os::ReadFile(*src);
  if (!bytes) {
    if (error) *error = "Не удалось прочитать файл «" + *src + "»";
    return false;
  }
  return WriteMarked(to, *bytes, token, error);
}

int EraseMarkedTemporaries(const std::string& folder, const std::string& only) {
  const std::string at = os::WithSeparator(folder);
  int erased = 0;
  for (const std::string& name : os::FolderEntryNames(at)) {
    const std::string of = TargetOfMarkedTemporary(name);
    if (of.empty() || (!only.empty() && Upper(of) != Upper(only))) continue;
    if (os::KindAt(at + name) != os::EntryKind::File) continue;
    erased += os::EraseFile(at + name) ? 1 : 0;
  }
  return erased;
}

}  // namespace tamrel
