// Recalculation over the demo's filled reports: every total line set to zero comes back to
// the figure the demo generator computed on its own, moving the cursor over a filled form
// changes nothing, and a second run changes no byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "calc/register.h"
#include "demo_root_fixture.h"
#include "forms/formmodel.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"

namespace tamrel {
namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RecalcDemo : public DemoRootTest {
 protected:
  void SetUp() override {
    DemoRootTest::SetUp();
    RegisterCalcActions();
    ctx_.MARV = root_ + "/";
    ctx_.GODD = 2026;
    ctx_.nKvart = 3;
    ctx_.MEDIKI = 1;
    ctx_.P_PRM_USER = 1;
    vars_.DeclarePublic("ISTOLB", Value(0));
    vars_.DeclarePublic("kALGOR769", Value(1));
    CallAction("OBNUL_A");
  }
  struct Entry {
    int kod, columns, group, first;
    std::string name, file;
  };
  std::vector<Entry> Catalogue() {
    forms::FormModel c = forms::FormModel::Load(root_ + "/WED/OTHE263.DBF");
    std::vector<Entry> out;
    for (long r = 1; r <= c.RecCount(); ++r)
      out.push_back({static_cast<int>(c.Num(r, "KOD")), static_cast<int>(c.Num(r, "KOLSTOLB")),
                     static_cast<int>(c.Num(r, "GRUPPA")), static_cast<int>(c.Num(r, "NSTOLB1")),
                     AllTrim(c.Text(r, "NAME")), AllTrim(c.Text(r, "FAIL"))});
    return out;
  }
  void Choose(const Entry& e) {
    ctx_.N = e.kod;
    ctx_.grupa = e.group;
    ctx_.IM = e.file;
    ctx_.IZZ = e.name;
    ctx_.kstolb = e.columns;
    ctx_.ndop = e.first - 1;
    vars_.Set("ISTOLB", Value(e.columns));
  }
  std::string FormPath(const Entry& e) {
    return root_ + "/DBF/D1/" + e.file.substr(0, e.file.size() - 4) + "263.DBF";
  }
};

TEST_F(RecalcDemo, ZeroedTotalsComeBackAndTheCursorChangesNothing) {
  int formsWithTotals = 0;
  bool saw769 = false;
  for (const Entry& e : Catalogue()) {
    const std::string path = FormPath(e);
    if (!os::FileExists(path)) continue;
    SCOPED_TRACE(e.file + " group " + std::to_string(e.group));
    Choose(e);
    const std::string original = Bytes(path);

    // The browse's hook over every line: nothing to write on a filled demo form.
    {
      table::WorkArea& a = ws_.Use(path);
      for (long r = 1; r <= a.LastRec(); ++r) {
        a.GoTo(r);
        CallAction("PROV_LIN");
      }
      ws_.CloseAll();
    }
    EXPECT_EQ(Bytes(path), original) << "the cursor changed the form";

    const auto want = testing::ReadDbf(path);
    // Every computed figure set to zero.
    table::WorkArea& a = ws_.Use(path);
    forms::FormModel m = forms::FormModel::Read(a);
    if (!m.HasField("FORMULA")) {
      ws_.CloseAll();
      continue;
    }
    const bool acc = e.group == 39 || e.group == 69;
    const int first = e.group == 724 ? 4 : 1;
    const int last = acc ? 13 : std::min(e.columns, m.NCount());
    int zeroed = 0;
    for (long r = 1; r <= m.RecCount(); ++r) {
      bool computed = !AllTrim(m.Text(r, "FORMULA")).empty();
      int from = first, to = last;
      if (acc) {
        const bool zeroRow = m.Num(r, "K1") < 1 && m.Num(r, "KODPOKAZ") > 0 && m.Num(r, "TTN5") == 0;
        computed = m.Num(r, "K1") >= 1 || zeroRow;
        if (zeroRow) from = 4, to = 8;
      }
      if (!computed) continue;
      for (int c = from; c <= to; ++c) {
        if (m.N(r, c) != 0) ++zeroed;
        m.SetN(r, c, 0);
      }
    }
    ASSERT_TRUE(m.Write(a).ok);
    if (zeroed == 0) {
      ws_.CloseAll();
      continue;
    }
    ++formsWithTotals;
    saw769 = saw769 || acc;
    a.GoTo(1);
    ui_.clear();
    CallAction("ZAPO_FO");
    EXPECT_EQ(ui_.texts("message").back(), "Пересчет выполнен");
    ws_.CloseAll();
    const auto got = testing::ReadDbf(path);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t r = 0; r < got.size(); ++r)
      for (std::size_t f = 0; f < got[r].size(); ++f)
        EXPECT_EQ(got[r][f].str(), want[r][f].str()) << "record " << r + 1 << " field " << f + 1;
    std::cout << "  " << e.file << " (group " << e.group << "): " << zeroed << " computed figures restored\n";

    // A second run changes no byte.
    const std::string once = Bytes(path);
    ws_.Use(path).GoTo(1);
    CallAction("ZAPO_FO");
    ws_.CloseAll();
    EXPECT_EQ(Bytes(path), once);
  }
  EXPECT_GT(formsWithTotals, 10);
  EXPECT_TRUE(saw769);
}

}  // namespace
}  // namespace tamrel
