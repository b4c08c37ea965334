/*
 * Swaps the program's global context, memory variables and workspace for members of the test
 * object, so code that reaches for globals finds this test's own state. SetUp installs the
 * pointers, and TearDown nulls them before the members die. A derived SetUp calls this one first,
 * then adjusts ctx_ and vars_.
 */
#pragma once
// Common fixture of the consolidation tests: a fresh data root, a private working context
// (nine months of 2026, kind 1, a consolidating user), memory variables, work areas and the
// scripted UI port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include "catalog/dialogs.h"
#include "catalog/testing.h"
#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"
#include "ui/runprogress.h"
#include "ui/testing.h"

namespace tamrel::testing {

class ConsolidationFixture : public ::testing::Test {
 protected:
  explicit ConsolidationFixture(std::string_view rootName) : root_{rootName} {}

  void SetUp() override {
    gui::EnsureApplication();
    gui::ResetEventQueue();
    SetContextForTests(&ctx_);
    vars_.SetFallback(LookupContextField);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    table::SetDeleted(true);
    ClearActionsForTests();
    vars_.DeclarePublic("nVKOL769", Value(3));
    // The slash is needed because file names are appended directly, as in MARV + "SCHOOL26.dbf".
    ctx_.MARV = root_.path() + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.MEDIKI = 1;
    ctx_.P_PRM_USER = 1;
    ctx_.NUFA = 1;
  }
  void TearDown() override {
    // Hooks may capture a test's locals by reference, and a failed ASSERT returns before the test
    // resets them.
    SetStopRequestForTests({});
    SetDialogShownHookForTests({});
    // Deferred deletions otherwise wait for an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gui::ResetEventQueue();
    ws_.CloseAll();
    ClearActionsForTests();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }

  TempRoot root_;
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  // Declared after ui_, which it refers to, and so destroyed before it.
  gui::ScopedUi scoped_{ui_};
};

}  // namespace tamrel::testing
