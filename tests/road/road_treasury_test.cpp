// The road's read-back leg: on a fresh demo root, on the nine months and on the year, every
// treasury kind that has an import is exported for every institution and for the consolidated
// report of all institutions, and the file is read back by the import into a copy of its form
// with every amount emptied. dbfread then compares the copy with the form, every field of every
// record: every cell is as it was, but for the figures the export itself names as not written,
// and the codes of 0503723's analytics (N1-N3), which the export writes as the treasury takes
// them (КОСГУ 312 as 310, the institution's section for a line without one) and from which the
// import names the rows again (NAME).
// The consolidated form is made again from the institutions whenever it is opened, so its file
// is read back into a copy of it put in institution 1's place. The state-owned root has no
// treasury export (its kind of institution is refused), so it has no file of the program's own
// to read back.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <cctype>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export_items.h"
#include "road_root.h"

namespace tamrel {
namespace {

// The treasury kinds whose file the import reads: the export's kind, the form's stem and the
// file code it is imported as.
struct KindWithImport {
  int kind;
  const char* stem;
  const char* code;
};
const KindWithImport kKinds[] = {
    {1, "F737", "337z"},   {2, "F73B", "337d"},   {3, "F73C", "337c"},    {7, "F1", "330"},       {7, "F300", "VVVV"},
    {8, "F2", "321"},      {723, "F723", "323"},  {723, "F724", "323"},   {384, "F384", "338z"},  {382, "F382", "338d"},
    {385, "F385", "338c"}, {7684, "F68", "368z"}, {7682, "F68P", "368d"}, {7685, "F68C", "368c"}, {914, "F69G", "359z"},
    {915, "F69", "359c"},  {912, "F69P", "359d"}, {924, "F39G", "369z"},  {925, "F39", "369c"},   {922, "F39P", "369d"},
};

class RoadTreasury : public road::RoadRoot {
 protected:
  RoadTreasury() : RoadRoot("tamrel-road-fk") {}

  // The runs name the root itself: this leg's roots have no program folder.
  void Make(const std::string& sources) { RoadRoot::Make(sources, road::Program::None); }

  int Institutions() const {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(root_ + "/SCHOOL26.dbf"));
    int count = 0;
    for (a.GoTop(); !a.Eof(); a.Skip()) ++count;
    ws.CloseAll();
    return count;
  }

