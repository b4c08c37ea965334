// The settle of a run left behind: undone or finished by its record and stage, refused when
// they disagree, never over a later write; and the user's words for what was done.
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

// Puts every old file back. The state of each line tells how far its swap went: a backup
// means the old file was moved aside; a staged file gone means the new one was moved in. The
// new file goes back into the stage rather than away, so an undo cut off midway leaves a state
// the record still reads, from which either way can be taken.
bool Undo(const std::string& folder, const Record& r, std::string* error) {
  bool ok = true;
  for (auto it = r.lines.rbegin(); it != r.lines.rend(); ++it) {
    const Record::Line& l = *it;
    const std::string target = At(folder, l.target), staged = At(folder, l.staged), backup = At(folder, l.backup);
    const bool newMovedIn = !l.staged.empty() && !Present(staged);
    if (l.hadOld && !Present(backup)) continue;  // this swap never began or is undone: the old file is in place
    if (newMovedIn && Present(target) && !Rename(target, staged)) {
      ok = false;
      if (error) *error = "Не удалось убрать файл «" + target + "»: " + SystemError();
      continue;
    }
    if (l.hadOld && !Rename(backup, target)) {
      ok = false;
      if (error) *error = "Не удалось вернуть файл «" + target + "»: " + SystemError();
    }
  }
  SyncFoldersOf(folder, r.lines);
  return ok;
}

// Moves in what a cut-off run had not: used when a new file it moved in was written since, so
// those figures stay and the set is the new one whole.
bool Forward(const std::string& folder, const Record& r, std::string* error) {
  bool ok = true;
  for (const Record::Line& l : r.lines) {
    const std::string target = At(folder, l.target), staged = At(folder, l.staged), backup = At(folder, l.backup);
    const bool oldInPlace = l.hadOld && !Present(backup) && Present(target);
    if (!l.staged.empty() && !Present(staged)) continue;  // moved in already
    if (oldInPlace && !Rename(target, backup)) ok = false;
    if (ok && !l.staged.empty() && !Rename(staged, target)) ok = false;
    if (!ok) {
      if (error) *error = "Не удалось заменить файл «" + target + "»: " + SystemError();
      break;
    }
  }
  SyncFoldersOf(folder, r.lines);
  return ok;
}

// Reads every line's files against its record. Each line lies in one of the states a run (or a
// settle cut off midway) leaves: not begun, the old file moved aside, swapped; and for a record
// marked done, swapped with or without the old file still aside. Anything else, or a file of the
// stage unlike its stamp, means the record is not this stage's: nothing is done by it.
Verdict Judge(const std::string& folder, const std::string& name, const Record& r) {
  Verdict v;
  std::set<std::string> named;
  for (const Record::Line& l : r.lines) {
    const std::string target = At(folder, l.target), staged = At(folder, l.staged), backup = At(folder, l.backup);
    const bool T = Present(target), S = !l.staged.empty() && Present(staged), B = l.hadOld && Present(backup);
    if (!l.staged.empty()) named.insert(FileNameOf(l.staged));
    if (l.hadOld) named.insert(FileNameOf(l.backup));
    auto unlike = [&](const std::string& path) { v.unlike.push_back(path); };
    if (B && !Matches(backup, l.oldStamp)) unlike(backup);
    if (S && !Matches(staged, l.stamp)) unlike(staged);
    if (r.done) {
      // Every new file was moved in before the record said done.
      if (S) unlike(staged);
      continue;
    }
    if (l.staged.empty() && !l.hadOld) {
      unlike(target);
    } else if (l.staged.empty()) {  // a removal
      if (T && !B) {
        if (!Matches(target, l.oldStamp)) v.changedOld.push_back(target);
      } else if (T && B) {
        v.changedNew = true;  // a file made in its place since
      } else if (!B) {
        unlike(target);
      }
    } else if (l.hadOld) {
      if (T && !B && S) {
        if (!Matches(target, l.oldStamp)) v.changedOld.push_back(target);
      } else if (T && B && !S) {
        if (!Matches(target, l.stamp)) v.changedNew = true;
      } else if (!(!T && B && S) && !(T && !B && !S)) {  // the latter: undone, its stage cleared
        unlike(target);
      }
    } else {  // an added file (absent with its staged file: undone, the stage cleared)
      if (T && S) v.changedOld.push_back(target);  // a file made in its place before the swap
      else if (T && !S && l.stamp.empty()) unlike(target);  // no stamp: whether it is the run's is unknown
      else if (T && !S && !Matches(target, l.stamp)) v.changedNew = true;
    }
  }
  // The stage holds only what the record names and the unfinished copies of its new files:
  // anything else is not the run's to clear.
  for (const std::string& entry : EntriesOf(Base(folder, name) + kStageExt))
    if (!named.count(entry) && !IsStagedCopy(entry) && !IsStageLabel(entry)) v.unlike.push_back(Base(folder, name) + kStageExt + "/" + entry);
  return v;
}

