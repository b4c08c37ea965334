// A run's progress record: one format and one writer for every kind, an older record read by its
// file name, a record of a kind this version does not know left in place and named.
#include "platform/os/swap_progress.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <string>
#include <vector>

#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"

namespace tamrel::os {
namespace {

class ProgressRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = WithSeparator(tamrel::testing::TempFolder("progress-record"));
    ProgressKind k;
    k.owns = [](const std::string& n) { return n == "TESTALL.RUN" || n == "testall.run"; };
    k.settle = [this](const std::string& root) {
      settled_.push_back(root);
      const std::string path = WithSeparator(root) + "TESTALL.RUN";
      if (!FileExists(path)) return false;
      if (const auto r = ReadProgressRecord(path)) read_.push_back(*r);
      EraseProgressRecord(path, "test-all", {"carried", "pending"});
      return true;
    };
    RegisterProgressKind("test-all", k);
  }
  void TearDown() override {
    RegisterProgressKind("test-all", {});  // its settle names this fixture
    RemoveFolderTree(root_);
  }
  std::string root_;
  std::vector<std::string> settled_;
  std::vector<ProgressRecord> read_;
};

TEST_F(ProgressRecordTest, ARecordWrittenIsReadWholeAndSettledByItsKind) {
  ProgressRecord r;
  r.kind = "test-all";
  r.names = "D1";
  r.started = "01.02.2026 10:00";
  r.lines = {{"carried", "1\tПервое"}, {"pending", "2\tВторое"}, {"carried", "3"}};
  // Whole through a temporary: the folder holds the record alone afterwards.
  long long flushes = 0;
  SetSyncObserverForTests([&](const std::string&, bool folder) { flushes += folder ? 1 : 0; });
  ASSERT_TRUE(WriteProgressRecord(root_ + "TESTALL.RUN", r));
  SetSyncObserverForTests({});
  EXPECT_GE(flushes, 1);
  EXPECT_EQ(ListFolder(root_, "*", ListKind::Files), std::vector<std::string>{"TESTALL.RUN"});
  const auto back = ReadProgressRecord(root_ + "TESTALL.RUN");
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->previous);
  EXPECT_EQ(back->kind, "test-all");
  EXPECT_EQ(back->names, "D1");
  EXPECT_EQ(back->started, "01.02.2026 10:00");
  EXPECT_EQ(back->lines, r.lines);
  EXPECT_EQ(back->Value("pending"), "2\tВторое");

  std::vector<std::string> refused;
  EXPECT_TRUE(SettleProgressRecords(root_, &refused));
  EXPECT_TRUE(refused.empty());
  ASSERT_EQ(read_.size(), 1u);
  EXPECT_EQ(read_[0].lines, r.lines);
  EXPECT_FALSE(FileExists(root_ + "TESTALL.RUN"));
  EXPECT_FALSE(SettleProgressRecords(root_, &refused));  // nothing left to tell
}

// A file under a record's name that does not read as one of the kind (a user's notes, an empty
// file, another kind's record, lines the kind never writes) is kept by the one erase of records.
TEST_F(ProgressRecordTest, TheEraseTakesOnlyARecordOfItsKind) {
  const std::pair<std::string, bool> cases[] = {
      {"run\ttest-all\nnames\tD1\nstarted\t01.02.2026\ncarried\t1\n", true},
      {"started\t01.02.2026 10:00\npending\t2\n", true},
      {"run\ttest-all\n", true},
      {"", false},
      {"мои заметки\n", false},
      {"run\tother-kind\ncarried\t1\n", false},
      {"run\ttest-all\ncarried\t1\nnotes\tмои\n", false},
      {"\x01\x02\xff", false}};
  for (const auto& [text, erased] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(WriteFileSafe(root_ + "TESTALL.RUN", text));
    EXPECT_EQ(EraseProgressRecord(root_ + "TESTALL.RUN", "test-all", {"carried", "pending"}), erased);
    EXPECT_EQ(ReadFile(root_ + "TESTALL.RUN").has_value(), !erased);
  }
}

// A run writes its record only where nothing or a record of its kind stands, in any letter case:
// a user's file under the record's name is named and kept.
TEST_F(ProgressRecordTest, ARunsRecordIsNotWrittenOverAUsersFileOfItsName) {
  const std::pair<std::string, bool> cases[] = {
      {"run\ttest-all\nnames\tD1\nstarted\t01.02.2026\ncarried\t1\n", true},
      {"started\t01.02.2026 10:00\npending\t2\n", true},
      {"мои заметки\n", false},
      {"run\tother-kind\ncarried\t1\n", false},
      {"", false}};
  EXPECT_EQ(WhyNotRecordPlace(root_ + "TESTALL.RUN", "test-all", {"carried", "pending"}), "");
  for (const std::string name : {"TESTALL.RUN", "testall.run"})
    for (const auto& [text, ours] : cases) {
      SCOPED_TRACE(name + ": " + text);
      ASSERT_TRUE(WriteFileSafe(root_ + name, text));
      const std::string why = WhyNotRecordPlace(root_ + "TESTALL.RUN", "test-all", {"carried", "pending"});
      EXPECT_EQ(why.empty(), ours) << why;
      if (!ours) {
        EXPECT_NE(why.find(root_ + name), std::string::npos) << why;
      }
      ASSERT_TRUE(EraseFile(root_ + name));
    }
  ASSERT_TRUE(MakeFolders(root_ + "TESTALL.RUN"));
  EXPECT_NE(WhyNotRecordPlace(root_ + "TESTALL.RUN", "test-all", {"carried"}), "");
}

// The previous version wrote the kind's lines alone: read as the kind whose file name it has.
TEST_F(ProgressRecordTest, AnOlderRecordIsReadByItsFileName) {
  ASSERT_TRUE(WriteFileSafe(root_ + "TESTALL.RUN", "started\t01.02.2026 10:00\ncarried\t1\tПервое\npending\t2\n"));
  const auto back = ReadProgressRecord(root_ + "TESTALL.RUN");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->previous);
  EXPECT_EQ(back->kind, "test-all");
  EXPECT_EQ(back->started, "01.02.2026 10:00");
  const std::vector<std::pair<std::string, std::string>> lines = {{"carried", "1\tПервое"}, {"pending", "2"}};
  EXPECT_EQ(back->lines, lines);
  EXPECT_TRUE(SettleProgressRecords(root_));
  EXPECT_EQ(read_.size(), 1u);
}

// A record of a kind no registrar of this program states is never settled as another kind nor
// removed: it is named to the user and left where it is.
TEST_F(ProgressRecordTest, ARecordOfAnUnknownKindIsNamedAndLeftInPlace) {
  ProgressRecord r;
  r.kind = "next-version-run";
  r.names = "D4";
  r.started = "03.02.2026 09:15";
  ASSERT_TRUE(WriteProgressRecord(root_ + "NEWKIND.RUN", r));
  // A file of that extension that is not a record of the program is not taken for one.
  ASSERT_TRUE(WriteFileSafe(root_ + "NOTES.RUN", "просто текст\n"));
  std::vector<std::string> refused;
  EXPECT_TRUE(SettleProgressRecords(root_, &refused));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("NEWKIND.RUN"), std::string::npos) << refused[0];
  EXPECT_NE(refused[0].find("next-version-run"), std::string::npos) << refused[0];
  EXPECT_TRUE(FileExists(root_ + "NEWKIND.RUN"));
  EXPECT_TRUE(FileExists(root_ + "NOTES.RUN"));
  EXPECT_TRUE(read_.empty());
}

}  // namespace
}  // namespace tamrel::os
