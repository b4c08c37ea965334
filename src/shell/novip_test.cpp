// Opening a new period from the previous one.
#include <gtest/gtest.h>

#include "shell/period.h"
#include "shell/shell_fixture.h"
#include "shell/startup.h"
#include "ui/actions.h"

namespace tamrel::testing {
namespace {

class NovipTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // KVARTAL copies a DU_MEDIK of 1 into MEDIKI when the year is 2012 or later.
    SetVar("DU_MEDIK", Value(1));
  }
  // The period that KVARTAL refused last: the one NOVIP opens.
  void Refused(int q) {
    // With the tables of quarter q missing, KVARTAL stores q in nvvkvar and goes back to the
    // earlier quarter. Clearing the port then drops the refusal message, so later checks see only
    // what NOVIP says.
    Vibr_Peri(q);
    ui_.clear();
  }
  // The folder is year plus quarter, so 20211 holds the blanks that NOVIP copies into 20212. A
  // blank is copied only if the catalogue's FAIL column lists its name.
  void MakeBlank(const std::string& folder, const std::string& name) {
    os::MakeFolders(Wed(folder));
    MakeDbf(Wed(folder + "/" + name), {{"KODN", 'C', 6, 0}}, {{Value("010")}});
  }
  // LOAD_K1 starts at 1 so that a copy with its mark cleared can be told from a plain copy.
  void MakeSchool(const std::string& name) {
    MakeDbf(P(name), {{"KOD", 'N', 3, 0}, {"NAME", 'C', 20, 0}, {"LOAD_K1", 'N', 2, 0}},
            {{Value(1), Value("Школа"), Value(1)}});
  }
};

TEST_F(NovipTest, OpensTheHalfYearFromTheFirstQuarter) {
  MakeOpenPeriod("211.DBF");
  MakeBlank("20211", "F1.DBF");
  MakeBlank("20211", "F2.DBF");
  os::MakeFolders(Wed("XLS20211"));
  // NOVIP asks for F1.XLS and then F1.XLSx, so this name also covers a match that ignores letter
  // case.
  os::WriteFileSafe(Wed("XLS20211/F1.xlsx"), "template");
  Refused(2);
  ASSERT_EQ(VarNum("nvvkvar"), 2);
  ui_.confirmAnswers = {true};
  NOVIP();
  EXPECT_EQ(ui_.texts("confirm"), std::vector<std::string>{"Открыть период 1 полугодие 2021 ?"});
  for (const char* t : {"FORM212.DBF", "PROV212.DBF", "OTHE212.DBF", "20212/F1.DBF", "20212/F2.DBF",
                        "XLS20212/F1.xlsx"})
    EXPECT_TRUE(os::FileExists(Wed(t))) << t;
  EXPECT_EQ(messages(), std::vector<std::string>{"Период открыт"});
  EXPECT_EQ(ui_.texts("info").front(), "Ждите !");
  EXPECT_EQ(ctx_.nKvart, 2);
  EXPECT_EQ(ctx_.nam_peri, "1 полугодие 2021");
  EXPECT_EQ(VarText("PERIOD"), "1 июля 2021г.   ");
  // The new period's description is loaded as a whole.
  EXPECT_EQ(ctx_.IMOTH, "OTHE212.DBF");
  // The copied catalogue has two rows; IOTH and the length of KK must agree because one load sets
  // both.
  EXPECT_EQ(VarNum("IOTH"), 2);
  EXPECT_EQ(Arr("KK").size(), 2u);
  // A second run finds everything and keeps it.
  ui_.clear();
  // nvvkvar is still 2 after a successful opening, so NOVIP can run again without a new choice.
  ui_.confirmAnswers = {true};
  NOVIP();
  EXPECT_EQ(messages(), (std::vector<std::string>{"Найдена БД FORM212.DBF\r\rОставляю без изменений",
                                                  "Найдена БД PROV212.DBF\r\rОставляю без изменений",
                                                  "Найдена БД OTHE212.DBF\r\rОставляю без изменений",
                                                  "Период открыт"}));
}

