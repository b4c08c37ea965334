// What every leg of the road starts from: a fresh demo root (the main sources or the
// state-owned ones) in a temporary folder of the test's own, the program run on it headlessly
// for an institution or the consolidating body, the paths of its tables, and the comparison of
// two folders' tables as dbfread reads them (compare_tables.py).
#pragma once

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"

namespace tamrel::road {

inline std::string MainSources() { return TAMREL_DEMO_SOURCES; }
inline std::string StateOwnedSources() { return std::string(TAMREL_DEMO_SOURCES) + "/state"; }
// How many times a leg walks its road: twice, the second walk proving that nothing changes; once
// where TAMREL_ROAD_PASSES is 1 (the sanitizer stage, whose finds the first walk already meets).
inline int Passes() {
  const char* v = std::getenv("TAMREL_ROAD_PASSES");
  return v && std::string(v) == "1" ? 1 : 2;
}

// The demo's treasury files of FK_IMPORT, each with the form it loads.
struct FkFile {
  const char* stem;
  const char* code;
};
inline constexpr FkFile kFkFiles[] = {
    {"F737", "337z"}, {"F73B", "337d"}, {"F73C", "337c"}, {"F1", "330"},    {"F300", "VVVV"},
    {"F2", "321"},    {"F723", "323"},  {"F724", "323"},  {"F384", "338z"}, {"F382", "338d"},
    {"F385", "338c"}, {"F68", "368z"},  {"F68P", "368d"}, {"F68C", "368c"}, {"F69G", "359z"},
    {"F69", "359c"},  {"F69P", "359d"}, {"F39G", "369z"}, {"F39", "369c"},  {"F39P", "369d"},
};

// The demo's workbooks of XLS_IMPORT in the order a user takes them, each with the import's kind
// and the form it fills: the settings' layout of 0503768 (N1-N3 of 0503768 (4)) first, then each
// kind's printout, which carries every column.
struct XlsFile {
  int kind;
  const char* file;
  const char* stem;
};
inline constexpr XlsFile kXlsFiles[] = {{1, "0503730.xlsx", "F1"},     {2, "0503721.xlsx", "F2"},
                                        {3, "0503768.xlsx", "F68"},    {3, "0503768_4.xlsx", "F68"},
                                        {4, "0503768_2.xlsx", "F68P"}, {5, "0503768_5.xlsx", "F68C"},
                                        {6, "0503768_6.xlsx", "F68I"}, {7, "0503768_7.xlsx", "F68M"}};

// What a root's program folder holds besides the program's own settings.
enum class Program {
  None,          // no program folder: runs name the root itself
  Plain,         // the demo's program folder
  WithTransfer,  // and the transfer programs linked into it
};

// Whom a run is for besides an institution (org > 0).
constexpr int kBody = 0;             // the consolidating body (any org <= 0)
constexpr int kNamedInTail = -1000;  // nobody: the run's tail names whom

class RoadRoot : public ::testing::Test {
 protected:
  explicit RoadRoot(const char* prefix) : prefix_(prefix) {}

  void SetUp() override { base_ = tamrel::testing::TempFolder(prefix_); }
  void TearDown() override {
    if (transferSettings_) qunsetenv("TAMREL_CONFIG_DIR");
    os::RemoveFolderTree(base_);
  }

  // The transfer programs read their settings from the test's folder: none, so an upload fails
  // at once and the archive stays in the export folder, as after a failed connection.
  void NoTransferSettings() {
    const std::string config = base_ + "/config";
    ASSERT_TRUE(os::MakeFolders(config));
    qputenv("TAMREL_CONFIG_DIR", QByteArray::fromStdString(config));
    transferSettings_ = true;
  }

  // A fresh demo root of `sources` in base_/name (base_ itself when name is empty): a copy of the
  // test run's pristine one where there is one (TAMREL_ROAD_PRISTINE, made by
  // make_pristine_roots.sh), else made by make_demo.
  void MakeIn(const std::string& sources, const std::string& name, std::string& root, std::string& program,
              Program kind = Program::Plain) const {
    const std::string in = name.empty() ? base_ : base_ + "/" + name;
    root = in + "/root";
    program = kind == Program::None ? std::string() : in + "/program";
    if (const std::string pristine = PristineOf(sources); !pristine.empty()) {
      ASSERT_TRUE(os::MakeFolders(in));
      std::error_code ec;
      std::filesystem::copy(pristine + "/root", root, std::filesystem::copy_options::recursive, ec);
      ASSERT_FALSE(ec) << "copy of " << pristine << "/root: " << ec.message();
      if (!program.empty()) {
        std::filesystem::copy(pristine + "/program", program, std::filesystem::copy_options::recursive, ec);
        ASSERT_FALSE(ec) << "copy of " << pristine << "/program: " << ec.message();
      }
    } else {
      std::vector<std::string> args = {sources, root};
      if (!program.empty()) args.push_back(program);
      const os::ProcessResult made = os::RunProgram(TAMREL_MAKE_DEMO, args, base_, os::HangGuardMs());
      ASSERT_TRUE(made.started && !made.timedOut && made.exitCode == 0) << "make_demo: " << made.error;
    }
    if (kind == Program::WithTransfer) {
      ASSERT_TRUE(QFile::link(TAMREL_HALVIT, QString::fromStdString(program + "/Halvit")));
      ASSERT_TRUE(QFile::link(TAMREL_MORVIT, QString::fromStdString(program + "/Morvit")));
    }
  }
  void Make(const std::string& sources, Program kind = Program::Plain) { MakeIn(sources, "", root_, program_, kind); }

