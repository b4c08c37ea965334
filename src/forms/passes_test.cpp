/*
 * Exercises the table passes by running them on small tables built on disk and reading the records
 * back afterwards. A fixture writes a table, opens it as the current work area, calls the pass and
 * closes everything before the records are compared, so the checks see what reached the file. The
 * passes take their settings from the shared context ctx_ and report through ui_, so a test sets
 * the year, group or file name before the call and reads the messages after it. Refusals are
 * checked by comparing the file's bytes before and after, some with a second process holding a
 * record lock. Expected cells are addressed by zero-based column, while formulas such as A2+A3
 * count records from 1.
 */
#include "forms/passes.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "forms/forms_fixture.h"
#include "forms/formtable.h"
#include "forms/korrekt.h"
#include "forms/testing.h"
#include "platform/xbase/functions.h"

namespace tamrel {
namespace {

using testing::FormsTest;
using testing::MakeDbf;
using testing::MakeDbfDeleted;
using testing::ReadDbf;
using testing::Row;

// A record lock held by another process until released.
class LockHolder {
 public:
  // The pipes make a handshake: the child locks the record and sends 'L' or 'F', and the parent
  // blocks in read until that byte comes. When the constructor returns, the lock is therefore
  // already held and the test cannot run ahead of it.
  LockHolder(const std::string& path, long rec) {
    EXPECT_EQ(pipe(toChild_), 0);
    EXPECT_EQ(pipe(toParent_), 0);
    pid_ = fork();
    if (pid_ == 0) {
      // The child opens its own workspace, so the lock belongs to a process other than the one
      // running the pass.
      table::Workspace ws;
      table::WorkArea& w = ws.Use(path);
      w.GoTo(rec);
      char c = w.RLock() ? 'L' : 'F';
      (void)!write(toParent_[1], &c, 1);
      (void)!read(toChild_[0], &c, 1);
      // _exit ends the child without running the exit handlers or flushing the stdio buffers
      // copied from the test process by fork, so the child cannot repeat the parent's output or go
      // on into the remaining tests.
      _exit(0);
    }
    char c = 0;
    EXPECT_EQ(read(toParent_[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
  }
  // Any byte wakes the child from its read, and it then exits. Waiting for it before closing the
  // pipes means that code after the holder's scope starts with the other process gone.
  ~LockHolder() {
    char c = 'q';
    (void)!write(toChild_[1], &c, 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) close(fd);
  }

 private:
  int toChild_[2]{}, toParent_[2]{};
  pid_t pid_ = 0;
};

// Reads in binary mode, so comparing two results covers the header and the record count as well as
// the field contents.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PassTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // A pass that meets a held lock waits before giving up; 0.2 keeps the refusal tests short. The
    // setting is not part of the fixture object, so TearDown has to put 5 back for tests that run
    // later in the same process.
    forms::SetFormLockWaitForTests(0.2);
  }
  void TearDown() override {
    forms::SetFormLockWaitForTests(5);
    FormsTest::TearDown();
  }
  // Makes the form, opens it current, runs the pass, closes; returns the records.
  std::vector<Row> Run(const table::Structure& s, const std::vector<Row>& rows, const std::function<void()>& pass) {
    // The table is written afresh on each call, so several runs in one test do not see each
    // other's records. Changes to ctx_ and messages in ui_ do carry over from one run to the next.
    MakeDbf(TablePath(), s, rows);
    ws_.Use(TablePath());
    pass();
    // A pass may open other tables, but it has to leave a current work area behind for its caller.
    EXPECT_NE(ws_.Current(), nullptr);
    ws_.CloseAll();
    return ReadDbf(TablePath());
  }
  // The index is the field's position in the structure, from 0. Character fields come back padded
  // to their width, hence the trim; at() makes a wrong index throw instead of reading past the
  // row.
  static std::string T(const Row& r, int i) { return RTrim(r.at(i).str()); }
  static double N(const Row& r, int i) { return r.at(i).num(); }
};

// ---------------------------------------------------------------- conversions

TEST(PassConversions, DigitsValuesAndShortNames) {
  EXPECT_EQ(DigitsIn(702, 4), "702");
  // 12345 needs five places and the width is 4, so the result is a row of asterisks as wide as the
  // field, not a cut number. Compose712TableOfCases relies on the same limit for its refused line.
  EXPECT_EQ(DigitsIn(12345, 4), "****");
  // Leading blanks are skipped and reading stops at the first character that is not a digit; text
  // without leading digits gives 0.
  EXPECT_EQ(ValueOf("  226abc"), 226);
  EXPECT_EQ(ValueOf("abc"), 0);
  EXPECT_EQ(ValueOf(""), 0);
  EXPECT_EQ(ShortName724("226"), "Прочие работы, услуги");
  EXPECT_EQ(ShortName724("349"), "Увелич.стоим. прочих МЗ однократного примен.");
  EXPECT_EQ(ShortName724("999"), "");
}

// ---------------------------------------------------------------- 712 and 714

table::Structure S712() {
  // Column positions used by the checks: NAME is 2, TTN1 to TTN7 are 3 to 9, and N1 is 10.
  table::Structure s = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}};
  for (const char* f : {"TTN1", "TTN2", "TTN3", "TTN4", "TTN5", "TTN6", "TTN7"}) s.push_back({f, 'N', 10, 0});
  s.push_back({"N1", 'N', 15, 2});
  return s;
}
Row L712(int kodn, const std::string& name, std::vector<double> ttn = {}) {
  Row r = {Value(kodn), Value(std::to_string(kodn)), Value(name)};
  // Exactly seven TTN values are needed to line up with S712: a shorter list is filled with zeros
  // and a longer one would be cut.
  ttn.resize(7, 0);
  for (double t : ttn) r.push_back(Value(t));
  r.push_back(Value(0.0));
  return r;
}

TEST_F(PassTest, Compose712TableOfCases) {
  const std::string zeros(10, '0');
  // A composed name joins TTN1 in four places, ten digits, TTN3, a blank, and the remaining codes:
  // 702, 244, 310 and 226 give 0702, ten zeros, 244, a blank and 310226. With MEDIKI 1 the ten
  // middle digits of an existing name turn to zeros, while with 2 the digits 1234567890 stay.
  struct Case {
    int mediki;
    Row line;
    std::string want;
  } cases[] = {
      {1, L712(101, "", {702, 0, 244, 310, 226}), "0702" + zeros + "244 310226"},
      {1, L712(101, "07021234567890244 000310226", {}), "0702" + zeros + "244 000310226"},
      {2, L712(101, "07021234567890244 000310226", {}), "07021234567890244 000310226"},
      {1, L712(101, "0701", {10, 0, 100, 10, 0}), "0701" + zeros + " 10"},
      {1, L712(101, "", {11, 0, 0, 0, 0}), "011" + zeros},
      {1, L712(100, "Расходы на выплаты", {}), "Расходы на выплаты"},  // a heading stays
      {1, L712(305, "Итого", {702, 0, 244, 310, 226}), "Итого"},
      {1, L712(101, "старое", {12345, 0, 244, 310, 226}), "старое"},  // too wide: refused
  };
  for (const auto& c : cases) {
    ctx_.MEDIKI = c.mediki;
    // Messages are cleared before each case, so the two checks after the loop see those of the
    // last case alone. The line that is too wide must therefore stay last in the table.
    ui_.clear();
    auto rows = Run(S712(), {c.line}, [] { RAZNES712(); });
    EXPECT_EQ(T(rows[0], 2), c.want) << T(c.line, 2);
  }
  EXPECT_EQ(ui_.texts("message").size(), 1u);  // the refused line is told
  EXPECT_NE(ui_.texts("message")[0].find("101"), std::string::npos);
}

TEST_F(PassTest, Compose714ByYear) {
  const std::string name = "0702" + std::string(10, '0') + "244 000310226";
  // In this direction the name is the source: its parts 0702, 244, 310 and 226 land in TTN1, TTN3,
  // TTN4 and TTN5, which start at zero, and the name itself stays as it was.
  ctx_.GODD = 2019;
  auto rows = Run(S712(), {L712(100, name, {0, 0, 0, 0, 0})}, [] { RAZNES714(); });
  EXPECT_EQ(N(rows[0], 3), 702);
  EXPECT_EQ(N(rows[0], 5), 244);
  EXPECT_EQ(N(rows[0], 6), 310);
  EXPECT_EQ(N(rows[0], 7), 226);
  EXPECT_EQ(T(rows[0], 2), name);
  // From the same name, a run for 2020 leaves TTN3 at 0 and writes 000 over the 244 inside the
  // name, so the column and the text still agree.
  ctx_.GODD = 2020;
  rows = Run(S712(), {L712(100, name, {0, 0, 0, 0, 0})}, [] { RAZNES714(); });
  EXPECT_EQ(N(rows[0], 5), 0);
  EXPECT_EQ(T(rows[0], 2), "0702" + std::string(10, '0') + "000 000310226");
  // A caption line between the codes keeps its words.
  rows = Run(S712(), {L712(400, "Расходы текущего года, всего", {0, 0, 0, 0, 0})}, [] { RAZNES714(); });
  EXPECT_EQ(T(rows[0], 2), "Расходы текущего года, всего");
}

TEST_F(PassTest, ParseConsolidated712And714) {
  const std::string code = "0702" + std::string(10, '0') + "244 000310226";
  ctx_.MEDIKI = 2;
  // The TTN columns start with 1 and 9 so that a value left over from before would show. The
  // numbers after the first and second "#" go to TTN6 and TTN7, here 5 and 7, and the name is cut
  // back to the code before the first "#".
  auto rows = Run(S712(),
                  {L712(101, code + "#   5#  7", {1, 1, 1, 1, 1, 9, 9}), L712(102, "12345678901", {}),
                   L712(305, "Всего"), L712(306, "Всего")},
                  [] { RAZNE712SV(); });
  EXPECT_EQ(T(rows[0], 2), code);
  EXPECT_EQ(N(rows[0], 3), 702);
  EXPECT_EQ(N(rows[0], 4), 0);
  EXPECT_EQ(N(rows[0], 5), 244);
  EXPECT_EQ(N(rows[0], 6), 310);
  EXPECT_EQ(N(rows[0], 7), 226);
  EXPECT_EQ(N(rows[0], 8), 5);
  EXPECT_EQ(N(rows[0], 9), 7);
  EXPECT_EQ(T(rows[1], 2), "12345678901");  // no "#": the name stays
  // Without a "#" the numbers come from the name's own characters: 12345678901 gives 1234 from its
  // first four and 678901 from its last six.
  EXPECT_EQ(N(rows[1], 8), 1234);
  EXPECT_EQ(N(rows[1], 9), 678901);
  // Both lines were named "Всего"; they come back as "Итого" with a number each, which makes them
  // distinguishable.
  EXPECT_EQ(T(rows[2], 2), "Итого 1");
  EXPECT_EQ(T(rows[3], 2), "Итого 2");
  rows = Run(S712(), {L712(100, code, {5, 5, 5, 5, 5})}, [] { RAZNE714SV(); });
  EXPECT_EQ(N(rows[0], 3), 702);
  EXPECT_EQ(N(rows[0], 4), 0);
  EXPECT_EQ(N(rows[0], 7), 226);
}

// ---------------------------------------------------------------- 724

table::Structure S724(bool ttn1 = false) {
  // PRIZNAK1 and PRIZNAK2 are columns 5 and 6, and N1 to N4 are 7 to 10. The optional TTN1 column
  // at the end marks the layout that RAZNES24 must leave alone.
  table::Structure s = {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"K1", 'N', 3, 0},
                        {"K2", 'N', 3, 0},   {"PRIZNAK1", 'N', 1, 0}, {"PRIZNAK2", 'N', 1, 0}};
  for (const char* f : {"N1", "N2", "N3", "N4"}) s.push_back({f, 'N', 15, 2});
  if (ttn1) s.push_back({"TTN1", 'N', 4, 0});
  return s;
}
Row L724(int kodn, const std::string& name, double k1, double k2, double n1) {
  // N2 to N4 start at 7, so a cell the conversion forgot to write would be noticed.
  return {Value(kodn), Value(""), Value(name), Value(k1), Value(k2), Value(0), Value(0), Value(n1), Value(7.0),
          Value(7.0), Value(7.0)};
}

