// The checks on a fresh demo root: the in-form check of every institution's balance sheet and
// 0503769 finds the planted mistakes and nothing else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "catalog/school.h"
#include "catalog/select.h"
#include "checks/catalogue.h"
#include "checks/checks.h"
#include "checks/collectors.h"
#include "checks/errorcount.h"
#include "checks/protocol.h"
#include "fieldedit/xbpgetcolumn.h"
#include "forms/entry.h"
#include "platform/gui/keys.h"
#include "support/dbf_fixture.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <tuple>
#include "demo_root_fixture.h"
#include "program_driver.h"
#include "platform/gui/geometry.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"
#include "shell/startup.h"
#include "support/test_control.h"
#include "ui/actions.h"
#include "ui/services.h"

namespace tamrel {
namespace {

class ChecksOnDemo : public DemoRootTest {
 protected:
  void Start() {
    InitUiServices();
    RegisterShellActions();
    AppSys();
    ASSERT_TRUE(MainStartup());
    CallAction("Vibr_Peri", {Value(3)});
    ASSERT_EQ(ctx_.nKvart, 3);
    ui_.showDialogs = false;  // the check's window closes as soon as it waits
    ui_.clear();
  }
  void ChooseOrg(long code) {
    ASSERT_TRUE(ChooseInstitution(GetDirSchool(), code, ""));
    ASSERT_EQ(ctx_.kodorg, code);
  }
  // Proverk1 on the form with that file stem: the check-error boxes and the summary.
  struct Outcome {
    std::vector<gui::ScriptedUi::Entry> boxes;
    std::string summary;
  };
  Outcome CheckForm(const std::string& fail) {
    Outcome o;
    for (const auto& f : checks::PeriodCatalogue()) {
      if (f.fail.rfind(fail, 0) != 0 || f.fail.substr(fail.size(), 1) != ".") continue;
      checks::SetFormContext(f);
      table::OpenOptions opt;
      opt.alias = "OTHET";
      ws_.Use(ctx_.MARDB + ctx_.IMA, opt);
      ui_.clear();
      CallAction("Proverk1");
      ws_.CloseAll();
      for (const auto& e : ui_.log)
        if (e.kind == "checkerror") o.boxes.push_back(e);
      if (!ui_.texts("message").empty()) o.summary = ui_.texts("message").back();
    }
    return o;
  }
};

TEST_F(ChecksOnDemo, InFormCheckReportsExactlyThePlantedMistakes) {
  Start();
  for (long org = 1; org <= 7; ++org) {
    SCOPED_TRACE(org);
    ChooseOrg(org);
    const Outcome balance = CheckForm("F1");
    if (org != 5) {
      EXPECT_TRUE(balance.boxes.empty());
      EXPECT_NE(balance.summary.find("Обнаружено ошибок -   0."), std::string::npos) << balance.summary;
    } else {
      ASSERT_EQ(balance.boxes.size(), 4u);
      EXPECT_EQ(balance.boxes[0].number, 9);
      EXPECT_NE(balance.boxes[0].text.find("Ошибка в строке 350        колонка  8"), std::string::npos) << balance.boxes[0].text;
      EXPECT_EQ(balance.boxes[1].number, 9);
      EXPECT_NE(balance.boxes[1].text.find("колонка 10"), std::string::npos);
      for (int i : {2, 3}) {
        EXPECT_EQ(balance.boxes[i].title, "Проверка внутри формы 2");
        EXPECT_EQ(balance.boxes[i].number, 1);
      }
      EXPECT_NE(balance.summary.find("Обнаружено ошибок -   4."), std::string::npos) << balance.summary;
    }
    const Outcome payables = CheckForm("F39G");
    EXPECT_NE(payables.summary.find(org == 5 ? "Обнаружено ошибок -   2." : "Обнаружено ошибок -   0."),
              std::string::npos)
        << payables.summary;
    int ruleC = 0;
    for (const auto& b : payables.boxes) ruleC += b.text.find("графа 6 = 0, кроме счетов 206, 302") != std::string::npos;
    EXPECT_EQ(ruleC, org == 5 ? 2 : 0);  // the line 303.10 730 and its account's 000 line
    bool line730 = false;
    for (const auto& b : payables.boxes) line730 |= b.text.find("Ошибка в строке 30310730") != std::string::npos;
    EXPECT_EQ(line730, org == 5);
  }
}

// The demo's 0503710 section 1 (714) of every institution fills the RS collectors of income
// and expenses with the reference figures times the institution's factor.
TEST_F(ChecksOnDemo, Form714FillsTheIncomeAndExpenseCollectors) {
  Start();
  const std::map<std::string, double> reference = {
      {"RS1304", 8980000}, {"RS1302", 1500000}, {"RS1892", 50000},  {"RS1505", 2000000}, {"RS1525", 2000000},
      {"RS2114", 6000000}, {"RS2134", 1800000}, {"RS2234", 700000}, {"RS2254", 300000},  {"RS2714", 400000},
      {"RS2724", 250000},  {"RS2262", 500000},  {"RS2902", 60000},  {"RS2972", 20000},   {"RS2265", 1200000},
      {"RS2605", 150000},  {"RS2625", 150000},  {"RS1804", 0},      {"RS2404", 0}};
  const std::map<long, double> factor = {{1, 1.5}, {2, 1.25}, {3, 2.0}, {4, 0.75}, {5, 0.5}, {6, 0.6}, {7, 0.4}};
  for (const auto& [org, k] : factor) {
    SCOPED_TRACE(org);
    ChooseOrg(org);
    ctx_.MEDIKI = 1;
    checks::OBNUVW710();
    checks::ZABOR_710(forms::FormModel::Load(ctx_.MARDB + "F714263.DBF"), "714");
    for (const auto& [name, v] : reference) EXPECT_DOUBLE_EQ(Memvars().GetNum(name), v * k) << name;
  }
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

class FullCheckOnDemo : public ChecksOnDemo {
 protected:
  int NumError(long code) {
    for (const auto& row : testing::ReadDbf(GetDirSchool()))
      if (static_cast<long>(row[0].num()) == code) {
        const auto s = table::ReadStructure(GetDirSchool());
        for (std::size_t i = 0; i < s.size(); ++i)
          if (s[i].name == "NUM_ERROR") return static_cast<int>(row[i].num());
      }
    return -1;
  }
  std::map<std::string, double> Collectors() {
    std::map<std::string, double> m;
    for (const auto& n : checks::AllCollectorNames()) m[n] = vars_.GetNum(n);
    return m;
  }
};

TEST_F(FullCheckOnDemo, CleanInstitutionEndsWithNoErrorsAndPlantedErrorsAreCounted) {
  Start();
  ChooseOrg(1);
  const auto t0 = std::chrono::steady_clock::now();
  CallAction("Proverk2", {Value(2299)});
  std::printf("full check of institution 1: %.1f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  const auto msgs = ui_.texts("message");
  ASSERT_FALSE(msgs.empty());
  EXPECT_NE(msgs.back().find("Полная проверка отчета закончена"), std::string::npos) << msgs.back();
  const std::string end = "Обнаружено ошибок -   0.";  // one full stop
  EXPECT_TRUE(msgs.back().size() >= end.size() && msgs.back().compare(msgs.back().size() - end.size(), end.size(), end) == 0)
      << msgs.back();
  EXPECT_EQ(NumError(1), 0);
  EXPECT_EQ(checks::ReadCurKolErrors(), 0);
  const auto first = Collectors();
  // The 0503723 section 4 sums its links read (institution 1: the reference figures x 1.5).
  EXPECT_DOUBLE_EQ(first.at("KWR244"), 480000);
  EXPECT_DOUBLE_EQ(first.at("KG211"), 1800000);
  // 0503710: section 1 (714) and section 2 (712) meet in the expense names of KFO 4.
  EXPECT_DOUBLE_EQ(first.at("RS2114"), (6000000 + 1200000) * 1.5);
  EXPECT_DOUBLE_EQ(first.at("RS2724"), (250000 + 1830000) * 1.5);
  EXPECT_DOUBLE_EQ(first.at("RS1302"), 1500000 * 1.5);
  EXPECT_DOUBLE_EQ(first.at("RS2265"), 1200000 * 1.5);
  const auto firstLines = checks::ProtocolLines();
  ui_.clear();
  CallAction("Proverk2", {Value(2299)});
  EXPECT_EQ(Collectors(), first);
  EXPECT_EQ(checks::ProtocolLines(), firstLines);

  ChooseOrg(5);
  ui_.clear();
  CallAction("Proverk2", {Value(2299)});
  const int errors = checks::ErrorNumber();
  // Formula 9 and norm 1 in columns 8 and 10, links 29 and 31, and the opening balance of line 010.
  EXPECT_EQ(errors, 7);
  EXPECT_EQ(NumError(5), errors);
  bool balance = false;
  for (const auto& l : checks::ProtocolLines()) balance |= l.find("Баланс строка 010") != std::string::npos;
  EXPECT_TRUE(balance);
}

// A side of a link that names no form of the period, a record past its form's end or an
// expression that does not evaluate is a protocol line naming that link and side; the links
// after it are still checked.
TEST_F(FullCheckOnDemo, ABrokenSideOfALinkIsToldByItsLinkAndSide) {
  Start();
  ChooseOrg(1);
  // Seven copies of the demo's first link: the first left whole, each other broken on one side.
  auto copies = [](const char* name) {
    const Value* v = Memvars().Find(name);
    EXPECT_TRUE(v && v->IsArray() && !v->arr().empty()) << name;
    return ValueArray(7, v && v->IsArray() && !v->arr().empty() ? v->arr()[0] : Value(0.0));
  };
  std::map<std::string, ValueArray> links;
  for (const char* name : {"NF1", "NF2", "NS1", "NS2", "PE1", "PE2", "NKO1", "NKO2", "PROVKOM"})
    links[name] = copies(name);
  links["NF1"][1] = Value(999.0);
  links["NF2"][2] = Value(999.0);
  links["NS1"][3] = Value(100000.0);
  links["NS2"][4] = Value(100000.0);
  links["PE1"][5] = Value("N1 +");
  links["PE2"][6] = Value("N1 +");
  for (auto& [name, items] : links) Memvars().Set(name, Value::Array(std::move(items)));
  Memvars().Set("IPRO", Value(7.0));
  CallAction("Proverk2", {Value(2299)});
  const auto& problems = checks::ProtocolProblems();
  auto told = [&](const std::string& link, const std::string& what) {
    for (const auto& p : problems)
      if (p.rfind(link + ": ", 0) == 0 && p.find(what) != std::string::npos) return true;
    return false;
  };
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  EXPECT_FALSE(told("Связь 1", "")) << all;
  EXPECT_TRUE(told("Связь 2", "Форма 999 не найдена в перечне отчетов периода")) << all;
  EXPECT_TRUE(told("Связь 3", "Форма 999 не найдена в перечне отчетов периода")) << all;
  EXPECT_TRUE(told("Связь 4", ": строки 100000 в форме нет (записей ")) << all;
  EXPECT_TRUE(told("Связь 5", ": строки 100000 в форме нет (записей ")) << all;
  EXPECT_TRUE(told("Связь 6", "Выражение стороны 1 не вычисляется: N1 +")) << all;
  EXPECT_TRUE(told("Связь 7", "Выражение стороны 2 не вычисляется: N1 +")) << all;
}

TEST_F(FullCheckOnDemo, ACancelledReconciliationStillHasTheLinksChecked) {
  Start();
  ChooseOrg(5);
  ui_.checkErrorAnswers = {2};  // "Отмена" at the opening balance of line 010
  CallAction("Proverk2", {Value(2299)});
  const auto lines = checks::ProtocolLines();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_NE(all.find("Проверка связей между формами:"), std::string::npos) << all;
  EXPECT_NE(all.find("Проверка связей закончена. Обнаружено ошибок - 2"), std::string::npos) << all;
  EXPECT_EQ(all.find("Всего ошибок"), std::string::npos) << "an interrupted check logs no breakdown\n" << all;
  const auto msgs = ui_.texts("message");
  ASSERT_FALSE(msgs.empty());
  EXPECT_NE(msgs.back().find("Полная проверка отчета прервана"), std::string::npos) << msgs.back();
  EXPECT_EQ(NumError(5), 99);
}

}  // namespace
}  // namespace tamrel


namespace tamrel {
namespace {

// The error count the full check stored for the institution in the root's list.
int StoredNumError(const std::string& root, long code) {
  const std::string school = os::ResolveOrSame(root + "/SCHOOL26.DBF");
  const auto s = table::ReadStructure(school);
  for (const auto& row : testing::ReadDbf(school))
    if (static_cast<long>(row[0].num()) == code)
      for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i].name == "NUM_ERROR") return static_cast<int>(row[i].num());
  return -1;
}

// The full check as tools/runaction runs it on a fresh demo root.
class FullCheckRun : public DemoRootTest {
 protected:
  testing::RunOutcome Check(long org, int period = 3) const {
    return testing::RunTool({"--puti", program_, "--year", "2026", "--period", std::to_string(period), "--org",
                             std::to_string(org), "Proverk2", "2299"});
  }
  int NumError(long code) const { return StoredNumError(root_, code); }
  std::string Form(long org, const std::string& stem) const {
    return os::ResolveOrSame(root_ + "/DBF/D" + std::to_string(org) + "/" + stem + "263.DBF");
  }
};

TEST_F(FullCheckRun, CountsAreStoredAndUnreadableFormsAreToldApart) {
  testing::RunOutcome o = Check(1);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_NE(o.out.find("message: Полная проверка отчета закончена Проверено формул -"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find(". Обнаружено ошибок -   0.\n"), std::string::npos) << o.out;
  EXPECT_TRUE(o.has("protocol: 3 форм. Сверены остатки на начало 2026 с остатками на конец 2025.")) << o.out;
  EXPECT_EQ(NumError(1), 0);

  // Two checks in one program run: the second says what the first said.
  o = testing::RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--org", "5", "Proverk2", "2299", "--",
                        "Proverk2", "2299"});
  const std::string second = "ask: Вы хотите выполнить ПОЛНУЮ проверку всех отчетных форм? -> Да\n";
  const std::size_t at = o.out.find(second, o.out.find(second) + 1);
  ASSERT_NE(at, std::string::npos) << o.out;
  const std::string first = o.out.substr(0, at);
  EXPECT_EQ(first.substr(first.find(second)), o.out.substr(at));
  EXPECT_NE(o.out.find(". Обнаружено ошибок -   7.\n"), std::string::npos) << o.out;
  EXPECT_TRUE(o.has("protocol: Всего ошибок - 7")) << o.out;
  EXPECT_EQ(NumError(5), 7);