  // The pristine pair (root and program folder) of `sources`, "" when the run made none.
  static std::string PristineOf(const std::string& sources) {
    const char* folder = std::getenv("TAMREL_ROAD_PRISTINE");
    if (!folder || !*folder) return {};
    const std::string name = sources == MainSources() ? "main" : sources == StateOwnedSources() ? "state" : "";
    const std::string pair = std::string(folder) + "/" + name;
    return !name.empty() && os::FolderExists(pair + "/root") && os::FolderExists(pair + "/program") ? pair : "";
  }

  // One run of the program in a period for an institution (org > 0), the consolidating body
  // (org <= 0) or whomever the tail names (kNamedInTail), on the fixture's root or another
  // root's program folder.
  testing::RunOutcome Run(int period, int org, const std::vector<std::string>& tail,
                          const std::string& program = {}) const {
    const std::string puti = program.empty() ? program_ : program;
    std::vector<std::string> args;
    if (puti.empty())
      args = {"--root", root_};
    else
      args = {"--puti", puti};
    args.insert(args.end(), {"--year", "2026", "--period", std::to_string(period)});
    if (org > 0)
      args.insert(args.end(), {"--org", std::to_string(org)});
    else if (org != kNamedInTail)
      args.insert(args.end(), {"--role", "1"});
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args, 3 * os::HangGuardMs());
  }
  // The same in the fixture's period.
  testing::RunOutcome Run(int org, const std::vector<std::string>& tail) const { return Run(period_, org, tail); }

  // The folder of an institution's tables (0: the consolidated report of all institutions).
  std::string Tables(int org, int period) const {
    return os::ResolveOrSame(root_ + "/DBF/" +
                             (org > 0 ? "D" + std::to_string(org) : "S" + std::to_string(period) + "1"));
  }
  std::string Tables(int org) const { return Tables(org, period_); }
  std::string Table(int org, const std::string& stem, int period) const {
    return os::ResolveOrSame(Tables(org, period) + "/" + stem + "26" + std::to_string(period) + ".DBF");
  }
  std::string Table(int org, const std::string& stem) const { return Table(org, stem, period_); }

  // The form files of the period's catalogue.
  static std::vector<std::string> Forms(const std::string& root, int period) {
    const std::string suffix = "26" + std::to_string(period);
    std::vector<std::string> names;
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    table::WorkArea& t = ws.Use(os::ResolveOrSame(root + "/WED/OTHE" + suffix + ".DBF"), ro);
    for (t.GoTop(); !t.Eof(); t.Skip()) {
      const std::string fail = Upper(AllTrim(t.Get("FAIL").str()));
      if (fail.size() > 4 && fail != "F0.DBF") names.push_back(fail.substr(0, fail.size() - 4) + suffix + ".DBF");
    }
    return names;
  }

  // What differs between the tables of folder a and folder b ("*": every table of a), the
  // fields of `skip` (comma-separated) left out; "" when nothing.
  static std::string Differences(const std::string& a, const std::string& b, const std::vector<std::string>& files,
                                 const std::string& skip = "") {
    QStringList args = {TAMREL_COMPARE_TABLES, QString::fromStdString(os::ResolveOrSame(a)),
                        QString::fromStdString(os::ResolveOrSame(b)), QString::fromStdString(skip)};
    for (const std::string& f : files) args << QString::fromStdString(f);
    QProcess p;
    p.start("/usr/bin/python3", args);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return AllTrim(p.readAllStandardOutput().toStdString());
  }

  static void EraseForms(const std::string& folder, const std::vector<std::string>& files) {
    for (const std::string& f : files) os::EraseFile(os::ResolveOrSame(folder + "/" + f));
  }

  std::string base_, root_, program_;
  int period_ = 3;

 private:
  const char* prefix_;
  bool transferSettings_ = false;
};

}  // namespace tamrel::road