TEST_F(PassTest, Convert724OnceWithItsMarker) {
  // The blanks around 0702 are deliberate: the value still has to reach N3 as the number 702.
  ctx_.RAZZDEL[1] = " 0702 ";
  const std::vector<Row> lines = {L724(900, "Итого", 0, 0, 500), L724(10, "Оплата услуг 244 226", 0, 0, 300),
                                  L724(20, "abc", 221, 111, 200), L724(30, "Прочее 244xyz", 0, 0, 0)};
  auto rows = Run(S724(), lines, [] { RAZNES24(); });
  // The first record's PRIZNAK1 and PRIZNAK2 both become 8, the mark that the table has been
  // converted. Its amount moves from N1 to N4, leaving 0 in N1.
  EXPECT_EQ(N(rows[0], 5), 8);
  EXPECT_EQ(N(rows[0], 6), 8);
  EXPECT_EQ(N(rows[0], 7), 0);
  EXPECT_EQ(N(rows[0], 10), 500);
  // The name ends in "244 226", so 226 goes to N1 and 244 to N2, while the line's former N1 amount
  // of 300 ends up in N4.
  EXPECT_EQ(N(rows[1], 7), 226);
  EXPECT_EQ(N(rows[1], 8), 244);
  EXPECT_EQ(N(rows[1], 9), 702);
  EXPECT_EQ(N(rows[1], 10), 300);
  EXPECT_EQ(N(rows[2], 7), 221);  // shorter than 6: the line's defaults
  EXPECT_EQ(N(rows[2], 8), 111);
  EXPECT_EQ(N(rows[3], 7), 0);  // ends in letters
  // A second conversion would take the codes now in N1 for amounts and move them to N4,
  // overwriting the real ones. Equal bytes after another call show that the marker stops it.
  const std::string once = Bytes(TablePath());
  ws_.Use(TablePath());
  RAZNES24();
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), once);
  // A table of the new layout is never converted.
  rows = Run(S724(true), {L724(900, "Итого", 0, 0, 500)}, [] { RAZNES24(); });
  EXPECT_EQ(N(rows[0], 7), 500);
}