// After a settle, what its stage still holds that the settle did not put in place or back: an
// old file not returned, anything the record does not name. Empty: the stage may go.
std::vector<std::string> LeftInStage(const std::string& folder, const std::string& name, const Record& r, bool done) {
  std::set<std::string> mayGo;
  for (const Record::Line& l : r.lines)
    if (!done && !l.staged.empty()) mayGo.insert(FileNameOf(l.staged));  // the new files, put back
  std::vector<std::string> left;
  const std::string stage = Base(folder, name) + kStageExt;
  for (const std::string& entry : EntriesOf(stage))
    if (!mayGo.count(entry) && !IsStagedCopy(entry) && !IsStageLabel(entry)) left.push_back(stage + "/" + entry);
  return left;
}

bool Finish(const std::string& folder, const Record& r, std::string* error) {
  bool ok = true;
  for (const Record::Line& l : r.lines) {
    const std::string backup = At(folder, l.backup);
    if (!l.backup.empty() && !Unlink(backup)) {
      ok = false;
      if (error) *error = "Не удалось удалить файл «" + backup + "»: " + SystemError();
    }
  }
  return ok;
}

bool ClearStage(const std::string& stage, std::string* error) {
  if (!Present(stage)) return true;
  WritePoint();
  std::string why;
  if (RemoveFolderTree(stage, &why)) return true;
  if (error) *error = why.empty() ? "папка «" + stage + "» не удаляется: " + SystemError() : why;
  return false;
}

std::string Listed(const std::vector<std::string>& files) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(files.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + std::string("«") + files[i] + "»";
  if (files.size() > shown) out += " и еще " + std::to_string(files.size() - shown);
  return out;
}

// A record under a name of no kind this version knows: kept and told, with what it names.
bool RefuseUnknownKind(const std::string& folder, const std::string& name, const std::string& recordPath,
                       SwapRecovery* out) {
  if (!Present(recordPath)) return false;
  out->refused = true;
  Record r;
  const auto text = ReadFile(recordPath);
  if (text && ParseRecord(*text, folder, &r)) {
    out->kind = r.kind;
    for (const Record::Line& l : r.lines) out->targets.push_back(At(folder, l.target));
    out->error = "вид операции «" + name + "» этой версии программы неизвестен (запись " + recordPath + ")";
  } else {
    out->error = "файл «" + recordPath + "» не является записью операции этой программы";
  }
  return true;
}

// Cut off before its record: nothing was swapped, the stage holds new files only, and the
// unfinished copies of them a kill left. An old file there (a record lost since), or anything
// else, is never cleared.
bool SettleWithoutRecord(const std::string& name, const std::string& recordPath, const std::string& stage,
                         SwapRecovery* out) {
  Unlink(recordPath + ".tmp");
  if (!Present(stage)) return false;
  out->kind = KindOfName(name);
  if (const auto label = ReadFile(stage + "/" + kStageLabel); label && !label->empty() && label->size() < 512 &&
                                                              label->find_first_of("\r\n") == std::string::npos)
    out->kind = *label;
  std::vector<std::string> olds;
  for (const std::string& entry : EntriesOf(stage))
    if (!IsStagedNew(entry) && !IsStagedCopy(entry) && !IsStageLabel(entry)) olds.push_back(stage + "/" + entry);
  if (!olds.empty()) {
    out->refused = true;
    out->error = "записи операции нет, а в ее папке лежат файлы " + Listed(olds);
    return true;
  }
  // A stage that stays is told as what it is, never as a run given up: the next run would meet
  // it again and again.
  if (std::string why; !ClearStage(stage, &why)) {
    out->refused = true;
    out->error = "папка операции не удаляется (" + why + ")";
    return true;
  }
  out->abandoned = true;
  return true;
}

