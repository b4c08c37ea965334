#pragma once
// Fixture of the XML-export tests: a fresh data root, a private working context and work
// areas, and the scripted UI port.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/table/testing.h"
#include "platform/xbase/memvars.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"

namespace tamrel::testing {

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tamrel::testing::TempFolder("xmlexport");
    SetContextForTests(&ctx_);
    table::SetWorkspaceForTests(&ws_);
    ctx_.MARV = os::WithSeparator(root_);
    ctx_.GODD = 2026;
    ctx_.nKvart = 4;
    SetMemvarsForTests(&vars_);
  }
  void TearDown() override {
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetContextForTests(nullptr);
    SetMemvarsForTests(nullptr);
    os::SetClockForTests(std::nullopt);
    os::RemoveFolderTree(root_);
  }
  std::string P(const std::string& rel) const { return os::WithSeparator(root_) + rel; }
  std::vector<std::string> messages() const { return ui_.texts("message"); }

  std::string root_;
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

}  // namespace tamrel::testing
