/*
 * Points the program's global context and workspace at members of the fixture, so catalog code
 * under test runs unchanged on private state. SetUp installs them and fills in a period; TearDown
 * undoes this in reverse.
 */
#pragma once
// Fixture of the catalog tests: a fresh data root, a private working context and work
// areas, and the scripted UI port.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"

namespace tamrel::testing {

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tamrel::testing::TempFolder("catalog");
    SetContextForTests(&ctx_);
    table::SetWorkspaceForTests(&ws_);
    ctx_.MARV = os::WithSeparator(root_);
    // Year, quarter and name describe one period, the third quarter of 2021, and get code such as
    // PRIEM2 past its "no period" check.
    ctx_.GODD = 2021;
    ctx_.nKvart = 3;
    ctx_.nam_peri = "9 месяцев 2021 г.";
    os::MakeFolders(root_ + "/WED");
  }
  void TearDown() override {
    // Tables are closed first, since Windows does not delete files that are still open.
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetContextForTests(nullptr);
    os::RemoveFolderTree(root_);
  }
  std::string P(const std::string& rel) const { return os::WithSeparator(root_) + rel; }

  std::string root_;
  WorkContext ctx_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  // Declared after ui_, so it is destroyed before the port it refers to.
  gui::ScopedUi scoped_{ui_};
  std::vector<std::string> messages() const { return ui_.texts("message"); }
  std::vector<std::string> questions() const { return ui_.texts("confirm"); }
  std::vector<std::string> infos() const { return ui_.texts("info"); }
};

}  // namespace tamrel::testing
