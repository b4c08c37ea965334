// The program on a fresh demo root with the transfer programs' credentials in a config folder
// of the test's own: for waits on a server that never answers.
#pragma once

#include <cstdlib>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "catalog/settings.h"
#include "platform/gui/events.h"

#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "program_driver.h"

namespace tamrel {

class NetworkWait : public ProgramRunTest {
 protected:
  void SetUp() override {
    ProgramRunTest::SetUp();
    config_ = base_ + "/config";
    os::MakeFolders(config_);
    ASSERT_TRUE(os::WriteFileSafe(config_ + "/netrc", "machine 127.0.0.1 login inst password demo-wait\n"));
    std::filesystem::permissions(config_ + "/netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const char* old = std::getenv("TAMREL_CONFIG_DIR");
    oldConfig_ = old ? old : "";
    hadConfig_ = old != nullptr;
    setenv("TAMREL_CONFIG_DIR", config_.c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_) setenv("TAMREL_CONFIG_DIR", oldConfig_.c_str(), 1);
    else unsetenv("TAMREL_CONFIG_DIR");
    ProgramRunTest::TearDown();
  }
  // The server settings point at a silent server on `port`; the update's installer is a
  // script whose start would mean that a stopped download was installed.
  void ServeSilently(int port) {
    const std::string program = os::WithSeparator(program_);
    ASSERT_TRUE(os::WriteFileSafe(program + "Sevlan", "#!/bin/sh\necho started > \"$(pwd)/sevlan-started\"\n"));
    std::filesystem::permissions(program + "Sevlan", std::filesystem::perms::owner_all);
    WriteNamedSettings(root_ + "/PARAMB.dbf",
                       {{"PRM_IPSERVER", "", Value("127.0.0.1")}, {"PRM_PORT", "", Value(std::to_string(port))}});
  }
  // The first institution may send: every form of the nine months' catalogue there (the demo
  // leaves some unopened; they are made from their blanks, as opening them does) and checked
  // without errors.
  void ReadyToSend() {
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    std::vector<std::string> stems;
    table::WorkArea& cat = ws.Use(os::ResolveOrSame(root_ + "/WED/OTHE263.DBF"), ro);
    for (cat.GoTop(); !cat.Eof(); cat.Skip()) {
      const std::string fail = Upper(AllTrim(cat.Get("FAIL").str()));
      stems.push_back(fail.substr(0, fail.size() - 4));
    }
    for (const std::string& stem : stems) {
      const std::string form = root_ + "/DBF/D1/" + stem + "263.DBF";
      if (os::FileExists(os::ResolveOrSame(form))) continue;
      ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(root_ + "/WED/20263/" + stem + ".DBF"), form)) << stem;
    }
    table::WorkArea& school = ws.Use(os::ResolveOrSame(root_ + "/SCHOOL26.dbf"));
    for (school.GoTop(); !school.Eof(); school.Skip()) {
      if (static_cast<long>(school.Get("KOD").num()) != 1) continue;
      ASSERT_TRUE(school.RLock());
      school.Put("NUM_ERROR", Value(0));
    }
    ws.CloseAll();
  }
  // The institution's forms as they are now, by file name.
  std::map<std::string, std::string> Forms() const {
    std::map<std::string, std::string> forms;
    for (const std::string& f : os::ListFolder(root_ + "/DBF/D1/", "*", os::ListKind::Files))
      forms[f] = os::ReadFile(root_ + "/DBF/D1/" + f).value_or("");
    return forms;
  }
  // The user's steps, each when the main window is idle: the first institution, the wait's menu
  // item in the given role (step 2 while it waits), the program left.
  void WaitSteps(QTimer& idle, int& step, int role, int menu, const std::string& item) {
    WaitSteps(idle, step, role, [menu, item] { ASSERT_TRUE(ChooseMenuItem(menu, item)); });
  }
  // As above, the wait started by `start` (a toolbar button, say).
  void WaitSteps(QTimer& idle, int& step, int role, std::function<void()> start) {
    OnIdle(idle, [this, &step, role, start = std::move(start)]() {
      if (step == 0 && ctx_.nKvart == 3) {
        step = 1;
        Post(gui::ev::Activate, ToolbarButton(4244));
      } else if (step == 1 && ctx_.kodorg != 0) {
        step = 2;
        ctx_.P_PRM_USER = role;
        start();
      } else if (step == 2) {
        step = 3;
        ASSERT_TRUE(QuitFromMenu());
      }
    });
  }
  std::string config_, oldConfig_;
  bool hadConfig_ = false;
};

}  // namespace tamrel
