/*
 * Checks the DBF table engine and its NTX indexes, mostly on files in a temporary folder. Tables
 * are written by helpers or assembled byte by byte, then opened through work areas, so that both
 * decoded values and the bytes on disk can be compared. The tests go from fields and numbers
 * through navigation, work areas and locks to damaged files and indexes, and end with forked
 * processes sharing one table. The fixture sets the hiding of deleted records and the repair log
 * before each test and resets them after it, because both live outside the workspace.
 */
#include "platform/table/table.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <functional>
#include <random>

#include "platform/os/paths.h"
#include "platform/table/internal.h"
#include "support/dbf_fixture.h"

namespace tamrel::table {
namespace {

using testing::MakeDbf;
using testing::ReadDbf;
using testing::Row;
using testing::TempRoot;

// The order matters: work areas number these fields from 1 and the rows read back count from 0, so
// SUMMA is field 2 but column 1. A record takes 1 + 12 + 12 + 1 + 8 + 5 = 39 bytes.
const Structure kPeople = {{"NAME", 'C', 12, 0}, {"SUMMA", 'N', 12, 2}, {"OK", 'L', 1, 0},
                           {"DT", 'D', 8, 0}, {"CNT", 'N', 5, 0}};

// Members are destroyed in reverse order, so the workspace goes before the temporary folder it has
// files in. Repair messages from the engine are gathered in repairs_, where a test can see whether
// an index was rebuilt.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDeleted(true);
    SetRepairLog([this](const std::string& s) { repairs_.push_back(s); });
  }
  void TearDown() override {
    SetDeleted(true);
    // The logger captures this, so it must be removed before the fixture is destroyed.
    SetRepairLog({});
  }
  TempRoot root_;
  Workspace ws_;
  std::vector<std::string> repairs_;
};

// The third row is given no values and must read as blanks and zero. Text comes back padded to the
// field's width: the name has 11 characters and gains one space to fill 12, whichever code page
// stores it.
TEST_F(TableTest, RoundTripOfEveryFieldTypeAndBothCodePages) {
  for (auto cp : {text::CodePage::CP866, text::CodePage::CP1251}) {
    std::string path = root_.File(cp == text::CodePage::CP866 ? "t866.dbf" : "t1251.dbf");
    MakeDbf(path, kPeople,
            {{Value("Иванов Ёжик"), Value(1234.5), Value(true), Value(Date::FromYmd(2024, 2, 29)), Value(-7)},
             {Value("abc"), Value(-0.01), Value(false), Value(Date()), Value(0)},
             {}},
            cp);
    std::vector<Row> rows = ReadDbf(path, nullptr, cp);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0].str(), "Иванов Ёжик ");
    EXPECT_DOUBLE_EQ(rows[0][1].num(), 1234.5);
    EXPECT_EQ(rows[0][1].width(), 12);
    EXPECT_EQ(rows[0][1].decimals(), 2);
    EXPECT_TRUE(rows[0][2].logical());
    EXPECT_EQ(rows[0][3].date(), Date::FromYmd(2024, 2, 29));
    EXPECT_DOUBLE_EQ(rows[0][4].num(), -7);
    EXPECT_DOUBLE_EQ(rows[1][1].num(), -0.01);
    EXPECT_FALSE(rows[1][2].logical());
    EXPECT_TRUE(rows[1][3].date().IsEmpty());
    EXPECT_EQ(rows[2][0].str(), std::string(12, ' '));
    EXPECT_DOUBLE_EQ(rows[2][1].num(), 0);
    // The code page byte is in the file: opening without naming it decodes right.
    WorkArea& w = ws_.Use(path);
    EXPECT_EQ(w.codePage(), cp);
    EXPECT_EQ(w.Get("name").str(), "Иванов Ёжик ");
    ws_.CloseAll();
  }
}

// Each value is written and the raw field bytes compared, which shows rounding, right alignment
// and the limit of the width. 2.675 is slightly less than that in binary, yet must round to 2.68;
// 99999.994 still fits eight characters as 99999.99.
TEST_F(TableTest, NumbersRoundHalfAwayFromZeroAndRefuseWhatDoesNotFit) {
  std::string path = root_.File("n.dbf");
  CreateTable(path, {{"A", 'N', 8, 2}, {"B", 'N', 4, 0}});
  OpenOptions o;
  o.exclusive = true;
  WorkArea& w = ws_.Use(path, o);
  ASSERT_TRUE(w.AppendBlank());
  struct Case {
    int field;
    double in;
    std::string raw;
  } cases[] = {{1, 2.675, "    2.68"}, {1, -2.675, "   -2.68"}, {1, 0.005, "    0.01"},
               {1, -0.004, "    0.00"}, {1, 1.0 / 3, "    0.33"}, {1, 99999.994, "99999.99"},
               {2, 2.5, "   3"},       {2, -2.5, "  -3"},        {2, 9999, "9999"},
               {2, -999, "-999"}};
  for (const auto& c : cases) {
    w.Put(c.field, Value(c.in));
    EXPECT_EQ(std::string(w.Raw(c.field)), c.raw) << c.in;
  }
  // Rounding counts towards the width: 99999.995 becomes 100000.00, nine characters for a field of
  // eight, and -10000.00 is nine too. Each refusal must leave the 1.00 written just before it.
  for (double bad : {99999.995, 123456.0, -10000.0}) {
    w.Put(1, Value(1.0));
    EXPECT_THROW(w.Put(1, Value(bad)), TableError) << bad;
    EXPECT_EQ(std::string(w.Raw(1)), "    1.00");
  }
  EXPECT_THROW(w.Put(2, Value(10000)), TableError);
  EXPECT_THROW(w.Put(2, Value("text")), TableError);  // wrong type
  w.GoTo(1);
  EXPECT_EQ(std::string(w.Raw(1)), "    1.00");  // nothing half-written
}

// FormatNumber takes value, width and decimals, and returns false when the text does not fit. The
// leading zero is given up before a number is refused: 0.5 fits width 3 as .50, while 1.50 needs
// four characters.
TEST(NumberText, FormatsAndParsesFieldText) {
  std::string out;
  EXPECT_TRUE(detail::FormatNumber(0.5, 3, 2, out));
  EXPECT_EQ(out, ".50");  // no room for the leading zero
  EXPECT_TRUE(detail::FormatNumber(-0.5, 4, 2, out));
  EXPECT_EQ(out, "-.50");
  EXPECT_FALSE(detail::FormatNumber(1.5, 3, 2, out));
  EXPECT_TRUE(detail::FormatNumber(-0.001, 5, 2, out));
  EXPECT_EQ(out, " 0.00");  // no negative zero
  EXPECT_TRUE(detail::FormatNumber(12345678901234.57, 18, 2, out));
  EXPECT_EQ(out, " 12345678901234.57");
  EXPECT_TRUE(detail::FormatNumber(0.285 * 100, 4, 0, out));
  EXPECT_EQ(out, "  29");  // 28.499999999999996 is meant as 28.5
  // Blank text reads as zero and exponents are not understood: 1e5 stops at the letter and gives
  // 1, where strtod gives 100000. The conditional in the check allows for that one case.
  for (const char* t : {"", "   ", "  -12.50", "+3", "1e5", "  12.3456789012345678901"})
    EXPECT_DOUBLE_EQ(WorkArea::ParseFieldNumber(t), std::strtod(t, nullptr) == 1e5 ? 1 : std::strtod(t, nullptr)) << t;
}

