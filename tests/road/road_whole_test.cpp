// The road's legs that the other road files leave out, on a fresh main demo root each (outside
// readers: dbfread through compare_tables.py):
// - the demo as shipped: the institution its import files are made from takes every treasury
//   file and workbook back cell for cell, its full check finds no error and its report is sent;
//   every other institution is checked and sent as it comes, but the two that carry the demo's
//   planted mistakes;
// - send and receive by archive and by medium, whole and by choice, every code and text compared;
//   the consolidated report sent onward and received at a second body;
// - the carry to the next period (the year) for every institution and form, then the year's
//   full check, consolidation and consolidated check, and the whole of it again.
#include <gtest/gtest.h>

#include <QByteArray>

#include <map>
#include <string>
#include <vector>

#include "road_root.h"

namespace tamrel {
namespace {

constexpr int kInstitutions = 7;

// The full check's error count of each institution of a fresh main root, with its corrections:
// Гимназия № 5 (3) and Детский сад № 17 (5) carry the demo's planted mistakes (docs/demo-data.md).
int PlantedErrors(int org, int period) {
  if (period == 3) return org == 3 ? 2 : org == 5 ? 7 : 0;
  return org == 3 ? 2 : org == 5 ? 1 : 0;
}

using road::FkFile;
using road::kFkFiles;
using road::kXlsFiles;
using road::XlsFile;

// The institution the demo's import files are made from.
constexpr int kImportsFit = 2;

class RoadWhole : public road::RoadRoot {
 protected:
  RoadWhole() : RoadRoot("tamrel-road-whole") {}

