/*
 * Checks the locked write of one field, the data links built on it and RECLOCK, using a real table
 * of two records. Each test gets its own workspace, installed as the current one, and ReadDbf
 * reads the file again to show what was really stored. Conflicts over a lock come from a forked
 * child that holds a record and talks to the test through two pipes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/table/testing.h"
#include "support/dbf_fixture.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "ui/fieldlink.h"
#include "ui/reclock.h"

namespace tamrel {
namespace {

using tamrel::testing::MakeDbf;
using tamrel::testing::ReadDbf;
using tamrel::testing::TempRoot;

// A second process that holds the lock of one record until told to let it go.
class LockHolder {
 public:
  // Returns only after the child has reported 'L', so the record is locked when the test goes on;
  // 'F' means the child did not get it. The child then waits for one byte to unlock, answers 'U',
  // and waits for a second byte to exit.
  LockHolder(const std::string& path, long rec) {
    EXPECT_EQ(pipe(toChild_), 0);
    EXPECT_EQ(pipe(toParent_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // The child opens the table in a workspace of its own, so its lock does not pass through the
      // fixture's ws_.
      table::Workspace ws;
      table::WorkArea& w = ws.Use(path);
      w.GoTo(rec);
      char c = w.RLock() ? 'L' : 'F';
      (void)!write(toParent_[1], &c, 1);
      (void)!read(toChild_[0], &c, 1);
      w.UnlockAll();
      c = 'U';
      (void)!write(toParent_[1], &c, 1);
      (void)!read(toChild_[0], &c, 1);
      // _exit skips the destructors and exit handlers inherited from the test process, which must
      // run in the parent alone.
      _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(toParent_[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
  }
  // Waits for the child's 'U', so the lock is gone when this returns. The flag matters because the
  // destructor calls it again: a second 'r' would end the child, and the read would then wait for
  // an answer that never comes, since the parent itself keeps a write end open.
  void Release() {
    if (released_) return;
    char c = 'r';
    (void)!write(toChild_[1], &c, 1);
    (void)!read(toParent_[0], &c, 1);
    released_ = true;
  }
  // Unlocks if that has not been done, sends the byte that ends the child and collects it with
  // waitpid, so no process outlives the test.
  ~LockHolder() {
    Release();
    char c = 'q';
    (void)!write(toChild_[1], &c, 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) close(fd);
  }

 private:
  int toChild_[2];
  int toParent_[2];
  pid_t pid_ = -1;
  bool released_ = false;
};

class FieldLinkLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table::SetWorkspaceForTests(&ws_);
    path_ = root_.File("books.dbf");
    // The widths matter below: SUMMA takes five digits, so 1234567 does not fit, and NAME comes
    // back padded to ten characters. The alias BOOKS comes from the file name.
    MakeDbf(path_, {{"NAME", 'C', 10, 0}, {"SUMMA", 'N', 5, 0}},
            {{Value("first"), Value(1)}, {Value("second"), Value(2)}});
  }
  void TearDown() override {
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
  }
  TempRoot root_;
  table::Workspace ws_;
  std::string path_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

// Lets the record go during the third pause.
class ReleasingUi : public gui::ScriptedUi {
 public:
  LockHolder* holder = nullptr;
  int waits = 0;
  int WaitKey(double seconds) override {
    // The lock goes before the third pause begins, so the attempt that follows succeeds and waits
    // stays at 3.
    if (++waits == 3 && holder) holder->Release();
    return ScriptedUi::WaitKey(seconds);
  }
};

TEST_F(FieldLinkLockTest, ReclockAgainstAnotherProcess) {
  table::WorkArea& w = ws_.Use(path_);
  w.GoTo(1);
  {
    LockHolder holder(path_, 1);
    // Answers No to the one question, which comes after ten pauses and ends the attempt without a
    // lock.
    ui_.confirmAnswers = {false};
    // The callers' pattern: the fields are written only under the lock.
    if (RECLOCK(5)) w.Put("SUMMA", Value(8));
    EXPECT_EQ(ui_.texts("waitkey").size(), 10u);
    ASSERT_EQ(ui_.texts("confirm").size(), 1u);
    EXPECT_EQ(ui_.texts("confirm")[0], "НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ?");
    EXPECT_EQ(ui_.titles("confirm")[0], "    ");
    EXPECT_FALSE(w.IsLocked(1));
    EXPECT_EQ(w.RecNo(), 1);
    EXPECT_EQ(ReadDbf(path_)[0][1].num(), 1);  // No: nothing written

    ReleasingUi releasing;
    releasing.holder = &holder;
    // Takes the place of ui_ until the block ends, so the second RECLOCK pauses in the object that
    // frees the record.
    gui::ScopedUi scoped(releasing);
    EXPECT_TRUE(RECLOCK(5));
    EXPECT_EQ(releasing.waits, 3);
    EXPECT_TRUE(releasing.texts("confirm").empty());
    EXPECT_TRUE(w.IsLocked(1));
    w.Put("SUMMA", Value(9));
    w.UnlockAll();
  }
  EXPECT_EQ(ReadDbf(path_)[0][1].num(), 9);
}

TEST_F(FieldLinkLockTest, WriteFieldRefusedByAnotherProcess) {
  table::WorkArea& w = ws_.Use(path_);
  w.GoTo(2);
  LockHolder holder(path_, 2);
  // Starts as true, so a false afterwards can only have been set by WriteField.
  bool written = true;
  Value now = WriteField("SUMMA", Value(5), &written);
  EXPECT_FALSE(written);
  EXPECT_EQ(now.num(), 2);  // the table keeps the old value, and the caller sees it
  EXPECT_EQ(ReadDbf(path_)[1][1].num(), 2);
  EXPECT_TRUE(ui_.log.empty());  // a refused lock says nothing
}

TEST_F(FieldLinkLockTest, WriteFieldKeepsTheCallersLock) {
  table::WorkArea& w = ws_.Use(path_);
  w.GoTo(1);
  // WriteField sees that the record is already locked and tells its guard not to release it.
  ASSERT_TRUE(w.RLock(1));
  bool written = false;
  EXPECT_EQ(WriteField("FIELD->SUMMA", Value(7), &written).num(), 7);
  EXPECT_TRUE(written);
  EXPECT_TRUE(w.IsLocked(1));
  w.UnlockAll();
  // A lock taken by WriteField itself is let go again.
  EXPECT_EQ(WriteField("BOOKS->NAME", Value("x"), &written).str(), "x         ");
  EXPECT_TRUE(written);
  EXPECT_FALSE(w.IsLocked(1));
  EXPECT_EQ(ReadDbf(path_)[0][1].num(), 7);
}

TEST_F(FieldLinkLockTest, WriteFieldReportsAValueThatDoesNotFit) {
  table::WorkArea& w = ws_.Use(path_);
  w.GoTo(1);
  bool written = true;
  // The table layer throws for the oversized number. WriteField turns that into one message,
  // returns the old value 1 and still releases the lock it took.
  EXPECT_EQ(WriteField("SUMMA", Value(1234567), &written).num(), 1);
  EXPECT_FALSE(written);
  EXPECT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_FALSE(w.IsLocked(1));
}

TEST_F(FieldLinkLockTest, Blocks) {
  table::WorkArea& w = ws_.Use(path_);
  w.GoTo(1);
  // An empty link stands for a field that the current area lacks.
  EXPECT_FALSE(EditBlock("NOSUCH"));
  EXPECT_FALSE(FieldBlockTrimmed("NOSUCH", "C"));
  DataLink edit = EditBlock("SUMMA");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit(std::nullopt).num(), 1);
  EXPECT_EQ(edit(Value()).num(), 1);  // NIL reads
  EXPECT_EQ(edit(Value(7)).num(), 7);
  EXPECT_FALSE(w.IsLocked(1));
  EXPECT_EQ(ReadDbf(path_)[0][1].num(), 7);
  DataLink aliased = EditBlock("BOOKS->NAME");
  ASSERT_TRUE(aliased);
  EXPECT_EQ(aliased(std::nullopt).str(), "first     ");

  DataLink trimmed = FieldBlockTrimmed("NAME", "C");
  EXPECT_EQ(trimmed(std::nullopt).str(), "first");
  DataLink num = FieldBlockTrimmed("SUMMA", "N");
  EXPECT_EQ(num(std::nullopt).num(), 7);
  ASSERT_TRUE(w.RLock(1));  // the plain assignment takes no lock of its own
  // The link returns its argument as given, hence no padding here, while the file holds the padded
  // text.
  EXPECT_EQ(trimmed(Value("third")).str(), "third");
  w.UnlockAll();
  EXPECT_EQ(ReadDbf(path_)[0][0].str(), "third     ");
}

// The link stays on the area it was made in, whichever area is current when it is used.
TEST_F(FieldLinkLockTest, EditBlockStaysOnItsOwnArea) {
  table::WorkArea& w = ws_.Use(path_);
  w.GoTo(1);
  // Both links are made while BOOKS is current and carry that alias from then on, whether the name
  // came bare or with FIELD.
  DataLink edit = EditBlock("SUMMA");
  DataLink qualified = EditBlock("FIELD->NAME");
  ASSERT_TRUE(edit && qualified);
  table::OpenOptions other;
  other.alias = "OTHER";
  table::WorkArea& o = ws_.Use(path_, other);  // the same table, on another record
  o.GoTo(2);
  ASSERT_EQ(ws_.Current(), &o);
  // Reads 1 from record 1 of BOOKS; following the current area would give 2, from record 2 of
  // OTHER.
  EXPECT_EQ(edit(std::nullopt).num(), 1);
  EXPECT_EQ(edit(Value(6)).num(), 6);
  EXPECT_EQ(qualified(Value("own")).str(), "own       ");
  EXPECT_EQ(ReadDbf(path_)[0][1].num(), 6);
  EXPECT_EQ(ReadDbf(path_)[0][0].str(), "own       ");
  EXPECT_EQ(ReadDbf(path_)[1][1].num(), 2);
  EXPECT_EQ(ReadDbf(path_)[1][0].str(), "second    ");
}

TEST(VarBlock, BoundAndCopied) {
  Value arr = Value::Array({Value(1), Value(2)});
  // The link keeps a plain pointer to the second element, so the array must stay alive and must
  // not be resized while the link is in use.
  DataLink bound = varBlock(&arr.arr()[1]);
  EXPECT_EQ(bound(std::nullopt).num(), 2);
  bound(Value(5));
  EXPECT_EQ(arr.arr()[1].num(), 5);
  bound(Value());  // one argument that is NIL is stored
  EXPECT_TRUE(arr.arr()[1].IsNil());

  Value x(3);
  DataLink copy = varBlock(x);
  // The copy belongs to the link and lasts between calls: it holds 4 while x stays 3.
  copy(Value(4));
  EXPECT_EQ(x.num(), 3);
  EXPECT_EQ(copy(std::nullopt).num(), 4);
}

}  // namespace
}  // namespace tamrel