  // Another process holds a form exclusively: busy, not damaged, and the institution not clean.
  {
    table::Workspace other;
    table::OpenOptions ex;
    ex.exclusive = true;
    other.Use(Form(1, "F2"), ex);
    o = Check(1);
    other.CloseAll();
  }
  EXPECT_NE(o.out.find("F2263.DBF занят (открыт на другом рабочем месте)"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("испорчен"), std::string::npos) << o.out;
  EXPECT_TRUE(o.has("protocol: Всего ошибок - 1")) << o.out;
  EXPECT_EQ(NumError(1), 1);

  // A truncated table is damaged.
  const std::string f2 = Form(1, "F2");
  auto bytes = *os::ReadFile(f2);
  bytes.resize(bytes.size() - 30);
  ASSERT_TRUE(os::WriteFileSafe(f2, bytes));
  o = Check(1);
  EXPECT_NE(o.out.find("F2263.DBF испорчен или поврежден"), std::string::npos) << o.out;
  EXPECT_EQ(NumError(1), 1);

  // Without the pair table the reconciliation says it did not run; that is no error of the report.
  ASSERT_TRUE(os::EraseFile(os::ResolveOrSame(root_ + "/WED/SVER2526.DBF")));
  o = Check(2);
  EXPECT_TRUE(o.has("protocol: Сверка остатков на начало года не выполнена: нет таблицы пар SVER2526.DBF")) << o.out;
  EXPECT_EQ(NumError(2), 0);
}

// A new institution (no year-end balance sheet of last year): its full check tells that the
// balance was not reconciled, in the box, the summary and the protocol, counts it as no error,
// and its reports are sent.
TEST_F(FullCheckRun, ANewInstitutionIsToldItsBalanceWasNotReconciledAndSends) {
  ASSERT_TRUE(os::EraseFile(os::ResolveOrSame(root_ + "/DBF/D1/F1254.DBF")));
  const std::string medium = base_ + "/medium";
  ASSERT_TRUE(os::MakeFolders(medium));
  const struct {
    int period;
    std::string why, breakdown;
  } cases[] = {
      {3, "Баланс не сверен: нет баланса за 4 квартал 2025", "0 (сверка выполнена не полностью)"},
      {4, "Сверка остатков на начало года не выполнена: нет баланса за 4 квартал 2025", "0 (сверка не выполнена)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.period);
    // The forms the demo leaves unopened, taken from their blanks.
    const std::string q = std::to_string(c.period);
    {
      table::Workspace ws;
      table::OpenOptions ro;
      ro.readOnly = true;
      table::WorkArea& t = ws.Use(os::ResolveOrSame(root_ + "/WED/OTHE26" + q + ".DBF"), ro);
      for (t.GoTop(); !t.Eof(); t.Skip()) {
        const std::string fail = AllTrim(t.Get("FAIL").str());
        if (Upper(fail) == "F0.DBF" || fail.size() <= 4) continue;
        const std::string form = os::ResolveOrSame(root_ + "/DBF/D1") + "/" + fail.substr(0, fail.size() - 4) + "26" + q + ".DBF";
        if (!os::FileExists(form)) {
          ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(root_ + "/WED/2026" + q + "/" + fail), form));
        }
      }
      ws.CloseAll();
    }
    const testing::RunOutcome o = Check(1, c.period);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(o.has("protocol: " + c.why)) << o.out;
    EXPECT_NE(o.out.find("message: Полная проверка отчета закончена Проверено формул - 747. Обнаружено ошибок -   0. " +
                         c.why),
              std::string::npos)
        << o.out;
    EXPECT_TRUE(o.has("protocol: ошибки при сверка остатков на начало года - " + c.breakdown)) << o.out;
    EXPECT_EQ(NumError(1), 0);
    const testing::RunOutcome sent = testing::RunTool({"--puti", program_, "--year", "2026", "--period",
                                                       std::to_string(c.period), "--org", "1", "--choose", medium,
                                                       "PRIEM", "2"});
    EXPECT_NE(sent.out.find("Копирование окончено."), std::string::npos) << sent.out;
  }
}

// A check's count is written for the report it checked only: the consolidated report's check,
// from the toolbar or the menu, with an institution chosen before or not, stores none, and the
// institution chosen again is sent, or refused, by its own count. A kind of consolidated report
// chosen after an institution sends the consolidated report under the body's requisites.
TEST_F(FullCheckRun, ACheckStoresItsCountForTheReportItCheckedOnly) {
  const std::string yes = [] {
    std::string a = "y";
    for (int i = 0; i < 80; ++i) a += ",y";
    return a;
  }();
  auto run = [&](const std::vector<std::string>& tail) {
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "4", "--role", "1"};
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args);
  };
  ASSERT_EQ(run({"--answers", "y,y", "--choose", "1", "MakeAllSvod"}).code, 0);
  const std::string medium = base_ + "/medium";
  ASSERT_TRUE(os::MakeFolders(medium));
  const std::string refused = "message: В отчете есть ошибки! Отправка отчетов невозможна.";
  // Past both count gates: the year's demo lacks one of its forms.
  const std::string counted = "Не удалось отправить отчеты! Открыты не все отчеты!";
  // Детский сад № 17 (5) keeps the year's planted mistake (1 error); СОШ № 1 (1) checks clean.
  const struct {
    const char* name;
    std::vector<std::string> tail;
    int stored1, stored5;  // each institution's count afterwards (-1: as the demo has it)
    std::string said;      // what the run's last step says
  } cases[] = {
      {"institution 5 checked", {"--org", "5", "Proverk2", "2299"}, -1, 1, "Обнаружено ошибок -   1."},
      {"institution 1 checked", {"--org", "1", "Proverk2", "2299"}, 0, 1, "Обнаружено ошибок -   0."},
      {"kind chosen after 5, the toolbar's check", {"--org", "5", "--kind", "1", "Proverk2", "2299"}, 0, 1,
       "protocol: Полная проверка: СВОДНЫЙ ОТЧЕТ Все организации"},
      {"kind chosen after 5, the menu's check", {"--org", "5", "--kind", "1", "Proverk2", "3"}, 0, 1,
       "protocol: Полная проверка: СВОДНЫЙ ОТЧЕТ Все организации"},
      {"5, the kind, the toolbar's check, 5 again, sent",
       {"--org", "5", "--choose", "1,5," + medium, "Proverk2", "2299", "--", "Vibor_SVOD", "--", "Proverk2", "2299",
        "--", "Vibor_Podr", "0", "--", "PRIEM", "2"},
       0, 1, refused},
      {"1, the kind, the toolbar's check, 1 again, sent",
       {"--org", "1", "--choose", "1,1," + medium, "Proverk2", "2299", "--", "Vibor_SVOD", "--", "Proverk2", "2299",
        "--", "Vibor_Podr", "0", "--", "PRIEM", "2"},
       0, 1, counted},
      {"the kind chosen after 5, its report over the network",
       {"--org", "5", "--kind", "1", "ArhData"}, 0, 1, "message: Отсутствует программа передачи Halvit.exe!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> tail = {"--answers", yes};
    tail.insert(tail.end(), c.tail.begin(), c.tail.end());
    const testing::RunOutcome o = run(tail);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find(c.said), std::string::npos) << o.out;
    if (c.stored1 >= 0) {
      EXPECT_EQ(NumError(1), c.stored1);
    }
    EXPECT_EQ(NumError(5), c.stored5);
  }

  // The consolidated report sent by medium after an institution was chosen carries the body's
  // requisites, not the institution's.
  ASSERT_EQ(run({"--org", "5", "--kind", "1", "--choose", medium, "PRIEM", "2"}).code, 0);
  table::Workspace ws;
  table::OpenOptions ro;
  ro.readOnly = true;
  table::WorkArea& card = ws.Use(os::ResolveOrSame(medium + "/REINN.DBF"), ro);
  card.GoTop();
  EXPECT_EQ(AllTrim(card.Get("INNO").str()), "9901000115");
  EXPECT_EQ(AllTrim(card.Get("BANK").str()), "СВОДНЫЙ ОТЧЕТ: Все организации");
  ws.CloseAll();
}