  void SetUp() override {
    RoadRoot::SetUp();
    NoTransferSettings();
    // The runs' temporary folders (the media send stages its forms there) in the test's own
    // folder, out of reach of whatever else runs on the machine and clears the system's.
    const std::string temp = base_ + "/tmp";
    ASSERT_TRUE(os::MakeFolders(temp));
    oldTemp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temp));
    // One root per test: the state-owned test makes its own.
    if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("StateOwned") ==
        std::string::npos)
      Make("body", root_, program_);
  }
  // The root the test walks: the main one unless a test starts with the state-owned one.
  void UseStateOwnedRoot() {
    sources_ = road::StateOwnedSources();
    Make("state", root_, program_);
  }
  void TearDown() override {
    if (oldTemp_.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTemp_);
    RoadRoot::TearDown();
  }

  // A fresh demo root of the test's sources with the transfer programs in its program folder.
  void Make(const std::string& name, std::string& root, std::string& program) {
    MakeIn(sources_, name, root, program, road::Program::WithTransfer);
  }

  std::string Folder(int org) const { return Tables(org); }

  // The form files of the period's catalogue.
  std::vector<std::string> Forms(int period) const { return RoadRoot::Forms(root_, period); }

  void CopyFolder(const std::string& from, const std::string& to) const {
    ASSERT_TRUE(os::MakeFolders(to));
    for (const std::string& f : os::ListFolder(from + "/", "*", os::ListKind::Files))
      ASSERT_TRUE(os::CopyFileSafe(from + "/" + f, to + "/" + f)) << f;
  }

  // The full check with its corrections, opening the forms not yet opened; the count it found.
  int Check(int period, int org) {
    std::vector<std::string> tail = {"--answers", "y", "Proverk2", "2299", ".T."};
    if (org == 0) tail.insert(tail.begin(), {"--kind", "1"});
    const testing::RunOutcome o = Run(period, org, tail);
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    const std::string mark = "Обнаружено ошибок - ";
    const std::size_t done = o.out.find("message: Полная проверка отчета закончена");
    EXPECT_NE(done, std::string::npos) << o.out;
    if (done == std::string::npos) return -1;
    const std::size_t at = o.out.find(mark, done);
    return at == std::string::npos ? -1 : std::atoi(o.out.c_str() + at + mark.size());
  }

  // The carry to the given period for every institution and form, each carried form
  // recalculated, then each institution's full check, the consolidation of all forms and the
  // consolidated check; and all of it again. The carry may change only the columns of
  // `carried` (table name: field), on the first pass; `planted` gives an institution's errors.
  void CarryThenTheWholeRoadAgain(int period, int institutions, const std::map<std::string, std::string>& carried,
                                  int (*planted)(int org, int period)) {
    const std::vector<std::string> forms = Forms(period);
    const std::string suffix = "26" + std::to_string(period) + ".DBF";
    for (int pass = 1; pass <= road::Passes(); ++pass) {
      for (int org = 1; org <= institutions; ++org) {
        SCOPED_TRACE("pass " + std::to_string(pass) + ", institution " + std::to_string(org));
        const std::string before = base_ + "/before/" + std::to_string(pass) + "-" + std::to_string(org);
        CopyFolder(Folder(org), before);
        for (std::size_t pos = 1; pos <= forms.size(); ++pos) {
          if (!os::FileExists(os::ResolveOrSame(Folder(org) + "/" + forms[pos - 1]))) continue;
          // Детский сад № 17 of the main root keeps the opening its balance sheet disagrees with
          // last year's by: the planted mismatch the reconciliation is to find.
          if (!stateOwned() && org == 5 && forms[pos - 1] == "F1" + suffix) continue;
          const testing::RunOutcome o =
              Run(period, org, {"--form", std::to_string(pos), "--answers", "y,y,y", "GetOstPred"});
          EXPECT_EQ(o.code, 0) << o.out << o.err;
          EXPECT_EQ(o.out.find("Не удалось"), std::string::npos) << o.out;
          // An earlier file without a figure in the carried columns is told and carries nothing.
          const bool noSource = o.out.find("нет остатков: все его суммы, которые переносятся, равны нулю") != std::string::npos;
          if (!noSource) {
            EXPECT_EQ(o.out.find("не перенесены"), std::string::npos) << o.out;
          }
        }
        // What changed, as dbfread reads it, cell by cell: only the carried columns, and only
        // on the first pass.
        const std::string changed = Differences(before, Folder(org), {"*"});
        std::string unexpected;
        std::size_t from = 0;
        while (from < changed.size()) {
          const std::size_t end = std::min(changed.find('\n', from), changed.size());
          const std::string line = changed.substr(from, end - from);
          from = end + 1;
          const std::size_t blank = line.find(' '), second = line.find(' ', blank + 1);
          const auto it = carried.find(line.substr(0, blank));
          const std::string field = line.substr(second + 1, line.find(':') - second - 1);
          if (pass > 1 || it == carried.end() || it->second != field) unexpected += line + "\n";
        }
        EXPECT_EQ(unexpected, "");
        for (const auto& [table, field] : carried) {
          if (!os::FileExists(os::ResolveOrSame(Folder(org) + "/" + table))) continue;
          const testing::RunOutcome r = Run(period, org, {"--file", table.substr(0, table.size() - 7), "ZAPO_FO"});
          EXPECT_TRUE(r.has("message: Пересчет выполнен")) << r.out;
        }
        EXPECT_EQ(Check(period, org), planted(org, period));
      }
      SCOPED_TRACE("pass " + std::to_string(pass) + ", the consolidated report");
      const testing::RunOutcome o = Run(period, 0, {"--answers", "y,y", "--choose", "1", "MakeAllSvod"});
      ASSERT_EQ(o.code, 0) << o.out << o.err;
      EXPECT_EQ(o.out.find("прервано"), std::string::npos) << o.out;
      const std::string consolidated = Tables(0, period);
      const std::string made = base_ + "/svod-" + std::to_string(pass);
      CopyFolder(consolidated, made);
      EXPECT_EQ(Check(period, 0), 0);
      EXPECT_EQ(Differences(made, consolidated, {"*"}), "");
    }
  }
  bool stateOwned() const { return sources_ != road::MainSources(); }

  std::string sources_ = road::MainSources();
  QByteArray oldTemp_;
};