TEST_F(PassTest, ConversionOf724RefusedByALockLeavesTheTableAsItWas) {
  MakeDbf(TablePath(), S724(), {L724(900, "Итого", 0, 0, 500), L724(10, "Оплата 244 226", 0, 0, 300)});
  const std::string before = Bytes(TablePath());
  {
    // The lock is on record 2, after the first record, so unchanged bytes also prove that record 1
    // was not converted and marked before the refusal. A marker written too early would keep the
    // next opening from finishing the work.
    LockHolder other(TablePath(), 2);
    ws_.Use(TablePath());
    RAZNES24();
    ws_.CloseAll();
    EXPECT_EQ(Bytes(TablePath()), before);
    EXPECT_EQ(ui_.texts("message").size(), 1u);
  }
  // Next opening: converted once, whole.
  ws_.Use(TablePath());
  RAZNES24();
  ws_.CloseAll();
  auto rows = ReadDbf(TablePath());
  EXPECT_EQ(N(rows[0], 5), 8);
  EXPECT_EQ(N(rows[1], 10), 300);
}

TEST_F(PassTest, ShortNamesOf724) {
  // N1 is read here as a code. 226 is replaced by its short name, 999 has none and appears as its
  // digits, and the line with 100 keeps its name. The line "Итого" keeps its name although its N1
  // is also 226.
  auto rows = Run(S724(),
                  {L724(900, "Итого", 0, 0, 226), L724(10, "x", 0, 0, 226), L724(20, "y", 0, 0, 999),
                   L724(30, "z", 0, 0, 100)},
                  [] { RAZNE24SV(); });
  EXPECT_EQ(T(rows[0], 2), "Итого");
  EXPECT_EQ(T(rows[1], 2), "Прочие работы, услуги");
  EXPECT_EQ(T(rows[2], 2), "999");
  EXPECT_EQ(T(rows[3], 2), "z");
}

// ---------------------------------------------------------------- 769 and 425

table::Structure S769() {
  // Positions the checks rely on: NAME 2, FORMULA 3, KODPOKAZ 4, K1 5, TTN1 to TTN5 6 to 10, N1 11
  // and N2 12.
  return {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 80, 0},
          {"KODPOKAZ", 'N', 15, 0}, {"K1", 'N', 9, 0}, {"TTN1", 'N', 4, 0}, {"TTN2", 'C', 10, 0},
          {"TTN3", 'N', 3, 0}, {"TTN4", 'N', 6, 0}, {"TTN5", 'N', 3, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 15, 2}};
}
Row L769(int kodn, const std::string& name, double kodpokaz, double k1 = 0, double t1 = 0, const std::string& t2 = "",
         double t3 = 0, double t5 = 0, double n1 = 0, const std::string& formula = "") {
  // TTN4 and N2 have no parameter and are always 0.
  return {Value(kodn), Value(std::to_string(kodn)), Value(name), Value(formula), Value(kodpokaz), Value(k1),
          Value(t1), Value(t2), Value(t3), Value(0), Value(t5), Value(n1), Value(0.0)};
}

