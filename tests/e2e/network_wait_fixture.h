// The program on a fresh demo root with the transfer programs' credentials in a config folder
// of the test's own: for waits on a server that never answers.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/paths.h"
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
  std::string config_, oldConfig_;
  bool hadConfig_ = false;
};

}  // namespace tamrel
