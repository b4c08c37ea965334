// The registry of run kinds: each subsystem states its own (name, folders, what it writes, its
// words); the engine takes as a record only a name some registered kind owns.
#include "platform/os/swap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/swap_internal.h"

namespace tamrel::os {

namespace swap_internal {

// The kinds of run the subsystems registered, by id.
std::mutex& KindsLock() {
  static std::mutex m;
  return m;
}
std::map<std::string, RunKind>& Kinds() {
  static std::map<std::string, RunKind> kinds;
  return kinds;
}

std::optional<RunKind> KindOf(const std::string& name) {
  std::lock_guard<std::mutex> lock(KindsLock());
  for (const auto& [id, kind] : Kinds())
    if (kind.owns && kind.owns(name)) return kind;
  return std::nullopt;
}

// What a run may write: by its grant when its record has one (the kind must take it), else by
// its name. Empty: nothing.
std::function<bool(const std::string&)> WritesOf(const std::optional<RunKind>& kind, const std::string& folder,
                                                 const std::string& name, const std::string& grant) {
  if (!kind) return {};
  if (!grant.empty()) return kind->granted ? kind->granted(folder, name, grant) : std::function<bool(const std::string&)>();
  return kind->writes ? kind->writes(folder, name) : std::function<bool(const std::string&)>();
}

// Why a record must not be acted on: a file outside the record's folder, a staged or kept file
// outside the run's own stage folder, a file its kind of run never writes, or a file named twice
// (no run names one twice: acting on such a record would put one file in two places). Empty when
// it may be.
std::string RefusedPaths(const std::string& folder, const Record& r, const std::string& name, bool kindCheck) {
  const std::string stage = name + kStageExt + "/";
  const std::optional<RunKind> kind = KindOf(name);
  const std::function<bool(const std::string&)> writes = WritesOf(kind, folder, name, r.grant);
  auto inStage = [&](const std::string& rel) {
    return rel.compare(0, stage.size(), stage) == 0 && rel.size() > stage.size() &&
           rel.find('/', stage.size()) == std::string::npos && InsideRelative(rel);
  };
  std::set<std::string> targets, kept;
  for (const Record::Line& l : r.lines) {
    if (!InsideRelative(l.target) || l.target.compare(0, stage.size(), stage) == 0)
      return "файл «" + l.target + "» лежит вне папки данных";
    if ((!l.staged.empty() && !inStage(l.staged)) || (l.hadOld && !inStage(l.backup)) ||
        (!l.hadOld && !l.backup.empty()))
      return "файл «" + (l.staged.empty() ? l.backup : l.staged) + "» лежит вне папки операции";
    if (kindCheck && (!writes || !writes(l.target)))
      return "файл «" + l.target + "» эта операция не записывает";
    if (!targets.insert(UpperAscii(l.target)).second) return "файл «" + l.target + "» назван в записи дважды";
    for (const std::string* f : {&l.staged, &l.backup})
      if (!f->empty() && !kept.insert(*f).second) return "файл «" + *f + "» назван в записи дважды";
  }
  return {};
}

// What a run's name says of it when its record is gone or unreadable.
std::string KindOfName(const std::string& name) {
  const std::optional<RunKind> kind = KindOf(name);
  return kind && kind->words ? kind->words(name) : name;
}

}  // namespace swap_internal

using namespace swap_internal;

void RegisterRunKind(const std::string& id, RunKind kind) {
  std::lock_guard<std::mutex> lock(KindsLock());
  Kinds()[id] = std::move(kind);
}

std::vector<std::string> RegisteredRunKinds() {
  std::lock_guard<std::mutex> lock(KindsLock());
  std::vector<std::string> ids;
  for (const auto& [id, kind] : Kinds()) ids.push_back(id);
  return ids;
}

bool IsRunName(const std::string& name) { return IsBareFileName(name) && KindOf(name).has_value(); }

}  // namespace tamrel::os
