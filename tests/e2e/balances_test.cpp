// The opening-balance carry through tools/runaction on a fresh demo root: the balance sheet's
// opening columns come from last year's fourth-quarter sheet, line by line.
#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "platform/os/paths.h"
#include "forms/formmodel.h"

namespace tamrel {
namespace {

class BalancesOnDemo : public DemoRootTest {
 protected:
  std::string Run(const std::vector<std::string>& args, int* code) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    EXPECT_TRUE(p.waitForFinished(60000));
    *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  }
  // Four amount columns from N<first> of every line, by its code.
  static std::map<long, std::vector<double>> ByCode(const std::string& path, int first) {
    std::map<long, std::vector<double>> out;
    const forms::FormModel m = forms::FormModel::Load(path);
    for (long r = 1; r <= m.RecCount(); ++r) {
      std::vector<double> v;
      for (int k = first; k < first + 4; ++k) v.push_back(m.N(r, k));
      out.emplace(std::lround(m.Num(r, "KODN")), v);
    }
    return out;
  }
};

TEST_F(BalancesOnDemo, BalanceSheetOpensWithLastYearsClosingFigures) {
  const std::string folder = root_ + "/DBF/D2/";
  const std::string form = os::ResolveOrSame(folder + "F1263.DBF");
  const std::string last = os::ResolveOrSame(folder + "F1254.DBF");
  int code = -1;
  const std::string out = Run({"--puti", program_, "--year", "2026", "--period", "3", "--org", "2", "--file", "F1",
                               "--answers", "y,y", "GetOstPred"},
                              &code);
  ASSERT_EQ(code, 0) << out;
  const auto opening = ByCode(form, 1);
  const auto closing = ByCode(last, 5);
  ASSERT_FALSE(opening.empty());
  int compared = 0;
  for (const auto& [kod, v] : opening) {
    const auto it = closing.find(kod);
    const std::vector<double> want = it == closing.end() ? std::vector<double>(4, 0) : it->second;
    EXPECT_EQ(v, want) << "line " << kod;
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace tamrel
