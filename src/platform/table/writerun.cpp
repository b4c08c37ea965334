// Runs and their journals: what a run changes is kept first, so that a run that dies is put
// back by the next opening of its table.
#include "platform/table/table.h"

#include <chrono>
#include <functional>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/internal.h"
#include "platform/table/workarea_impl.h"

namespace tamrel::table {

using namespace detail;

namespace {
std::function<void(const RestoreNotice&)> g_restoreNotice;
std::function<std::string(const std::string&)> g_writeGuard;
std::vector<std::pair<std::string, std::string>> g_runLabels;  // work, form; outermost first
}  // namespace

WorkArea::Impl::~Impl() {
  // An area closed in the middle of a run: the run did not finish.
  if (run && run->m == this) run->Undo();
}

void WorkArea::Impl::Keeping(long rec) {
  if (run && run->m == this) run->Writer().Save({rec});
}

namespace {

JournalLabel CurrentLabel() {
  JournalLabel l;
  for (const auto& [work, form] : g_runLabels)
    if (l.work.empty() && !work.empty()) l.work = work;
  for (auto it = g_runLabels.rbegin(); it != g_runLabels.rend(); ++it)
    if (l.form.empty() && !it->second.empty()) l.form = it->second;
  if (l.work.empty()) l.work = "запись в таблицу";
  l.started = os::StartedText();
  l.workplace = os::WorkplaceName();
  return l;
}

RestoreNotice NoticeOf(const std::string& path, const JournalLabel& l) {
  return RestoreNotice{path, l.work, l.form, l.started, l.workplace, l.keptAs};
}

}  // namespace

namespace detail {

void Tell(const RestoreNotice& n) {
  LogRepair(RestoreNoticeText(n));
  if (g_restoreNotice) g_restoreNotice(n);
}

// A journal beside a table being opened: put back when its run is dead. The records that run
// changed may be held by a live writer at this moment; then the table is left as it is for a
// later opening.
std::optional<RestoreNotice> RecoverOnOpen(os::File& f, const std::string& path) {
  if (!JournalExists(path)) return std::nullopt;
  const os::RangeLock run = os::RangeLock::Try(f, kRunByte, 1, os::File::LockKind::Exclusive);
  if (!run) {
    // A live run, or another opening putting a dead one back: only the latter is waited for.
    os::RangeLock::Wait(f, kRestoreByte, 1, os::File::LockKind::Shared);
    return std::nullopt;
  }
  const os::RangeLock restoring = os::RangeLock::Wait(f, kRestoreByte, 1, os::File::LockKind::Exclusive);
  os::RangeLock records;
  for (int i = 0; i < 60 && !(records = os::RangeLock::Try(f, kLockBase, kFileLockLength, os::File::LockKind::Exclusive));
       ++i)
    os::SleepMs(50);
  if (!records) {
    LogRepair("Таблица " + path + " не дописана прерванной работой; восстановление отложено: ее записи заняты");
    return std::nullopt;
  }
  const std::optional<JournalLabel> label = RestoreFromJournal(f, path);
  if (!label) return std::nullopt;
  return NoticeOf(path, *label);
}

}  // namespace detail

RunLabel::RunLabel(std::string work, std::string form) { g_runLabels.emplace_back(std::move(work), std::move(form)); }
RunLabel::~RunLabel() {
  if (!g_runLabels.empty()) g_runLabels.pop_back();
}

WriteRun::WriteRun(WorkArea& area, double waitSeconds) {
  WorkArea::Impl& m = *area.impl_;
  if (m.run) {
    state_ = m.run;
    return;
  }
  if (!m.journalOn || m.readOnly) return;
  if (const std::string refused = RefusedWriteText(m.path); !refused.empty()) Fail(refused, m.path);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(waitSeconds * 1000));
  os::RangeLock running;
  while (!(running = os::RangeLock::Try(m.file, kRunByte, 1, os::File::LockKind::Exclusive))) {
    if (std::chrono::steady_clock::now() >= until)
      Fail("Таблица " + m.path + " записывается на другом рабочем месте; изменения не внесены, повторите позже", m.path);
    os::SleepMs(50);
  }
  // A journal found under the run lock was left by a run that died since this area opened.
  std::optional<JournalLabel> dead;
  if (JournalExists(m.path)) {
    {
      const os::RangeLock restoring = os::RangeLock::Wait(m.file, kRestoreByte, 1, os::File::LockKind::Exclusive);
      dead = RestoreFromJournal(m.file, m.path);
    }
    if (dead) m.AfterRestore();
  }
  auto state = std::make_shared<State>();
  state->m = &m;
  state->label = CurrentLabel();
  state->lock = std::move(running);
  state_ = state;
  m.run = state_;
  first_ = true;
  if (!dead) return;
  // A constructor left by an exception has no destructor to end its run: the area would
  // keep a run nobody commits, its lock held.
  try {
    Tell(NoticeOf(m.path, *dead));
  } catch (...) {
    state->Release();
    state_.reset();
    first_ = false;
    throw;
  }
}