TEST_F(PassTest, AccountCodes769) {
  // The run of digits splits into 075, 0702, 1234567890, 244 and 420626560, which is 3 + 4 + 10 +
  // 3 + 9 = 29 characters.
  const std::string s = "07507021234567890244420626560";  // 29 characters without blanks
  auto rows = Run(S769(),
                  {L769(0, s, 100020626560), L769(0, "Итого по коду счета 430234000", 0),
                   L769(0, "Итого по коду счета 240160000", 0, 5),
                   L769(0, "07507020000000000244230403000", 111230303000)},
                  [] { RAZNES769(); });
  EXPECT_EQ(T(rows[0], 2), "075 07020000000000 244 420626560");
  EXPECT_EQ(N(rows[0], 6), 702);
  EXPECT_EQ(T(rows[0], 7), "0000000000");
  EXPECT_EQ(N(rows[0], 8), 244);
  EXPECT_EQ(N(rows[0], 10), 560);
  // K1 takes the second to sixth digits of the nine-digit account in a subtotal's name: 430234000
  // gives 30234.
  EXPECT_EQ(N(rows[1], 5), 30234);
  EXPECT_EQ(N(rows[2], 5), 5);  // K1 set already: kept
  // Only the last nine digits follow the name: 111230303000 becomes 111230403000 because the name
  // ends in 230403000. The leading 111 stays, although the name has 244 in that place.
  EXPECT_EQ(N(rows[3], 4), 111230403000.0);
  ctx_.MEDIKI = 2;
  // TTN5 already holds 226 here, and it wins over the 560 at the end of the name. MEDIKI 2 also
  // keeps the ten middle digits, in TTN2 as well as in the name.
  rows = Run(S769(), {L769(0, s, 100020626560, 0, 0, "", 0, 226)}, [] { RAZNES769(); });
  EXPECT_EQ(T(rows[0], 7), "1234567890");
  EXPECT_EQ(T(rows[0], 2), "075 07021234567890 244 420626226");
  // A КОСГУ or КВР typed into the code columns goes into KODPOKAZ with the name, where the code
  // held the name's old one.
  ctx_.MEDIKI = 1;
  const std::string laid = "075 07020000000000 244 420626560";
  rows = Run(S769(), {L769(0, laid, 244420626560, 0, 702, "", 244, 226), L769(0, laid, 100020626560, 0, 702, "", 119, 560)},
             [] { RAZNES769(); });
  EXPECT_EQ(T(rows[0], 2), "075 07020000000000 244 420626226");
  EXPECT_EQ(N(rows[0], 4), 244420626226.0);
  EXPECT_EQ(T(rows[1], 2), "075 07020000000000 119 420626560");
  EXPECT_EQ(N(rows[1], 4), 100020626560.0);  // its КВР was not the name's: kept
  // Without the code columns nothing changes.
  table::Structure old = {{"KODN", 'N', 5, 0}, {"NAME", 'C', 60, 0}, {"KODPOKAZ", 'N', 15, 0}};
  rows = Run(old, {{Value(1), Value(s), Value(100020626560.0)}}, [] { RAZNES769(); });
  EXPECT_EQ(T(rows[0], 1), s);
}

TEST_F(PassTest, AccountCodesOf425ByFileNameWithoutCase) {
  EXPECT_EQ(AccountCodes425("fbb20.dbf").first, "120551661");
  EXPECT_EQ(AccountCodes425("Fbb20.dbf").first, "120551661");  // mixed case matches too
  EXPECT_EQ(AccountCodes425("FOO20.DBF").second, "110138310");
  // A file name beginning with neither of the prefixes above still gets a pair of codes, not empty
  // strings.
  EXPECT_EQ(AccountCodes425("X20.DBF"), (std::pair<std::string, std::string>{"120551561", "121002151"}));
}

TEST_F(PassTest, Counterparties425FromTheBook) {
  os::MakeFolders(ctx_.MARV + "WED");
  // The first book record carries the INN_K that is put into ctx_.ry5 below, and the second the
  // one written in the form's line. The remaining values differ between the two, so a mix-up of
  // the sides shows.
  MakeDbf(ctx_.MARV + "WED/GUR_SPR3.dbf",
          {{"ID", 'N', 4, 0}, {"NAME", 'C', 60, 0}, {"GR_2", 'C', 8, 0}, {"GR_3", 'C', 3, 0}, {"GR_4", 'C', 11, 0},
           {"GR_5", 'C', 4, 0}, {"INN_K", 'C', 12, 0}},
          {{Value(1), Value("Своя школа"), Value("11111111"), Value("075"), Value("99701000"), Value("0702"),
            Value("6601000001")},
           {Value(2), Value("Контрагент"), Value("22222222"), Value("076"), Value("99702000"), Value("0801"),
            Value("6602000002")}});
  ctx_.IMA = "fbb203.dbf";
  ctx_.GLAVVA = "075";
  ctx_.OKTMOkod = "99701000001";
  ctx_.ry5 = "6601000001";
  table::Structure s = {{"KODN", 'N', 5, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 20, 0}};
  for (const char* f : {"CTN1", "CTN2", "CTN3", "CTN4", "CTN5", "CTN7", "CTN10", "CTN11", "CTN12", "CTN13"})
    s.push_back({f, 'C', 11, 0});
  s.push_back({"CIMM_MY", 'C', 12, 0});
  s.push_back({"CINN_KON", 'C', 12, 0});
  s.push_back({"N7", 'N', 15, 2});
  s.push_back({"N8", 'N', 15, 2});
  // Each row has 17 values, one per column of the structure: 3 at the start, 10 CTN fields, 2 for
  // the INNs and 2 amounts. Index 14 is CINN_KON and 15 is N7.
  Row amount(17), formula(17), empty(17);
  amount[0] = Value(10);
  amount[14] = Value("6602000002");
  amount[15] = Value(5.0);
  formula[0] = Value(20);
  formula[2] = Value("A1");
  formula[15] = Value(5.0);
  empty[0] = Value(30);
  auto rows = Run(s, {amount, formula, empty}, [] { RAZNES425(); });
  // Name, CTN1 and CTN2 come from the book record whose INN_K matches the line's CINN_KON.
  EXPECT_EQ(T(rows[0], 1), "Контрагент");
  EXPECT_EQ(T(rows[0], 3), "22222222");
  EXPECT_EQ(T(rows[0], 4), "076");
  EXPECT_EQ(T(rows[0], 7), "075");
  // This is the first of the AccountCodes425 pair for a name starting with fbb, the prefix of
  // ctx_.IMA.
  EXPECT_EQ(T(rows[0], 8), "120551661");
  EXPECT_EQ(T(rows[0], 10), "11111111");
  // The full 11-digit value of ctx_.OKTMOkod is written, not the shorter 99701000 held in the
  // book.
  EXPECT_EQ(T(rows[0], 12), "99701000001");
  EXPECT_EQ(T(rows[0], 13), "6601000001");
  EXPECT_EQ(T(rows[1], 8), "");  // a formula line stays
  EXPECT_EQ(T(rows[2], 8), "");  // no amount
}

// ---------------------------------------------------------------- old blanks

