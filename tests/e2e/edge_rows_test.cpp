// The edge lines the form property table knows, on fresh demo roots, through every path a form
// takes: the recalculation, the full check, the media send and receive (whole and by choice), the
// archive send and receive, the consolidation and the exports (XML and the treasury's text).
// One verdict on each: the line is kept with its code or text and its figures (the consolidated
// line holds the sum of the institutions' lines of its code). A state-owned 0503127 and 0503164
// line known by the budget code in NAME, a balance line, a 0503769 detail that carries a K1 and a
// 0503775 line of texts.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"

namespace tamrel {
namespace {

struct EdgeRow {
  const char* what;
  const char* stem;
  long record;                       // where the demo holds it in institution 1's form
  std::vector<std::string> texts;    // the line's code and text columns
  std::vector<std::string> figures;  // its figures
  int xml = 0, treasury = 0;         // the export kinds that write the form (0: none)
  // The columns the consolidation unites the line by, when not all its texts: a consolidated
  // 0503769 detail has no K1 of its own, a consolidated 0503775 no contractor's dates.
  std::vector<std::string> unitedBy = {};
};

struct Line {
  std::vector<std::string> texts;
  std::vector<double> figures;
};

class EdgeRows : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = tamrel::testing::TempFolder("tamrel-edge-rows");
    config_ = base_ + "/config";
    ASSERT_TRUE(os::MakeFolders(config_));
    qputenv("TAMREL_CONFIG_DIR", QByteArray::fromStdString(config_));
  }
  void TearDown() override {
    qunsetenv("TAMREL_CONFIG_DIR");
    if (!qEnvironmentVariableIsSet("EDGE_KEEP")) os::RemoveFolderTree(base_);
  }

