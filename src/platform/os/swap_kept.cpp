// The ways out of a run kept for the user: its files as they stand, settled by the user's
// choice under its lock, a refused one moved aside whole; and where an absent form's figures lie.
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

using namespace swap_internal;

// ---- Ways out of a run kept for the user ----

namespace {

// A record of the folder that a live run does not hold, read and not refused, not yet settled.
struct DeadRecord {
  std::string name, path;
  Record r;
};
std::vector<DeadRecord> DeadRecords(const std::string& folder) {
  std::vector<DeadRecord> out;
  for (const std::string& entry : EntriesOf(folder)) {
    if (!EndsWithNoCase(entry, kRecordExt) || entry.size() <= std::strlen(kRecordExt)) continue;
    DeadRecord d;
    d.name = entry.substr(0, entry.size() - std::strlen(kRecordExt));
    d.path = Base(folder, entry);
    const auto text = ReadFile(d.path);
    if (!IsRunName(d.name) || !text || !ParseRecord(*text, folder, &d.r) || !d.r.settled.empty()) continue;
    if (!RefusedPaths(folder, d.r, d.name).empty()) continue;
    const int fd = OpenLock(Base(folder, d.name) + kLockExt);
    const bool live = fd < 0 || !TryLockFd(fd);
    if (fd >= 0) ::close(fd);
    if (!live) out.push_back(std::move(d));
  }
  return out;
}

// How one line's files stand, for a record not marked done (see Judge).
KeptRun::State StateOf(const std::string& folder, const Record::Line& l) {
  const std::string target = At(folder, l.target);
  const bool T = Present(target), S = !l.staged.empty() && Present(At(folder, l.staged)),
             B = l.hadOld && Present(At(folder, l.backup));
  if (!T) return B ? KeptRun::State::Aside : KeptRun::State::Old;
  // The new file still in the stage was never moved in: what is in place was made since, whatever its bytes.
  if (B) return !l.staged.empty() && !S && Matches(target, l.stamp) ? KeptRun::State::New : KeptRun::State::Written;
  if (!l.hadOld) return S ? KeptRun::State::Written : Matches(target, l.stamp) ? KeptRun::State::New
                                                                               : KeptRun::State::Written;
  return Matches(target, l.oldStamp) ? KeptRun::State::Old : KeptRun::State::Written;
}

// The run as it stands when it is kept for the user (not done, its stage as the record says,
// files it had not replaced written since); nothing otherwise.
std::optional<KeptRun> AsKept(const std::string& folder, const DeadRecord& d) {
  if (d.r.done) return std::nullopt;
  const Verdict v = Judge(folder, d.name, d.r);
  if (!v.unlike.empty() || v.changedOld.empty()) return std::nullopt;
  KeptRun k;
  k.name = d.name;
  k.kind = d.r.kind.empty() ? KindOfName(d.name) : d.r.kind;
  k.record = d.path;
  k.stage = Base(folder, d.name) + kStageExt;
  for (const Record::Line& l : d.r.lines) k.files.push_back({At(folder, l.target), StateOf(folder, l)});
  return k;
}

std::set<std::string> WrittenOf(const KeptRun& k) {
  std::set<std::string> out;
  for (const KeptRun::Entry& e : k.files)
    if (e.state == KeptRun::State::Written) out.insert(e.path);
  return out;
}

}  // namespace