TEST(NumberText, FastParseAgreesWithStrtod) {
  std::mt19937_64 rng(7);
  std::string out;
  for (int i = 0; i < 20000; ++i) {
    int width = 1 + static_cast<int>(rng() % 20);
    // Decimals stay at most width - 2, leaving room for the point and a digit, and at most 15. A
    // width below 3 gets none.
    int dec = width >= 3 ? static_cast<int>(rng() % std::min(width - 1, 16)) : 0;
    if (dec > width - 2) dec = 0;
    double v = static_cast<double>(static_cast<int64_t>(rng() % 2000000000001ULL) - 1000000000000LL) /
               std::pow(10.0, static_cast<int>(rng() % 8));
    if (!detail::FormatNumber(v, width, dec, out)) continue;
    ASSERT_DOUBLE_EQ(WorkArea::ParseFieldNumber(out), std::strtod(out.c_str(), nullptr)) << "[" << out << "]";
  }
  for (const char* t : {"12345678.87654321", "-1234567890123456.7", "   00000009", " 1.", " .5", "- 5", "1 2", "9999999999999999999"})
    EXPECT_DOUBLE_EQ(WorkArea::ParseFieldNumber(t), std::strtod(t, nullptr) == 0 && std::string(t) == "- 5" ? 0 : (std::string(t) == "1 2" ? 1 : std::strtod(t, nullptr))) << t;
}

// The scan path's reading of a field with known decimals gives exactly what the general
// parser gives, for well-formed field texts and for any mix of the characters around them.
TEST(NumberText, ReadingWithKnownDecimalsAgreesWithTheGeneralParser) {
  std::mt19937_64 rng(11);
  std::string text;
  // Compares the bits, so 0.0 and -0.0 count as different and no small rounding difference passes,
  // as it would with ASSERT_DOUBLE_EQ.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (int i = 0; i < 200000; ++i) {
    const int width = 1 + static_cast<int>(rng() % 20);
    const int dec = static_cast<int>(rng() % static_cast<unsigned>(std::min(width, 16)));
    // Leaves at most 19 places besides the point; with widths up to 20 this drops only width 20
    // without decimals.
    if (width - (dec > 0 ? 1 : 0) > 19) continue;
    if (i % 2 == 0) {
      const double v = static_cast<double>(static_cast<int64_t>(rng() % 2000000000001ULL) - 1000000000000LL) /
                       std::pow(10.0, static_cast<int>(rng() % 8));
      if (!detail::FormatNumber(v, width, dec, text)) continue;
    } else {
      static const char kChars[] = "  -+.0123456789x";
      text.assign(static_cast<std::size_t>(width), ' ');
      for (char& c : text)
        if (rng() % 3 == 0) c = kChars[rng() % (sizeof kChars - 1)];
    }
    ASSERT_TRUE(same(WorkArea::ParseNumberAt(text.data(), width, dec), WorkArea::ParseFieldNumber(text)))
        << "[" << text << "] " << width << "," << dec;
  }
}

// Each character takes one byte in these code pages, so five letters of the longer text are kept.
// The table made without naming a code page cannot hold the euro sign: that Put must throw, name
// the file and leave the old text.
TEST_F(TableTest, TextIsCutToWidthAndUnencodableCharactersRefused) {
  std::string path = root_.File("c.dbf");
  CreateTable(path, {{"S", 'C', 5, 0}});
  OpenOptions o;
  o.exclusive = true;
  WorkArea& w = ws_.Use(path, o);
  w.AppendBlank();
  w.Put("S", Value("Привет, мир"));
  EXPECT_EQ(w.Get(1).str(), "Приве");
  try {
    w.Put("S", Value("a€b"));
    FAIL() << "no error";
  } catch (const TableError& e) {
    EXPECT_NE(std::string(e.what()).find("c.dbf"), std::string::npos);
  }
  EXPECT_EQ(w.Get(1).str(), "Приве");
  ws_.CloseAll();
  std::string p1251 = root_.File("w.dbf");
  CreateTable(p1251, {{"S", 'C', 5, 0}}, text::CodePage::CP1251);
  WorkArea& w2 = ws_.Use(p1251, o);
  w2.AppendBlank();
  w2.Put(1, Value("a€b"));  // the euro sign exists in 1251
  EXPECT_EQ(w2.Get(1).str(), "a€b  ");
}

// Records 1 and 4 are marked deleted, so navigation sees only 2 and 3. Past the end lies a phantom
// record, numbered one more than the physical count and reading as blank; a step back from it
// returns to 3, not to the deleted 4.
TEST_F(TableTest, DeletedRecordsHiddenPhantomRecordAndBofEof) {
  std::string path = root_.File("d.dbf");
  testing::MakeDbfDeleted(path, {{"N", 'N', 3, 0}},
                          {{Value(1)}, {Value(2)}, {Value(3)}, {Value(4)}}, {true, false, false, true});
  WorkArea& w = ws_.Use(path);
  EXPECT_EQ(w.RecNo(), 2);  // the first visible record
  EXPECT_FALSE(w.Bof());
  // Stepping before the first visible record sets Bof but leaves the position on it, so the next
  // step forward goes to 3.
  w.Skip(-1);
  EXPECT_TRUE(w.Bof());
  EXPECT_EQ(w.RecNo(), 2);
  w.Skip(1);
  EXPECT_EQ(w.RecNo(), 3);
  w.Skip(1);
  EXPECT_TRUE(w.Eof());
  EXPECT_EQ(w.RecNo(), 5);  // phantom: LastRec() + 1
  EXPECT_EQ(w.LastRec(), 4);
  EXPECT_DOUBLE_EQ(w.Get(1).num(), 0);
  EXPECT_EQ(std::string(w.Raw(1)), "   ");
  w.Skip(-1);
  EXPECT_EQ(w.RecNo(), 3);
  w.GoBottom();
  EXPECT_EQ(w.RecNo(), 3);
  w.GoTo(4);  // GoTo reaches deleted records
  EXPECT_TRUE(w.Deleted());
  w.GoTo(99);
  EXPECT_TRUE(w.Eof());
  SetDeleted(false);
  w.GoTop();
  EXPECT_EQ(w.RecNo(), 1);
  SetDeleted(true);
  // The filter works on top of the hiding of deleted records: 4 also satisfies it but stays out of
  // sight.
  w.SetFilter([](const WorkArea& a) { return a.GetNum(1) > 2; });
  w.GoTop();
  EXPECT_EQ(w.RecNo(), 3);
  w.Skip(1);
  EXPECT_TRUE(w.Eof());
  w.SetFilter([](const WorkArea&) { return false; });
  w.GoTop();
  EXPECT_TRUE(w.Eof());
  EXPECT_TRUE(w.Bof());
  w.SetFilter({});
  EXPECT_TRUE(w.Locate([](const WorkArea& a) { return a.GetNum(1) >= 2; }));
  EXPECT_EQ(w.RecNo(), 2);
  EXPECT_TRUE(w.Continue());
  EXPECT_EQ(w.RecNo(), 3);
  EXPECT_TRUE(w.Found());
  w.Skip(0);
  EXPECT_FALSE(w.Found());
  // Continue searches on from record 3, where the only record left is the deleted 4, so it fails
  // and ends at Eof.
  w.GoTo(3);
  EXPECT_FALSE(w.Continue());
  EXPECT_TRUE(w.Eof());
}