TEST_F(NovipTest, FirstQuarterTakesLastYearAndMakesTheInstitutionsTable) {
  ctx_.GODD = 2022;
  // The captions contain the year, so they are rebuilt after GODD changes and before a quarter is
  // chosen.
  BuildPeriodCaptions();
  // The quarter before the first of 2022 is the fourth of 2021, hence the suffix 214.
  MakeOpenPeriod("214.DBF");
  MakeSchool("SCHOOL21.DBF");
  Refused(1);
  ui_.confirmAnswers = {true};
  NOVIP();
  EXPECT_TRUE(os::FileExists(Wed("FORM221.DBF")));
  EXPECT_TRUE(os::FileExists(P("SCHOOL22.DBF")));
  const auto rows = ReadDbf(P("SCHOOL22.DBF"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2].num(), 0);  // load marks cleared
  EXPECT_EQ(ctx_.nKvart, 1);
}

TEST_F(NovipTest, RefusalsChangeNothing) {
  // No quarter has been refused yet, so nvvkvar reads 0 and NOVIP stops before it changes the
  // context.
  NOVIP();
  EXPECT_EQ(messages(), std::vector<std::string>{"Не выбран период который нужно открыть"});

  ctx_.GODD = 2022;
  BuildPeriodCaptions();
  Refused(1);
  NOVIP();
  EXPECT_EQ(messages(), std::vector<std::string>{
                            "Период 1 квартал 2022\r\rне может быть открыт, т.к. нет предыдущего периода"});
  EXPECT_EQ(ctx_.nKvart, 0);

  ctx_.GODD = 2021;
  BuildPeriodCaptions();
  MakeOpenPeriod("211.DBF");
  Refused(2);
  // Taken after the refusal, so the text includes the mark that KVARTAL appends; declining must
  // bring back exactly this caption.
  const std::string before = ctx_.nam_peri;
  ui_.confirmAnswers = {false};
  NOVIP();
  EXPECT_FALSE(os::FileExists(Wed("FORM212.DBF")));
  EXPECT_EQ(ctx_.nam_peri, before);
  EXPECT_EQ(ctx_.nKvart, 0);
}

TEST_F(NovipTest, TableWithoutSourceIsReportedAndThePeriodIsNotAnnouncedOpen) {
  // FORM211.DBF alone is enough to pass the check for a previous period; PROV then has neither a
  // predecessor nor a general table to copy.
  MakeForm("FORM211.DBF", {});
  Refused(2);
  ui_.confirmAnswers = {true};
  NOVIP();
  const auto m = messages();
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(m[0], "Нет образа прошлого периода\rдля БД " + Wed("PROV212.DBF") + "\r\rНевозможно создать " +
                      Wed("PROV212.DBF"));
  EXPECT_EQ(m.back().rfind("Период 1 полугодие 2021 открыт не полностью.", 0), 0u);
  EXPECT_EQ(std::count(m.begin(), m.end(), "Период открыт"), 0);
  EXPECT_EQ(ctx_.nKvart, 0);  // not open: the period in force stays
}

TEST_F(NovipTest, AnUnreadableTableOfTheNewPeriodLeavesThePreviousOneCurrent) {
  MakeOpenPeriod("211.DBF");
  Vibr_Peri(1);
  // The file exists, so NOVIP leaves it alone and announces the opening. The failure appears only
  // when the load tries to read it, which makes the PROV212.DBF message the last one.
  ASSERT_TRUE(os::WriteFileSafe(Wed("PROV212.DBF"), "not a table"));
  Refused(2);
  ui_.confirmAnswers = {true};
  NOVIP();
  EXPECT_EQ(messages().back(), "Нет БД PROV212.DBF. Не открыт период");
  EXPECT_EQ(ctx_.nKvart, 1);
  EXPECT_EQ(ctx_.IMFOR, "FORM211.DBF");
  EXPECT_EQ(ctx_.IMPROV, "PROV211.DBF");
  EXPECT_EQ(ctx_.IMOTH, "OTHE211.DBF");
  EXPECT_EQ(VarText("PERIOD"), "1 апреля 2021г. ");
  EXPECT_EQ(VarNum("IOTH"), 2);
}