namespace {

// A record the start refuses, as the user is shown it; nothing when the record is not refused.
// readable: its files are known and lie where a record may name them; canPutBack: its stage is
// as the record says, so its old files can be put back by it.
std::optional<KeptRun> AsRefused(const std::string& folder, const std::string& name) {
  KeptRun k;
  k.name = name;
  k.record = Base(folder, name) + kRecordExt;
  k.stage = Base(folder, name) + kStageExt;
  k.kind = KindOfName(name);
  const auto text = ReadFile(k.record);
  Record r;
  if (!text || !ParseRecord(*text, folder, &r)) {
    k.readable = false;
    k.refusal = IsRunName(name) ? "запись операции не читается (повреждена)"
                                : "файл не является записью операции этой программы";
    return k;
  }
  if (!r.settled.empty()) return std::nullopt;
  if (!r.kind.empty()) k.kind = r.kind;
  if (const std::string why = RefusedPaths(folder, r, name, false); !why.empty()) {
    k.readable = false;
    k.refusal = why;
    return k;
  }
  for (const Record::Line& l : r.lines) k.files.push_back({At(folder, l.target), StateOf(folder, l)});
  const Verdict v = Judge(folder, name, r);
  k.canPutBack = v.unlike.empty();
  if (!IsRunName(name)) k.refusal = "вид операции «" + name + "» этой версии программы неизвестен";
  else if (const std::string why = RefusedPaths(folder, r, name); !why.empty()) k.refusal = why;
  else if (!v.unlike.empty()) k.refusal = "запись не соответствует папке операции: " + Listed(v.unlike);
  else return std::nullopt;
  return k;
}

// Every record of the folder that no live run holds, kept for the user or refused.
std::optional<KeptRun> KeptOf(const std::string& folder, const std::string& name) {
  if (std::optional<KeptRun> refused = AsRefused(folder, name)) return refused;
  DeadRecord d;
  d.name = name;
  d.path = Base(folder, name) + kRecordExt;
  const auto text = ReadFile(d.path);
  if (!text || !ParseRecord(*text, folder, &d.r) || !d.r.settled.empty()) return std::nullopt;
  return AsKept(folder, d);
}

// The record and the stage of a refused run moved into "SWAPKEPT/" of the folder, nothing
// deleted: no start takes them as a record there, and whoever checks them finds them whole.
bool MoveAside(const std::string& folder, const std::string& name, std::string* where, std::string* error) {
  const std::string aside = Base(folder, "SWAPKEPT");
  if (!Present(aside)) {
    WritePoint();
    if (::mkdir(aside.c_str(), 0755) != 0 && errno != EEXIST) {
      if (error) *error = "Не удалось создать папку «" + aside + "»: " + SystemError();
      return false;
    }
    File::SyncFolder(folder);
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &tm);
  std::string base = WithSeparator(aside) + name + "." + when;
  for (int n = 2; Present(base + ".record") || Present(base + ".stage"); ++n)
    base = WithSeparator(aside) + name + "." + when + "-" + std::to_string(n);
  const std::string record = Base(folder, name) + kRecordExt, stage = Base(folder, name) + kStageExt;
  // The stage first: a kill between the two leaves the record, which is listed again.
  for (const auto& [from, to] : {std::pair{stage, base + ".stage"}, std::pair{record + ".tmp", base + ".record.tmp"},
                                 std::pair{record, base + ".record"}})
    if (Present(from) && !Rename(from, to)) {
      if (error) *error = "Не удалось перенести «" + from + "» в папку «" + aside + "»: " + SystemError();
      return false;
    }
  File::SyncFolder(aside);
  File::SyncFolder(folder);
  if (where) *where = aside;
  return true;
}

// The run's lock, taken for a settle whatever its kind (a record of an unknown kind too).
struct NameLock {
  int fd = -1;
  ~NameLock() {
    if (fd >= 0) ::close(fd);
  }
  bool Take(const std::string& folder, const std::string& name) {
    fd = OpenLock(Base(folder, name) + kLockExt);
    return fd >= 0 && TryLockFd(fd);
  }
};

}  // namespace

std::vector<KeptRun> KeptRuns(const std::string& folder) {
  std::vector<KeptRun> out;
  const std::string f = WithoutSeparator(folder);
  for (const std::string& entry : EntriesOf(f)) {
    if (!EndsWithNoCase(entry, kRecordExt) || entry.size() <= std::strlen(kRecordExt)) continue;
    const std::string name = entry.substr(0, entry.size() - std::strlen(kRecordExt));
    if (!IsBareFileName(name) || HeldByLiveRun(f, name)) continue;
    if (std::optional<KeptRun> k = KeptOf(f, name)) out.push_back(std::move(*k));
  }
  return out;
}

