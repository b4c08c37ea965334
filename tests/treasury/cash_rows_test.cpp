// CreatELBU through runaction on a fresh demo root: 0503779, 0503723 and 0503773 of institution
// 1, 0503779 of a consolidated kind, and the recode of 0503723's second part in the stored table.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QProcess>

#include <string>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "runaction_run.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

class CashExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-fkc");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_, base_ + "/program"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
  }

  static testing::RunOutcome Export(int org, int code, const std::string& path, const std::string& answers = "y") {
    return testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", std::to_string(org),
                             "--answers", answers, "--choose", path, "CreatELBU", "0", std::to_string(code)});
  }
  static std::string Folder(const std::string& sub) { return *os::Resolve(root_ + "/DBF/" + sub); }
  // The file's rows against the form tables, by an independent reader.
  static void Check(int code, const std::string& file, const std::string& folder, const std::string& extra = "") {
    QStringList args{TAMREL_CHECK_CASH, QString::number(code), QString::fromStdString(file),
                     QString::fromStdString(folder), "263"};
    if (!extra.empty()) args << QString::fromStdString(extra);
    QProcess check;
    check.start("/usr/bin/python3", args);
    ASSERT_TRUE(check.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(check.exitCode(), 0) << code << ": " << check.readAllStandardOutput().toStdString()
                                   << check.readAllStandardError().toStdString();
  }
  static std::string F724(int org) { return *os::Resolve(root_ + "/DBF/D" + std::to_string(org) + "/F724263.DBF"); }

  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
};

TEST_F(CashExport, RowsOfInstitution1EqualTheirTables) {
  const struct {
    int code;
    const char* extra;
    const char* notes;  // the lines the layout has no place for, named in the message
  } kinds[] = {
      // Each activity's line 54 «Всего»: the file holds only the grand total over all of them.
      {779, "", "строка 054 (КВД 2): N2 127500.00, N4 150000.00 строка 054 (КВД 3): N2 22500.00, N4 37500.00 "
                "строка 054 (КВД 4): N2 225000.00, N4 315000.00"},
      {723, "0702", ""},
      {734, "075", ""},
      // Lines whose first three columns are 0 give no row: their column 6 is named.
      {735, "075",
       "строка 030: N6 180000.00 строка 190: N6 180000.00 строка 350: N6 180000.00 строка 570: N6 180000.00 строка 600: "
       "N6 180000.00"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.code);
    const std::string path = base_ + "/cash" + std::to_string(k.code) + ".TXT";
    const testing::RunOutcome o = Export(1, k.code, path);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    // 0503723's export brings the demo's KOSGU 290 of section 4 to 291 in the stored table, and says so;
    // and names the codes the file writes otherwise than the table keeps them.
    const std::string recoded = k.code == 723 ? " В форме F724263.DBF коды заменены действующими (в таблице и в файле): "
                                                "запись 6: КОСГУ 290 -> 291 В файл записаны коды иначе, чем в форме "
                                                "F724263.DBF (в таблице они не изменены): запись 5: N3 раздел-подраздел "
                                                "не указан, записан раздел учреждения 0702 запись 7: N1 КОСГУ 312 записан как 310"
                                              : "";
    const std::string done =
        *k.notes ? testing::FkDoneWithNotes(path, k.notes) : "message: Отчет сформирован\xC2\xA0 " + path + recoded;
    ASSERT_TRUE(o.has(done)) << o.out;
    Check(k.code, path, Folder("D1"), k.extra);
  }
  // The demo's 290/851 and 312 lines of 0503723 section 4, as the treasury takes them.
  const std::string file = os::ReadFile(base_ + "/cash723.TXT").value_or("");
  EXPECT_NE(file.find("9000|291|851|0702|-|60000.00|"), std::string::npos);
  EXPECT_NE(file.find("9000|310|244|0702|-|75000.00|"), std::string::npos);
  // 0503779: every section of the demo has rows, activity (2) opens each.
  const std::string cash = os::ReadFile(base_ + "/cash779.TXT").value_or("");
  for (const char* table : {"ТБ=01", "ТБ=02", "ТБ=03"}) {
    std::string head;
    ASSERT_TRUE(text::Encode(std::string(table) + "\r\n#$\r\nКВД=2\r\n", text::CodePage::CP1251, head));
    EXPECT_NE(cash.find(head), std::string::npos) << table;
  }
}

TEST_F(CashExport, CashBalancesOfAConsolidatedKind) {
  const std::string path = base_ + "/svod779.TXT";
  const testing::RunOutcome o =
      testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--role", "1", "--answers", "y,y", "--choose",
                        "1," + path, "MakeAllSvod", "--", "CreatELBU", "0", "779"},
                       os::HangGuardMs());
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  ASSERT_TRUE(o.has(testing::FkDoneWithNotes(path, "строка 054 (КВД 2): N2 595000.00, N4 700000.00 строка 054 (КВД 3): N2 "
                                                   "105000.00, N4 175000.00 строка 054 (КВД 4): N2 1050000.00, N4 1470000.00")))
      << o.out;
  Check(779, path, Folder("S31"));
}