// Item of the demo as shipped: every demo import into the institution they are made from
// leaves each form as the demo has it, so its full check finds nothing and the report goes.
TEST_F(RoadWhole, TheDemoAsShippedImportsChecksAndSendsEveryInstitution) {
  const std::string shipped = base_ + "/shipped";
  CopyFolder(Folder(kImportsFit), shipped);
  for (const FkFile& f : kFkFiles) {
    SCOPED_TRACE(std::string("treasury import ") + f.code + " into " + f.stem);
    ASSERT_TRUE(os::FileExists(root_ + "/FK_IMPORT/" + f.code + "Q01.TXT"));
    const testing::RunOutcome o =
        Run(3, kImportsFit, {"--file", f.stem, "--answers", "y", "ZA_IZ_FK", "--", "ZAPO_FO"});
    EXPECT_NE(o.out.find("message: Загрузка выполнена."), std::string::npos) << o.out;
    EXPECT_TRUE(o.has("message: Пересчет выполнен")) << o.out;
  }
  for (const XlsFile& x : kXlsFiles) {
    SCOPED_TRACE(std::string("spreadsheet import ") + x.file + " into " + x.stem);
    const std::string file = root_ + "/XLS_IMPORT/" + x.file;
    ASSERT_TRUE(os::FileExists(file));
    const testing::RunOutcome o =
        Run(3, kImportsFit, {"--choose", file, "--answers", "y", "ImportXLS", std::to_string(x.kind)});
    EXPECT_TRUE(o.has("message: Данные загружены.")) << o.out;
    const testing::RunOutcome r = Run(3, kImportsFit, {"--file", x.stem, "ZAPO_FO"});
    EXPECT_TRUE(r.has("message: Пересчет выполнен")) << r.out;
  }
  // Every form the imports filled is as the demo ships it, cell for cell.
  // 0503723 section 4 but its line names: the treasury import names the lines by their КОСГУ,
  // which the demo's form leaves unnamed.
  std::vector<std::string> filled;
  for (const FkFile& f : kFkFiles)
    if (std::string(f.stem) != "F724") filled.push_back(std::string(f.stem) + "263.DBF");
  for (const XlsFile& x : kXlsFiles) filled.push_back(std::string(x.stem) + "263.DBF");
  EXPECT_EQ(Differences(shipped, Folder(kImportsFit), filled), "");
  EXPECT_EQ(Differences(shipped, Folder(kImportsFit), {"F724263.DBF"}, "NAME"), "");

  for (int org = 1; org <= kInstitutions; ++org) {
    SCOPED_TRACE("institution " + std::to_string(org));
    EXPECT_EQ(Check(3, org), PlantedErrors(org, 3));
    const testing::RunOutcome o = Run(3, org, {"ArhData"});
    if (PlantedErrors(org, 3) == 0)
      EXPECT_NE(o.out.find("Архив сформирован: 53 форм."), std::string::npos) << o.out;
    else
      EXPECT_TRUE(o.has("message: В отчете есть ошибки! Отправка отчетов невозможна.")) << o.out;
  }
}