bool SettleKeptRun(const std::string& folder, const KeptRun& shown, KeptChoice choice, std::string* error,
                   std::string* movedTo) {
  const std::string f = WithoutSeparator(folder);
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!IsBareFileName(shown.name)) return fail("Недопустимое имя операции «" + shown.name + "»");
  NameLock hold;
  if (!hold.Take(f, shown.name))
    return fail("Операция «" + shown.kind + "» сейчас выполняется или разбирается на другом рабочем месте. Повторите позже.");
  const std::string recordPath = Base(f, shown.name) + kRecordExt;
  const std::optional<KeptRun> now = KeptOf(f, shown.name);
  if (!now || now->refusal != shown.refusal || now->readable != shown.readable)
    return fail("Операция «" + shown.kind + "» уже приведена в порядок или не может быть разобрана: ее запись " +
                recordPath + " не такая, как была показана.");
  if (WrittenOf(*now) != WrittenOf(shown))
    return fail("Файлы операции «" + shown.kind + "» изменились с тех пор, как были показаны; ничего не сделано. "
                "Откройте команду снова.");
  const bool refused = !now->refusal.empty();
  if (refused ? choice == KeptChoice::Finish || (choice == KeptChoice::KeepWritten && !now->canPutBack)
              : choice == KeptChoice::KeepInPlace)
    return fail("Операцию «" + shown.kind + "» так разобрать нельзя; ничего не сделано.");
  // Held as the run held them: no workplace has one open, none is opened meanwhile.
  FileHolds holds;
  for (const KeptRun::Entry& e : now->files)
    if (Present(e.path) && !holds.Take(e.path))
      return fail("Файл «" + e.path + "» открыт на другом рабочем месте; ничего не сделано. Закройте его там и "
                  "повторите.");
  Record rec;
  const auto text = ReadFile(recordPath);
  if (now->readable && !(text && ParseRecord(*text, f, &rec)))
    return fail("Запись операции " + recordPath + " не читается; ничего не сделано.");
  std::string why;
  if (choice == KeptChoice::KeepWritten) {
    // Every line but the written ones put back as Undo does; a file written since stays, and the
    // old file a written new one replaced goes with the stage.
    Record rest = rec;
    rest.lines.clear();
    Record chosen = rec;
    chosen.choice = "keep";
    for (std::size_t i = 0; i < rec.lines.size(); ++i) {
      if (now->files[i].state != KeptRun::State::Written) rest.lines.push_back(rec.lines[i]);
      else chosen.keep.push_back(i);
    }
    // The choice is written first, so a cut here is finished this way at the next start. A
    // refused record is not written to: it goes aside whole.
    if (!refused && !WriteRecord(f, recordPath, chosen, &why))
      return fail("Не удалось записать выбор в запись операции: " + why + ". Ничего не сделано.");
    if (!Undo(f, rest, &why)) return fail("Не удалось вернуть прежние файлы: " + why + ". Запись операции оставлена.");
  } else if (choice == KeptChoice::Finish) {
    // The old files written since are stamped as they are now, so a kill while the run goes
    // forward leaves a record the start settles (forward, or back) with those figures kept.
    Record r = rec;
    r.choice = "finish";
    for (std::size_t i = 0; i < r.lines.size(); ++i)
      if (now->files[i].state == KeptRun::State::Written && r.lines[i].hadOld &&
          !Present(At(f, r.lines[i].backup)))
        r.lines[i].oldStamp = ContentStamp(At(f, r.lines[i].target));
    if (!WriteRecord(f, recordPath, r, &why) || !Forward(f, r, &why))
      return fail("Не удалось завершить операцию: " + why + ". Запись операции оставлена.");
    r.done = true;
    if (!WriteRecord(f, recordPath, r, &why) || !Finish(f, r, &why))
      return fail("Не удалось завершить операцию: " + why + ". Запись операции оставлена.");
  }
  if (refused) {
    // A record the start refuses is not this program's to clear: it goes aside whole, with what
    // its stage holds (the new files put back into it among them).
    if (!MoveAside(f, shown.name, movedTo, &why)) return fail(why + ". Запись операции оставлена.");
    return true;
  }
  ClearStage(Base(f, shown.name) + kStageExt);
  Unlink(recordPath + ".tmp");
  Unlink(recordPath);
  File::SyncFolder(f);
  return true;
}

namespace {

// A path's place below the data root as a record names it (upper-cased), "" outside the root.
std::string RelativeToRoot(const std::string& r, const std::string& path) {
  const std::string at = WithSeparator(r);
  for (const std::string& p : {ResolveOrSame(path), path})
    if (p.compare(0, at.size(), at) == 0) return UpperAscii(p.substr(at.size()));
  return {};
}

}  // namespace

std::string RunHoldingAside(const std::string& root, const std::string& path) {
  if (root.empty()) return {};
  const std::string r = WithoutSeparator(ResolveOrSame(WithoutSeparator(root)));
  const std::string rel = RelativeToRoot(r, path);
  if (rel.empty()) return {};
  for (const DeadRecord& d : DeadRecords(r))
    for (const Record::Line& l : d.r.lines)
      if (UpperAscii(l.target) == rel && l.hadOld && Present(At(r, l.backup)) && !Present(At(r, l.target)))
        return "«" + (d.r.kind.empty() ? KindOfName(d.name) : d.r.kind) + "» (запись операции " + d.path + ")";
  return {};
}