// One consolidated report, one check: the menu's and the toolbar's checks of it run the same
// steps (its norms included, as the body that receives it checks them) and give one count; its
// send says that check (its count and when), that the report changed since, or that it was
// never checked, before it goes.
TEST_F(FullCheckRun, AConsolidatedReportHasOneCheckAndItsSendSaysIt) {
  const std::string yes = [] {
    std::string a = "y";
    for (int i = 0; i < 80; ++i) a += ",y";
    return a;
  }();
  auto run = [&](const std::vector<std::string>& tail) {
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3", "--role", "1",
                                     "--answers", yes};
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args);
  };
  ASSERT_EQ(run({"--choose", "1", "MakeAllSvod"}).code, 0);
  const std::string medium = base_ + "/medium";
  ASSERT_TRUE(os::MakeFolders(medium));
  const std::string said = "message: СВОДНЫЙ ОТЧЕТ: Все организации ";
  testing::RunOutcome o = run({"--kind", "1", "--choose", medium, "PRIEM", "2"});
  EXPECT_TRUE(o.has(said + "Сводный отчет не проверялся. Проверьте его: «Сводные отчеты → Проверка сводного отчета».")) << o.out;
  EXPECT_NE(o.out.find("Копирование окончено."), std::string::npos) << o.out;

  auto summary = [](const testing::RunOutcome& r) {
    const std::size_t at = r.out.find("message: Полная проверка отчета закончена");
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
  };
  const testing::RunOutcome menu = run({"--kind", "1", "Proverk2", "3"});
  const testing::RunOutcome toolbar = run({"--kind", "1", "Proverk2", "2299"});
  EXPECT_EQ(summary(menu), "message: Полная проверка отчета закончена Проверено формул - 749. Обнаружено ошибок -   6.");
  EXPECT_EQ(summary(menu), summary(toolbar));
  for (const auto* r : {&menu, &toolbar}) {
    EXPECT_TRUE(r->has("protocol: Всего ошибок - 6")) << r->out;
    EXPECT_TRUE(r->has("protocol: ошибки внутри форм - 4")) << r->out;
  }

  o = run({"--kind", "1", "--choose", medium, "PRIEM", "2"});
  const std::size_t at = o.out.find(said + "Последняя проверка сводного отчета ");
  ASSERT_NE(at, std::string::npos) << o.out;
  EXPECT_NE(o.out.find(": обнаружено ошибок: 6.\n", at), std::string::npos) << o.out;
  o = run({"--kind", "1", "ArhData"});
  EXPECT_NE(o.out.find(" Последняя проверка сводного отчета "), std::string::npos) << o.out;

  // A figure changed since: the note no longer stands for it.
  {
    table::Workspace ws;
    table::OpenOptions ex;
    ex.exclusive = true;
    table::WorkArea& f = ws.Use(os::ResolveOrSame(root_ + "/DBF/S31/F1263.DBF"), ex);
    f.GoTo(1);
    f.Put("N4", Value(f.Get("N4").num() + 1));
    ws.CloseAll();
  }
  o = run({"--kind", "1", "--choose", medium, "PRIEM", "2"});
  EXPECT_NE(o.out.find(said + "Сводный отчет изменен после последней проверки ("), std::string::npos) << o.out;
}