// An alias defaults to the file's name in capitals. FieldPos matches the alias part of a name
// against its own area, with FIELD and _FIELD standing for whichever area is asked. It returns 0
// for an unknown name, while Get throws.
TEST_F(TableTest, WorkAreasAliasesAndQualifiedNames) {
  std::string a = root_.File("Alpha.dbf"), b = root_.File("beta.dbf");
  MakeDbf(a, {{"X", 'N', 3, 0}}, {{Value(1)}, {Value(2)}});
  MakeDbf(b, {{"Y", 'C', 3, 0}}, {{Value("b")}});
  WorkArea& wa = ws_.Use(os::JoinPath(root_.path(), "ALPHA.DBF"));  // case-insensitive lookup
  EXPECT_EQ(wa.alias(), "ALPHA");
  EXPECT_EQ(wa.number(), 1);
  OpenOptions o;
  o.alias = "bb";
  WorkArea& wb = ws_.Use(b, o);
  EXPECT_EQ(wb.number(), 2);
  EXPECT_EQ(ws_.Current(), &wb);
  EXPECT_EQ(ws_.GetField("alpha->x").num(), 1);
  EXPECT_EQ(ws_.GetField("FIELD->Y").str(), "b  ");
  EXPECT_EQ(wa.FieldPos("ALPHA->X"), 1);
  EXPECT_EQ(wa.FieldPos("BB->X"), 0);
  EXPECT_FALSE(wa.HasField("Z"));
  for (const char* name : {"y", " Y ", "field->y", "_FIELD -> y", "Bb  ->Y"}) EXPECT_EQ(wb.FieldPos(name), 1) << name;
  for (const char* name : {"", "  ", "b->Y", "YY", "->Y"}) EXPECT_EQ(wb.FieldPos(name), 0) << name;
  EXPECT_THROW(wa.Get("Z"), TableError);
  EXPECT_EQ(ws_.Select("ALPHA"), &wa);
  EXPECT_EQ(ws_.CurrentNumber(), 1);
  // The same file in a second area needs another alias.
  EXPECT_THROW(ws_.Use(a), TableError);
  o.alias = "A2";
  WorkArea& a2 = ws_.Use(a, o);
  EXPECT_EQ(a2.number(), 3);
  a2.Skip(1);
  EXPECT_EQ(a2.RecNo(), 2);
  EXPECT_EQ(wa.RecNo(), 1);
  ws_.Close("BB");
  EXPECT_EQ(ws_.Find("BB"), nullptr);
  EXPECT_EQ(ws_.Use(b).number(), 2);  // the lowest free area
  ws_.Select(1);
  o.alias = "B3";
  // Without newArea the table opens in the selected area 1, and ALPHA, which was there, is closed.
  o.newArea = false;
  EXPECT_EQ(ws_.Use(b, o).number(), 1);  // replaces the current area's table
  EXPECT_EQ(ws_.Find("ALPHA"), nullptr);
}

TEST_F(TableTest, ExclusiveAndSharedOpensExcludeEachOther) {
  std::string p = root_.File("x.dbf");
  MakeDbf(p, {{"X", 'N', 3, 0}}, {{Value(1)}});
  OpenOptions ex;
  ex.exclusive = true;
  ex.alias = "E1";
  OpenOptions sh;
  sh.alias = "S1";
  ws_.Use(p, sh);
  EXPECT_THROW(ws_.Use(p, ex), TableError);
  ws_.Close("S1");
  ws_.Use(p, ex);
  EXPECT_THROW(ws_.Use(p, sh), TableError);
  EXPECT_THROW(CreateTable(p, {{"X", 'N', 3, 0}}), TableError);  // never overwrite an open table
  ws_.CloseAll();
  // No expectation macro is needed for these two shared opens: Use throws when it is refused, and
  // that would fail the test.
  ws_.Use(p, sh);
  sh.alias = "S2";
  ws_.Use(p, sh);
}

// Both areas live in one process, where classic per-process file locks would not conflict; the
// engine still has to refuse one area what the other holds.
TEST_F(TableTest, LocksOfTwoAreasOnOneFileSeeEachOther) {
  std::string p = root_.File("l.dbf");
  MakeDbf(p, {{"X", 'N', 3, 0}}, {{Value(1)}, {Value(2)}});
  OpenOptions o;
  o.alias = "A";
  WorkArea& a = ws_.Use(p, o);
  o.alias = "B";
  WorkArea& b = ws_.Use(p, o);
  o.alias = "C";
  ws_.Use(p, o);
  EXPECT_TRUE(a.RLock());
  EXPECT_FALSE(b.RLock());
  EXPECT_THROW(b.Put(1, Value(5)), TableError);  // writing needs the lock
  EXPECT_FALSE(b.FLock());
  // Classic POSIX locks are dropped when the process closes any descriptor of the file, which is
  // the case this guards against.
  ws_.Close("C");  // closing another handle keeps A's lock
  EXPECT_FALSE(b.RLock());
  EXPECT_TRUE(b.RLock(2));
  // The refused lock leaves A's lock on record 1 in place, as the Put that follows needs it.
  EXPECT_FALSE(a.RLock(2));
  a.Put(1, Value(7));
  b.GoTo(1);
  EXPECT_EQ(b.Get(1).num(), 7);  // written at once
  a.Unlock(1);
  EXPECT_TRUE(b.RLock());  // releases B's lock of record 2
  EXPECT_TRUE(a.RLock(2));
  a.UnlockAll();
  b.UnlockAll();
  // The file lock needs the table free of other areas' record locks, so both let go first. While A
  // holds it, B gets neither a record lock nor an append.
  EXPECT_TRUE(a.FLock());
  EXPECT_FALSE(b.RLock(2));
  EXPECT_FALSE(b.AppendBlank());
  EXPECT_EQ(b.LastRec(), 2);
  a.UnlockAll();
  // A stands on record 2 before B appends, so its next step must notice that the table has grown
  // instead of reaching Eof.
  a.GoBottom();
  EXPECT_TRUE(b.AppendBlank());
  a.Skip(1);  // the record appended by the other handle is reached
  EXPECT_EQ(a.RecNo(), 3);
  a.Skip(1);
  EXPECT_TRUE(a.Eof());
  EXPECT_TRUE(b.IsLocked(3));
  EXPECT_FALSE(a.RLock(3));  // the new record stays locked
  EXPECT_EQ(a.LastRec(), 3);
}

// A write cut off by an exception (a key that cannot be made, an index found damaged) leaves
// no lock held: another handle locks the record and the indexes and appends after it.
TEST_F(TableTest, AWriteCutOffByAnErrorLeavesNoLockHeld) {
  std::string p = root_.File("x.dbf");
  MakeDbf(p, {{"K", 'C', 4, 0}}, {{Value("a")}, {Value("b")}});
  bool keyFails = false;
  OpenOptions o;
  o.alias = "A";
  WorkArea& a = ws_.Use(p, o);
  a.CreateIndex(root_.File("x1.ntx"), "K");
  a.CreateIndex(root_.File("x2.ntx"), "K", false, [&keyFails](const WorkArea& w) {
    if (keyFails) throw TableError("ключ не вычислен", w.path());
    return w.Get(1);
  });
  o.alias = "B";
  WorkArea& b = ws_.Use(p, o);
  // Probes through a handle of its own: a writer's lock on that byte makes the shared attempt
  // fail.
  auto indexFree = [&](const char* name) {
    os::File f;
    EXPECT_TRUE(f.Open(root_.File(name), false));
    const bool free = f.TryLock(detail::kIndexByte, 1, os::File::LockKind::Shared);  // no writer holds it
    f.Unlock(detail::kIndexByte, 1);
    return free;
  };

  keyFails = true;
  EXPECT_THROW(a.AppendBlank(), TableError);
  keyFails = false;
  EXPECT_TRUE(b.RLock(3)) << "the failed append kept its record's lock";
  b.UnlockAll();
  EXPECT_TRUE(b.AppendBlank());
  b.UnlockAll();
  EXPECT_TRUE(indexFree("x1.ntx"));
  EXPECT_TRUE(indexFree("x2.ntx"));

  // The second index is damaged after it was opened: the first one's write lock goes back.
  std::string q = root_.File("y.dbf");
  MakeDbf(q, {{"K", 'C', 4, 0}}, {{Value("a")}, {Value("b")}});
  o.alias = "C";
  WorkArea& c = ws_.Use(q, o);
  c.CreateIndex(root_.File("y1.ntx"), "K");
  c.CreateIndex(root_.File("y2.ntx"), "K");
  {
    os::File f;
    ASSERT_TRUE(f.Open(root_.File("y2.ntx"), true));
    ASSERT_TRUE(f.Truncate(0));
  }
  // Put would also throw without the record lock, so it is taken first to make sure the error
  // comes from the damaged index.
  ASSERT_TRUE(c.RLock(1));
  EXPECT_THROW(c.Put(1, Value("c")), TableError);
  EXPECT_TRUE(indexFree("y1.ntx")) << "the first index stayed locked for writing";
}

