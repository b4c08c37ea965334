// A fresh demo root made by make_demo, the program folder beside it, and the program's
// stores replaced by the test's own, as the end-to-end tests need.
#pragma once

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QCoreApplication>
#include <QEvent>
#include <filesystem>
#include <map>
#include <string>

#include "catalog/dialogs.h"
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
#include "support/test_control.h"
#include "ui/actions.h"
#include "platform/os/hang_guard.h"

namespace tamrel {

// A demo root and its program folder as make_demo makes them, for the test at `root` and
// `program` (siblings). make_demo runs once per test program and sources; each test then gets a
// copy of that pristine pair: make_demo writes nothing else, and PUTI.DBF names the root by a
// relative path, so the copy is the same data root. A copy takes a fraction of a second where
// make_demo takes seconds (many times that under the sanitizers).
inline os::ProcessResult MakeDemoRoot(const std::string& sources, const std::string& root, const std::string& program,
                                      const std::string& workFolder) {
  namespace fs = std::filesystem;
  const fs::path rootPath(root), programPath(program);
  if (rootPath.parent_path() != programPath.parent_path())
    return os::RunProgram(TAMREL_MAKE_DEMO, {sources, root, program}, workFolder, os::HangGuardMs());
  struct Pristine {
    std::map<std::string, std::string> folders;  // sources + leaf names -> the folder holding the pair
    ~Pristine() {
      for (const auto& [key, folder] : folders) os::RemoveFolderTree(folder);
    }
  };
  static Pristine pristine;
  const std::string rootLeaf = rootPath.filename().string(), programLeaf = programPath.filename().string();
  const std::string key = sources + "\n" + rootLeaf + "\n" + programLeaf;
  auto it = pristine.folders.find(key);
  if (it == pristine.folders.end()) {
    const std::string folder = tamrel::testing::TempFolder("tamrel-demo-pristine");
    const os::ProcessResult made = os::RunProgram(
        TAMREL_MAKE_DEMO, {sources, folder + "/" + rootLeaf, folder + "/" + programLeaf}, folder, os::HangGuardMs());
    if (!made.started || made.timedOut || made.exitCode != 0) {
      os::RemoveFolderTree(folder);
      return made;
    }
    it = pristine.folders.emplace(key, folder).first;
  }
  os::ProcessResult copied;
  copied.started = true;
  copied.exitCode = 0;
  std::error_code ec;
  for (const std::string& leaf : {rootLeaf, programLeaf}) {
    fs::copy(fs::path(it->second) / leaf, rootPath.parent_path() / leaf, fs::copy_options::recursive, ec);
    if (ec) {
      copied.exitCode = 1;
      copied.error = "copy of the demo root: " + ec.message();
      return copied;
    }
  }
  return copied;
}

class DemoRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    base_ = tamrel::testing::TempFolder("tamrel-e2e");
    root_ = base_ + "/root";
    program_ = base_ + "/program";
    const os::ProcessResult r = MakeDemoRoot(DemoSources(), root_, program_, base_);
    ASSERT_TRUE(r.started && !r.timedOut && r.exitCode == 0) << "make_demo: " << r.error << " " << r.exitCode;
    os::SetProgramFolder(os::WithSeparator(program_));
    os::SetClockForTests(os::DateTime{2026, 10, 15, 9, 0, 0});
    gui::SetDesktopSizeForTests({1280, 1024});
    SetContextForTests(&ctx_);
    vars_.SetFallback(LookupContextField);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    ClearActionsForTests();
  }
  void TearDown() override {
    SetDialogShownHookForTests({});
    DestroyMainWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gui::ResetEventQueue();
    ws_.CloseAll();
    ClearActionsForTests();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
    os::SetClockForTests(std::nullopt);
    gui::SetDesktopSizeForTests({0, 0});
    os::RemoveFolderTree(base_);
  }

  // The sources of the root: the demo, or its state-owned root (demo/state).
  virtual std::string DemoSources() const { return TAMREL_DEMO_SOURCES; }

  static void Post(int event, gui::Part* part, const Value& mp1 = Value()) { gui::PostAppEvent(event, mp1, Value(), part); }
  static gui::Browse* ListOf(gui::Dialog& dlg) { return dynamic_cast<gui::Browse*>(FindPartByName(&dlg, "list")); }
  // The list's current line chosen, as a double click does: on a fresh list, its first.
  static void ChooseFirst(gui::Dialog& dlg) {
    gui::Browse* list = ListOf(dlg);
    ASSERT_NE(list, nullptr);
    list->forceStable();
    Post(gui::ev::ItemSelected, list);
  }
  // The institution list: the first, МБОУ СОШ № 1, and the list closed.
  static void ChooseFirstInstitution(gui::Dialog& dlg) {
    ChooseFirst(dlg);
    Post(gui::ev::Close, &dlg);
  }
  // The form's entry dialog closed, then the list of forms it was chosen from.
  static void CloseEntryAndFormList(gui::Dialog& entry) {
    Post(gui::ev::Close, &entry);
    if (gui::Dialog* list = OTHEWindow()) Post(gui::ev::Close, list);
  }

  std::string base_, root_, program_;
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

}  // namespace tamrel