// The state-owned root's balance pairs hold; without its pair table the full check names the
// reconciliation that did not run in a box, in the closing summary and in the protocol's
// breakdown, and stores no clean 0.
class FullCheckOnStateRoot : public FullCheckRun {
 protected:
  std::string DemoSources() const override { return std::string(TAMREL_DEMO_SOURCES) + "/state"; }
};

TEST_F(FullCheckOnStateRoot, AReconciliationThatDidNotRunIsNamedNotCounted) {
  const testing::RunOutcome clean = Check(1);
  EXPECT_EQ(clean.code, 0) << clean.err;
  EXPECT_TRUE(clean.has("message: БАЛАНС. Сверены остатки на начало 2026 с остатками на конец 2025 ошибок       0"))
      << clean.out;
  EXPECT_TRUE(clean.has("message: Полная проверка отчета закончена Проверено формул -  66. Обнаружено ошибок -   0."))
      << clean.out;
  EXPECT_EQ(NumError(1), 0);

  ASSERT_TRUE(os::EraseFile(os::ResolveOrSame(root_ + "/WED/SVER2526.DBF")));
  const std::string why = "Сверка остатков на начало года не выполнена: нет таблицы пар SVER2526.DBF";
  const testing::RunOutcome o = Check(1);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.has("message: " + why)) << o.out;
  EXPECT_TRUE(o.has("message: Полная проверка отчета закончена Проверено формул -  66. Обнаружено ошибок -   0. " + why))
      << o.out;
  EXPECT_TRUE(o.has("protocol: Всего ошибок - 0")) << o.out;
  EXPECT_TRUE(o.has("protocol: ошибки при сверка остатков на начало года - 0 (сверка не выполнена)")) << o.out;
  EXPECT_TRUE(o.has("protocol:   " + why)) << o.out;
  EXPECT_EQ(NumError(1), 0);
}