  static void Empty(const std::string& path) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    std::vector<std::string> columns;
    for (const auto& field : a.structure())
      if (field.name.size() > 1 && field.name[0] == 'N' && std::isdigit(static_cast<unsigned char>(field.name[1])))
        columns.push_back(field.name);
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      ASSERT_TRUE(a.RLock(a.RecNo()));
      for (const std::string& column : columns) a.Put(column, Value(0.0));
      a.Commit();
    }
    ws.CloseAll();
  }

  // One kind of one institution (0: the consolidated report): exported, read back into an
  // emptied copy; the pair goes into the manifest.
  void ReadBack(int period, int org, const KindWithImport& k) {
    const std::string p = std::to_string(period);
    const std::string folder = org > 0 ? "D" + std::to_string(org) : "S" + p + "1";
    const std::string label = folder + "-" + k.stem + "-" + std::to_string(k.kind) + "-" + p;
    SCOPED_TRACE(label);
    const std::string written = Table(org, k.stem, period);
    if (!os::FileExists(written)) return;  // the institution has no such form
    const std::string file = base_ + "/out/" + label + ".txt";
    std::vector<std::string> exported = org > 0 ? std::vector<std::string>{} : std::vector<std::string>{"--kind", "1"};
    exported.insert(exported.end(), {"--answers", "y", "--choose", file, "CreatELBU", "0", std::to_string(k.kind)});
    const testing::RunOutcome e = Run(period, org, exported);
    ASSERT_EQ(e.code, 0) << e.out << e.err;
    const std::size_t done = e.out.find("message: Отчет сформирован");
    ASSERT_NE(done, std::string::npos) << e.out;
    // The export's list of figures it did not write: "строка 401: N1 53600.00, N11 53600.00 строка …".
    std::string unwritten, columns;
    {
      static const std::regex row("строка (\\S+): ((N[0-9]+ -?[0-9.]+(, )?)+)"), cell("N([0-9]+) ");
      const std::string said = e.out.substr(done, e.out.find('\n', done) - done);
      std::set<std::string> seen;
      for (std::sregex_iterator it(said.begin(), said.end(), row), end; it != end; ++it) {
        const std::string cells = (*it)[2].str() + " ";
        for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) {
          unwritten += std::string(unwritten.empty() ? "" : ", ") + testing::JsonText((*it)[1].str() + " N" + (*c)[1].str());
          if (seen.insert((*c)[1].str()).second) columns += std::string(columns.empty() ? "" : ", ") + (*c)[1].str();
        }
      }
    }
    const std::string fk = root_ + "/FK_IMPORT/" + k.code + (period == 4 ? "Y01.TXT" : "Q01.TXT");
    const std::string pristine = os::ReadFile(fk).value_or("");
    const bool hadFile = os::FileExists(fk);
    ASSERT_TRUE(os::CopyFileSafe(file, fk));
    // Where it is read back: the form itself, or institution 1's in place of the consolidated one.
    const std::string path = org > 0 ? written : Table(1, k.stem, period);
    const std::string own = os::ReadFile(path).value_or("");
    const std::string before = base_ + "/out/" + label + ".before.dbf", after = base_ + "/out/" + label + ".after.dbf";
    ASSERT_TRUE(os::CopyFileSafe(written, before));
    if (org == 0) {
      ASSERT_TRUE(os::CopyFileSafe(written, path));
    }
    Empty(path);
    const testing::RunOutcome o = Run(period, org > 0 ? org : 1, {"--file", k.stem, "--answers", "y", "ZA_IZ_FK"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("message: Загрузка выполнена."), std::string::npos) << o.out;
    ASSERT_TRUE(os::CopyFileSafe(path, after));
    // The form as it was, and the demo's own file, back in place for the next kind.
    ASSERT_TRUE(os::WriteFileSafe(path, org > 0 ? os::ReadFile(before).value_or("") : own));
    if (hadFile) {
      ASSERT_TRUE(os::WriteFileSafe(fk, pristine));
    } else {
      std::remove(fk.c_str());
    }
    manifest_ += std::string(manifest_.empty() ? "" : ",\n") + "{\"what\": " + testing::JsonText(label) +
                 ", \"before\": " + testing::JsonText(before) + ", \"after\": " + testing::JsonText(after) +
                 ", \"unwritten\": [" + unwritten + "], \"unwritten_columns\": [" + columns + "], \"codes\": [" +
                 (std::string(k.stem) == "F724" ? "\"NAME\", \"N1\", \"N2\", \"N3\"" : "") + "]}";
    ++tables_;
  }

  void Compare() {
    const std::string path = base_ + "/read_back.json";
    ASSERT_TRUE(os::WriteFileSafe(path, "[\n" + manifest_ + "\n]\n"));
    const auto [rc, report] = testing::RunPython({TAMREL_CHECK_READ_BACK, QString::fromStdString(path)});
    EXPECT_EQ(rc, 0) << report;
    std::printf("%s", report.c_str());
  }

  // Every kind of every institution and of the consolidated report of a period, on a root of
  // its own (a period a case, so that the two run side by side).
  void ReadsBackEveryFileWhole(int period) {
    Make(road::MainSources());
    if (HasFatalFailure()) return;
    ASSERT_TRUE(os::MakeFolders(base_ + "/out"));
    const int institutions = Institutions();
    ASSERT_GT(institutions, 1);
    const testing::RunOutcome made = Run(period, road::kBody, {"--answers", "y,y", "--choose", "1", "MakeAllSvod"});
    ASSERT_NE(made.out.find("Формирование свода всех форм окончено"), std::string::npos) << made.out << made.err;
    for (int org = 1; org <= institutions + 1; ++org)
      for (const KindWithImport& k : kKinds) ReadBack(period, org > institutions ? 0 : org, k);
    EXPECT_GT(tables_, 0);
    Compare();
  }

  std::string manifest_;
  int tables_ = 0;
};

TEST_F(RoadTreasury, MainDemoRootReadsBackEveryFileOfTheQuarterWhole) { ReadsBackEveryFileWhole(3); }

TEST_F(RoadTreasury, MainDemoRootReadsBackEveryFileOfTheYearWhole) { ReadsBackEveryFileWhole(4); }

TEST_F(RoadTreasury, StateOwnedDemoRootHasNoFileOfItsOwnToReadBack) {
  Make(road::StateOwnedSources());
  if (HasFatalFailure()) return;
  for (const KindWithImport& k : kKinds) {
    const testing::RunOutcome refused =
        Run(3, 1, {"--answers", "y", "--choose", base_ + "/t.txt", "CreatELBU", "0", std::to_string(k.kind)});
    EXPECT_EQ(refused.out.find("Отчет сформирован"), std::string::npos) << k.kind << "\n" << refused.out;
    EXPECT_FALSE(os::FileExists(base_ + "/t.txt")) << k.kind;
  }
}

}  // namespace
}  // namespace tamrel