// A reads the record, B then changes field 3, and A writes only fields 1 and 5. Writing back A's
// whole remembered record would restore the old true in field 3, so the false read at the end
// shows that only the named fields were replaced.
TEST_F(TableTest, SeveralFieldsInOneWriteKeepWhatAnotherHandleWroteBetweenThem) {
  std::string p = root_.File("f.dbf");
  MakeDbf(p, kPeople, {{Value("a"), Value(1), Value(true), Value(), Value(1)}});
  OpenOptions o;
  o.alias = "A";
  WorkArea& a = ws_.Use(p, o);
  o.alias = "B";
  WorkArea& b = ws_.Use(p, o);
  a.GoTo(1);
  ASSERT_TRUE(b.RLock());
  b.Put(3, Value(false));  // between the two fields A writes, after A read the record
  b.UnlockAll();
  EXPECT_THROW(a.PutFields({{2, Value(5)}}), TableError);  // writing needs the lock
  ASSERT_TRUE(a.RLock(1));
  // A value that does not fit refuses the whole write.
  EXPECT_THROW(a.PutFields({{1, Value("b")}, {5, Value(1234567)}}), TableError);
  a.PutFields({{1, Value("b")}, {5, Value(7)}});
  a.UnlockAll();
  b.GoTo(1);
  EXPECT_EQ(b.Get(1).str().substr(0, 2), "b ");
  EXPECT_EQ(b.Get(2).num(), 1);
  EXPECT_FALSE(b.Get(3).logical());
  EXPECT_EQ(b.Get(5).num(), 7);
}

TEST_F(TableTest, ReadOnlyRefusesWrites) {
  std::string p = root_.File("r.dbf");
  MakeDbf(p, {{"X", 'N', 3, 0}}, {{Value(1)}});
  OpenOptions o;
  o.readOnly = true;
  WorkArea& w = ws_.Use(p, o);
  EXPECT_THROW(w.AppendBlank(), TableError);
  // The lock is granted even here, so the refusal of the Put comes from the read-only mode and not
  // from a missing lock.
  EXPECT_TRUE(w.RLock());
  EXPECT_THROW(w.Put(1, Value(2)), TableError);
}

// Fields are paired by name, not position: KOD widens from 3 to 5 characters, GONE has no target
// and is dropped, NEW has no source. The second source record is deleted and hidden, so two are
// copied.
TEST_F(TableTest, AppendFromMatchesFieldsByName) {
  std::string src = root_.File("old.dbf"), dst = root_.File("new.dbf");
  testing::MakeDbfDeleted(src, {{"KOD", 'C', 3, 0}, {"SUM", 'N', 8, 2}, {"GONE", 'C', 2, 0}},
                          {{Value("001"), Value(1.5), Value("x")}, {Value("002"), Value(2.0)},
                           {Value("003"), Value(3.25)}},
                          {false, true, false});
  CreateTable(dst, {{"KOD", 'C', 5, 0}, {"NEW", 'L', 1, 0}, {"SUM", 'N', 10, 2}});
  OpenOptions o;
  o.exclusive = true;
  WorkArea& w = ws_.Use(dst, o);
  EXPECT_EQ(w.AppendFrom(src), 2);
  ws_.CloseAll();
  auto rows = ReadDbf(dst);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0].str(), "003  ");
  EXPECT_DOUBLE_EQ(rows[1][2].num(), 3.25);
}

// Source and target are the same file, so the copy must fix its end before it starts; following
// the growing count it would never finish. Two records become four.
TEST_F(TableTest, AppendFromTheSameTableCopiesItsRecordsOnce) {
  std::string p = root_.File("self.dbf");
  MakeDbf(p, {{"KOD", 'C', 3, 0}}, {{Value("001")}, {Value("002")}});
  WorkArea& w = ws_.Use(p);
  EXPECT_EQ(w.AppendFrom(p), 2);
  EXPECT_EQ(w.LastRec(), 4);
}

// The cases are a missing or half header, noise, a last record cut short, a record length of 99
// against the fields' 39, 50 records claimed where there are 2, and a header length of 0x7FFF =
// 32767 that runs past the file. Each error must name its file.
TEST_F(TableTest, DamagedFilesGiveAnErrorNamingTheFile) {
  std::string good = root_.File("good.dbf");
  MakeDbf(good, kPeople, {{Value("a"), Value(1)}, {Value("b"), Value(2)}});
  std::string bytes = *os::ReadFile(good);
  struct Case {
    std::string name, content;
  } cases[] = {
      {"empty.dbf", ""},
      {"short.dbf", bytes.substr(0, 20)},
      {"garbage.dbf", std::string(200, '\x7F')},
      {"truncated.dbf", bytes.substr(0, bytes.size() - 30)},
      {"badrecsize.dbf", [&] { std::string s = bytes; s[10] = 99; return s; }()},
      {"claims.dbf", [&] { std::string s = bytes; s[4] = 50; return s; }()},
      {"headersize.dbf", [&] { std::string s = bytes; s[8] = '\xFF'; s[9] = '\x7F'; return s; }()},
  };
  for (const auto& c : cases) {
    std::string p = root_.File(c.name);
    ASSERT_TRUE(os::WriteFileSafe(p, c.content));
    try {
      ws_.Use(p);
      ADD_FAILURE() << c.name << " opened";
    } catch (const TableError& e) {
      EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(ws_.Current(), nullptr);
}

TEST_F(TableTest, StructureWhoseHeaderDoesNotFitIsRefused) {
  // The header length is a 16-bit number: 2046 field descriptions fit, 2047 do not.
  for (int n : {2046, 2047}) {
    Structure s;
    // The header takes 32 bytes plus 32 per field: 2046 fields give 65504 and 2047 give 65536,
    // already over the limit of 65535 before the terminator is counted.
    for (int i = 0; i < n; ++i) s.push_back({"F" + std::to_string(i), 'C', 1, 0});
    std::string p = root_.File("wide" + std::to_string(n) + ".dbf");
    if (n == 2046) {
      CreateTable(p, s);
      EXPECT_EQ(ReadStructure(p).size(), s.size());
    } else {
      EXPECT_THROW(CreateTable(p, s), TableError);
    }
  }
}

TEST_F(TableTest, OpensFilesWrittenByOtherTools) {
  // dBase III layout with no code-page byte, a lower-case field name, an extra header byte
  // after the terminator and no end-of-file mark.
  std::string h(32, '\0');
  h[0] = 0x03;
  h[4] = 2;
  const int headerSize = 32 + 2 * 32 + 2, recordSize = 1 + 4 + 6;
  h[8] = headerSize;
  h[10] = recordSize;
  auto field = [](const char* name, char type, int len, int dec) {
    std::string d(32, '\0');
    std::memcpy(d.data(), name, std::strlen(name));
    d[11] = type;
    d[16] = static_cast<char>(len);
    d[17] = static_cast<char>(dec);
    return d;
  };
  std::string file = h + field("kod", 'C', 4, 0) + field("SUM", 'N', 6, 2) + "\r" + std::string(1, '\0');
  file += std::string(" ") + "\x80\xA1\xA2 " + "  1.50";  // "Абв" in 866
  file += std::string("*") + "abcd" + " -2.00";
  std::string p = root_.File("foreign.dbf");
  ASSERT_TRUE(os::WriteFileSafe(p, file));
  WorkArea& w = ws_.Use(p);
  EXPECT_EQ(w.codePage(), text::CodePage::CP866);
  EXPECT_EQ(w.Field(1).name, "KOD");
  EXPECT_EQ(w.Get("Kod").str(), "Абв ");
  EXPECT_DOUBLE_EQ(w.GetNum(2), 1.5);
  w.Skip(1);
  EXPECT_TRUE(w.Eof());  // the second record is deleted
  // The file has no end mark to overwrite, so the append cannot look for one to find its place;
  // landing a byte off would spoil the rows read back below.
  ASSERT_TRUE(w.AppendBlank());
  w.Put(1, Value("ёж"));
  EXPECT_EQ(w.LastRec(), 3);
  ws_.CloseAll();
  auto rows = ReadDbf(p);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2][0].str(), "ёж  ");
  EXPECT_DOUBLE_EQ(rows[1][1].num(), -2);
}