// The state-owned root's year has no pair table SVEG2526.DBF: an institution is told its
// reconciliation did not run and sends its year.
TEST_F(FullCheckOnStateRoot, TheYearWithoutItsPairTableIsToldAndSent) {
  ASSERT_FALSE(os::FileExists(os::ResolveOrSame(root_ + "/WED/SVEG2526.DBF")));
  const std::string why = "Сверка остатков на начало года не выполнена: нет таблицы пар SVEG2526.DBF";
  const std::string medium = base_ + "/medium";
  ASSERT_TRUE(os::MakeFolders(medium));
  // The year's report entered as the nine months stand.
  for (const std::string& f : os::ListFolder(os::ResolveOrSame(root_ + "/DBF/D1") + "/", "*263.DBF", os::ListKind::Files))
    ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(root_ + "/DBF/D1/" + f),
                                 os::ResolveOrSame(root_ + "/DBF/D1") + "/" + f.substr(0, f.size() - 7) + "264.DBF"));
  const testing::RunOutcome o = Check(1, 4);
  EXPECT_EQ(o.code, 0) << o.err;
  EXPECT_TRUE(o.has("message: " + why)) << o.out;
  EXPECT_NE(o.out.find(". Обнаружено ошибок -   0. " + why), std::string::npos) << o.out;
  EXPECT_EQ(NumError(1), 0);
  const testing::RunOutcome sent = testing::RunTool(
      {"--puti", program_, "--year", "2026", "--period", "4", "--org", "1", "--choose", medium, "PRIEM", "2"});
  EXPECT_NE(sent.out.find("Копирование окончено."), std::string::npos) << sent.out;
}