TEST_F(NovipTest, TheYearKeepsAnExistingLinkTable) {
  MakeOpenPeriod("213.DBF");
  // An empty link table still counts as existing: it must not be filled from PROV213.DBF, while
  // the absent OTHE214.DBF is copied.
  MakeProv("PROV214.DBF", {});
  Refused(4);
  ui_.confirmAnswers = {true};
  NOVIP();
  EXPECT_EQ(messages().front(), "Найдена БД PROV214.DBF\r\rОставляю без изменений");
  EXPECT_TRUE(ReadDbf(Wed("PROV214.DBF")).empty());
  EXPECT_EQ(ReadDbf(Wed("OTHE214.DBF")).size(), 2u);
}

TEST_F(NovipTest, BalanceSheetsArePutAsideBeforeTheBlankReplacesThem) {
  RegisterShellActions();
  MakeOpenPeriod("211.DBF");
  MakeBlank("20211", "F1.DBF");
  MakeDbf(P("SCHOOL21.dbf"), {{"KOD", 'N', 3, 0}, {"NAME", 'C', 20, 0}}, {{Value(1), Value(" Школа 1 ")}});
  os::MakeFolders(P("DBF/D1"));
  os::WriteFileSafe(P("DBF/D1/f1212.DBF"), "entered figures");
  ctx_.MARDB = "/chosen/";
  Refused(2);
  // The first answer opens the period, the second accepts the carry of balances.
  ui_.confirmAnswers = {true, true};
  NOVIP();
  EXPECT_EQ(ui_.texts("confirm").back(), "Переносить остатки по балансу на начало года?");
  EXPECT_EQ(os::ReadFile(P("DBF/D1/af1212.DBF")).value_or(""), "entered figures");
  EXPECT_EQ(os::ReadFile(P("DBF/D1/f1212.DBF")), os::ReadFile(Wed("20212/F1.DBF")));
  const auto m = messages();
  // The message about the blanks precedes the closing one because NOVIP calls osttat before it
  // announces the result.
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[m.size() - 2], "Бланки баланса f1212.DBF подготовлены: 1.\rОстатки на начало года в них не перенесены.");
  EXPECT_EQ(m.back(), "Период открыт");
  EXPECT_EQ(ctx_.MARDB, "/chosen/");  // the chosen institution stays chosen
  // A second carry keeps the first copy and makes the next one.
  ui_.confirmAnswers = {true, true};
  NOVIP();
  EXPECT_TRUE(os::FileExists(P("DBF/D1/bf1212.DBF")));
  EXPECT_EQ(os::ReadFile(P("DBF/D1/af1212.DBF")).value_or(""), "entered figures");
}

TEST_F(NovipTest, AnErrorClosesItsPrivateScope) {
  MakeOpenPeriod("211.DBF");
  MakeBlank("20211", "F1.DBF");
  // osttat runs while NOVIP's private scope is open, so throwing here checks that unwinding pops
  // the scope.
  RegisterAction("osttat", [](const ActionArgs&) -> Value { throw std::runtime_error("сбой"); });
  Refused(2);
  ui_.confirmAnswers = {true};
  EXPECT_THROW(NOVIP(), std::runtime_error);
  EXPECT_FALSE(vars_.Exists("NOVI"));
  EXPECT_FALSE(vars_.Exists("PREGOD"));
  EXPECT_FALSE(vars_.Exists("PEREOTK"));
}

}  // namespace
}  // namespace tamrel::testing
