#include <gtest/gtest.h>

#include <vector>

#include "ui/reclock.h"

namespace tamrel {
namespace {

struct Script {
  int attempts = 0;
  int freeAt = -1;  // attempt number (1-based) that succeeds; -1 never
  std::vector<bool> answers;
  int questions = 0;
  int pauses = 0;
  RecLockSteps steps() {
    return {[this] { ++attempts; return freeAt > 0 && attempts >= freeAt; },
            [this](int ms) { EXPECT_EQ(ms, 500); ++pauses; },
            [this] {
              ++questions;
              if (answers.empty()) return false;
              bool a = answers.front();
              answers.erase(answers.begin());
              return a;
            }};
  }
};

TEST(RecLockCycle, AttemptsAndQuestions) {
  struct Case {
    double nsec;
    int freeAt;
    std::vector<bool> answers;
    bool result;
    int attempts;
    int questions;
  };
  const Case cases[] = {
      {5, 1, {}, true, 1, 0},             // free record: first attempt, no pause
      {5, 7, {}, true, 7, 0},             // released within the first cycle
      {5, -1, {}, false, 10, 1},          // held for good, No
      {5, -1, {true}, false, 20, 2},      // Yes gives another 10 attempts
      {5, 15, {true}, true, 15, 1},       // released during the second cycle
      {0.2, -1, {}, false, 1, 1},         // 0.2 s: one attempt
      {-1, -1, {true}, false, 0, 2},      // negative: no attempt, asks at once
      {0, 40, {}, true, 40, 0},           // without limit: never asks
  };
  for (const auto& c : cases) {
    Script s;
    s.freeAt = c.freeAt;
    s.answers = c.answers;
    EXPECT_EQ(RecLockCycle(c.nsec, s.steps()), c.result) << c.nsec << " " << c.freeAt;
    EXPECT_EQ(s.attempts, c.attempts) << c.nsec << " " << c.freeAt;
    EXPECT_EQ(s.questions, c.questions) << c.nsec << " " << c.freeAt;
  }
}

TEST(RecLockCycle, FreeRecordNeedsNoPause) {
  Script s;
  s.freeAt = 1;
  EXPECT_TRUE(RecLockCycle(5, s.steps()));
  EXPECT_EQ(s.pauses, 0);
}

}  // namespace
}  // namespace tamrel
