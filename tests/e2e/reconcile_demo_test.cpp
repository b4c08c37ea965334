// Opening balances on a fresh demo root through tools/runaction: the reconciliation over all
// institutions finds the one planted mismatch, and 0503723 takes last year's same period.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "forms/formmodel.h"
#include "platform/os/paths.h"
#include "runaction_run.h"

namespace tamrel {
namespace {

using testing::RunTool;

class OpeningBalancesOnDemo : public DemoRootTest {};

TEST_F(OpeningBalancesOnDemo, ReconciliationListsOnlyThePlantedMismatch) {
  const testing::RunOutcome r =
      RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--role", "1", "CheckAllOstatki"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The window's text, one protocol line each; the institution of every mismatch.
  std::istringstream in(r.out);
  std::string line, institution;
  std::vector<std::string> found;
  int blocks = 0;
  // `prev` is updated in the loop header, so it also advances past lines skipped by `continue` and
  // is always the line directly above.
  for (std::string prev; std::getline(in, line); prev = line) {
    if (line.rfind("protocol: ", 0) != 0) continue;
    // Ten is the length of "protocol: ".
    const std::string text = line.substr(10);
    // A rule of 70 equal signs comes just before an institution's heading. That heading stays
    // current until the next rule, so each mismatch is credited to the block it stands in.
    if (prev == "protocol: " + std::string(70, '=')) {
      institution = text;
      ++blocks;
    }
    if (text.find("не совпадают") != std::string::npos) found.push_back(institution);
  }
  // One block for each institution, so a run that stopped early fails even if it had already met
  // the mismatch.
  EXPECT_EQ(blocks, 7);
  ASSERT_EQ(found.size(), 1u) << r.out;
  EXPECT_EQ(found[0].rfind("5.   ", 0), 0u) << found[0];
  EXPECT_TRUE(r.out.find("Баланс строка 010") != std::string::npos) << r.out;
  // The two figures differ by 500.00.
  EXPECT_TRUE(r.has("protocol:      2500000.00 #      2500500.00")) << r.out;
}

TEST_F(OpeningBalancesOnDemo, Form723TakesLastYearsSamePeriod) {
  const std::string folder = root_ + "/DBF/D5/";
  const std::string form = os::ResolveOrSame(folder + "F723263.DBF");
  // The suffix 253 is year 25, quarter 3, against 263 for the form being filled. Both lie in D5,
  // matching --org 5 below.
  const std::string last = os::ResolveOrSame(folder + "F723253.DBF");
  ASSERT_TRUE(os::FileExists(last));
  const testing::RunOutcome r = RunTool({"--puti", program_, "--year", "2026", "--period", "3", "--org", "5", "--form",
                                         "3", "--answers", "y,y", "GetOstPred"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Only the closing words: where the balances came from.
  const std::size_t said = r.out.find("message: Остатки на начало периода перенесены из файла ");
  // Together the three checks require this message to be present, to be the first and to have none
  // after it.
  EXPECT_NE(said, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("message:", said + 1), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("message:"), said) << r.out;
  std::map<long, double> closing;
  const forms::FormModel l = forms::FormModel::Load(last);
  // emplace keeps the first line when a code repeats. Codes are rounded to whole numbers so they
  // can serve as exact map keys.
  for (long i = 1; i <= l.RecCount(); ++i) closing.emplace(std::lround(l.Num(i, "KODN")), l.Num(i, "N1"));
  // Loaded after the run, so it shows what the tool wrote.
  const forms::FormModel m = forms::FormModel::Load(form);
  ASSERT_GT(m.RecCount(), 10);
  int nonZero = 0;
  for (long i = 1; i <= m.RecCount(); ++i) {
    const long kod = std::lround(m.Num(i, "KODN"));
    const auto it = closing.find(kod);
    // This year's N2 must equal last year's N1 under the same code, and be zero where last year
    // has no such line.
    EXPECT_EQ(m.Num(i, "N2"), it == closing.end() ? 0.0 : it->second) << "line " << kod;
    nonZero += m.Num(i, "N2") != 0 ? 1 : 0;
  }
  // A form left all zero could agree with an equally empty source, so some balances must really
  // have been carried over.
  EXPECT_GT(nonZero, 3);
}

}  // namespace
}  // namespace tamrel