  void Make(const std::string& sources) {
    root_ = base_ + "/root";
    program_ = base_ + "/program";
    const os::ProcessResult made =
        os::RunProgram(TAMREL_MAKE_DEMO, {sources, root_, program_}, base_, os::HangGuardMs());
    ASSERT_TRUE(made.started && !made.timedOut && made.exitCode == 0) << "make_demo: " << made.error;
    ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(program_ + "/Halvit")));
    ASSERT_TRUE(QFile::link(TAMREL_MORVIT, QString::fromStdString(program_ + "/Morvit")));
  }

  testing::RunOutcome Run(const std::vector<std::string>& tail) const {
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3"};
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args, 3 * os::HangGuardMs());
  }

  std::string Folder(int org) const {
    return os::ResolveOrSame(root_ + "/DBF/" + (org > 0 ? "D" + std::to_string(org) : std::string("S31")));
  }
  static std::string File(const std::string& folder, const std::string& stem) {
    return os::ResolveOrSame(folder + "/" + stem + "263.DBF");
  }

  static Line Read(table::WorkArea& a, const EdgeRow& row) {
    Line l;
    for (const std::string& f : row.texts) {
      const Value v = a.HasField(f) ? a.Get(f) : Value("");
      l.texts.push_back(v.IsChar() ? RTrim(v.str()) : std::to_string(static_cast<long long>(v.num())));
    }
    for (const std::string& f : row.figures) l.figures.push_back(a.HasField(f) ? a.Get(f).num() : 0);
    return l;
  }
  // The line of `row` at a record of a form.
  static Line At(const std::string& file, const EdgeRow& row, long record) {
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    table::WorkArea& a = ws.Use(file, ro);
    a.GoTo(record);
    return Read(a, row);
  }
  // Every live line of a form that has the texts of `want` (none: an empty list).
  static std::vector<Line> Find(const std::string& file, const EdgeRow& row, const Line& want) {
    std::vector<Line> found;
    if (!os::FileExists(file)) return found;
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    table::WorkArea& a = ws.Use(file, ro);
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      if (a.Deleted()) continue;
      Line l = Read(a, row);
      if (Key(l.texts) == Key(want.texts)) found.push_back(std::move(l));
    }
    return found;
  }

  // The verdict on one path: the line stands in `file` once, with its texts and figures.
  static void Kept(const std::string& path, const std::string& file, const EdgeRow& row, const Line& want) {
    SCOPED_TRACE(path + ": " + row.what);
    const std::vector<Line> found = Find(file, row, want);
    ASSERT_EQ(found.size(), 1u) << file << ": lines with «" << Join(want.texts) << "»";
    for (std::size_t k = 0; k < row.figures.size(); ++k)
      EXPECT_DOUBLE_EQ(found[0].figures[k], want.figures[k]) << row.figures[k];
  }
  // A code is the same code written with spaces or points between its parts (as the
  // consolidation unites it).
  static std::vector<std::string> Key(std::vector<std::string> texts) {
    for (std::string& t : texts)
      for (const char* ch : {" ", ".", ",", "-", "_"}) t = StrTran(t, ch);
    return texts;
  }
  static std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
  }
  static std::string Amount(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
  }

  void Forms(const std::vector<EdgeRow>& rows, std::vector<std::string>* stems) const {
    for (const EdgeRow& r : rows)
      if (std::find(stems->begin(), stems->end(), r.stem) == stems->end()) stems->push_back(r.stem);
  }
  void Erase(const std::vector<EdgeRow>& rows) const {
    std::vector<std::string> stems;
    Forms(rows, &stems);
    for (const std::string& s : stems) os::EraseFile(File(Folder(1), s));
  }

  // Every path over the rows of one root.
  void EveryPath(const std::vector<EdgeRow>& rows, bool state) {
    std::vector<Line> want;
    for (const EdgeRow& r : rows) want.push_back(At(File(Folder(1), r.stem), r, r.record));
    auto all = [&](const std::string& path, const std::string& folder) {
      for (std::size_t i = 0; i < rows.size(); ++i) Kept(path, File(folder, rows[i].stem), rows[i], want[i]);
    };
    std::vector<std::string> stems;
    Forms(rows, &stems);

    for (const std::string& s : stems) {
      // A form without a recalculation of its own is left as it is, and told so.
      const testing::RunOutcome o = Run({"--org", "1", "--file", s, "ZAPO_FO"});
      EXPECT_TRUE(o.has("message: Пересчет выполнен") || o.has("message: По данному отчету пересчет не предусмотрен"))
          << s << "\n"
          << o.out;
    }
    all("recalculation", Folder(1));

    testing::RunOutcome o = Run({"--org", "1", "--answers", "y", "Proverk2", "2299", ".T.", "--", "ArhData"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    all("check", Folder(1));
    const std::vector<std::string> archives = os::ListFolder(root_ + "/EXPORT/", "*.zip", os::ListKind::Files);
    ASSERT_EQ(archives.size(), 1u) << o.out;

    const std::string medium = base_ + "/medium", chosen = base_ + "/chosen";
    ASSERT_TRUE(os::MakeFolders(medium) && os::MakeFolders(chosen));
    o = Run({"--org", "1", "--choose", medium, "PRIEM", "2"});
    EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
    all("medium send", medium);
    o = Run({"--org", "1", "--choose", "*," + chosen, "ViborOTH", "2"});
    EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
    all("send by choice", chosen);

    Erase(rows);
    o = Run({"--role", "1", "--org", "1", "--choose", medium, "PRIEM", "1"});
    EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
    all("medium receive", Folder(1));
    Erase(rows);
    o = Run({"--role", "1", "--org", "1", "--choose", "*," + chosen, "ViborOTH", "1"});
    EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
    all("receive by choice", Folder(1));
    Erase(rows);
    ASSERT_TRUE(os::MakeFolders(root_ + "/IMPORT"));
    ASSERT_TRUE(os::RenameFile(root_ + "/EXPORT/" + archives[0], root_ + "/IMPORT/" + archives[0]));
    o = Run({"--role", "1", "ReArh"});
    EXPECT_TRUE(o.has("message: Загрузка завершена. Загружено 1 подразделений.")) << o.out;
    all("archive receive", Folder(1));

    // The exports of institution 1: each file holds the line's figures.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (const bool xml : {true, false}) {
        const int code = xml ? rows[i].xml : rows[i].treasury;
        if (code == 0) continue;
        const std::string file = base_ + "/out/" + rows[i].stem + (xml ? ".xml" : ".txt");
        ASSERT_TRUE(os::MakeFolders(base_ + "/out"));
        os::EraseFile(file);
        o = Run(
            {"--org", "1", "--choose", file, xml ? "CreateXML" : "CreatELBU", xml ? "NIL" : "0", std::to_string(code)});
        SCOPED_TRACE(std::string(xml ? "XML export " : "treasury export ") + rows[i].what);
        ASSERT_TRUE(os::FileExists(file)) << o.out;
        const std::string text = os::ReadFile(file).value_or("");
        for (double v : want[i].figures) {
          if (v == 0) continue;
          EXPECT_NE(text.find(Amount(v)), std::string::npos) << Amount(v) << " in " << file;
        }
      }
    }
    if (state) {
      o = Run({"--org", "1", "CreatELBU", "0", "7"});
      EXPECT_TRUE(o.has("message: Тестовый режим. Выгрузка для данной формы невозможна.")) << o.out;
    }

    // The consolidation of all institutions: the line once, with the sum of the institutions'.
    o = Run({"--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("не сформирован"), std::string::npos) << o.out;
    for (const EdgeRow& r : rows) {
      EdgeRow united = r;
      if (!r.unitedBy.empty()) united.texts = r.unitedBy;
      Line sum = At(File(Folder(1), r.stem), united, r.record);
      for (double& v : sum.figures) v = 0;
      for (int org = 1; os::FolderExists(Folder(org)); ++org)
        for (const Line& l : Find(File(Folder(org), r.stem), united, sum)) {
          for (std::size_t k = 0; k < l.figures.size(); ++k) sum.figures[k] += l.figures[k];
        }
      Kept("consolidation", File(Folder(0), r.stem), united, sum);
    }
  }

  std::string base_, config_, root_, program_;
};

TEST_F(EdgeRows, StateOwnedCodedLinesAndABalanceLineKeepTheirCodesAndFiguresOnEveryPath) {
  Make(std::string(TAMREL_DEMO_SOURCES) + "/state");
  EveryPath({{"0503127 revenue line by its budget code", "F3", 3, {"KODSTR", "NAME"}, {"N1", "N2"}},
             {"0503127 expenditure line by its budget code", "F3", 52, {"KODSTR", "NAME"}, {"N1", "N2", "N3", "N6"}},
             {"0503164 line by its budget code", "F164", 3, {"KODSTR", "NAME"}, {"N1", "N3"}},
             {"balance line", "F1", 2, {"KODSTR", "NAME"}, {"N1"}, 6}},
            true);
}

TEST_F(EdgeRows, A769DetailWithAK1TextsAndABalanceLineKeepTheirFiguresOnEveryPath) {
  Make(TAMREL_DEMO_SOURCES);
  // A detail line of the 0503769 that carries a K1 of its account.
  {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(File(Folder(1), "F39G"));
    a.GoTo(13);
    ASSERT_TRUE(a.RLock(13));
    a.Put("K1", Value(30226.0));
    a.Unlock(13);
    ws.CloseAll();
  }
  EveryPath(
      {{"0503769 detail with a K1",
        "F39G",
        13,
        {"NAME", "K1", "KODPOKAZ"},
        {"N1", "N9"},
        924,
        924,
        {"NAME", "KODPOKAZ"}},
       {"0503775 line of texts", "F75P", 2, {"KODSTR", "NAME", "TE1", "TE2"}, {"N1"}, 0, 7753, {"KODSTR", "NAME"}},
       {"balance line", "F1", 2, {"KODSTR", "NAME"}, {"N1"}, 7, 7}},
      false);
}

}  // namespace
}  // namespace tamrel
