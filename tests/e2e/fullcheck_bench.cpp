// The full check of one demo institution (all its forms, recalculation, in-form checks,
// collectors, links, reconciliation) on a fresh demo root, in the program's own process with
// its main window; the boxes are answered by the scripted port, which waits for nothing.
#include <cstdlib>
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include <chrono>
#include <string>

#include "catalog/school.h"
#include "catalog/select.h"
#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "shell/mainwindow.h"
#include "shell/startup.h"
#include "support/test_control.h"
#include "ui/actions.h"
#include "ui/services.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

void FullCheck(benchmark::State& state) {
  gui::EnsureApplication();
  const std::string base = tamrel::testing::TempFolder("tamrel-bench");
  const std::string root = base + "/root", program = base + "/program";
  const os::ProcessResult made = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root, program}, base, os::HangGuardMs());
  if (!made.started || made.exitCode != 0) {
    state.SkipWithError("make_demo failed");
    return;
  }
  os::SetProgramFolder(os::WithSeparator(program));
  gui::SetDesktopSizeForTests({1280, 1024});
  WorkContext ctx;
  MemVars vars;
  table::Workspace ws;
  gui::ScriptedUi ui;
  ui.showDialogs = false;
  gui::ScopedUi scoped(ui);
  SetContextForTests(&ctx);
  vars.SetFallback(LookupContextField);
  SetMemvarsForTests(&vars);
  table::SetWorkspaceForTests(&ws);
  InitUiServices();
  RegisterShellActions();
  AppSys();
  if (!MainStartup()) {
    state.SkipWithError("start-up failed");
    return;
  }
  CallAction("Vibr_Peri", {Value(3)});
  ChooseInstitution(GetDirSchool(), state.range(0), "");
  // The first check of the program run compiles the period's formulas: timed on its own.
  const auto t0 = std::chrono::steady_clock::now();
  CallAction("Proverk2", {Value(2299)});
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  for (auto _ : state) {
    ui.clear();
    CallAction("Proverk2", {Value(2299)});
  }
  DestroyMainWindow();
  ws.CloseAll();
  table::SetWorkspaceForTests(nullptr);
  SetMemvarsForTests(nullptr);
  SetContextForTests(nullptr);
  os::RemoveFolderTree(base);
}

BENCHMARK(FullCheck)->Arg(1)->Arg(5)->Iterations(std::getenv("TAMREL_BENCH_SMOKE") ? 1 : 30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