// A settle of the user's cut off: finished the user's way (true, told in out), unless a file
// was written since the choice (false: it waits for the user again, as any kept run).
bool FinishUsersChoice(const std::string& folder, const std::string& name, Record& r, SwapRecovery* out,
                       bool keepUntilTold) {
  const std::string recordPath = Base(folder, name) + kRecordExt;
  Record rest = r;
  if (r.choice == "keep") {
    rest.lines.clear();
    for (std::size_t i = 0; i < r.lines.size(); ++i)
      if (std::find(r.keep.begin(), r.keep.end(), i) == r.keep.end()) rest.lines.push_back(r.lines[i]);
  }
  const Verdict now = Judge(folder, name, rest);
  if (!now.changedOld.empty() || (r.choice == "keep" && now.changedNew)) return false;
  out->choice = r.choice;
  std::string error;
  bool ok = true;
  if (r.choice == "finish") {
    ok = Forward(folder, r, &error);
    r.done = true;
    ok = ok && WriteRecord(folder, recordPath, r, &error) && Finish(folder, r, &error);
  } else {
    ok = Undo(folder, rest, &error);
  }
  if (!ok) {
    out->error = error.empty() ? "Не удалось восстановить файлы" : error;
    return true;
  }
  out->completed = r.choice == "finish";
  ClearStage(Base(folder, name) + kStageExt);
  Unlink(recordPath + ".tmp");
  if (keepUntilTold) {
    Record told = r;
    told.settled = r.choice == "finish" ? "done" : "undone";
    told.choice = r.choice;
    std::string ignored;
    if (WriteRecord(folder, recordPath, told, &ignored)) return true;
  }
  Unlink(recordPath);
  File::SyncFolder(folder);
  return true;
}

// A stage a run was cut off making (before its rename into place) holds nothing but its words:
// cleared under the run's lock. False when it holds anything else (*what names it): left alone.
// Hidden, so that no listing takes it for a run: a run cut off before the rename changed nothing.
std::string MakingPathOf(const std::string& stage) {
  const std::size_t slash = stage.find_last_of('/');
  return slash == std::string::npos ? "." + stage + kStageMakingExt
                                    : stage.substr(0, slash + 1) + "." + stage.substr(slash + 1) + kStageMakingExt;
}

bool ClearUnfinishedStage(const std::string& stage, std::string* what) {
  const std::string making = MakingPathOf(stage);
  if (!Present(making)) return true;
  for (const std::string& entry : EntriesOf(making))
    if (!IsStageLabel(entry)) {
      if (what) *what = making;
      return false;
    }
  ClearStage(making);
  return true;
}