WriteRun::~WriteRun() {
  if (first_ && !done_ && state_) state_->Undo();
}

void WriteRun::Keep(const std::vector<long>& records) {
  if (state_ && state_->m) state_->Writer().Save(records);
}

void WriteRun::Commit() {
  if (!first_ || done_ || !state_) return;
  State& s = *state_;
  if (s.m) {
    if (s.journal && s.journal->Started()) {
      if (!s.m->file.Sync())
        Fail("Не удалось сохранить таблицу " + s.m->path + " на диск: " + os::File::LastErrorText(), s.m->path);
      for (auto& ix : s.m->indexes) ix.ntx->Sync();
      s.journal->Remove();
    }
    s.Release();
  }
  done_ = true;
}

std::string RestoreNoticeText(const RestoreNotice& n) {
  const std::string form = n.form.empty() ? "Таблица " + n.path : "Форма «" + n.form + "» (" + n.path + ")";
  if (!n.keptAs.empty()) {
    std::string text = "Работа «" + n.work + "»";
    if (!n.started.empty()) text += ", начатая " + n.started;
    if (!n.workplace.empty()) text += " на рабочем месте " + n.workplace;
    return text + ", была прервана и оставила журнал восстановления. " + form +
           " с тех пор заменена другим файлом, поэтому журнал к ней не применен и сохранен как " + n.keptAs +
           ". Проверьте цифры формы; при необходимости выполните работу заново.";
  }
  std::string text = form + " восстановлена в прежнем виде.\rРабота «" + n.work + "»";
  if (!n.started.empty()) text += ", начатая " + n.started;
  if (!n.workplace.empty()) text += " на рабочем месте " + n.workplace;
  text += ", была прервана и записала ее не полностью. В ней снова цифры, бывшие до начала этой работы; при "
          "необходимости выполните ее заново.";
  return text;
}

void SetRestoreNotice(std::function<void(const RestoreNotice&)> sink) { g_restoreNotice = std::move(sink); }
void SetWriteGuard(std::function<std::string(const std::string& path)> guard) { g_writeGuard = std::move(guard); }
std::string WriteRefusal(const std::string& path) { return g_writeGuard ? g_writeGuard(path) : std::string(); }
std::string RefusedWriteText(const std::string& path) {
  const std::string why = WriteRefusal(path);
  return why.empty() ? why : "Таблица " + path + " не изменена. " + why;
}

bool JournalPending(const std::string& path) { return JournalExists(os::ResolveOrSame(path)); }

bool RecoverTable(const std::string& path) {
  const std::string resolved = os::ResolveOrSame(path);
  if (!JournalExists(resolved)) return false;
  os::File f;
  if (!f.Open(resolved, true)) return false;
  // Held for exclusive use elsewhere: that user's opening has done or does it.
  if (!f.TryLock(kOpenModeByte, 1, os::File::LockKind::Shared)) return false;
  const std::optional<RestoreNotice> n = RecoverOnOpen(f, resolved);
  if (n) Tell(*n);
  return n.has_value();
}

}  // namespace tamrel::table