// A sound index is damaged in four ways: cut inside its first page, filled with one byte, given a
// key count of 127 whose 12-byte items would need 1524 bytes of a 1024-byte page, and given a
// first item offset of 0x03FF, the last byte of the page.
TEST_F(TableTest, DamagedIndexGivesAnError) {
  std::string p = root_.File("di.dbf");
  MakeDbf(p, {{"K", 'C', 4, 0}}, {{Value("a")}, {Value("b")}});
  WorkArea& w = ws_.Use(p);
  w.CreateIndex(root_.File("di.ntx"), "K");
  ws_.CloseAll();
  std::string good = *os::ReadFile(root_.File("di.ntx"));
  std::string cases[] = {good.substr(0, 1500), std::string(2048, '\x55'),
                         [&] { std::string s = good; s[1024] = '\x7F'; return s; }(),  // key count
                         [&] { std::string s = good; s[1026] = '\xFF'; s[1027] = '\x03'; return s; }()};
  for (const auto& c : cases) {
    ASSERT_TRUE(os::WriteFileSafe(root_.File("di.ntx"), c));
    WorkArea& a = ws_.Use(p);
    // The error may come on opening or on the first read of a page, so both calls are inside the
    // check.
    EXPECT_THROW(
        {
          a.OpenIndex(root_.File("di.ntx"));
          a.GoTop();
        },
        TableError);
    ws_.CloseAll();
  }
}

// ---- NTX ----
// An independent walk of an NTX file: checks the page rules other tools rely on (keys in
// order, every page but the root at least half full, leaves at one depth) and returns
// the record numbers in key order.
std::vector<uint32_t> WalkNtx(const std::string& path) {
  std::string f = *os::ReadFile(path);
  auto u16 = [&](std::size_t o) { return static_cast<unsigned>(static_cast<unsigned char>(f[o]) | (static_cast<unsigned char>(f[o + 1]) << 8)); };
  auto u32 = [&](std::size_t o) { return u16(o) | (u16(o + 2) << 16); };
  unsigned keyLen = u16(14), maxKeys = u16(18), half = u16(20);
  EXPECT_EQ(u16(12), keyLen + 8);
  EXPECT_EQ(u16(0), 6u);
  std::vector<uint32_t> recs;
  std::string lastKey;
  int leafDepth = -1;
  std::function<void(uint32_t, int)> walk = [&](uint32_t page, int depth) {
    ASSERT_EQ(page % 1024, 0u);
    ASSERT_LE(page + 1024, f.size());
    unsigned n = u16(page);
    ASSERT_LE(n, maxKeys);
    if (depth > 0) { EXPECT_GE(n, half); }
    // A page of n keys has n + 1 child slots, hence i <= n; the last item holds only a child. A
    // child of 0 marks a leaf, and the first leaf met sets the depth that the others must match.
    for (unsigned i = 0; i <= n; ++i) {
      unsigned item = page + u16(page + 2 + 2 * i);
      uint32_t child = u32(item);
      if (child) walk(child, depth + 1);
      else if (leafDepth < 0) leafDepth = depth;
      else EXPECT_EQ(leafDepth, depth);
      if (i < n) {
        std::string key = f.substr(item + 8, keyLen);
        EXPECT_LE(lastKey, key);
        lastKey = key;
        recs.push_back(u32(item + 4));
      }
    }
  };
  walk(u32(4), 0);
  return recs;
}

TEST_F(TableTest, ReadsNtxPagesThroughTheirOffsetTable) {
  // A one-page index as another writer may lay it out: items stored out of key order,
  // the offset table giving the order.
  std::string p = root_.File("o.dbf");
  MakeDbf(p, {{"K", 'C', 2, 0}}, {{Value("cc")}, {Value("aa")}, {Value("bb")}});
  std::string ntx(2048, '\0');
  auto put16 = [&](std::size_t o, unsigned v) { ntx[o] = static_cast<char>(v & 0xFF); ntx[o + 1] = static_cast<char>(v >> 8); };
  auto put32 = [&](std::size_t o, unsigned v) { put16(o, v & 0xFFFF); put16(o + 2, v >> 16); };
  // 84 keys need 2 + 2 * 85 bytes for the count and offsets, so items start at 172; 85 items of 10
  // bytes then end at 1022, within the 1024-byte page.
  const unsigned keyLen = 2, maxKeys = 84, item = keyLen + 8;
  put16(0, 6); put32(4, 1024); put16(12, item); put16(14, keyLen); put16(18, maxKeys); put16(20, maxKeys / 2);
  std::memcpy(&ntx[22], "K", 1);
  const unsigned base = 2 + 2 * (maxKeys + 1);
  // Stored slots: 0 = "cc"/1, 1 = "aa"/2, 2 = "bb"/3, 3 = the right-most child slot.
  const char* keys[] = {"cc", "aa", "bb"};
  for (unsigned s = 0; s < 3; ++s) {
    put32(1024 + base + s * item + 4, s + 1);
    std::memcpy(&ntx[1024 + base + s * item + 8], keys[s], 2);
  }
  put16(1024, 3);
  // Slots in key order: aa is in slot 1, bb in 2, cc in 0, and slot 3 is the closing child. A
  // reader that went by slot position would return cc first.
  unsigned order[] = {1, 2, 0, 3};
  for (unsigned i = 0; i < 4; ++i) put16(1024 + 2 + 2 * i, base + order[i] * item);
  for (unsigned i = 4; i <= maxKeys; ++i) put16(1024 + 2 + 2 * i, base + i * item);
  ASSERT_TRUE(os::WriteFileSafe(root_.File("o.ntx"), ntx));
  WorkArea& w = ws_.Use(p);
  w.OpenIndex(root_.File("o.ntx"));
  std::string seen;
  for (w.GoTop(); !w.Eof(); w.Skip(1)) seen += w.Get(1).str();
  EXPECT_EQ(seen, "aabbcc");
  EXPECT_TRUE(w.Seek(Value("b")));
  EXPECT_EQ(w.RecNo(), 3);
}