// The year's reports hold every in-form formula and link of the full check: the
// kindergarten 17 keeps only last year's planted reconciliation mismatch (the nine months'
// deliberate mistake is not carried into the year).
TEST_F(FullCheckRun, YearReportsPassTheirChecks) {
  const struct {
    long org;
    int errors;
  } cases[] = {{1, 0}, {4, 0}, {5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.org);
    const testing::RunOutcome o = Check(c.org, 4);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(o.has("protocol: Проверка внутри форм закончена. Обнаружено ошибок -   0")) << o.out;
    EXPECT_TRUE(o.has("protocol: Проверка связей закончена. Обнаружено ошибок - 0")) << o.out;
    EXPECT_EQ(NumError(c.org), c.errors);
  }
}

}  // namespace
}  // namespace tamrel


namespace tamrel {
namespace {

// The program's own main loop: the toolbar's "Проверка" on the chosen institution runs the
// full check in its window, which shows the protocol as it grows and waits for OK.
class FullCheckFromToolbar : public ProgramRunTest {};

TEST_F(FullCheckFromToolbar, ToolbarCheckShowsItsWindowAndStoresTheCount) {
  int step = 0;
  QTimer idle;
  OnIdle(idle, [&]() {
    if (step == 0 && ctx_.nKvart == 3) {
      step = 1;
      Post(gui::ev::Activate, ToolbarButton(4244));  // the institution: the list's first, МБОУ СОШ № 1
    } else if (step == 1 && ctx_.kodorg == 1) {
      step = 2;
      ui_.clear();
      Post(gui::ev::Activate, ToolbarButton(5006));  // "Проверка"
    } else if (step == 3) {
      step = 4;
      QuitFromMenu();
    }
  });

  std::string title, log, mk1;
  gui::Size size;
  bool okThere = false, printThere = false, modal = false;
  std::size_t progressSteps = 0;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "VVOD_DAT3") {
      AnswerNineMonths(dlg, idle);
    } else if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Proverk2") {
      title = dlg.title;
      size = dlg.currentSize();
      modal = dlg.getModalState() == gui::modal::Application && gui::AppWindow() == &dlg;
      if (auto* mle = dynamic_cast<gui::Mle*>(FindPartByName(&dlg, "log"))) log = mle->getData();
      for (const auto& l : checks::ProtocolLines()) mk1 += l + "\r\n";
      progressSteps = ui_.texts("progress").size();
      auto* ok = dynamic_cast<gui::PushButton*>(FindPartByName(&dlg, "ok"));
      okThere = ok && ok->bitmap == 5011;
      auto* print = dynamic_cast<gui::PushButton*>(FindPartByName(&dlg, "print"));
      printThere = print && print->bitmap == 5012;
      // TAMREL_WRITE_SCREENSHOT=check.png e2e_tests --gtest_filter=FullCheckFromToolbar.*
      if (const char* out = std::getenv("TAMREL_WRITE_SCREENSHOT"); out && dlg.widget()) { EXPECT_TRUE(dlg.widget()->grab().save(QString::fromUtf8(out))); }
      Post(gui::ev::Activate, ok);
      step = 3;
    }
  });

  RunMainLoop();
  idle.stop();

  EXPECT_EQ(step, 4);
  EXPECT_EQ(title, "Проверка отчета");
  EXPECT_EQ(size, (gui::Size{800, 600}));
  EXPECT_TRUE(modal);
  EXPECT_TRUE(okThere);
  EXPECT_TRUE(printThere);
  EXPECT_GT(progressSteps, 60u);  // the steps and forms of the run
  // The log holds the protocol as it was written (its header has ". " after the code).
  EXPECT_EQ(log.rfind("Полная проверка: 1. МБОУ СОШ № 1   ИНН ", 0), 0u) << log.substr(0, 200);
  EXPECT_EQ(mk1.rfind("Полная проверка: 1.МБОУ СОШ № 1   ИНН ", 0), 0u) << mk1.substr(0, 200);
  EXPECT_NE(log.find("Проверка связей закончена. Обнаружено ошибок - 0\r\n"), std::string::npos);
  EXPECT_NE(log.find("ошибки при сверка остатков на начало года - 0\r\n"), std::string::npos);
  EXPECT_NE(mk1.find("ошибки при сверка остатков наначало года - 0\r\n"), std::string::npos);
  const auto messages = ui_.texts("message");
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(std::find_if(messages.begin(), messages.end(),
                         [](const std::string& m) {
                           return m.find("Полная проверка отчета закончена") != std::string::npos &&
                                  m.find("Обнаружено ошибок -   0.") != std::string::npos;
                         }),
            messages.end());
  // The error count written for the institution.
  EXPECT_EQ(StoredNumError(root_, 1), 0);
}

}  // namespace
}  // namespace tamrel


