#include "platform/table/journal_mark.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/os/paths.h"
#include "platform/table/internal.h"
#include "platform/table/table.h"
#include "support/dbf_fixture.h"

namespace tamrel::table {
namespace {

// A live run's journal is one; a user's file under a journal's name (a text, a journal's bytes
// with another head), a link to a journal and nothing at all are none.
TEST(JournalMarkTest, AJournalIsToldByItsHeadNotByItsName) {
  testing::TempRoot root;
  const std::string dbf = root.File("t.dbf");
  testing::MakeDbf(dbf, {{"N1", 'N', 10, 2}}, {{Value(1.0)}, {Value(2.0)}});
  const std::string journal = detail::JournalPath(dbf);
  std::string bytes;
  {
    Workspace ws;
    WorkArea& w = ws.Use(dbf);
    WriteRun run(w);
    ASSERT_TRUE(w.RLock(1));
    w.PutFields({{1, Value(5.0)}});
    ASSERT_TRUE(os::FileExists(journal));
    EXPECT_TRUE(IsRunJournal(journal));
    bytes = *os::ReadFile(journal);
    run.Commit();
    w.UnlockAll();
  }
  const std::string other = root.File("u.dbf-journal");
  for (const std::string& text : {std::string("мои заметки о таблице\n"), "X" + bytes.substr(1), bytes.substr(0, 7)}) {
    ASSERT_TRUE(os::WriteFileSafe(other, text));
    EXPECT_FALSE(IsRunJournal(other)) << text.size();
  }
  ASSERT_TRUE(os::WriteFileSafe(other, bytes));
  EXPECT_TRUE(IsRunJournal(other));
  const std::string link = root.File("v.dbf-journal");
  ASSERT_EQ(symlink(other.c_str(), link.c_str()), 0);
  EXPECT_FALSE(IsRunJournal(link));
  EXPECT_FALSE(IsRunJournal(root.File("w.dbf-journal")));
}

}  // namespace
}  // namespace tamrel::table