// Settles a run left behind: its lock must already be held (or the run known dead). A record
// that does not read, names a file it must not touch or does not match its stage stays with its
// stage and is told; so does a run whose files are open at another workplace (left for a later
// start) and one whose old files were written into since (left for the user).
bool SettleDeadRun(const std::string& folder, const std::string& name, SwapRecovery* out, bool keepUntilTold) {
  const std::string base = Base(folder, name);
  const std::string recordPath = base + kRecordExt;
  const std::string stage = base + kStageExt;
  out->name = name;
  if (!IsRunName(name)) return RefuseUnknownKind(folder, name, recordPath, out);
  if (!Present(recordPath)) return SettleWithoutRecord(name, recordPath, stage, out);
  auto text = ReadFile(recordPath);
  Record r;
  if (!text || !ParseRecord(*text, folder, &r)) {
    out->refused = true;
    out->error = "запись операции «" + recordPath + "» не читается (повреждена)";
    return true;
  }
  out->kind = r.kind;
  for (const Record::Line& l : r.lines) out->targets.push_back(At(folder, l.target));
  if (const std::string why = RefusedPaths(folder, r, name); !why.empty()) {
    out->refused = true;
    out->error = "запись операции «" + recordPath + "» не принята: " + why;
    return true;
  }
  if (!r.settled.empty()) {
    // Put right by an earlier start that may have ended before telling: told again, and the
    // record goes once the message is out (or now, for a run that starts at once).
    out->completed = r.settled != "undone";
    out->forward = r.settled == "forward";
    out->choice = r.choice;
    if (!keepUntilTold) {
      Unlink(recordPath);
      File::SyncFolder(folder);
    }
    return true;
  }
  FileHolds holds;
  bool done = r.done;
  if (!done) {
    // Every file in place is held as the run held it: a workplace that has one open keeps it,
    // and the run is settled at a later start; none is written into while it is judged.
    for (const Record::Line& l : r.lines)
      if (Present(At(folder, l.target)) && !holds.Take(At(folder, l.target))) {
        out->deferred = true;
        return true;
      }
  }
  const Verdict v = Judge(folder, name, r);
  if (!v.unlike.empty()) {
    out->refused = true;
    out->error = "запись операции «" + recordPath + "» не соответствует ее папке: не такие, какими их оставила операция, " +
                 Listed(v.unlike);
    return true;
  }
  if (!done && !r.choice.empty() && FinishUsersChoice(folder, name, r, out, keepUntilTold)) return true;
  if (!done && !v.changedOld.empty()) {
    // Written into since while the run waited: neither way keeps every write, so both sets wait.
    out->changed = true;
    out->changedFiles = v.changedOld;
    out->stage = stage;
    out->record = recordPath;
    return true;
  }
  Unlink(recordPath + ".tmp");
  if (!done && v.changedNew) {
    // A new file moved in was written since: the run goes forward so those figures stay.
    std::string error;
    if (!Forward(folder, r, &error)) {
      out->error = error;
      return true;
    }
    out->forward = done = r.done = true;
    // Once forward, a kill while the old files go must not turn the run back.
    if (!WriteRecord(folder, recordPath, r, &error)) {
      out->error = error;
      return true;
    }
  }
  out->completed = done;
  if (done) out->choice = r.choice;  // a finish the user chose, cut off once its record said done
  std::string error;
  const bool ok = done ? Finish(folder, r, &error) : Undo(folder, r, &error);
  if (!ok) {
    // The record stays so the next start tries again rather than forgetting the set.
    out->error = error.empty() ? "Не удалось восстановить файлы" : error;
    return true;
  }
  if (const std::vector<std::string> left = LeftInStage(folder, name, r, done); !left.empty()) {
    out->error = "в папке операции остались файлы, не поставленные на место: " + Listed(left);
    return true;
  }
  ClearStage(stage);
  if (keepUntilTold) {
    r.settled = out->forward ? "forward" : done ? "done" : "undone";
    std::string ignored;
    if (WriteRecord(folder, recordPath, r, &ignored)) return true;
  }
  Unlink(recordPath);
  File::SyncFolder(folder);
  return true;
}

}  // namespace swap_internal

using namespace swap_internal;

namespace {

std::string g_keptAdvice;  // the program's way out of a kept run (SetKeptRunAdvice)

// The folders (relative to the data root, upper case) a record covers: those of the files it
// names, or, when it does not read, those its kind writes.
std::set<std::string> FoldersOfRecord(const std::string& root, const std::string& name, bool* settled) {
  std::set<std::string> out;
  *settled = false;
  Record r;
  const auto text = ReadFile(Base(root, name) + kRecordExt);
  if (text && ParseRecord(*text, root, &r)) {
    *settled = !r.settled.empty();
    for (const Record::Line& l : r.lines) out.insert(UpperAscii(WithoutSeparator(FolderOf(l.target))));
    return out;
  }
  if (const std::optional<RunKind> kind = KindOf(name); kind && kind->folders)
    for (const std::string& f : kind->folders(root, name)) out.insert(UpperAscii(WithoutSeparator(f)));
  return out;
}

}  // namespace

