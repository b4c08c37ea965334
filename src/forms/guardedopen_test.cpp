/*
 * Checks the retry rule on its own, then the guarded opening against a free table, a table held by
 * a second workspace and a file of plain text.
 */
#include "forms/guardedopen.h"

#include "forms/forms_fixture.h"

namespace tamrel {
namespace {

using testing::FormsTest;

class GuardedOpenTest : public FormsTest {};

TEST_F(GuardedOpenTest, HandlerRetriesWhatMayBeRetriedUpToThreeTries) {
  // The handler only sets Ohiuu, so the test provides the private scope that GuardedOpen otherwise
  // opens.
  vars_.PushScope();
  vars_.DeclarePrivate("Ohiuu", Value(0));
  struct Case {
    bool canRetry;
    int tries;
    bool again;
  } cases[] = {{true, 1, true}, {true, 2, true}, {true, 3, false}, {false, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tries);
    vars_.Set("Ohiuu", Value(0));
    EXPECT_EQ(MyErrorHandler({c.canRetry, c.tries, "x"}), c.again);
    EXPECT_EQ(vars_.GetNum("Ohiuu"), c.again ? 0 : 1);
  }
  vars_.PopScope();
}

TEST_F(GuardedOpenTest, OpeningReportsBusyAndDamagedAndLeavesNoFlagBehind) {
  MakeForm(TablePath(), {"N1"}, 2);
  table::OpenOptions ex;
  ex.exclusive = true;
  GuardedOpenResult r = GuardedOpen(TablePath(), ex);
  ASSERT_NE(r.area, nullptr);
  EXPECT_TRUE(r.area->exclusive());
  // The exclusive handle has to go first, or the second workspace could not open the table.
  ws_.CloseAll();
  EXPECT_FALSE(vars_.Exists("Ohiuu"));
  {
    table::Workspace other;  // another workplace
    other.Use(TablePath());
    ui_.clear();
    r = GuardedOpen(TablePath(), ex);
    EXPECT_EQ(r.area, nullptr);
    EXPECT_TRUE(r.busy);
    EXPECT_TRUE(ui_.texts("message").empty());  // nothing told: the caller decides
    other.CloseAll();
  }
  // Text has no sound table header, so canRetry is false and the opening gives up after one try.
  os::WriteFileSafe(TablePath(), "not a table at all, just some text");
  r = GuardedOpen(TablePath(), ex);
  EXPECT_EQ(r.area, nullptr);
  EXPECT_FALSE(r.busy);
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(vars_.Exists("Ohiuu"));
  EXPECT_EQ(ws_.Current(), nullptr);
}

}  // namespace
}  // namespace tamrel