TEST_F(CashExport, TheRecodeRunTwiceLeavesTheSameTable) {
  // Гимназия № 5 keeps a line of section 4 without its codes.
  const std::string before = os::ReadFile(F724(3)).value_or("");
  // The stored form changes: the message names the codes rewritten, as the table holds them now.
  const testing::RunOutcome first = Export(3, 723, base_ + "/g1.TXT");
  const std::size_t said = first.out.find("message: Отчет сформирован\xC2\xA0 " + base_ + "/g1.TXT В форме F724263.DBF коды "
                                          "заменены действующими (в таблице и в файле): запись ");
  ASSERT_NE(said, std::string::npos) << first.out;
  EXPECT_NE(first.out.find(": КОСГУ 0 -> 225, КВР 0 -> 244", said), std::string::npos) << first.out;
  const std::string once = os::ReadFile(F724(3)).value_or("");
  EXPECT_TRUE(once != before) << "the table is not recoded";
  Check(723, base_ + "/g1.TXT", Folder("D3"), "0702");
  EXPECT_NE(os::ReadFile(base_ + "/g1.TXT").value_or("").find("9000|225|244|0702|-|160000.00|"), std::string::npos);
  // A second export changes nothing, and says nothing of a recode.
  const testing::RunOutcome second = Export(3, 723, base_ + "/g2.TXT");
  ASSERT_NE(second.out.find("message: Отчет сформирован\xC2\xA0 " + base_ + "/g2.TXT"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find("коды заменены действующими"), std::string::npos) << second.out;
  EXPECT_TRUE(os::ReadFile(F724(3)).value_or("") == once) << "the second run changed the table";
  table::Workspace ws;
  table::WorkArea& a = ws.Use(F724(3), {.readOnly = true});
  bool recoded = false;
  for (a.GoTop(); !a.Eof(); a.Skip())
    recoded |= a.GetNum(a.FieldPos("N4")) == 160000 && a.GetNum(a.FieldPos("N1")) == 225 && a.GetNum(a.FieldPos("N2")) == 244;
  EXPECT_TRUE(recoded);
}

// Section 4's line 900 is the sum of its payments: a payment changed, "Пересчитать" brings the
// line in line (its code columns stay 0) and the file carries the new total, as the import will
// sum it.
TEST_F(CashExport, ThePaymentsTotalFollowsAChangedPayment) {
  {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(F724(4));
    a.GoTo(2);
    ASSERT_EQ(a.GetNum(a.FieldPos("N4")), 900000.0);
    ASSERT_TRUE(a.RLock(2));
    a.Put("N4", Value(100000000000.0));
    a.Commit();
    a.Unlock(2);
  }
  const std::string path = base_ + "/changed723.TXT";
  const testing::RunOutcome o =
      testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "4", "--file", "F724", "--answers", "y",
                        "--choose", path, "ZAPO_FO", "--", "CreatELBU", "0", "723"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("message: Пересчет выполнен")) << o.out;
  EXPECT_NE(os::ReadFile(path).value_or("").find("9000|***|***|****|-|100000540000.00|"), std::string::npos) << o.out;
  table::Workspace ws;
  table::WorkArea& a = ws.Use(F724(4), {.readOnly = true});
  a.GoTo(1);
  EXPECT_EQ(a.GetNum(a.FieldPos("N4")), 100000540000.0);
  for (const char* code : {"N1", "N2", "N3"}) EXPECT_EQ(a.GetNum(a.FieldPos(code)), 0.0) << code;
}

TEST_F(CashExport, ALockHeldByAnotherProcessChangesNoRecord) {
  const std::string before = os::ReadFile(F724(2)).value_or("");
  table::Workspace other;
  table::WorkArea& a = other.Use(F724(2));
  // The first detail row with an amount (the blank's free lines come first).
  long row = 0;
  for (a.GoTop(); !a.Eof() && !row; a.Skip())
    if (a.RecNo() > 1 && a.GetNum(a.FieldPos("N4")) != 0) row = a.RecNo();
  ASSERT_GT(row, 1);
  ASSERT_TRUE(a.RLock(row));
  const std::string path = base_ + "/locked723.TXT";
  const testing::RunOutcome o = Export(2, 723, path, "n");
  other.CloseAll();
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("ask: НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ? -> Нет")) << o.out;
  EXPECT_TRUE(o.has("message: Запись " + std::to_string(row) +
                    " раздела 4 формы 0503723 (F724263.DBF) занята другим пользователем. Коды КОСГУ и "
                    "КВР в таблице не изменены; в файл выгрузки записаны новые коды."))
      << o.out;
  EXPECT_NE(o.out.find("message: Отчет сформирован\xC2\xA0 " + path), std::string::npos) << o.out;
  EXPECT_TRUE(os::ReadFile(F724(2)).value_or("") == before) << "the table changed";
  EXPECT_NE(os::ReadFile(path).value_or("").find("9000|291|851|0702|-|50000.00|"), std::string::npos);
}

}  // namespace
}  // namespace tamrel
