/*
 * Tries to open a table up to three times and turns a lasting failure into a result or a state
 * rather than an exception. GuardedOpen loops over the engine's opening and hands each TableError
 * to MyErrorHandler, which decides whether to go on and leaves its verdict in the memory variable
 * Ohiuu. TableStateOf makes a trial exclusive opening through the same loop, and CheckKorruptDB
 * folds its answer into yes or no.
 */
#include "forms/guardedopen.h"

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/memvars.h"

namespace tamrel {

namespace {

// The header tells a sound layout (the table layer's one judgement of it): a refused opening of
// such a file is a table held elsewhere.
bool HeaderSound(const std::string& path) {
  const auto bytes = os::ReadFile(path);
  return bytes && table::HeadSizesFault(*bytes, static_cast<long long>(bytes->size())).empty();
}

}  // namespace

bool MyErrorHandler(const OpenFailure& e) {
  Memvars().Set("Ohiuu", Value(0));
  if (e.canRetry && e.tries < 3) return true;
  Memvars().Set("Ohiuu", Value(1));
  return false;
}

GuardedOpenResult GuardedOpen(const std::string& path, table::OpenOptions options) {
  GuardedOpenResult r;
  MemVars& mv = Memvars();
  mv.PushScope();
  mv.DeclarePrivate("Ohiuu", Value(0));
  for (int tries = 1;; ++tries) {
    try {
      r.area = &table::Areas().Use(path, options);
      // A success on the second or third try has to wipe what the failed tries left in the result.
      r.busy = false;
      r.error.clear();
      break;
    } catch (const table::TableError& e) {
      OpenFailure f;
      f.canRetry = os::FileExists(path) && HeaderSound(path);
      f.tries = tries;
      f.what = e.what();
      r.busy = f.canRetry;
      r.error = f.what;
      if (!MyErrorHandler(f)) break;
      gui::Ui().Sleep(5);  // the other holder may let it go in a moment
    }
  }
  // Ohiuu must be read before PopScope, which drops the private variable.
  if (mv.GetNum("Ohiuu") != 0) r.area = nullptr;
  mv.PopScope();
  return r;
}

TableState TableStateOf(const std::string& path) {
  if (!os::FileExists(path)) return TableState::Missing;
  auto& ws = table::Areas();
  const int previous = ws.CurrentNumber();
  table::OpenOptions o;
  o.exclusive = true;
  o.alias = "KORRUPT_TEST";
  const GuardedOpenResult r = GuardedOpen(path, o);
  TableState state = TableState::Sound;
  if (r.area) ws.Close(r.area->number());
  else state = r.busy ? TableState::Busy : TableState::Damaged;
  if (previous) ws.Select(previous);
  return state;
}

std::string TableStateText(TableState s) {
  switch (s) {
    case TableState::Busy: return "занята";
    case TableState::Damaged: return "испорчена или повреждена";
    case TableState::Missing: return "отсутствует";
    case TableState::Sound: return "в порядке";
  }
  return {};
}

bool CheckKorruptDB(const std::string& cFile) {
  const TableState s = TableStateOf(cFile);
  // A missing file passes too, so a caller that needs the table must test for it separately.
  return s == TableState::Missing || s == TableState::Sound;
}

}  // namespace tamrel