TEST_F(TableTest, FieldWriteOverAnotherHandlesChangeKeepsOneIndexEntry) {
  // Area A still holds the record as it was before B changed its key; A's write must
  // move the key B left, not the one A remembers.
  std::string p = root_.File("st.dbf"), x = root_.File("st.ntx");
  MakeDbf(p, {{"K", 'C', 4, 0}}, {{Value("a")}, {Value("m")}});
  OpenOptions o;
  o.alias = "A";
  WorkArea& a = ws_.Use(p, o);
  a.CreateIndex(x, "K");
  o.alias = "B";
  WorkArea& b = ws_.Use(p, o);
  b.OpenIndex(x);
  // One round takes a record lock, the other a file lock. In the first, B turns a into b and A
  // then writes c: removing the remembered a would miss the entry for b and leave it behind, so
  // the walk would not give just records 1 and 2.
  for (bool fileLock : {false, true}) {
    a.GoTo(1);
    b.GoTo(1);
    ASSERT_TRUE(b.RLock());
    b.Put(1, Value(fileLock ? "d" : "b"));
    b.UnlockAll();
    ASSERT_TRUE(fileLock ? a.FLock() : a.RLock(1));
    a.Put(1, Value(fileLock ? "e" : "c"));
    a.UnlockAll();
    EXPECT_EQ(WalkNtx(x), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(a.Get(1).str(), fileLock ? "e   " : "c   ");
  }
}

// Wide keys: two to a page, so the third key splits the page and takes a new one.
std::string WideKeyIndex(const TempRoot& root, Workspace& ws) {
  std::string p = root.File("w.dbf");
  MakeDbf(p, {{"K", 'C', 250, 0}}, {{Value("b")}, {Value("d")}});
  ws.Use(p).CreateIndex(root.File("w.ntx"), "K");
  ws.CloseAll();
  return p;
}

TEST_F(TableTest, DamagedFreePageListIsRefusedNotWrittenOver) {
  for (unsigned char freeAt : {0x02, 0x00}) {  // 512: inside the header; 0: no list
    std::string p = WideKeyIndex(root_, ws_);
    std::string bad = *os::ReadFile(root_.File("w.ntx"));
    bad[8] = '\0';
    // Bytes 8 and 9 are the low half of the free list's address: 0x02 in the second gives 512,
    // which is no page boundary.
    bad[9] = static_cast<char>(freeAt);
    ASSERT_TRUE(os::WriteFileSafe(root_.File("w.ntx"), bad));
    WorkArea& w = ws_.Use(p);
    w.OpenIndex(root_.File("w.ntx"));
    if (freeAt) {
      EXPECT_THROW(w.AppendBlank(), TableError);
      ws_.CloseAll();
      // Only the being-written mark at the header's end changes: the next user rebuilds.
      EXPECT_EQ(os::ReadFile(root_.File("w.ntx"))->substr(12, 1004), bad.substr(12, 1004));
      EXPECT_EQ(os::ReadFile(root_.File("w.ntx"))->substr(1016, 8), "TMRLWRIT");
    } else {
      EXPECT_TRUE(w.AppendBlank());
      ws_.CloseAll();
      EXPECT_EQ(WalkNtx(root_.File("w.ntx")), (std::vector<uint32_t>{3, 1, 2}));
    }
  }
}

TEST_F(TableTest, IndexPagePointingBackToItsParentIsAnErrorOnWrite) {
  std::string p = root_.File("cy.dbf"), x = root_.File("cy.ntx");
  MakeDbf(p, {{"K", 'C', 250, 0}}, {{Value("b")}, {Value("d")}, {Value("f")}});
  ws_.Use(p).CreateIndex(x, "K");
  ws_.CloseAll();
  std::string ntx = *os::ReadFile(x);
  auto u16 = [&](std::size_t o) { return static_cast<unsigned>(static_cast<unsigned char>(ntx[o]) | (static_cast<unsigned char>(ntx[o + 1]) << 8)); };
  const std::size_t rootPage = u16(4) | (u16(6) << 16);
  ASSERT_NE(rootPage, 1024u);  // the root is an inner page
  std::size_t firstItem = rootPage + u16(rootPage + 2);
  // Points the root's first child back at the root itself, so a descent to the smallest keys would
  // never reach a leaf.
  for (int i = 0; i < 4; ++i) ntx[firstItem + i] = static_cast<char>((rootPage >> (8 * i)) & 0xFF);
  ASSERT_TRUE(os::WriteFileSafe(x, ntx));
  WorkArea& w = ws_.Use(p);
  w.OpenIndex(x);
  // Record order lets GoTo reach the record without the damaged index; the Put still has to update
  // it.
  w.SetOrder(0);
  w.GoTo(1);
  ASSERT_TRUE(w.RLock());
  EXPECT_THROW(w.Put(1, Value("z")), TableError);  // removing the old key
  EXPECT_TRUE(repairs_.empty());
  // The failed write left its mark: the next one rebuilds the index from the table first.
  EXPECT_TRUE(w.AppendBlank());
  ASSERT_EQ(repairs_.size(), 1u);
  EXPECT_NE(repairs_[0].find("cy.ntx"), std::string::npos);
  ws_.CloseAll();
  // Record 1 comes last with z: the failed Put had already stored the new value in the table, and
  // the rebuild took its key from there. Record 4 is the blank append.
  EXPECT_EQ(WalkNtx(x), (std::vector<uint32_t>{4, 2, 3, 1}));
  WorkArea& v = ws_.Use(p);
  v.OpenIndex(x);
  std::string keys;
  for (v.GoTop(); !v.Eof(); v.Skip(1)) keys += v.Raw(1).substr(0, 1);
  EXPECT_EQ(keys, " dfz");
}

TEST_F(TableTest, KeyLiteralOutsideTheCodePageIsATableError) {
  std::string p = root_.File("lit.dbf"), x = root_.File("lit.ntx");
  MakeDbf(p, {{"K", 'C', 4, 0}}, {{Value("a")}});
  WorkArea& w = ws_.Use(p);
  EXPECT_THROW(w.CreateIndex(x, "K+\"€\""), TableError);
  w.CreateIndex(x, "K+\"x\"");
  ws_.CloseAll();
  std::string ntx = *os::ReadFile(x);
  ASSERT_EQ(ntx.substr(22, 5), "K+\"x\"");
  // The expression starts at offset 22, so 25 is the x between the quotes. A lone 0x9F is a
  // continuation byte and cannot begin a UTF-8 character.
  ntx[25] = '\x9F';  // a byte of another tool's code page, not UTF-8
  ASSERT_TRUE(os::WriteFileSafe(x, ntx));
  WorkArea& a = ws_.Use(p);
  EXPECT_THROW(a.OpenIndex(x), TableError);
}

// B appends while A keeps its own position, and each way A can run off the end must count the new
// records: Skip, a failed Seek and GoTo(0) give 4, 5 and 6, one more than the 3, 4 and 5 records
// there are by then.
TEST_F(TableTest, PhantomRecordNumberFollowsRecordsAppendedByAnotherHandle) {
  std::string p = root_.File("ph.dbf"), x = root_.File("ph.ntx");
  MakeDbf(p, {{"K", 'C', 4, 0}}, {{Value("b")}, {Value("a")}});
  OpenOptions o;
  o.alias = "A";
  WorkArea& a = ws_.Use(p, o);
  a.CreateIndex(x, "K");
  o.alias = "B";
  WorkArea& b = ws_.Use(p, o);
  b.OpenIndex(x);
  a.GoTop();
  ASSERT_TRUE(b.AppendBlank());
  b.UnlockAll();
  a.Skip(3);  // through the index, past the record B added
  ASSERT_TRUE(a.Eof());
  EXPECT_EQ(a.RecNo(), 4);
  ASSERT_TRUE(b.AppendBlank());
  EXPECT_FALSE(a.Seek(Value("zz")));
  EXPECT_EQ(a.RecNo(), 5);
  ASSERT_TRUE(b.AppendBlank());
  a.GoTo(0);
  EXPECT_EQ(a.RecNo(), 6);
}

// Keys arrive in shuffled order, so pages split all over both trees. The order is checked by
// scans, seeks, 2,000 rewrites, an independent walk and a second area.
TEST_F(TableTest, NtxSeekAndOrderedSkipWithRandomKeysKeptCurrent) {
  std::string p = root_.File("k.dbf");
  CreateTable(p, {{"KOD", 'C', 6, 0}, {"N", 'N', 8, 2}});
  OpenOptions o;
  o.alias = "K";
  WorkArea& w = ws_.Use(p, o);
  w.CreateIndex(root_.File("kod.ntx"), "UPPER(KOD)");
  w.CreateIndex(root_.File("n.ntx"), "N");
  std::mt19937 rng(42);
  std::vector<int> keys(3000);
  for (int i = 0; i < 3000; ++i) keys[i] = i;
  std::shuffle(keys.begin(), keys.end(), rng);
  for (int k : keys) {
    ASSERT_TRUE(w.AppendBlank());
    char buf[16];
    std::snprintf(buf, sizeof buf, "k%05d", k);
    w.Put("KOD", Value(buf));
    w.Put("N", Value((k - 1500) / 4.0));
  }
  w.UnlockAll();
  // Scans the chosen order from the top and again from the bottom; the second list, reversed, must
  // equal the first.
  auto checkOrder = [&](int order, auto keyOf) {
    w.SetOrder(order);
    w.GoTop();
    std::vector<double> seen;
    for (; !w.Eof(); w.Skip(1)) seen.push_back(keyOf());
    EXPECT_EQ(seen.size(), 3000u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    w.GoBottom();
    std::vector<double> back;
    for (; !w.Bof(); w.Skip(-1)) back.push_back(keyOf());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, seen);
  };
  auto kodNum = [&] { return std::stod(w.Get("KOD").str().substr(1)); };
  checkOrder(1, kodNum);
  checkOrder(2, [&] { return w.GetNum(2); });  // negatives sort below positives

  w.SetOrder(1);
  EXPECT_TRUE(w.Seek(Value("K01234")));
  EXPECT_EQ(w.Get("KOD").str(), "k01234");
  EXPECT_TRUE(w.Seek(Value("K0123")));  // prefix
  EXPECT_EQ(w.Get("KOD").str(), "k01230");
  EXPECT_FALSE(w.Seek(Value("K0123A")));
  EXPECT_TRUE(w.Eof());
  // A sorts after the digits, so K0123A falls between K01239 and K01240. The soft seek still
  // returns false but stops at the next key instead of Eof.
  EXPECT_FALSE(w.Seek(Value("K0123A"), true));  // soft: the next key
  EXPECT_FALSE(w.Eof());
  EXPECT_EQ(w.Get("KOD").str(), "k01240");
  EXPECT_FALSE(w.Seek(Value("Z")));
  w.SetOrder(2);
  EXPECT_TRUE(w.Seek(Value(-2.5)));
  EXPECT_DOUBLE_EQ(w.GetNum(2), -2.5);
  EXPECT_EQ(w.RecNo() > 0, true);

  // Rewrite many keys (removals with page merges), then check against a fresh read.
  w.SetOrder(1);
  for (int i = 0; i < 2000; ++i) {
    w.GoTo(1 + static_cast<long>(rng() % 3000));
    ASSERT_TRUE(w.RLock());
    char buf[16];
    std::snprintf(buf, sizeof buf, "z%05d", static_cast<int>(rng() % 100000));
    w.Put("KOD", Value(buf));
  }
  w.UnlockAll();
  std::vector<std::string> expect;
  for (long r = 1; r <= 3000; ++r) {
    w.GoTo(r);
    // Random keys can repeat, and equal keys must follow by record number. Adding 100000 gives
    // each number six digits, so sorting the joined text sorts by key first and number second.
    expect.push_back(text::ToUpper(w.Get("KOD").str()) + std::to_string(100000 + r));
  }
  std::sort(expect.begin(), expect.end());
  w.GoTop();
  std::vector<std::string> got;
  for (; !w.Eof(); w.Skip(1)) got.push_back(text::ToUpper(w.Get("KOD").str()) + std::to_string(100000 + w.RecNo()));
  EXPECT_EQ(got, expect);

  // The file keeps the page rules, and an independent walk gives the same order.
  std::vector<uint32_t> walked = WalkNtx(root_.File("kod.ntx"));
  ASSERT_EQ(walked.size(), 3000u);
  w.GoTop();
  for (std::size_t i = 0; i < walked.size(); ++i, w.Skip(1)) ASSERT_EQ(static_cast<long>(walked[i]), w.RecNo());
  EXPECT_EQ(WalkNtx(root_.File("n.ntx")).size(), 3000u);

  // Another area opening the index file sees the same order; deleted records are skipped.
  o.alias = "K2";
  WorkArea& w2 = ws_.Use(p, o);
  w2.OpenIndex(root_.File("KOD.NTX"));
  EXPECT_EQ(w2.IndexKey(), "UPPER(KOD)");
  w2.GoTop();
  long first = w2.RecNo();
  ASSERT_TRUE(w2.RLock());
  // Deleting hides the record that was first in key order, so the next GoTop lands on another, and
  // a step back from it meets Bof.
  w2.Delete();
  w2.GoTop();
  EXPECT_NE(w2.RecNo(), first);
  w2.Skip(-1);
  EXPECT_TRUE(w2.Bof());
}

TEST_F(TableTest, IndexWithCompoundExpressionAndCallerKey) {
  std::string p = root_.File("c.dbf");
  MakeDbf(p, {{"A", 'C', 2, 0}, {"N", 'N', 4, 0}, {"D", 'D', 8, 0}},
          {{Value("bb"), Value(5), Value(Date::FromYmd(2020, 1, 2))},
           {Value("aa"), Value(12), Value(Date::FromYmd(2021, 1, 1))},
           {Value("aa"), Value(3), Value(Date::FromYmd(2019, 5, 5))}});
  WorkArea& w = ws_.Use(p);
  // Keys are joined text of fixed widths: record 3 gives aa and then 3 padded to four places, and
  // sorts ahead of record 2 with 12 because a space precedes 1. The Seek gives only the first part
  // of a key and matches record 2.
  w.CreateIndex(root_.File("c1.ntx"), "A+STR(N,4)+DTOS(D)");
  w.GoTop();
  EXPECT_EQ(w.RecNo(), 3);
  EXPECT_TRUE(w.Seek(Value("aa  12")));
  EXPECT_EQ(w.RecNo(), 2);
  w.CreateIndex(root_.File("c2.ntx"), "SUBSTR(DTOS(D),1,4)");
  EXPECT_TRUE(w.Seek(Value("2020")));
  EXPECT_EQ(w.RecNo(), 1);
  // The callback supplies the key in place of the expression N. Keys are -12, -5 and -3, so record
  // 2 comes first; a Seek must be given the negated number, not the field's value.
  w.CreateIndex(root_.File("c3.ntx"), "N",  false, [](const WorkArea& a) { return Value::Number(-a.GetNum(2), 4, 0); });
  w.GoTop();
  EXPECT_EQ(w.RecNo(), 2);  // descending by N through the caller's key
  EXPECT_TRUE(w.Seek(Value::Number(-5, 4, 0)));
  EXPECT_EQ(w.RecNo(), 1);
  EXPECT_THROW(w.CreateIndex(root_.File("bad.ntx"), "ALLTRIM(A)"), TableError);
  w.SetOrder(0);
  w.GoTop();
  EXPECT_EQ(w.RecNo(), 1);
}

// ---- independent reader ----
TEST_F(TableTest, FilesReadByAnIndependentReader) {
  const char* py = std::getenv("TAMREL_TEST_PYTHON");
  std::string python = py ? py : "/usr/bin/python3";
  // A missing interpreter skips the test, but a Python without dbfread makes the script fail and
  // the test with it.
  if (!os::FileExists(python)) GTEST_SKIP() << "no python";
  std::string p866 = root_.File("ind866.dbf"), p1251 = root_.File("ind1251.dbf");
  std::vector<Row> rows = {{Value("Ёлка №1"), Value(-12.35), Value(true), Value(Date::FromYmd(1999, 12, 31)), Value(42)},
                           {Value("x"), Value(0.0), Value(false), Value(Date()), Value(-1)}};
  MakeDbf(p866, kPeople, rows);
  MakeDbf(p1251, kPeople, rows, text::CodePage::CP1251);
  std::string script = root_.File("read.py");
  // The stream is a temporary, so the file is closed at the end of the statement, before Python
  // reads it.
  std::ofstream(script) << R"(
import sys, dbfread
for path, enc in ((sys.argv[1], 'cp866'), (sys.argv[2], 'cp1251')):
    t = dbfread.DBF(path, encoding=enc, char_decode_errors='strict')
    print('|'.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
    for r in t:
        print('|'.join(repr(v) for v in r.values()))
)";
  std::string out = root_.File("out.txt");
  std::string cmd = python + " " + script + " " + p866 + " " + p1251 + " > " + out + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << *os::ReadFile(out);
  std::string fields = "NAME:C:12:0|SUMMA:N:12:2|OK:L:1:0|DT:D:8:0|CNT:N:5:0\n";
  std::string recs = "'Ёлка №1'|-12.35|True|datetime.date(1999, 12, 31)|42\n'x'|0.0|False|None|-1\n";
  EXPECT_EQ(*os::ReadFile(out), fields + recs + fields + recs);
}

// ---- two processes ----
TEST_F(TableTest, RecordLockAndExclusiveOpenAcrossProcesses) {
  std::string p = root_.File("proc.dbf");
  MakeDbf(p, {{"X", 'N', 3, 0}}, {{Value(1)}, {Value(2)}});
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    Workspace ws;
    WorkArea& w = ws.Use(p);
    bool ok = w.RLock();
    char c = ok ? 'L' : 'F';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // wait for "release"
    w.UnlockAll();
    c = 'U';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // wait for "close"
    // _exit skips the destructors and test teardown copied from the parent, which belong to the
    // parent's run.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  WorkArea& w = ws_.Use(p);
  EXPECT_FALSE(w.RLock());
  // One locked record is enough to refuse the file lock, while record 2 stays free to take.
  EXPECT_FALSE(w.FLock());
  EXPECT_TRUE(w.RLock(2));
  OpenOptions ex;
  ex.exclusive = true;
  ex.alias = "EX";
  EXPECT_THROW(ws_.Use(p, ex), TableError);
  c = 'r';
  (void)!write(toChild[1], &c, 1);
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_TRUE(w.RLock());
  ws_.CloseAll();
  EXPECT_THROW(ws_.Use(p, ex), TableError);  // the child still has it open
  c = 'c';
  (void)!write(toChild[1], &c, 1);
  int status = 0;
  // Waits until the child is gone and its files are closed, or the exclusive open could still be
  // refused.
  waitpid(pid, &status, 0);
  EXPECT_NO_THROW(ws_.Use(p, ex));
}

TEST_F(TableTest, TwoProcessesAppendingWithAnIndexLoseNothing) {
  std::string p = root_.File("both.dbf"), ntx = root_.File("both.ntx");
  CreateTable(p, {{"WHO", 'C', 1, 0}, {"N", 'N', 6, 0}});
  {
    Workspace ws;
    ws.Use(p).CreateIndex(ntx, "WHO+STR(N,6)");
  }
  auto writer = [&](const char* who) {
    Workspace ws;
    WorkArea& w = ws.Use(p);
    w.OpenIndex(ntx);
    for (int i = 0; i < 300; ++i) {
      // AppendBlank returns false when it cannot get its lock, so the writer tries again until it
      // succeeds.
      while (!w.AppendBlank()) {
      }
      w.Put(1, Value(who));
      w.Put(2, Value(i));
    }
  };
  pid_t pid = fork();
  if (pid == 0) {
    // An exception must not escape in the child, or it would go on as a second copy of the test
    // run; exit code 1 carries the failure to the parent.
    try {
      writer("b");
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  writer("a");
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  WorkArea& w = ws_.Use(p);
  EXPECT_EQ(w.LastRec(), 600);
  w.OpenIndex(ntx);
  std::vector<std::string> keys;
  for (w.GoTop(); !w.Eof(); w.Skip(1)) keys.push_back(w.Get(1).str() + std::string(w.Raw(2)));
  ASSERT_EQ(keys.size(), 600u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // WHO and the counter make each key unique, so equal neighbours would mean an entry counted
  // twice, and 600 distinct ones show that none was lost.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(WalkNtx(ntx).size(), 600u);
}

TEST_F(TableTest, KilledWriterLeavesEveryCompletedRecord) {
  std::string p = root_.File("burst.dbf");
  CreateTable(p, {{"N", 'N', 10, 0}, {"S", 'C', 20, 0}});
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    Workspace ws;
    WorkArea& w = ws.Use(p);
    // Runs until killed. The byte is sent after record 200 has both its fields, so the parent can
    // count on 200 records but not on where the kill falls.
    for (long i = 1;; ++i) {
      if (!w.AppendBlank()) _exit(1);
      w.Put(1, Value(static_cast<double>(i)));
      w.Put(2, Value("запись " + std::to_string(i)));
      if (i == 200) {
        char c = 'g';
        (void)!write(toParent[1], &c, 1);
      }
    }
  }
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  WorkArea& w = ws_.Use(p);
  long n = w.LastRec();
  EXPECT_GE(n, 200);
  // Every record but possibly the last (killed between its two writes) is complete.
  for (long r = 1; r < n; ++r) {
    w.GoTo(r);
    ASSERT_EQ(w.GetNum(1), r);
    // The expected value is padded and then cut to 20 characters, not bytes, since Cyrillic
    // letters take two bytes each in UTF-8.
    ASSERT_EQ(w.Get(2).str(), text::CharSubstr("запись " + std::to_string(r) + std::string(20, ' '), 0, 20));
  }
  // The system drops a killed process's locks, so the append goes through and takes the number
  // after the last record found.
  EXPECT_TRUE(w.AppendBlank());
  EXPECT_EQ(w.RecNo(), n + 1);
}

}  // namespace
}  // namespace tamrel::table