namespace {

// The records set aside in "SWAPKEPT/" under root, the latest first (their names carry the time),
// each with its stage folder; the form's place below the root in *rel. Empty when there is none.
struct AsideRecord {
  std::string path, stage;
};
std::vector<AsideRecord> AsideRecords(const std::string& root, const std::string& path, std::string* rel) {
  if (root.empty() || Present(path)) return {};
  const std::string r = WithoutSeparator(ResolveOrSame(WithoutSeparator(root)));
  *rel = RelativeToRoot(r, path);
  const std::string aside = Base(r, "SWAPKEPT");
  if (rel->empty() || KindAt(aside) != EntryKind::Folder) return {};
  std::vector<std::string> names;
  for (const std::string& entry : EntriesOf(aside))
    if (EndsWithNoCase(entry, ".RECORD")) names.push_back(entry);
  std::sort(names.rbegin(), names.rend());
  std::vector<AsideRecord> out;
  for (const std::string& entry : names)
    out.push_back({WithSeparator(aside) + entry, WithSeparator(aside) + entry.substr(0, entry.size() - 7) + ".stage/"});
  return out;
}

// An item line of a record, read as a damaged record still reads (without the checksum).
struct LooseItem {
  std::string target;  // upper-cased, "" when the line does not carry one
  std::string old;     // the old file's name in the stage, "" when none
};
std::vector<LooseItem> LooseItems(const std::string& text) {
  std::vector<LooseItem> out;
  for (const std::string& line : Split(text, '\n')) {
    const std::vector<std::string> f = Split(line, '\t');
    if (f.empty() || f[0] != "item") continue;
    LooseItem item;
    if (f.size() >= 3) item.target = UpperAscii(Unescape(f[2]));
    if (f.size() >= 5 && f[1] == "1") item.old = FileNameOf(Unescape(f[4]));
    out.push_back(item);
  }
  return out;
}

// A target as a sound line carries it: a path below the root of bare names.
bool SoundTarget(const std::string& target) {
  if (target.empty()) return false;
  for (const std::string& part : Split(target, '/'))
    if (!IsBareFileName(part)) return false;
  return true;
}

}  // namespace

std::string FormKeptAside(const std::string& root, const std::string& path) {
  std::string rel;
  for (const AsideRecord& a : AsideRecords(root, path, &rel)) {
    const auto text = ReadFile(a.path);
    if (!text) continue;
    for (const LooseItem& item : LooseItems(*text))
      if (item.target == rel && IsBareFileName(item.old) && KindAt(a.stage + item.old) == EntryKind::File)
        return a.stage + item.old;
  }
  return {};
}

std::vector<std::string> FormsPossiblyKeptAside(const std::string& root, const std::string& path) {
  std::string rel;
  const std::vector<AsideRecord> records = AsideRecords(root, path, &rel);
  if (records.empty() || !FormKeptAside(root, path).empty()) return {};
  const std::string r = WithoutSeparator(ResolveOrSame(WithoutSeparator(root)));
  const std::string folder = FolderOf(rel);
  std::vector<std::string> out;
  for (const AsideRecord& a : records) {
    const auto text = ReadFile(a.path);
    if (!text) continue;
    const std::vector<LooseItem> items = LooseItems(*text);
    // A record of another folder holds none of this form's figures.
    if (std::none_of(items.begin(), items.end(), [&folder](const LooseItem& i) {
          return !i.target.empty() && FolderOf(i.target) == folder;
        }))
      continue;
    // An old file a sound line gives to a form that stands in its place again is that form's.
    std::set<std::string> placed;
    for (const LooseItem& item : items)
      if (SoundTarget(item.target) && !item.old.empty() && Exists(At(r, item.target))) placed.insert(item.old);
    for (const std::string& entry : EntriesOf(WithoutSeparator(a.stage)))
      if (EndsWithNoCase(entry, ".OLD") && !placed.count(entry) && KindAt(a.stage + entry) == EntryKind::File)
        out.push_back(a.stage + entry);
  }
  return out;
}

}  // namespace tamrel::os