table::Structure SBlank() {
  return {{"KODN", 'N', 5, 0}, {"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"FORMULA", 'C', 80, 0},
          {"N1", 'N', 15, 2},  {"N2", 'N', 15, 2},     {"N3", 'N', 15, 2},  {"N4", 'N', 15, 2}};
}
// The amounts are multiples of the record number, N1 = 10r, N2 = r, N3 = 2r and N4 = 3r, so a
// figure tells which record it came from after lines have moved: 670 in N1 belongs to record 67.
std::vector<Row> Lines(int count, int codeBase = 0) {
  std::vector<Row> rows;
  for (int r = 1; r <= count; ++r)
    rows.push_back({Value(codeBase + r), Value(std::to_string(codeBase + r)), Value("Строка " + std::to_string(r)),
                    Value(""), Value(r * 10.0), Value(r * 1.0), Value(r * 2.0), Value(r * 3.0)});
  return rows;
}

TEST_F(PassTest, Group124Of73And87Records) {
  // Fourteen empty lines, codes 966 to 979, go in after record 66. Old record 67 thus lands on 81
  // as code 980, and old 68 to 73 follow as 990 to 995: 66 + 14 + 7 = 87 records.
  auto rows = Run(SBlank(), Lines(73), [] { DOBDOB124_2(); });
  ASSERT_EQ(rows.size(), 87u);
  EXPECT_EQ(N(rows[66], 0), 966);
  EXPECT_EQ(T(rows[66], 1), "   966");
  EXPECT_EQ(N(rows[66], 4), 0);
  EXPECT_EQ(N(rows[79], 0), 979);
  EXPECT_EQ(N(rows[80], 0), 980);
  EXPECT_EQ(T(rows[80], 2), "Строка 67");
  EXPECT_EQ(N(rows[80], 4), 670);
  EXPECT_EQ(N(rows[81], 0), 990);
  EXPECT_EQ(N(rows[86], 0), 995);
  EXPECT_EQ(T(rows[0], 3), "[[A2+A80]]");
  EXPECT_EQ(T(rows[80], 3), "A82+A83+A84+A85+A86");
  {
    auto& a = ws_.Use(TablePath());
    a.GoTo(80);  // appended: 0 in the amounts no line fills, not blanks
    EXPECT_EQ(AllTrim(a.Raw(a.FieldPos("N3"))), "0.00");
    ws_.CloseAll();
  }
  ws_.Use(TablePath());
  DOBDOB124_3();
  ws_.CloseAll();
  rows = ReadDbf(TablePath());
  EXPECT_EQ(N(rows[81], 0), 981);
  EXPECT_EQ(T(rows[81], 1), "981");
  EXPECT_EQ(N(rows[81], 4), 670);
  EXPECT_EQ(N(rows[85], 0), 985);
  EXPECT_EQ(N(rows[86], 0), 990);
  EXPECT_EQ(T(rows[86], 2), "Операции с денежными обеспечениями");
  EXPECT_EQ(N(rows[86], 4), 680);
  EXPECT_EQ(T(rows[81], 3), "");
}

TEST_F(PassTest, Group124Of87RecordsWithAnotherLine82OnlyGetsItsFormulas) {
  auto lines = Lines(87);
  // The count of 87 is right, but record 82 has code 82 instead of 990. Renumbering and moving
  // amounts would damage such a form, so only the formulas are set.
  auto rows = Run(SBlank(), lines, [] { DOBDOB124_3(); });
  EXPECT_EQ(T(rows[80], 3), "A82+A83+A84+A85+A86");
  EXPECT_EQ(N(rows[81], 0), 82);
  EXPECT_EQ(N(rows[86], 4), 870);
  EXPECT_EQ(T(rows[86], 2), "Строка 87");
  rows = Run(SBlank(), Lines(72), [] { DOBDOB124_2(); });  // not the old blank's count: untouched
  EXPECT_EQ(rows.size(), 72u);
}

TEST_F(PassTest, Group747FromTheTableOf737) {
  ctx_.IMA = "F747263.DBF";
  os::MakeFolders(ctx_.MARV + "WED");
  // The map has no records, so the figures filled in later cannot come from it.
  MakeDbf(ctx_.MARV + "WED/AVT_B263.DBF", {{"NFORM1", 'N', 3, 0}}, {});
  ctx_.grupa = 747;
  // Without the plan of 737 nothing is filled and the form keeps its figures.
  auto rows = Run(SBlank(), Lines(12, 500), [] { ZAGRUZ_F(); });
  EXPECT_EQ(N(rows[0], 4), 10);
  EXPECT_EQ(N(rows[1], 4), 20);
  EXPECT_EQ(ui_.texts("message"),
            std::vector<std::string>{"Не найден файл отчета ПЛАН ФХД 737(4). Автозаполнение не выполнено"});
  ui_.clear();
  table::Structure s = SBlank();
  for (const char* f : {"N5", "N6", "N7"}) s.push_back({f, 'N', 15, 2});
  MakeDbf(ctx_.MARDB + "F737263.DBF", s, Lines(30));
  // The form's codes start at 501 and those of 737 at 1, so no codes match and the lines are
  // paired by position: record 1, then 22 to 30, fill the first ten rows of twelve.
  rows = Run(SBlank(), Lines(12, 500), [] { ZAGRUZ_F(); });
  EXPECT_EQ(N(rows[0], 4), 10);    // record 1 of 737
  EXPECT_EQ(N(rows[1], 4), 220);   // then records 22 to 30
  EXPECT_EQ(N(rows[9], 4), 300);
  EXPECT_EQ(N(rows[10], 4), 110);  // rows past the collected ones keep their figures
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Автозаполнение выполнено"});
}

TEST_F(PassTest, Group164Of130Records) {
  // Ten empty lines, codes 309 to 318, follow record 118, so old record 119 moves to 129 with its
  // 1190 and 357, and old 130 to 140 with its 1300. The formula on record 19 reads up to A129 to
  // match.
  auto rows = Run(SBlank(), Lines(130), [] { DOBDOB164(); });
  ASSERT_EQ(rows.size(), 140u);
  EXPECT_EQ(N(rows[118], 0), 309);
  EXPECT_EQ(N(rows[127], 0), 318);
  EXPECT_EQ(N(rows[127], 4), 0);
  EXPECT_EQ(N(rows[128], 0), 430);
  EXPECT_EQ(N(rows[128], 4), 1190);
  EXPECT_EQ(N(rows[128], 7), 357);
  EXPECT_EQ(N(rows[129], 0), 450);
  EXPECT_EQ(T(rows[129], 3), "A1-A19");
  EXPECT_EQ(T(rows[130], 3), "A19-A1");
  EXPECT_EQ(T(rows[131], 2), "  из них:источники внутр.финанс.бюджета");
  EXPECT_EQ(N(rows[139], 0), 624);
  EXPECT_EQ(N(rows[139], 4), 1300);
  EXPECT_EQ(T(rows[18], 3), "[[A20+A129]]");
}

TEST_F(PassTest, AppendingPassWithALockedRecordLeavesTheTableByteForByte) {
  MakeDbf(TablePath(), SBlank(), Lines(130));
  const std::string before = Bytes(TablePath());
  // Record 125 lies among those that have to move down. Comparing whole files shows that the pass
  // neither appended a record nor moved a line before it met the lock.
  LockHolder other(TablePath(), 125);
  ws_.Use(TablePath());
  DOBDOB164();
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), before);
  ASSERT_EQ(ui_.texts("message").size(), 1u);
  EXPECT_NE(ui_.texts("message")[0].find("занята другим пользователем"), std::string::npos);
}

