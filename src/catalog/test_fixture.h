#pragma once
// Fixture of the catalog tests: a fresh data root, a private working context and work
// areas, and a notifier that records what the user was told and answers from a queue.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "catalog/notify.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"

namespace tamrel::testing {

struct RecordingNotifier : CatalogNotifier {
  std::vector<std::string> messages, questions, infos;
  std::deque<bool> answers;  // Yes/No answers; default: the preselected button
  void Message(const std::string& text, const std::string&) override { messages.push_back(text); }
  bool YesNo(const std::string& text, const std::string&, bool defaultNo) override {
    questions.push_back(text);
    if (answers.empty()) return !defaultNo;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  void TimedInfo(const std::string& text, double) override { infos.push_back(text); }
};

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = os::MakeTempFolder("catalog");
    SetContextForTests(&ctx_);
    table::SetWorkspaceForTests(&ws_);
    SetCatalogNotifierForTests(&ui_);
    ctx_.MARV = os::WithSeparator(root_);
    ctx_.GODD = 2021;
    ctx_.nKvart = 3;
    ctx_.nam_peri = "9 месяцев 2021 г.";
    os::MakeFolders(root_ + "/WED");
  }
  void TearDown() override {
    ws_.CloseAll();
    SetCatalogNotifierForTests(nullptr);
    table::SetWorkspaceForTests(nullptr);
    SetContextForTests(nullptr);
    os::RemoveFolderTree(root_);
  }
  std::string P(const std::string& rel) const { return os::WithSeparator(root_) + rel; }

  std::string root_;
  WorkContext ctx_;
  table::Workspace ws_;
  RecordingNotifier ui_;
};

}  // namespace tamrel::testing