namespace tamrel {
namespace {

// The full check started while a form's entry dialog is open: refused while a figure is being
// typed, otherwise run on its own context, after which the dialog has its form back as it was.
class FullCheckDuringEntry : public FullCheckFromToolbar {
 protected:
  using Snapshot = std::tuple<int, int, std::string, int, int, std::string, std::string, std::string, int, int,
                              int, int, std::string, long>;
  // The working context of the dialog and its current area with the record.
  Snapshot Take() {
    table::WorkArea* a = ws_.Current();
    return {ctx_.nKvart, ctx_.GODD,  ctx_.MARDB,  ctx_.kodorg, ctx_.N,   ctx_.IM,
            ctx_.IMA,    ctx_.IZZ,   ctx_.grupa,  ctx_.kstolb, ctx_.ndop, ws_.CurrentNumber(),
            a ? a->alias() : std::string(), a ? a->RecNo() : 0L};
  }
  int NumError(long code) const { return StoredNumError(root_, code); }
};

TEST_F(FullCheckDuringEntry, GivesTheDialogItsContextBackOrIsRefusedWhileTyping) {
  int step = 0;
  QTimer idle;
  OnIdle(idle, [&]() {
    if (step == 0 && ctx_.nKvart == 3) {
      step = 1;
      Post(gui::ev::Activate, ToolbarButton(4244));
    } else if (step == 1 && ctx_.kodorg == 1) {
      step = 2;
      ChooseMenuItem(1, "~Ввод и корректировка данных");
    } else if (step == 3) {
      step = 4;
      QuitFromMenu();
    }
  });

  bool entered = false;
  int checkWindows = 0;
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "VVOD_DAT3") {
      AnswerNineMonths(dlg, idle);
    } else if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Vibor_OTHE") {  // the third form of the list
      gui::Browse* list = ListOf(dlg);
      ASSERT_NE(list, nullptr);
      list->forceStable();
      list->down();
      list->down();
      list->forceStable();
      Post(gui::ev::ItemSelected, list);
    } else if (id == "Proverk2") {
      ++checkWindows;
      Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));
    } else if (id == "Vvod_korr") {
      entered = true;
      gui::DispatchWaitingEvents();
      gui::Browse* b = EntryBrowse();
      ASSERT_NE(b, nullptr);
      b->forceStable();
      for (int i = 0; i < 3; ++i) b->down();
      b->forceStable();
      const auto catalogue = checks::PeriodCatalogue();
      ASSERT_GE(catalogue.size(), 3u);
      // Neither the walk's first form nor its last: a check left as it ends would show.
      EXPECT_NE(ctx_.IM, catalogue.front().fail);
      EXPECT_NE(ctx_.IM, catalogue.back().fail);
      const Snapshot before = Take();
      EXPECT_EQ(std::get<13>(before), 4L);
      const std::string title = dlg.title;
      const std::string figure = b->getColumn(4)->rowText(b->rowPos());

      {
        SCOPED_TRACE("a figure being typed");
        Post(gui::ev::Keyboard, gui::AppFocus() ? gui::AppFocus() : b, Value(int('7')));
        gui::DispatchWaitingEvents();
        XbpGetColumn* col = XbpGetColumn::ActiveColumn();
        ASSERT_TRUE(col && col->active());
        const int numError = NumError(1);
        ui_.clear();
        CallAction("Proverk2", {Value(2299)});
        EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"Сначала закончите ввод значения в форме."});
        EXPECT_TRUE(ui_.texts("confirm").empty());
        EXPECT_EQ(checkWindows, 0);
        EXPECT_EQ(NumError(1), numError);
        EXPECT_EQ(Take(), before);
        EXPECT_EQ(XbpGetColumn::ActiveColumn(), col);
        EXPECT_TRUE(col->active());
        Post(gui::ev::Keyboard, gui::AppFocus(), Value(int(gui::key::Esc)));
        gui::DispatchWaitingEvents();
        ASSERT_EQ(XbpGetColumn::ActiveColumn(), nullptr);
        EXPECT_EQ(Take(), before);
      }
      {
        SCOPED_TRACE("the check run");
        ui_.clear();
        CallAction("Proverk2", {Value(2299)});
        EXPECT_EQ(checkWindows, 1);
        const auto messages = ui_.texts("message");
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find("Полная проверка отчета закончена"), std::string::npos) << messages.back();
        // The dialog's own "OTHET" stays open: the run's forms are read and written without it.
        EXPECT_EQ(NumError(1), 0);
        EXPECT_EQ(Take(), before);
        EXPECT_EQ(gui::AppWindow(), &dlg);
        EXPECT_EQ(EntryBrowse(), b);
        EXPECT_EQ(dlg.title, title);
        b->refreshAll();
        b->forceStable();
        EXPECT_EQ(b->getColumn(4)->rowText(b->rowPos()), figure);
      }
      CloseEntryAndFormList(dlg);
      step = 3;
    }
  });

  RunMainLoop();
  idle.stop();
  EXPECT_TRUE(entered);
  EXPECT_EQ(step, 4);
}