std::string DescribeSwapRecovery(const SwapRecovery& r) {
  std::string list;
  const std::size_t shown = std::min<std::size_t>(r.targets.size(), 20);
  for (std::size_t i = 0; i < shown; ++i) list += "\r" + r.targets[i];
  if (r.targets.size() > shown) list += "\rи еще " + std::to_string(r.targets.size() - shown);
  const std::string what = "«" + (r.kind.empty() ? r.name : r.kind) + "»";
  if (r.refused)
    return "Прерванная операция " + what + " не приведена в порядок: " + r.error +
           ".\rПри запуске файлы операции не изменялись и оставлены как есть (часть из них операция могла уже "
           "заменить); запись операции и ее папка оставлены на месте для проверки." + list +
           (g_keptAdvice.empty() ? "" : "\r" + g_keptAdvice);
  if (r.changed) {
    std::string changed;
    for (const std::string& f : r.changedFiles) changed += "\r" + f;
    return "Операция " + what +
           " была прервана, а файлы, которые она еще не заменила, после этого изменялись:" + changed +
           "\rЧтобы эти изменения не пропали, операция не завершена и прежние файлы не восстановлены: запись операции " +
           r.record + " и ее папка " + r.stage +
           " (с прежними и новыми файлами) оставлены на месте для проверки. Пока они там, эти формы не изменяются "
           "ни одной операцией. Файлы операции:" + list + (g_keptAdvice.empty() ? "" : "\r" + g_keptAdvice);
  }
  if (r.abandoned)
    return "Операция " + what + " была прервана до замены файлов; файлы не изменялись.";
  if (r.deferred)
    return "Операция " + what +
           " была прервана, но ее файлы открыты на другом рабочем месте; восстановление отложено до следующего "
           "запуска программы:" + list;
  if (!r.error.empty())
    return "Не удалось привести в порядок файлы после прерванной операции " + what + ":\r" + r.error +
           "\rПопытка будет повторена при следующем запуске." + list;
  if (!r.choice.empty())
    return "Разбор прерванной операции " + what + ", выбранный пользователем, был прерван и закончен при запуске так, " +
           "как выбрал пользователь: " +
           (r.choice == "finish" ? std::string("операция завершена, на месте ее новые файлы:")
                                 : std::string("измененные после прерывания файлы оставлены, остальные файлы операции "
                                               "возвращены в прежний вид:")) +
           list;
  if (r.forward)
    return "Операция " + what +
           " была прервана, но замененные ею файлы уже изменялись после этого; операция завершена, на месте новые "
           "файлы с внесенными изменениями:" + list;
  if (r.completed)
    return "Операция " + what + " была прервана после замены файлов и завершена: на месте новые файлы:" + list;
  return "Операция " + what + " была прервана; восстановлены прежние файлы:" + list;
}

