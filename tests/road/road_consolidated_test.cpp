// The road's consolidated leg: on a fresh demo root (the main one and the state-owned one), the
// consolidation of all forms for every kind of consolidated report, then the full check of each
// consolidated report with its corrections, twice. The check finds no error (the main root's
// year, whose members carry no mistake; the state-owned root's nine months) and no cell of the
// consolidated tables changes, as dbfread reads them before and after, nor any byte.
#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <string>
#include <vector>

#include "export_items.h"
#include "road_root.h"

namespace tamrel {
namespace {

struct RootCase {
  const char* name;
  std::string sources;
  int period;
  int kinds;  // records of the year's kinds of consolidated report
};

class RoadConsolidated : public road::RoadRoot {
 protected:
  RoadConsolidated() : RoadRoot("tamrel-road-svod") {}

  void Make(const RootCase& c) {
    c_ = c;
    period_ = c.period;
    RoadRoot::Make(c.sources);
  }

  testing::RunOutcome Run(const std::vector<std::string>& tail) const { return RoadRoot::Run(road::kBody, tail); }

  std::string Folder(int kind) const {
    return os::ResolveOrSame(root_ + "/DBF/S" + std::to_string(c_.period) + std::to_string(kind));
  }

  // Every cell of the folder's tables as dbfread reads them.
  std::string Cells(const std::string& folder) const {
    const auto [rc, out] = testing::RunPython({TAMREL_CELLS, QString::fromStdString(folder)});
    EXPECT_EQ(rc, 0) << out;
    return out;
  }
  static std::map<std::string, std::string> Bytes(const std::string& folder) {
    std::map<std::string, std::string> m;
    for (const std::string& f : os::ListFolder(folder)) m[f] = os::ReadFile(folder + "/" + f).value_or("");
    return m;
  }

  void Walk(const RootCase& c) {
    Make(c);
    if (HasFatalFailure()) return;
    std::string yes = "y";
    for (int i = 0; i < 80; ++i) yes += ",y";
    for (int kind = 1; kind <= c.kinds; ++kind) {
      SCOPED_TRACE("kind " + std::to_string(kind));
      const testing::RunOutcome made = Run({"--answers", "y,y", "--choose", std::to_string(kind), "MakeAllSvod"});
      ASSERT_EQ(made.code, 0) << made.out << made.err;
      EXPECT_NE(made.out.find("Формирование свода всех форм окончено."), std::string::npos) << made.out;
      const std::string folder = Folder(kind);
      const std::string cells = Cells(folder);
      const auto bytes = Bytes(folder);
      ASSERT_FALSE(bytes.empty());
      EXPECT_NE(cells.find("\ncells "), std::string::npos);
      for (int pass = 1; pass <= road::Passes(); ++pass) {
        SCOPED_TRACE("check " + std::to_string(pass));
        const testing::RunOutcome checked = Run({"--kind", std::to_string(kind), "--answers", yes, "Proverk2"});
        ASSERT_EQ(checked.code, 0) << checked.out << checked.err;
        EXPECT_NE(checked.out.find("message: Полная проверка отчета закончена Проверено формул -"), std::string::npos)
            << checked.out;
        EXPECT_NE(checked.out.find(". Обнаружено ошибок -   0."), std::string::npos) << checked.out;
        EXPECT_EQ(checked.out.find("Ошибка в строке"), std::string::npos) << checked.out;
        const std::string after = Cells(folder);
        EXPECT_TRUE(after == cells) << "a cell of the consolidated report changed:\n" << FirstDifference(cells, after);
        const auto now = Bytes(folder);
        EXPECT_EQ(now.size(), bytes.size());
        for (const auto& [file, b] : bytes) {
          auto it = now.find(file);
          EXPECT_TRUE(it != now.end() && it->second == b) << file << " changed by the check";
        }
      }
    }
  }

  static std::string FirstDifference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const std::size_t from = a.rfind('\n', i == 0 ? 0 : i - 1);
    const std::size_t start = from == std::string::npos ? 0 : from + 1;
    return "before: " + a.substr(start, a.find('\n', start) - start) + "\nafter:  " +
           b.substr(start, b.find('\n', start) - start);
  }

  RootCase c_;
};

TEST_F(RoadConsolidated, MainDemoRootYear) { Walk({"the main demo root", road::MainSources(), 4, 10}); }

TEST_F(RoadConsolidated, StateOwnedDemoRoot) {
  Walk({"the state-owned demo root", road::StateOwnedSources(), 3, 4});
}

}  // namespace
}  // namespace tamrel
