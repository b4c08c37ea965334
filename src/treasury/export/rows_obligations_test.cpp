// Rows of 0503769, 0503738 (and 0503738-НП), 0503775 and 0503766.
#include <gtest/gtest.h>

#include <tuple>

#include "platform/xbase/functions.h"
#include "treasury/format/exchange_file.h"
#include "treasury/export/export_context.h"
#include "treasury/export/forms.h"
#include "treasury/export/kinds.h"
#include "treasury/export/rules.h"
#include "treasury/export/treasury_fixture.h"

namespace tamrel::treasury {
namespace {

using testing::Row;

table::Structure Fields(std::vector<table::FieldDef> head, int amounts) {
  for (int k = 1; k <= amounts; ++k) head.push_back({"N" + std::to_string(k), 'N', 15, 2});
  return head;
}
Row Line(std::vector<Value> head, std::vector<double> n, int amounts) {
  n.resize(static_cast<std::size_t>(amounts), 0.0);
  for (double v : n) head.push_back(Value(v));
  return head;
}
std::string Zeros(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "0|";
  return s;
}

struct Table {
  std::string stem;  // file F<stem>263.DBF in the institution's folder
  table::Structure s;
  std::vector<Row> lines;
};

// The form table of 0503769 as the export reads it.
const table::Structure kF69 = Fields({{"KODPOKAZ", 'N', 15, 0}, {"NAME", 'C', 150, 0}, {"K1", 'N', 9, 0}}, 13);

struct ObligationRows : ::testing::Test {
  testfix::Root r;
  ExportContext last;