std::vector<SwapRecovery> RecoverFileSwaps(const std::string& folder, bool keepUntilTold) {
  std::vector<SwapRecovery> out;
  const std::string f = WithoutSeparator(folder);
  std::set<std::string> names;
  for (const std::string& file : ListFolder(f, "*", ListKind::Both)) {
    for (const char* ext : {kRecordExt, kStageExt}) {
      const std::size_t n = std::strlen(ext);
      if (file.size() > n && file.compare(file.size() - n, n, ext) == 0) names.insert(file.substr(0, file.size() - n));
    }
    const std::string tmpExt = std::string(kRecordExt) + ".tmp";
    if (file.size() > tmpExt.size() && file.compare(file.size() - tmpExt.size(), tmpExt.size(), tmpExt) == 0)
      names.insert(file.substr(0, file.size() - tmpExt.size()));
  }
  // Stages cut off while being made (hidden, so listed apart): cleared without a word under their
  // run's lock, since nothing was written but their words.
  const std::string makingExt = std::string(kStageExt) + kStageMakingExt;
  for (const std::string& entry : FolderEntryNames(f)) {
    if (entry.size() <= makingExt.size() + 1 || entry[0] != '.' ||
        entry.compare(entry.size() - makingExt.size(), makingExt.size(), makingExt) != 0)
      continue;
    const std::string name = entry.substr(1, entry.size() - 1 - makingExt.size());
    if (!IsRunName(name) || names.count(name)) continue;
    const SettleLock lock(Base(f, name) + kLockExt);
    if (lock.Held()) ClearUnfinishedStage(Base(f, name) + kStageExt);
  }
  for (const std::string& name : names) {
    if (!IsRunName(name)) {  // not the program's: told, never touched (no lock file made for it)
      SwapRecovery rec;
      if (SettleDeadRun(f, name, &rec, true)) out.push_back(rec);
      continue;
    }
    const SettleLock lock(Base(f, name) + kLockExt);
    if (lock.Held()) {  // a live run holds its lock: its files are its own
      // Cut off while making its stage: nothing was written but the stage's words.
      ClearUnfinishedStage(Base(f, name) + kStageExt);
      SwapRecovery rec;
      if (SettleDeadRun(f, name, &rec, keepUntilTold)) out.push_back(rec);
    }
  }
  return out;
}

void ForgetToldSwap(const std::string& folder, const SwapRecovery& told) {
  if (!IsRunName(told.name)) return;
  const std::string f = WithoutSeparator(folder);
  const std::string recordPath = Base(f, told.name) + kRecordExt;
  const SettleLock lock(Base(f, told.name) + kLockExt);
  Record r;
  const auto text = ReadFile(recordPath);
  // Only a settled record goes: a new run of the name may have begun since.
  if (lock.Held() && text && ParseRecord(*text, f, &r) && !r.settled.empty()) {
    Unlink(recordPath);
    File::SyncFolder(f);
  }
}

std::string UnsettledRunOver(const std::string& root, const std::string& folder) {
  if (root.empty()) return {};
  const std::string r = WithoutSeparator(ResolveOrSame(WithoutSeparator(root)));
  std::string rel;
  for (const std::string& f : {ResolveOrSame(WithoutSeparator(folder)), WithoutSeparator(folder)}) {
    const std::string at = WithSeparator(r);
    if (f.compare(0, at.size(), at) == 0) {
      rel = UpperAscii(f.substr(at.size()));
      break;
    }
  }
  if (rel.empty()) return {};
  for (const std::string& entry : EntriesOf(r)) {
    if (!EndsWithNoCase(entry, kRecordExt) || entry.size() <= std::strlen(kRecordExt)) continue;
    const std::string name = entry.substr(0, entry.size() - std::strlen(kRecordExt));
    // A record of a kind this version does not know blocks the folders it names as well: it is
    // a run of the program (its format and checksum) that nothing here may settle.
    if (!IsBareFileName(name)) continue;
    bool settled = false;
    const bool covers = FoldersOfRecord(r, name, &settled).count(rel) > 0;
    if (!covers || settled) continue;
    // A record under its live run's lock is that run's, in the middle of its swaps.
    const bool live = HeldByLiveRun(r, name);
    Record rec;
    const auto text = ReadFile(Base(r, name) + kRecordExt);
    const std::string kind = text && ParseRecord(*text, r, &rec) && !rec.kind.empty() ? rec.kind : KindOfName(name);
    if (live)
      return "Операция «" + kind + "» над этими файлами выполняется на другом рабочем месте. Повторите позже.";
    return "Операция «" + kind + "» над этими файлами была прервана и еще не приведена в порядок (запись операции " +
           Base(r, name) + kRecordExt + "). Пока она не завершена или не отменена при запуске программы, эти формы не " +
           "изменяются." + (g_keptAdvice.empty() ? "" : " " + g_keptAdvice);
  }
  return {};
}

void SetKeptRunAdvice(std::string advice) { g_keptAdvice = std::move(advice); }

}  // namespace tamrel::os