TEST_F(PassTest, RebuildOnTheBlankCarriesAmountsByCode) {
  ctx_.grupa = 723;
  os::MakeFolders(root_.path() + "/blank");
  const std::string blank = root_.path() + "/blank/F723.DBF";
  std::vector<Row> lines;
  // Only the first four fields are given, as a blank carries names, codes and formulas while the
  // amounts must come from the old form.
  for (int code : {50, 51, 52, 300, 301, 400}) lines.push_back({Value(code), Value(std::to_string(code)), Value("Бланк " + std::to_string(code)), Value(code == 400 ? "A1+A2" : "")});
  MakeDbf(blank, SBlank(), lines);
  auto line = [](int code, double n1, double n2) {
    return Row{Value(code), Value(std::to_string(code)), Value("Старая " + std::to_string(code)), Value(""), Value(n1), Value(n2)};
  };
  auto rows = Run(SBlank(), {line(50, 100, 10), line(51, 30, 3), line(52, 1, 1), line(300, 7, 8), line(301, 5, 5)},
                  [&] { DOBDOB123(blank); });
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(T(rows[0], 2), "Бланк 50");
  EXPECT_EQ(N(rows[2], 4), 70);  // 52 = 50 - 51
  EXPECT_EQ(N(rows[2], 5), 7);
  EXPECT_EQ(N(rows[4], 4), 7);  // 301 = 300
  EXPECT_EQ(T(rows[5], 3), "A1+A2");
  EXPECT_EQ(ui_.texts("message").back(), "Форма обновлена по бланку отчетного периода -   6 строк.");
  // Amounts on a line the blank lacks: refused, named, nothing changed.
  MakeDbf(TablePath(), SBlank(), {line(50, 100, 10), line(77, 5, 0)});
  const std::string before = Bytes(TablePath());
  ws_.Use(TablePath());
  DOBDOB123(blank);
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), before);
  EXPECT_NE(ui_.texts("message").back().find("77"), std::string::npos);
  // A missing blank: a message and no change.
  ws_.Use(TablePath());
  DOBDOB123(root_.path() + "/blank/NONE.DBF");
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), before);
  EXPECT_NE(ui_.texts("message").back().find("Форма не обновлена"), std::string::npos);
}

// ---------------------------------------------------------------- the added 0503769 line