  // The rows of a kind over its form table (the first) and the further tables of its folder;
  // with `refusal`, the export is expected refused and its message put there.
  std::vector<std::string> Build(int kind, int year, int period, const std::vector<Table>& tables,
                                 std::string* refusal = nullptr) {
    ExportContext x;
    x.nTypeRep = kind;
    x.kind = FindReportKind(kind);
    x.GODD = year, x.nKvart = period;
    x.TTTyeme = "263";
    x.folder = os::WithSeparator(os::FolderOf(r.Institution("x")));
    for (const char* stem : {"F75P", "F775", "F75C", "MAIN"}) os::EraseFile(x.TablePath(stem));
    for (const Table& t : tables) testing::MakeDbf(x.TablePath(t.stem), t.s, t.lines);
    x.cDirDB = x.TablePath(tables.empty() ? "MAIN" : tables[0].stem);
    std::vector<std::string> rows;
    std::string err;
    const bool built = BuildRows(*FindFormBuilder(x.kind->rows), x, rows, &err);
    if (refusal) *refusal = err;
    EXPECT_EQ(built, refusal == nullptr) << err;
    last = x;
    return rows;
  }
  // The rows of one 0503769 kind over a table of `lines` (2026, nine months); false and `err`
  // when the export is refused.
  bool Build769(int kind, const std::vector<Row>& lines, std::vector<std::string>& rows, std::string& err,
                bool consolidated = false) {
    ExportContext x;
    x.nTypeRep = kind;
    x.kind = FindReportKind(kind);
    x.GODD = 2026, x.nKvart = 3;
    x.TTTyeme = "263";
    x.consolidated = consolidated;
    x.folder = os::WithSeparator(os::FolderOf(r.Institution("x")));
    testing::MakeDbf(x.TablePath("MAIN"), kF69, lines);
    x.cDirDB = x.TablePath("MAIN");
    return BuildRows(*FindFormBuilder(x.kind->rows), x, rows, &err);
  }
};

// ---- 0503769 ----
// A detail line whose KODPOKAZ holds the codes its name gives (expense kind, financing kind 4,
// account, KOSGU), cut as the export cuts them.
Row Detail(const std::string& name, std::vector<double> n) {
  std::string code;
  for (char ch : name)
    if (ch != ' ') code += ch;
  if (code.size() >= 29) code.erase(0, 3);
  const std::string kvr = code.size() >= 17 ? code.substr(14, 3) : "100";
  const std::string last8 = code.size() > 8 ? code.substr(code.size() - 8) : code;
  const double kodpokaz = std::stod(kvr + "4" + last8.substr(0, 5) + code.substr(code.size() - 3));
  return Line({Value(kodpokaz), Value(name), Value(0.0)}, n, 13);
}
Row Total(double k1, std::vector<double> n) { return Line({Value(0.0), Value("Итого"), Value(k1)}, n, 13); }

struct Case769 {
  int kind, year, period;
  Row line;
  std::string row;  // "" : no row
};

void Check769(ObligationRows& t, const std::vector<Case769>& cases) {
  for (const auto& c : cases) {
    const auto rows = t.Build(c.kind, c.year, c.period, {{"MAIN", kF69, {c.line}}});
    EXPECT_EQ(rows.empty() ? "" : rows[0], c.row) << c.kind << " " << c.year << "/" << c.period << " "
                                                   << c.line[1].str() << " " << c.line[2].num();
    EXPECT_LE(rows.size(), 1u);
  }
}

TEST_F(ObligationRows, ReceivablesCodesOfDetailAndTotalLines) {
  const std::string cls = "07020000000000244";
  Check769(*this, {
      // Chapter dropped, target article zeroed, the activity digit of the kind, 66x as 56x.
      {914, 2020, 4, Detail("075 07020110100590 244 420531660", {150}), "01TB" + cls + "|4|20531|560|150.00|" + Zeros(12)},
      {914, 2018, 4, Detail("075 07020110100590 244 420531660", {150}), "01TB" + cls + "|4|20531|660|150.00|" + Zeros(12)},
      {914, 2019, 2, Detail("075 07020110100590 244 420531660", {150}), ""},
      {914, 2019, 4, Detail("075 07020110100590 244 230226831", {1}), "01TB" + cls + "|4|30226|731|1.00|" + Zeros(12)},
      {912, 2018, 4, Detail("075 07020110100590 244 230226831", {1}), "01TB" + cls + "|2|30226|831|1.00|" + Zeros(12)},
      // 26 characters (no chapter) give the same row as 29.
      {914, 2020, 4, Detail("07020110100590 244 420531660", {150}), "01TB" + cls + "|4|20531|560|150.00|" + Zeros(12)},
      // Totals.
      {915, 2026, 3, Total(20500000, {1}), "01TB*****************|5|20500|000|1.00|" + Zeros(12)},
      {915, 2026, 3, Total(21010000, {1}), "01TB*****************|5|21010|000|1.00|" + Zeros(12)},
      {915, 2026, 3, Total(20531, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}),
       "01TB*****************|5|20531|000|" + Zeros(12) + "2.00|"},
      {925, 2026, 3, Total(88000000, {1}), "01TB*****************|*|*****|***|1.00|" + Zeros(12)},
      {922, 2026, 3, Total(20531, {}), ""},
      {922, 2026, 3, Detail("075 07020110100590 244 420531660", {}), ""},
  });
}

// A "|" in a detail line's code would move every code after it: the export is refused naming the line.
TEST_F(ObligationRows, ABarInAReceivablesCodeRefusesTheExportNamingTheLine) {
  std::vector<std::string> rows;
  std::string err;
  EXPECT_FALSE(Build769(924, {Detail("075 0702|000000000 244 430226730", {1})}, rows, err));
  EXPECT_NE(err.find("запись 1 \xC2\xAB" "075 0702|000000000 244 430226730\xC2\xBB: знак \"|\""), std::string::npos) << err;
  EXPECT_NE(err.find("Выгрузка невозможна."), std::string::npos) << err;
  EXPECT_TRUE(rows.empty());
}

// A mistyped name would write codes cut at the wrong places (an account 30226 with KOSGU 730
// as 02267|30 …): a name whose pieces have the wrong length, or whose account disagrees with
// the line's KODPOKAZ, refuses the export naming the line; a line without amounts is not written
// and not judged. The КВР and КОСГУ are the name's: the import, the in-row rule and the check
// rewrite them there and in the code columns, never in KODPOKAZ.
TEST_F(ObligationRows, AMistypedReceivablesNameRefusesTheExportNamingTheLine) {
  const Value right(244430226730.0);
  const struct {
    const char* name;
    Value kodpokaz;
    std::vector<double> n;
    const char* why;  // "" the row is written
  } cases[] = {
      {"075 0702000000000 244 430226730", right, {1}, "код строки записан не по образцу"},
      {"075 07020000000000 244 43022673", right, {1}, "код строки записан не по образцу"},
      {"075 07020000000000 24 430226730", right, {1}, "код строки записан не по образцу"},
      {"75 07020000000000 244 430226730", right, {1}, "код строки записан не по образцу"},
      {"075 07020000000000 244 430226731", right, {1}, ""},
      {"075 07020000000000 111 430226730", right, {1}, ""},
      {"075 07020000000000 244 430227730", right, {1},
       "счет 30227 в коде строки не совпадает со счетом 30226 строки бланка (KODPOKAZ 244430226730)"},
      {"0750702000000000024443022673", right, {1}, "в коде строки 28 знаков, а не 29"},
      // Shorter or longer codes would be cut at other places than the XML export cuts them
      // (and an 8-character one writes a classification code the treasury refuses).
      {"1234567890123456789012345", right, {1}, "в коде строки 25 знаков"},
      {"123456789012345678901234567", right, {1}, "в коде строки 27 знаков"},
      {"075123456789012345678901234567", right, {1}, "в коде строки 30 знаков"},
      {"30226730", right, {1}, "в коде строки 8 знаков"},
      {"075 0702000000000A 244 430226730", right, {1}, ""},
      {"075 A7020000000000 244 430226730", right, {1}, "раздел, КВР, КФО, счет и КОСГУ кода строки пишутся цифрами"},
      {"075 07020000000000 244 X30226730", right, {1}, "пишутся цифрами"},
      {"075 0702000000000 244 430226730", right, {}, ""},
      {"075 07020000000000 244 430226730", right, {1}, ""},
      {"07020000000000 244 430226730", right, {1}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> rows;
    std::string err;
    const bool built = Build769(924, {Line({c.kodpokaz, Value(c.name), Value(0.0)}, c.n, 13)}, rows, err);
    if (*c.why == 0) {
      EXPECT_TRUE(built) << err;
      continue;
    }
    EXPECT_FALSE(built);
    EXPECT_NE(err.find("запись 1 \xC2\xAB" + std::string(c.name) + "\xC2\xBB: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_TRUE(rows.empty());
  }
  // A consolidated report: the consolidation writes the expense kind and KOSGU in force into the
  // name (KOSGU 560 of account 205 as 561) and keeps the institutions' KODPOKAZ; the account
  // must still agree.
  for (const auto& [name, written] : std::vector<std::pair<std::string, bool>>{
           {"075 07020000000000 130 220531561", true}, {"075 07020000000000 130 220532561", false}}) {
    SCOPED_TRACE(name);
    std::vector<std::string> rows;
    std::string err;
    EXPECT_EQ(Build769(912, {Line({Value(130220531560.0), Value(name), Value(0.0)}, {1}, 13)}, rows, err, true), written)
        << err;
    if (written) { EXPECT_EQ(rows, std::vector<std::string>{"01TB07020000000000130|2|20531|561|1.00|" + Zeros(12)}); }
  }
}

TEST_F(ObligationRows, ReceivablesYearRules2019And2030) {
  const std::string zero = "075 07020000000000 244 420531000", other = "075 07020000000000 244 420531560";
  const std::string cls = "07020000000000244|4|20531|";
  const std::vector<double> n{100, 0, 0, 50, 0, 0, 0, 100};
  Check769(*this, {
      // First three periods of 2019: KOSGU 000 keeps the balances, the others the turnover.
      {914, 2019, 2, Detail(zero, n), "01TB" + cls + "000|100.00|0|0|0|0|0|0|100.00|0|0|0|0|0|"},
      {914, 2019, 2, Detail(other, n), "01TB" + cls + "560|0|0|0|50.00|0|0|0|0|0|0|0|0|0|"},
      {914, 2019, 2, Detail(other, {100}), ""},
      {914, 2019, 4, Detail(other, n), "01TB" + cls + "560|100.00|0|0|50.00|0|0|0|100.00|0|0|0|0|0|"},
      {914, 2018, 2, Detail(other, n), "01TB" + cls + "560|100.00|0|0|50.00|0|0|0|100.00|0|0|0|0|0|"},
      // Totals keep their amounts.
      {914, 2019, 2, Total(20531, n), "01TB*****************|4|20531|000|100.00|0|0|50.00|0|0|0|100.00|0|0|0|0|0|"},
      // 2030, from the half-year: only KOSGU 000.
      {914, 2030, 2, Detail(other, n), ""},
      {914, 2030, 4, Detail(other, n), ""},
      {914, 2030, 1, Detail(other, n), "01TB" + cls + "560|100.00|0|0|50.00|0|0|0|100.00|0|0|0|0|0|"},
      {914, 2030, 3, Detail(zero, n), "01TB" + cls + "000|100.00|0|0|50.00|0|0|0|100.00|0|0|0|0|0|"},
      {914, 2031, 3, Detail(other, n), "01TB" + cls + "560|100.00|0|0|50.00|0|0|0|100.00|0|0|0|0|0|"},
      // Account 401 from the annual report of 2019.
      {924, 2019, 2, Total(40100000, {1}), "01TB*****************|4|40100|000|1.00|" + Zeros(12)},
      {924, 2019, 4, Total(40100000, {1}), ""},
      {924, 2026, 3, Detail("075 07020000000000 000 440100000", {1}), ""},
  });
}

TEST_F(ObligationRows, Accounts40140And40160ByKindAndPeriod) {
  auto d = [](const std::string& kvr, const std::string& acc, const std::string& kosgu) {
    return Detail("075 07020000000000 " + kvr + " 4" + acc + kosgu, {7});
  };
  const std::string amounts = "7.00|" + Zeros(12);
  Check769(*this, {
      // Before the nine-month report of 2019 tables 03 and 04 take the rows as built.
      {922, 2019, 2, Total(40140, {7}), "03TB*****************|2|40140|000|" + amounts},
      {922, 2019, 3, Total(40140, {7}), ""},
      {924, 2019, 2, d("000", "40140", "000"), "03TB07020000000000000|4|40140|000|" + amounts},
      {924, 2018, 4, d("000", "40140", "130"), "03TB07020000000000000|4|40140|130|" + amounts},
      // 924: KOSGU 000 written 131 with KVR 000 as 130; 925: 152 and 150; 926 unchanged.
      {924, 2019, 3, d("000", "40140", "000"), "03TB07020000000000130|4|40140|131|" + amounts},
      {924, 2026, 3, d("244", "40140", "000"), "03TB07020000000000244|4|40140|131|" + amounts},
      {924, 2019, 3, d("000", "40140", "130"), ""},
      {925, 2026, 3, d("000", "40140", "000"), "03TB07020000000000150|5|40140|152|" + amounts},
      {925, 2026, 3, d("000", "40140", "152"), ""},
      {926, 2026, 3, d("000", "40140", "000"), "03TB07020000000000000|6|40140|000|" + amounts},
      {926, 2026, 3, d("000", "40140", "130"), "03TB07020000000000000|6|40140|130|" + amounts},
      {914, 2026, 3, d("000", "40140", "000"), "03TB07020000000000000|4|40140|000|" + amounts},
      // 40161 and 40162 are 40160; table 04 by KVR from the nine-month report of 2019.
      {924, 2018, 4, d("111", "40161", "211"), "04TB07020000000000111|4|40160|211|" + amounts},
      {924, 2019, 3, d("111", "40161", "211"), ""},
      {924, 2026, 3, d("111", "40160", "000"), "04TB07020000000000111|4|40160|211|" + amounts},
      {927, 2026, 3, d("121", "40162", "000"), "04TB07020000000000121|7|40160|211|" + amounts},
      {922, 2026, 3, d("129", "40160", "000"), "04TB07020000000000129|2|40160|213|" + amounts},
      {922, 2026, 3, d("119", "40160", "000"), "04TB07020000000000119|2|40160|213|" + amounts},
      {922, 2026, 3, d("244", "40160", "000"), "04TB07020000000000244|2|40160|000|" + amounts},
      {922, 2026, 3, Total(40160, {7}), ""},
      {922, 2018, 1, Total(40160, {7}), "04TB*****************|2|40160|000|" + amounts},
  });
}

// From the nine months of 2019 the file carries the balance lines of 401.40 and 401.60 alone,
// their turnover lines summed in: a turnover line the form editor added with a budget code of its
// own has no balance line to be summed into, and is named with its figures.
TEST_F(ObligationRows, ATurnoverLineWithoutItsBalanceLineIsNamed) {
  for (const auto& [kind, account, kosgu] : {std::tuple{925, "40140", "152"}, std::tuple{924, "40160", "211"}}) {
    SCOPED_TRACE(kind);
    const std::string tail = std::string(" 000 5") + account;
    const auto rows = Build(kind, 2026, 3,
                            {{"MAIN", kF69,
                              {Detail("075 00000000000000" + tail + "000", {30000, 0, 0, 225000, 0, 180000, 0, 75000}),
                               Detail("075 00000000000000" + tail + kosgu, {0, 0, 0, 225000, 0, 180000}),
                               Detail("075 07020000000000" + tail + kosgu, {0, 0, 0, 1000, 0, 400})}}});
    EXPECT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
    ASSERT_EQ(last.notes.size(), 1u) << ::testing::PrintToString(last.notes);
    EXPECT_NE(last.notes[0].find("N4 1000.00"), std::string::npos) << last.notes[0];
    EXPECT_NE(last.notes[0].find("N6 400.00"), std::string::npos) << last.notes[0];
  }
}

// The turnover lines of 401.40 and 401.60 give the file their turnovers through their balance
// line; a figure of theirs in a balance column (the in-form check lets columns 3, 4, 10 and 11
// have one) is in no row of the file: named, the turnovers not. A line code two lines share
// (a line the form editor repeated) is named with its record, as the import names rows.
TEST_F(ObligationRows, ATurnoverLinesFiguresNoRowCarriesAreNamed) {
  const table::Structure withCode = Fields({{"KODPOKAZ", 'N', 15, 0}, {"NAME", 'C', 150, 0}, {"K1", 'N', 9, 0}, {"KODSTR", 'C', 10, 0}}, 13);
  auto line = [](const std::string& name, const std::string& code, std::vector<double> n) {
    Row row = Detail(name, n);
    row.insert(row.begin() + 3, Value(code));
    return row;
  };
  for (const auto& [kind, account, kosgu] : {std::tuple{925, "40140", "152"}, std::tuple{924, "40160", "211"}}) {
    SCOPED_TRACE(kind);
    const std::string name = std::string("075 00000000000000 000 5") + account;
    const std::string code = std::string(account) + kosgu;
    const auto rows = Build(kind, 2026, 3,
                            {{"MAIN", withCode,
                              {line(name + "000", std::string(account) + "000", {30000, 0, 0, 226000, 0, 180400, 0, 75600}),
                               line(name + kosgu, code, {0, -500, 0, 225000, 0, 180000, 0, 0, 0, -300}),
                               line(name + kosgu, code, {0, 0, 0, 1000, 0, 400})}}});
    EXPECT_EQ(rows.size(), 1u) << ::testing::PrintToString(rows);
    ASSERT_EQ(last.notes.size(), 1u) << ::testing::PrintToString(last.notes);
    EXPECT_EQ(last.notes[0], "строка " + code + " (запись 2): N2 -500.00, N10 -300.00 (в файле нет этих граф)");
  }
  // A line code of one line is named alone.
  const auto rows = Build(924, 2026, 3,
                          {{"MAIN", withCode,
                            {line("075 00000000000000 000 540160000", "40160000", {0, 0, 0, 7}),
                             line("075 00000000000000 000 540160211", "40160211", {0, 0, 7, 7})}}});
  ASSERT_EQ(last.notes.size(), 1u) << ::testing::PrintToString(last.notes);
  EXPECT_EQ(last.notes[0], "строка 40160211: N3 7.00 (в файле нет этих граф)");
}

TEST_F(ObligationRows, ReceivablesLinesOfNoKnownKindAreNamedNotWritten) {
  const auto rows = Build(914, 2026, 3,
                          {{"MAIN", kF69,
                            {Total(0, {5}), Total(20531, {1}), Total(99900, {3}), Total(9999999, {4}),
                             Line({Value(100000000.0), Value("Прочие"), Value(0.0)}, {2}, 13), Total(0, {})}}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 27), "01TB*****************|4|205");
  ASSERT_EQ(last.notes.size(), 4u);
  EXPECT_EQ(last.notes[0].rfind("запись 1 ", 0), 0u) << last.notes[0];
  EXPECT_NE(last.notes[3].find("Прочие"), std::string::npos) << last.notes[3];
  EXPECT_NE(last.notes[3].find("KODPOKAZ 100000000"), std::string::npos) << last.notes[3];
}

// ---- 0503738 ----
const table::Structure kF38 =
    Fields({{"KODN", 'N', 5, 0}, {"KODPOKAZ", 'N', 6, 0}, {"NAME", 'C', 60, 0}}, 8);
const table::Structure kF38N = Fields({{"KODN", 'N', 5, 0}, {"NAME", 'C', 60, 0}}, 8);

TEST_F(ObligationRows, ObligationsLinesByKindAndYear) {
  const struct {
    int kind, year, period;
    double kodn, kodpokaz;
    const char* name;
    const char* start;  // the row up to its amounts; "" : no row
  } cases[] = {
      {384, 2026, 3, 200, 0, "", "01TB200|***|"},
      {384, 2026, 3, 215, 244, "", "01TB200|244|"},
      {384, 2026, 3, 215, 10, " 24 4", "01TB200|244|"},
      {384, 2026, 3, 215, 0, "2440", "01TB200|244|"},
      {382, 2026, 3, 510, 0, "x", "02TB510|***|"},
      {382, 2026, 3, 520, 0, "x", "02TB510|***|"},
      {385, 2019, 3, 910, 0, "", "03TB910|***|"},
      {385, 2019, 4, 910, 0, "", ""},
      {385, 2020, 1, 910, 0, "", ""},
      {385, 2019, 3, 900, 0, "", "03TB900|***|"},
      {385, 2019, 4, 900, 0, "", "03TB900|***|"},
      {387, 2026, 3, 999, 0, "", "03TB999|***|"},
      {387, 2026, 3, 700, 0, "", "03TB700|***|"},
      {384, 2026, 3, 500, 0, "", ""},
      {384, 2026, 3, 650, 0, "", ""},
      {384, 2026, 3, 1000, 0, "", ""},
      {384, 2026, 3, 150, 0, "", ""},
  };
  for (const auto& c : cases) {
    const auto rows =
        Build(c.kind, c.year, c.period,
              {{"MAIN", kF38, {Line({Value(c.kodn), Value(c.kodpokaz), Value(c.name)}, {150, 0, 0, 0, 0, 0, 0, -2}, 8)}}});
    EXPECT_EQ(rows.empty() ? "" : rows[0], *c.start ? std::string(c.start) + "150.00|0|0|0|0|0|0|-2.00|" : "")
        << c.kind << " " << c.year << "/" << c.period << " " << c.kodn;
  }
  EXPECT_TRUE(Build(384, 2026, 3, {{"MAIN", kF38, {Line({Value(200.0), Value(0.0), Value("")}, {}, 8)}}}).empty());
}

// An expense kind that is no three digits would be written " 45" (a blank the import refuses)
// or "***" (a detail that reads like the line 200 total): refused, naming record and field.
TEST_F(ObligationRows, AnExpenseKindOfOtherThanThreeDigitsRefusesTheExport) {
  for (const double kodpokaz : {45.0, 99.0, 1000.0, 2444.0}) {
    SCOPED_TRACE(kodpokaz);
    std::string refusal;
    const Row zero = Line({Value(215.0), Value(kodpokaz), Value("")}, {}, 8);
    const Row figured = Line({Value(215.0), Value(kodpokaz), Value("")}, {150}, 8);
    EXPECT_TRUE(Build(384, 2026, 3, {{"MAIN", kF38, {zero}}}).empty());
    EXPECT_TRUE(Build(384, 2026, 3, {{"MAIN", kF38, {zero, figured}}}, &refusal).empty());
    EXPECT_NE(refusal.find("запись 2, поле KODPOKAZ: код вида расходов " + AllTrim(Str(kodpokaz, 20, 0)) +
                           " не пишется тремя цифрами. Выгрузка невозможна."),
              std::string::npos)
        << refusal;
  }
  // Without an expense kind (KODPOKAZ 10 or less) a line whose name does not begin with three
  // digits would be written "200|12|", "200|1 2|" or "200||", which the import refuses.
  for (const char* name : {"12", " 1 2 ", "", "оплата труда 111"}) {
    SCOPED_TRACE(name);
    std::string refusal;
    EXPECT_TRUE(Build(384, 2026, 3, {{"MAIN", kF38, {Line({Value(215.0), Value(0.0), Value(name)}, {150}, 8)}}}, &refusal).empty());
    EXPECT_NE(refusal.find("запись 1, поле KODPOKAZ: у строки нет кода вида расходов (KODPOKAZ 0)"), std::string::npos)
        << refusal;
  }
  // 100 and 999 are written; the national projects' lines take no KODPOKAZ.
  EXPECT_EQ(Build(384, 2026, 3, {{"MAIN", kF38, {Line({Value(215.0), Value(100.0), Value("")}, {1}, 8)}}}).size(), 1u);
  EXPECT_EQ(Build(384, 2026, 3, {{"MAIN", kF38, {Line({Value(215.0), Value(999.0), Value("")}, {1}, 8)}}}).size(), 1u);
  EXPECT_EQ(Build(388, 2026, 3, {{"MAIN", kF38N, {Line({Value(215.0), Value("0702012345678924")}, {1}, 8)}}}).size(), 1u);
}

TEST_F(ObligationRows, NationalProjectsAlwaysWriteThreeCodeFields) {
  const struct {
    int year, period;
    double kodn;
    const char* name;
    const char* start;
  } cases[] = {
      {2026, 3, 200, "", "01TB200|****|**********|***|"},
      {2026, 3, 215, "0702 011E151690 244", "01TB200|0702|011E151690|244|"},
      {2026, 3, 215, "0702011E151690244", "01TB200|0702|011E151690|244|"},
      {2026, 3, 215, "12345", "01TB200|1234|5||"},
      {2026, 3, 215, "123", "01TB200|123|||"},
      // Shorter than three packed characters: the text in the first field, still three fields.
      {2026, 3, 215, "12", "01TB200|12|||"},
      {2026, 3, 215, " 1 2 ", "01TB200|1 2|||"},
      {2026, 3, 215, "", "01TB200||||"},
      {2026, 3, 510, "", ""},
      {2026, 3, 520, "", ""},
      {2020, 4, 700, "", "02TB700|****|**********|***|"},
      {2020, 4, 910, "", ""},
      {2019, 2, 700, "", "03TB700|***|"},
      {2019, 3, 910, "", "03TB910|***|"},
      {2019, 4, 999, "", "02TB999|****|**********|***|"},
  };
  for (const auto& c : cases) {
    const auto rows = Build(388, c.year, c.period, {{"MAIN", kF38N, {Line({Value(c.kodn), Value(c.name)}, {1}, 8)}}});
    EXPECT_EQ(rows.empty() ? "" : rows[0], *c.start ? std::string(c.start) + "1.00|" + Zeros(7) : "")
        << c.year << "/" << c.period << " " << c.kodn << " '" << c.name << "'";
    if (!rows.empty() && rows[0].substr(0, 4) != "03TB") { EXPECT_EQ(SplitFields(rows[0].substr(4)).size(), 12u) << c.name; }
  }
}

// ---- 0503775 ----
const table::Structure kF775 = Fields({{"KODN", 'N', 5, 0}, {"NAME", 'C', 150, 0}}, 3);
Row L775(double kodn, const std::string& name, std::vector<double> n) { return Line({Value(kodn), Value(name)}, n, 3); }

TEST_F(ObligationRows, AcceptedObligationsRowsBySection) {
  const std::string d = "|12.2026|12.2026|";
  const struct {
    const char* stem;
    Row line;
    const char* row;
  } cases[] = {
      {"F775", L775(100, "050211211", {100}), "01TB00000000000000111|4|50211|211|100.00|12.2026|12.2026|-|-|-|-|"},
      {"F75P", L775(301, "250212226", {10, 0, 5}), "03TB00000000000000244|2|50212|226|10.00|0|5.00|12.2026|12.2026|-|-|"},
      {"F75C", L775(401, "550211310", {1, 2, 3}), "04TB00000000000000244|5|50217|310|1.00|2.00|3.00|"},
      {"F775", L775(210, "450212212", {0, 4}), "02TB00000000000000112|4|50212|212|0|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "450211213", {1}), "01TB00000000000000119|4|50211|213|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "450211291", {1}), "01TB00000000000000852|4|50211|291|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "450211262", {1}), "01TB00000000000000321|4|50211|262|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "450211296", {1}), "01TB00000000000000340|4|50211|296|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "450211290", {1}), "01TB00000000000000000|4|50211|290|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "450211341", {1}), "01TB00000000000000000|4|50211|341|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "4502112", {1}), "01TB00000000000000000|4|50211|2|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "", {1}), "01TB00000000000000000|4|||1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(0, " 450211221 ", {1}), "01TB00000000000000244|4|50211|221|1.00|12.2026|12.2026|-|-|-|-|"},
      {"F775", L775(100, "4502112210", {1}), ""},
      {"F775", L775(103, "Итого по коду счета 050211221", {1}), ""},
      {"F775", L775(100, "450211221", {}), ""},
  };
  for (const auto& c : cases) {
    std::vector<Table> tables{{"F775", kF775, {}}};
    if (std::string(c.stem) == "F775") tables[0].lines = {c.line};
    else tables.push_back({c.stem, kF775, {c.line}});
    const auto rows = Build(7753, 2026, 3, tables);
    EXPECT_EQ(rows.empty() ? "" : rows[0], c.row) << c.stem << " " << c.line[1].str();
  }
  for (double kodn : {199.0, 299.0, 399.0, 499.0, 500.0, 198.0})
    EXPECT_EQ(Build(7753, 2026, 3, {{"F775", kF775, {L775(kodn, "450211221", {1, 1, 1})}}}).size(), kodn == 198 ? 1u : 0u)
        << kodn;
}

TEST_F(ObligationRows, AcceptedObligationsTableByTableKindByKind) {
  const auto rows = Build(7753, 2026, 4,
                          {{"F775", kF775, {L775(400, "450211225", {1}), L775(200, "450212225", {2}), L775(100, "450211225", {3})}},
                           {"F75C", kF775, {L775(101, "550211225", {4}), L775(300, "550211225", {5})}},
                           {"F75P", kF775, {L775(100, "250211225", {6}), L775(102, "250211226", {7})}}});
  std::vector<std::string> order;
  for (const std::string& row : rows) order.push_back(row.substr(0, 4) + row.substr(22, 1) + "|" + row.substr(34, 4));
  const std::vector<std::string> want{"01TB2|6.00", "01TB2|7.00", "01TB4|3.00", "01TB5|4.00",
                                      "02TB4|2.00", "03TB5|5.00", "04TB4|1.00"};
  EXPECT_EQ(order, want);
  // The year of the date, in every period.
  EXPECT_NE(rows[0].find("|12.2026|12.2026|"), std::string::npos) << rows[0];
}

// ---- 0503766 ----
const table::Structure kF766 =
    Fields({{"KODN", 'N', 5, 0}, {"NAME", 'C', 60, 0}, {"KOD_ANALI", 'C', 20, 0}}, 4);

TEST_F(ObligationRows, PlanInformationLinesAndDetailCodes) {
  const std::string longName = "Закупка товаров, работ, услуг 244";
  const struct {
    double kodn;
    std::string name;
    const char* anali;
    std::vector<double> n;
    const char* row;
  } cases[] = {
      {10, "", "", {100}, "01TB010|100.00|0|0|*****|"},
      {20, "", "", {0, 50}, "01TB010|0|50.00|0|150|"},
      {100, "", "", {0, 50}, "01TB010|0|50.00|0|150|"},
      {200, "", "", {300, 300, 300}, "02TB200|300.00|300.00|300.00|960*******|"},
      {210, longName, "", {10, 0, 0, 12}, "02TB200|10.00|0|0|2441201-99|"},
      {210, longName, " 0701 ", {10, 0, 0, 7}, "02TB200|10.00|0|0|24470701|"},
      {210, longName, "", {10, 0, 0, 5.7}, "02TB200|10.00|0|0|244501-99|"},
      {210, longName, "", {10, 0, 0, 0}, "02TB200|10.00|0|0|2449901-99|"},
      {210, longName, "", {10, 0, 0, 150}, "02TB200|10.00|0|0|2449901-99|"},
      {210, "Прочие 123456 244", "", {10, 0, 0, 99}, "02TB200|10.00|0|0|2449901-99|"},
      {210, "Прочие 1234 244", "", {10, 0, 0, 1}, "02TB200|10.00|0|0|***101-99|"},
      {450, "", "", {5, 6, 7}, "02TB450|5.00|6.00|0|790*******|"},
      {450, "", "", {0, 0, 7}, "02TB450|0|0|0|790*******|"},
      {500, "", "", {1}, "03TB1.00|0|0|500**********|"},
      {210, longName, "x", {0, 0, 0, 12}, ""},
      {520, "", "", {1}, ""},
      {620, "", "", {1}, ""},
      {5, "", "", {1}, ""},
      {150, "", "", {1}, ""},
      {460, "", "", {1}, ""},
      {600, "", "", {1}, ""},
  };
  for (const auto& c : cases) {
    const auto rows =
        Build(80101, 2026, 3, {{"MAIN", kF766, {Line({Value(c.kodn), Value(c.name), Value(c.anali)}, c.n, 4)}}});
    EXPECT_EQ(rows.empty() ? "" : rows[0], c.row) << c.kodn << " " << c.name;
  }
}

}  // namespace
}  // namespace tamrel::treasury