// The full check started from the report list with a click on its button: afterwards the list
// has the keys back, and Escape (a real key, sent where Qt's focus is) closes it.
class FullCheckFromReportList : public FullCheckFromToolbar {};

TEST_F(FullCheckFromReportList, GivesTheKeysBackToTheList) {
  int step = 0;
  QTimer idle;
  OnIdle(idle, [&]() {
    if (step == 0 && ctx_.nKvart == 3) {
      step = 1;
      Post(gui::ev::Activate, ToolbarButton(4244));
    } else if (step == 1 && ctx_.kodorg == 1) {
      step = 2;
      ChooseMenuItem(1, "~Ввод и корректировка данных");
    } else if (step == 4) {
      step = 5;
      QuitFromMenu();
    }
  });

  gui::Dialog* list = nullptr;
  QPointer<QWidget> listWidget;  // gone with the list (the list's part is freed with it)
  bool checked = false, keysOnList = false, forced = false;
  int settled = 0;  // turns the list has been the application window since the check
  std::string focusedInstead;
  QTimer fallback;  // Escape dead: the list is closed for it, so that the run ends either way
  fallback.setSingleShot(true);
  QObject::connect(&fallback, &QTimer::timeout, [&]() {
    if (step != 30 || !listWidget) return;
    forced = true;
    Post(gui::ev::Close, list);
  });
  QTimer drive;
  drive.setInterval(20);
  QObject::connect(&drive, &QTimer::timeout, [&]() {
    if (step == 30 && (!listWidget || gui::AppWindow() == RootWindow())) {
      list = nullptr;
      step = 4;
      return;
    }
    if (!list || step != 3 || gui::AppWindow() != list) return;
    if (++settled < 25) return;  // the check's own ending has run its course
    gui::DispatchWaitingEvents();
    QWidget* focused = QApplication::focusWidget();
    QWidget* rows = ListOf(*list) ? ListOf(*list)->widget() : nullptr;
    keysOnList = rows && focused && (focused == rows || rows->isAncestorOf(focused));
    if (!keysOnList && focused) focusedInstead = focused->metaObject()->className();
    step = 30;
    fallback.start(10000);  // a hang guard only: generous for the sanitizers
    QWidget* to = focused ? focused : QApplication::activeWindow();
    if (to) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(to, &press);
      QApplication::sendEvent(to, &release);
    }
  });
  SetDialogShownHookForTests([&](const std::string& id, gui::Dialog& dlg) {
    if (id == "VVOD_DAT3") {
      AnswerNineMonths(dlg, idle);
    } else if (id == "Vibor_Podr") {
      ChooseFirstInstitution(dlg);
    } else if (id == "Vibor_OTHE") {
      list = &dlg;
      listWidget = dlg.widget();
      QTimer::singleShot(0, dlg.widget(), [&dlg]() {  // the user's click on the list's check button
        auto* check = dynamic_cast<gui::PushButton*>(FindPartByName(&dlg, "check"));
        ASSERT_TRUE(check && check->widget());
        QWidget* b = check->widget();
        const QPoint at = b->rect().center();
        b->setFocus(Qt::MouseFocusReason);  // what Qt does for the pointer's press on a button
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(b->mapToGlobal(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(b->mapToGlobal(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(b, &press);
        QApplication::sendEvent(b, &release);
      });
    } else if (id == "Proverk2") {
      checked = true;
      Post(gui::ev::Activate, FindPartByName(&dlg, "ok"));
      step = 3;
      drive.start();
    }
  });

  RunMainLoop();
  idle.stop();
  drive.stop();

  EXPECT_TRUE(checked);
  EXPECT_TRUE(keysOnList) << "the keys are with " << focusedInstead;
  EXPECT_FALSE(forced) << "Escape left the list open";
  EXPECT_EQ(step, 5);
}

}  // namespace
}  // namespace tamrel