TEST(PassFormulas, ShiftForAnInsertedLine) {
  // A line is inserted below record r. References beyond r grow by one, so with r = 10, A19
  // becomes A20. A bracketed range ending at r stretches to r + 1, and a plain A10 gains the new
  // record under the same sign: A1-A10 becomes A1-A10-A11. NA12 is no record reference, because a
  // letter stands before the A.
  struct Case {
    const char* in;
    long r;
    const char* out;
  } cases[] = {{"[[A2+A80]]", 10, "[[A2+A81]]"},  {"[[A12+A20]]", 10, "[[A13+A21]]"}, {"[[A2+A10]]", 10, "[[A2+A11]]"},
               {"A1-A19", 10, "A1-A20"},          {"A9+A10+A11", 10, "A9+A10+A11+A12"}, {"A1-A10", 10, "A1-A10-A11"},
               {"NA12+A3", 10, "NA12+A3"},        {"", 10, ""},
               {"A99999999999999999999+A12", 10, "A99999999999999999999+A13"}};  // no record: as written
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(ShiftFormulaForInsert(c.in, c.r, &out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  // A product cannot take in a new record by adding a term, so the function returns false and
  // leaves the refusal to its caller.
  EXPECT_FALSE(ShiftFormulaForInsert("A10*2", 10, &out));
}

class AddLineTest : public PassTest {
 protected:
  // These values pass the gates of DOBAVIT3; GatesDeclineAndLocksChangeNothing spoils them one
  // after another. N is the KOD that the link formula test gives this form in its catalogue.
  void SetUp() override {
    PassTest::SetUp();
    ctx_.grupa = 69;
    ctx_.GODD = 2026;
    ctx_.GLAVVA = "075";
    ctx_.N = 13;
  }
  std::vector<Row> Form() {
    // Record order matters, because the formulas name records: the first line adds records 2 and
    // 3, and the last one spans the same two in brackets.
    return {L769(10, "Итого по коду счета", 0, 0, 0, "", 0, 0, 0, "A2+A3"),
            L769(110, "07507020000000000244420626560", 100020626560, 0, 702, "", 244, 560, 50),
            L769(111, "07507020000000000244420626660", 100020626660, 0, 702, "", 244, 660, 20),
            L769(900, "Итого", 0, 0, 0, "", 0, 0, 0, "[[A2+A3]]")};
  }
};

TEST_F(AddLineTest, InsertsBelowWithEmptyAmountsAndMovesFormulas) {
  ui_.confirmAnswers.push_back(true);
  auto rows = Run(S769(), Form(), [] {
    // The new line goes below the cursor's record, and the cursor has to be on record 2 again when
    // the pass ends.
    table::Areas().Current()->GoTo(2);
    DOBAVIT3();
    EXPECT_EQ(table::Areas().Current()->RecNo(), 2);
  });
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(T(rows[2], 2), "07507020000000000244420626560");
  EXPECT_EQ(N(rows[2], 11), 0);
  // Codes are renumbered from the record position: record 3 gets 103 and the line pushed down to
  // record 4 gets 104.
  EXPECT_EQ(N(rows[2], 0), 103);
  EXPECT_EQ(T(rows[2], 1), "   103");
  EXPECT_EQ(N(rows[3], 11), 20);
  EXPECT_EQ(N(rows[3], 0), 104);
  EXPECT_EQ(T(rows[4], 2), "Итого");
  EXPECT_EQ(T(rows[4], 3), "[[A2+A4]]");  // the total's formula moved and reads the new line
  // A2 gains the new A3, and the old A3 is now A4.
  EXPECT_EQ(T(rows[0], 3), "A2+A3+A4");
  EXPECT_EQ(T(rows[1], 3), "");
  EXPECT_EQ(ui_.texts("message").back(), "Операция выполнена. Добавлена 1 строка по счету " + PadR("07507020000000000244420626560", 60));
}

TEST_F(AddLineTest, DeletedRecordsStayHiddenWhereTheyAre) {
  std::vector<Row> form = {L769(10, "Итого по коду счета", 0, 0, 0, "", 0, 0, 0, "A2+A4"),
                           L769(110, "07507020000000000244420626560", 100020626560, 0, 702, "", 244, 560, 50),
                           L769(111, "07507020000000000244420626999", 100020626999, 0, 702, "", 244, 999, 999),
                           L769(112, "07507020000000000244420626660", 100020626660, 0, 702, "", 244, 660, 20),
                           L769(900, "Итого", 0, 0, 0, "", 0, 0, 0, "[[A2+A4]]")};
  // Record 3 is deleted, so the new line takes record 4, the next live one. Old records 4 and 5
  // move to 5 and 6, and the references to A4 become A5.
  MakeDbfDeleted(TablePath(), S769(), form, {false, false, true, false, false});
  ui_.confirmAnswers.push_back(true);
  ws_.Use(TablePath()).GoTo(2);
  DOBAVIT3();
  ws_.CloseAll();
  std::vector<bool> deleted;
  const auto rows = ReadDbf(TablePath(), &deleted);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(deleted, (std::vector<bool>{false, false, true, false, false, false}));
  EXPECT_EQ(T(rows[2], 2), "07507020000000000244420626999") << "the deleted line stays on its record";
  EXPECT_EQ(N(rows[2], 11), 999);
  EXPECT_EQ(N(rows[2], 0), 111);
  EXPECT_EQ(T(rows[3], 2), "07507020000000000244420626560");
  EXPECT_EQ(N(rows[3], 11), 0);
  EXPECT_EQ(N(rows[3], 0), 104);
  EXPECT_EQ(T(rows[4], 2), "07507020000000000244420626660");
  EXPECT_EQ(N(rows[4], 11), 20) << "the live line moved over the deleted one is kept";
  EXPECT_EQ(T(rows[5], 2), "Итого");
  EXPECT_EQ(T(rows[5], 3), "[[A2+A5]]");
  EXPECT_EQ(T(rows[0], 3), "A2+A4+A5");
  // The appended record carries 0, not blanks, in the fields no line image fills.
  auto& a = ws_.Use(TablePath());
  a.GoTo(6);
  EXPECT_EQ(AllTrim(a.Raw(a.FieldPos("TTN4"))), "0");
  ws_.CloseAll();
}

TEST_F(AddLineTest, GatesDeclineAndLocksChangeNothing) {
  MakeDbf(TablePath(), S769(), Form());
  const std::string before = Bytes(TablePath());
  // One table serves all the attempts, so each must leave it byte for byte as it was for the next
  // one to be meaningful.
  auto attempt = [&](long rec) {
    ws_.Use(TablePath());
    ws_.Current()->GoTo(rec);
    DOBAVIT3();
    ws_.CloseAll();
    EXPECT_EQ(Bytes(TablePath()), before);
    return ui_.texts("message").back();
  };
  EXPECT_EQ(attempt(1), "Переместите курсор на строку с полным кодом счета");
  ui_.confirmAnswers.push_back(false);
  EXPECT_EQ(attempt(2), "Операция не выполнена");
  {
    LockHolder other(TablePath(), 4);
    ui_.confirmAnswers.push_back(true);
    EXPECT_NE(attempt(2).find("занята другим пользователем"), std::string::npos);
  }
  ctx_.GLAVVA.clear();
  EXPECT_EQ(attempt(2), "Не введен Код Главы. Пользователю не разрешена данная операция!");
  ctx_.GLAVVA = "075";
  ctx_.grupa = 1;
  EXPECT_EQ(attempt(2), "Данная операция выполняется ТОЛЬКО для форм 0503769");
  // The group is still the wrong one from the step before, yet the message is the one about the
  // year: the year is checked before the group.
  ctx_.GODD = 2018;
  EXPECT_EQ(attempt(2), "Пользователю не разрешена данная операция!");
}

TEST_F(AddLineTest, LinkFormulasNamingMovedRecordsRefuseTheInsertion) {
  os::MakeFolders(ctx_.MARV + "WED");
  // KOD 13 is the form's own number, ctx_.N, so the pass can find this form in the catalogue.
  MakeDbf(ctx_.MARV + "WED/OTHE263.DBF", {{"KOD", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"FAIL", 'C', 12, 0}},
          {{Value(13), Value("0503769"), Value("F69.DBF")}});
  MakeDbf(ctx_.MARV + "WED/PROV263.DBF",
          {{"N_POR", 'N', 4, 0}, {"NFORM1", 'N', 3, 0}, {"NSTR1", 'N', 4, 0}, {"NFORM2", 'N', 3, 0}, {"NSTR2", 'N', 4, 0}},
          {{Value(1), Value(5), Value(1), Value(1), Value(4)}});
  MakeDbf(TablePath(), S769(), Form());
  const std::string before = Bytes(TablePath());
  // The link formula names row 4, and inserting below record 2 would move that line to record 5.
  // The pass refuses even though the user agreed, since the link would then point at another line.
  ui_.confirmAnswers.push_back(true);
  ws_.Use(TablePath());
  ws_.Current()->GoTo(2);
  DOBAVIT3();
  ws_.CloseAll();
  EXPECT_EQ(Bytes(TablePath()), before);
  EXPECT_NE(ui_.texts("message").back().find("формула связи 1"), std::string::npos);
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// ---------------------------------------------------------------- auto-fill

class AutoFillTest : public PassTest {
 protected:
  void SetUp() override {
    PassTest::SetUp();
    os::MakeFolders(ctx_.MARV + "WED");
    ctx_.N = 2;
    ctx_.grupa = 2;
    // Printed column numbers in the map are offset by ndop: 3 means N1 and 4 means N2.
    ctx_.ndop = 2;  // first amount column printed as 3
    ctx_.kstolb = 2;
    ctx_.IMA = "F2263.DBF";
    MakeDbf(ctx_.MARV + "WED/OTHE263.DBF",
            {{"KOD", 'N', 3, 0}, {"NAME", 'C', 40, 0}, {"FAIL", 'C', 12, 0}, {"KOLSTOLB", 'N', 2, 0}, {"NSTOLB1", 'N', 2, 0}},
            {{Value(1), Value("Баланс"), Value("F1.DBF"), Value(2), Value(3)},
             {Value(2), Value("Сведения"), Value("F2.DBF"), Value(2), Value(3)},
             {Value(3), Value("Чужой"), Value("../X.DBF"), Value(2), Value(3)}});
    // The source is found by the catalogue name plus the period suffix: F1.DBF becomes F1263.DBF,
    // the same 263 as in ctx_.IMA.
    MakeDbf(ctx_.MARDB + "F1263.DBF", SBlank(), Lines(3));  // N1 = 10, 20, 30; N2 = 1, 2, 3
    MakeDbf(TablePath(), SBlank(), Lines(3));
  }
  // Each row is a source form, line and column, then a target form and line with up to three
  // target columns. Each call writes the map anew, replacing the previous one.
  void Map(const std::vector<std::vector<double>>& rows) {
    std::vector<Row> out;
    for (const auto& r : rows) {
      Row row;
      for (double v : r) row.push_back(Value(v));
      out.push_back(row);
    }
    table::Structure s;
    for (const char* f : {"NFORM1", "KODN1", "NGRAF1", "NFORM2", "KODN2", "NGRAF2", "NGRAF3", "NGRAF4"})
      s.push_back({f, 'N', 5, 0});
    MakeDbf(ctx_.MARV + "WED/AVT_B263.DBF", s, out);
  }
  std::vector<Row> Fill() {
    ws_.Use(TablePath());
    // The cursor is put on record 2 beforehand to check that the fill, which walks the table,
    // returns it there.
    ws_.Current()->GoTo(2);
    ZAGRUZ_F();
    EXPECT_EQ(ws_.Current()->RecNo(), 2);
    ws_.CloseAll();
    return ReadDbf(TablePath());
  }
};

TEST_F(AutoFillTest, FillsByTheMapAndCountsOnlyRealCells) {
  Map({{1, 1, 3, 2, 3, 3, 4, 9},    // line 1 col 3 of the balance -> line 3, cols 3 and 4 (9: none)
       {1, 2, 4, 2, 1, 4, 0, 0},    // line 2 col 4 -> line 1 col 4
       {1, 2, 3, 2, 1, 4, 0, 0},    // the later record wins the same cell
       {1, 77, 3, 2, 2, 3, 0, 0},   // no such source line: zero, not counted
       {9, 1, 3, 2, 2, 4, 0, 0},    // a source the catalogue lacks: told once, not counted
       {9, 1, 3, 2, 2, 4, 0, 0},
       {1, 1, 3, 5, 1, 3, 0, 0}});  // another form's row
  const auto rows = Fill();
  EXPECT_EQ(N(rows[2], 4), 10);
  EXPECT_EQ(N(rows[2], 5), 10);
  EXPECT_EQ(N(rows[0], 5), 20);
  EXPECT_EQ(N(rows[0], 4), 0);  // zeroed first
  EXPECT_EQ(N(rows[1], 4), 0);
  const auto said = ui_.texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[0].find("с кодом 9"), std::string::npos);
  // The first map record fills two cells and the next two fill one each, which makes 4. The cell
  // written twice is therefore counted twice.
  EXPECT_EQ(said[1], "Автозаполнение выполнено. Загружены       4 ячеек");
}

TEST_F(AutoFillTest, MissingSourcesDeclineAndGatesChangeNothing) {
  const std::string before = Bytes(TablePath());
  auto unchanged = [&] {
    Fill();
    EXPECT_EQ(Bytes(TablePath()), before);
    return ui_.texts("message").empty() ? std::string() : ui_.texts("message").back();
  };
  // SetUp makes no map, so the first call meets a missing file. Each later step gets past the
  // check before it and stops at the next obstacle.
  EXPECT_EQ(unchanged(), "Нет файла автозаполнения " + ctx_.MARV + "WED/AVT_B263.DBF");
  Map({{1, 1, 3, 5, 3, 3, 0, 0}});
  EXPECT_EQ(unchanged(), "В файле автозаполнения нет указаний по данной форме");
  // The first record has a usable source and the second has not. Nothing may be filled from the
  // first either, so the sources are checked before the form's amounts are zeroed.
  Map({{1, 1, 3, 2, 3, 3, 0, 0}, {3, 1, 3, 2, 3, 3, 0, 0}});  // the source named "../X.DBF"
  EXPECT_EQ(unchanged(), "Не найден Чужой\rза текущий отчетный период.\r\rНевозможно выполнить автозаполнение.");
  Map({{1, 1, 3, 2, 3, 3, 0, 0}});
  ui_.confirmAnswers.push_back(false);
  EXPECT_EQ(unchanged(), "Автозаполнение не выполнено");
  {
    LockHolder other(TablePath(), 3);
    EXPECT_NE(unchanged().find("занята другим пользователем"), std::string::npos);
  }
  ctx_.GODD = 2013;
  EXPECT_EQ(unchanged(), "Автозаполнение выполняется с отчета за 2014 год");
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// The opening of an old table runs the passes under their names.
TEST_F(PassTest, OpeningA2018TableOfGroup712ComposesItsNames) {
  // The actions must be registered before OTKRIT, which calls them by name.
  RegisterFormActions();
  ctx_.GODD = 2018;
  ctx_.nKvart = 4;
  ctx_.grupa = 712;
  // The suffix 184 agrees with the year 2018 and nKvart 4 set above.
  ctx_.IMA = "F712184.DBF";
  MakeDbf(TablePath(), S712(), {L712(101, "", {702, 0, 244, 310, 226})});
  OTKRIT();
  // The opened table must be available under the alias OTHET. It is closed before reading so that
  // the composed name is taken from the file.
  ASSERT_NE(ws_.Find("OTHET"), nullptr);
  ws_.CloseAll();
  EXPECT_EQ(RTrim(ReadDbf(TablePath())[0][2].str()), "0702" + std::string(10, '0') + "244 310226");
}

}  // namespace
}  // namespace tamrel