// Send and receive on the main root: every institution that may send (its check finds no
// error) sends by archive, by medium and by choice, and the body, whose copy is absent,
// receives each; the body consolidates all seven and sends the consolidated report onward by
// medium, and a second fresh body receives it over its own older forms. Every code, text and
// amount as sent (the formula column of a form written line by line stays the receiver's).
TEST_F(RoadWhole, TheMainRootSendsAndReceivesByArchiveAndByMediumWholeAndByChoice) {
  const std::vector<std::string> forms = Forms(3);
  ASSERT_EQ(forms.size(), 53u);
  const std::string count = "Записано отчетов - " + std::to_string(forms.size());
  for (int pass = 1; pass <= 2; ++pass)
    for (int org = 1; org <= kInstitutions; ++org) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", institution " + std::to_string(org));
      ASSERT_EQ(Check(3, org), PlantedErrors(org, 3));
      if (PlantedErrors(org, 3) > 0) continue;  // refused above; the body consolidates its own copy
      const std::string folder = Folder(org);
      const std::string label = std::to_string(pass) + "-d" + std::to_string(org);
      const std::string sent = base_ + "/sent/" + label;
      const std::string medium = base_ + "/medium/" + label;
      ASSERT_TRUE(os::MakeFolders(medium));
      CopyFolder(folder, sent);

      testing::RunOutcome o = Run(3, org, {"ArhData"});
      ASSERT_NE(o.out.find("Архив сформирован: 53 форм."), std::string::npos) << o.out;
      const std::vector<std::string> archives = os::ListFolder(root_ + "/EXPORT/", "*.zip", os::ListKind::Files);
      ASSERT_EQ(archives.size(), 1u) << o.out;
      o = Run(3, org, {"--choose", medium, "PRIEM", "2"});
      ASSERT_NE(o.out.find(count), std::string::npos) << o.out;
      EXPECT_EQ(Differences(sent, medium, forms, "FORMULA"), "");

      // At the body whose copy is absent: by medium…
      EraseForms(folder, forms);
      o = Run(3, -org, {"--org", std::to_string(org), "--choose", medium, "PRIEM", "1"});
      EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
      EXPECT_EQ(Differences(sent, folder, forms, "FORMULA"), "");

      // …by choice, every form chosen…
      const std::string chosen = base_ + "/medium/choice-" + label;
      ASSERT_TRUE(os::MakeFolders(chosen));
      o = Run(3, org, {"--choose", "*," + chosen, "ViborOTH", "2"});
      EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
      EXPECT_EQ(Differences(sent, chosen, forms, "FORMULA"), "");
      EraseForms(folder, forms);
      o = Run(3, -org, {"--org", std::to_string(org), "--choose", "*," + chosen, "ViborOTH", "1"});
      EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
      EXPECT_EQ(Differences(sent, folder, forms, "FORMULA"), "");

      // …and by archive.
      EraseForms(folder, forms);
      ASSERT_TRUE(os::MakeFolders(root_ + "/IMPORT"));
      ASSERT_TRUE(os::CopyFileSafe(root_ + "/EXPORT/" + archives[0], root_ + "/IMPORT/" + archives[0]));
      os::EraseFile(root_ + "/EXPORT/" + archives[0]);
      o = Run(3, 0, {"ReArh"});
      EXPECT_TRUE(o.has("message: Загрузка завершена. Загружено 1 подразделений.")) << o.out;
      EXPECT_EQ(Differences(sent, folder, forms), "");
    }

  // The body consolidates all seven, checks the consolidated report and sends it onward.
  testing::RunOutcome o = Run(3, 0, {"--answers", "y,y", "--choose", "1", "MakeAllSvod"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find("прервано"), std::string::npos) << o.out;
  const std::string consolidated = Tables(0, 3);
  const std::string checked = base_ + "/svod";
  CopyFolder(consolidated, checked);
  // The nine months' sum holds Детский сад № 17's planted mistake: four in-form errors of the
  // balance sheet and the two links it breaks (the year's, without it, checks clean: the
  // consolidated leg). Its check changes no cell.
  EXPECT_EQ(Check(3, 0), 6);
  EXPECT_EQ(Differences(checked, consolidated, {"*"}), "");
  const std::string onward = base_ + "/medium/onward";
  ASSERT_TRUE(os::MakeFolders(onward));
  o = Run(3, 0, {"--kind", "1", "--choose", onward, "PRIEM", "2"});
  ASSERT_NE(o.out.find(count), std::string::npos) << o.out;
  EXPECT_EQ(Differences(consolidated, onward, forms, "FORMULA"), "");

  // A second fresh body takes it into a folder holding its own older forms: every code and
  // text arrives as sent, none of the folder's old ones stays.
  std::string root2, program2;
  Make("onward", root2, program2);
  const std::string into = os::ResolveOrSame(root2 + "/DBF/D1");
  ASSERT_FALSE(Differences(consolidated, into, forms, "FORMULA").empty());
  o = Run(3, 0, {"--org", "1", "--answers", "n", "--choose", onward, "PRIEM", "1"}, program2);
  EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
  EXPECT_EQ(Differences(consolidated, into, forms, "FORMULA"), "");

  // There it is one institution's report in the layout the consolidation wrote, and its full
  // check finds what the sending body's found and no more: the same six, none of its 0503769
  // lines read where the blank has them. Last year's report in that folder is the sending
  // body's consolidated one, as the receiving body holds it from that body's year.
  const auto sendersLastYear = [&](int period) {
    for (const std::string& f : os::ListFolder(into + "/", "*.DBF", os::ListKind::Files))
      if (f.size() > 7 && f.compare(f.size() - 7, 2, "25") == 0) {
        ASSERT_TRUE(os::EraseFile(into + "/" + f));
      }
    ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(Tables(0, period) + "/F1254.DBF"), into + "/F1254.DBF"));
  };
  const auto checkThere = [&](int period) {
    const testing::RunOutcome r = Run(period, 0, {"--org", "1", "--answers", "y", "Proverk2", "2299", ".T."}, program2);
    EXPECT_EQ(r.out.find("Ошибка в строке 900"), std::string::npos) << r.out;
    const std::string mark = "Обнаружено ошибок - ";
    const std::size_t done = r.out.find("message: Полная проверка отчета закончена");
    EXPECT_NE(done, std::string::npos) << r.out;
    const std::size_t at = done == std::string::npos ? done : r.out.find(mark, done);
    return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + mark.size());
  };
  sendersLastYear(3);
  const std::string received = base_ + "/received";
  CopyFolder(into, received);
  EXPECT_EQ(checkThere(3), 6);
  EXPECT_EQ(Differences(received, into, forms), "") << "the check changes no cell of what it received";

  // The year's consolidated report checks clean: sent on by network under the body's own ИНН,
  // and by medium; the receiving body checks it clean and sends it on both ways.
  const std::vector<std::string> year = Forms(4);
  const std::string yearCount = "Записано отчетов - " + std::to_string(year.size());
  o = Run(4, 0, {"--answers", "y,y", "--choose", "1", "MakeAllSvod"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(Check(4, 0), 0);
  o = Run(4, 0, {"--kind", "1", "ArhData"});
  EXPECT_NE(o.out.find("message: СВОДНЫЙ ОТЧЕТ: Все организации Управление образования"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Архив сформирован: " + std::to_string(year.size()) + " форм."), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("A1000115.zip"), std::string::npos) << o.out;
  const std::string onwardYear = base_ + "/medium/onward-year";
  ASSERT_TRUE(os::MakeFolders(onwardYear));
  o = Run(4, 0, {"--kind", "1", "--choose", onwardYear, "PRIEM", "2"});
  ASSERT_NE(o.out.find(yearCount), std::string::npos) << o.out;
  o = Run(4, 0, {"--org", "1", "--answers", "n", "--choose", onwardYear, "PRIEM", "1"}, program2);
  EXPECT_NE(o.out.find(yearCount), std::string::npos) << o.out;
  EXPECT_EQ(Differences(Tables(0, 4), into, year, "FORMULA"), "");
  sendersLastYear(4);
  EXPECT_EQ(checkThere(4), 0);
  o = Run(4, 0, {"--org", "1", "ArhData"}, program2);
  EXPECT_NE(o.out.find("Архив сформирован: " + std::to_string(year.size()) + " форм."), std::string::npos) << o.out;
  const std::string further = base_ + "/medium/further";
  ASSERT_TRUE(os::MakeFolders(further));
  o = Run(4, 0, {"--org", "1", "--choose", further, "PRIEM", "2"}, program2);
  EXPECT_NE(o.out.find(yearCount), std::string::npos) << o.out;
  EXPECT_EQ(Differences(Tables(0, 4), further, year, "FORMULA"), "");
}

// What the carry to the year writes, by form: the opening columns it takes from the earlier
// table. The demo's year keeps the nine months' openings, so only two carries change a figure:
// 0503737 takes the year's approved appointments (N1) from the nine months (the demo's year has
// them a quarter higher), and 0503723 fills last year's column (N2), which the demo leaves empty.
// Every other cell the carry changes fails.
const std::map<std::string, std::string> kCarried = {
    {"F737264.DBF", "N1"}, {"F73B264.DBF", "N1"}, {"F73C264.DBF", "N1"}, {"F73D264.DBF", "N1"},
    {"F73S264.DBF", "N1"}, {"F747264.DBF", "N1"}, {"F723264.DBF", "N2"},
};

// The carry to the next period, the year, for every institution and form of its catalogue, each
// form recalculated; then the year's full check, its consolidation and consolidated check; and
// the whole of it again, which changes nothing more.
TEST_F(RoadWhole, TheCarryToTheNextPeriodThenTheWholeRoadAgain) {
  CarryThenTheWholeRoadAgain(4, kInstitutions, kCarried, PlantedErrors);
}

// The state-owned root's nine months: its balance sheet opens as last year closed, so the carry
// changes nothing; its institutions and consolidated report check clean, twice.
TEST_F(RoadWhole, TheStateOwnedRootsCarryThenTheWholeRoadAgain) {
  UseStateOwnedRoot();
  CarryThenTheWholeRoadAgain(3, 5, {}, [](int, int) { return 0; });
}

}  // namespace
}  // namespace tamrel
