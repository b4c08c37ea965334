// What the program writes, it accepts: on a fresh demo root (the main one and the state-owned
// one, a test each), for every institution, each demo treasury file and workbook that fits is
// imported and its form recalculated, the full check runs with its corrections and a КОСГУ is
// typed into a 0503769 code column; the consolidated report is made of all forms; then every
// XML kind and every treasury item is exported for each of them. Every import, check and
// consolidation succeeds, every export that the institution's kind takes writes its file, each
// file is valid (xmllint against the demo schema, the treasury layout checkers) and every
// non-zero figure of its tables is in the file or named in the closing message, as readers
// outside the program find them (dbfread). Then the whole road is run again.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "export_items.h"
#include "road_root.h"
#include "shell/mainwindow.h"

namespace tamrel {
namespace {

using road::FkFile;
using road::kFkFiles;
using road::kXlsFiles;
using road::XlsFile;

// Cells of the form tables that a treasury file does not carry as amounts: the codes. Any
// other cell left out of a file and not named in its closing message fails.
struct Passed {
  int kind;
  const char* stem;
  const char* field;  // "#" the record number, "*" every record
  const char* value;
  const char* columns;
};
const Passed kPassed[] = {
    // A 0503723 (4) line's КОСГУ, КВР and section (КОСГУ 312 is written as 310), and the code in
    // column 4 of 0503766's lines, written inside the line's code field.
    {723, "F724", "KODN", "0", "N1,N2,N3"},
    {80101, "F766", "KODSTR", "230", "N4"},
};

const std::string kXmlDone = "message: Отчет в XML сформировался\u00A0 ";
const std::string kFkDone = "message: Отчет сформирован\u00A0 ";

struct RootCase {
  const char* name;
  std::string sources;
  int institutions;
  bool state;
};

class Road : public road::RoadRoot {
 protected:
  Road() : RoadRoot("tamrel-road") {}

  void Make(const RootCase& c) {
    c_ = c;
    RoadRoot::Make(c.sources);
  }

  // Every demo import that fits the institution, each with its form recalculated.
  void Import(int org) {
    for (const FkFile& f : kFkFiles) {
      if (!os::FileExists(root_ + "/FK_IMPORT/" + f.code + "Q01.TXT")) continue;
      SCOPED_TRACE(std::string("treasury import ") + f.code + " into " + f.stem);
      const testing::RunOutcome o = Run(org, {"--file", f.stem, "--answers", "y", "ZA_IZ_FK", "--", "ZAPO_FO"});
      EXPECT_EQ(o.code, 0) << o.out << o.err;
      EXPECT_NE(o.out.find("message: Загрузка выполнена."), std::string::npos) << o.out;
      EXPECT_TRUE(o.has("message: Пересчет выполнен")) << o.out;
    }
    for (const XlsFile& x : kXlsFiles) {
      const std::string file = root_ + "/XLS_IMPORT/" + x.file;
      if (!os::FileExists(file)) continue;
      SCOPED_TRACE(std::string("spreadsheet import ") + x.file + " into " + x.stem);
      const testing::RunOutcome o = Run(org, {"--choose", file, "--answers", "y", "ImportXLS", std::to_string(x.kind)});
      EXPECT_EQ(o.code, 0) << o.out << o.err;
      EXPECT_TRUE(o.has("message: Данные загружены.")) << o.out;
      const testing::RunOutcome r = Run(org, {"--file", x.stem, "ZAPO_FO"});
      EXPECT_TRUE(r.has("message: Пересчет выполнен")) << r.out;
    }
  }

  // The full check with its corrections.
  void Check(int org) {
    const testing::RunOutcome o = Run(org, org > 0 ? std::vector<std::string>{"--answers", "y", "Proverk2"}
                                                   : std::vector<std::string>{"--kind", "1", "--answers", "y", "Proverk2"});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("message: Полная проверка отчета закончена"), std::string::npos) << o.out;
  }

  // The user types a КОСГУ into the code column of the first detail line of 0503769 (5) that
  // has one; the in-row rule folds it into the name.
  void TypeKosgu(int org) {
    const std::string path = Table(org, "F39G");
    if (!os::FileExists(path)) return;
    {
      table::Workspace ws;
      table::WorkArea& a = ws.Use(path);
      long rec = 0;
      for (a.GoTop(); !a.Eof() && rec == 0; a.Skip())
        if (a.Get("KODPOKAZ").num() > 0 && a.Get("TTN5").num() > 100) rec = a.RecNo();
      ASSERT_GT(rec, 0);
      a.GoTo(rec);
      ASSERT_TRUE(a.RLock());
      a.Put("TTN5", Value(225.0));
      a.Unlock(rec);
      ws.CloseAll();
    }
    const testing::RunOutcome o = Run(org, {"--file", "F39G", "ZAPO_FO"});
    EXPECT_TRUE(o.has("message: Пересчет выполнен")) << o.out;
  }

  // Every XML kind and every treasury item that the institution's kind takes, in one run, each
  // file to its own path; the manifests of the comparers grow by the files written.
  void Export(int org, int pass) {
    const std::string label = (org > 0 ? "d" + std::to_string(org) : std::string("svod")) + "-" + std::to_string(pass);
    const std::string folder = base_ + "/out/" + label;
    ASSERT_TRUE(os::MakeFolders(folder));
    std::vector<int> xml;
    for (int code : testing::ItemCodes(XmlExportPopupDefinition().items, "CreateXML"))
      if ((code == 6) == c_.state && (org > 0 || code < 1700)) xml.push_back(code);
    // The treasury export is for budget institutions only: a state-owned root's are refused.
    std::vector<int> fk;
    for (int code : testing::ItemCodes(TreasuryPopupDefinition().items, "CreatELBU"))
      if (!c_.state && Fits(org, code)) fk.push_back(code);
    if (c_.state) {
      const testing::RunOutcome refused = Run(org, {"CreatELBU", "0", "7"});
      EXPECT_TRUE(refused.has("message: Тестовый режим. Выгрузка для данной формы невозможна.")) << refused.out;
    }
    std::vector<std::string> args;
    std::string chosen;
    auto add = [&](const std::string& action, const std::string& first, int code, const std::string& path) {
      chosen += (chosen.empty() ? "" : ",") + path;
      if (!args.empty()) args.push_back("--");
      args.insert(args.end(), {action, first, std::to_string(code)});
    };
    for (int code : xml) add("CreateXML", "NIL", code, folder + "/x" + std::to_string(code) + ".xml");
    for (int code : fk) add("CreatELBU", "0", code, folder + "/t" + std::to_string(code) + ".txt");
    args.insert(args.begin(), {"--choose", chosen});
    if (org == 0) args.insert(args.begin(), {"--kind", "1"});
    const testing::RunOutcome o = Run(org, args);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("невозможна"), std::string::npos) << o.out;
    auto message = [&](const std::string& done, const std::string& file) {
      const std::size_t at = o.out.find(done + file);
      return at == std::string::npos ? std::string() : o.out.substr(at, o.out.find('\n', at) - at);
    };
    for (int code : xml) {
      const std::string file = folder + "/x" + std::to_string(code) + ".xml", m = message(kXmlDone, file);
      EXPECT_FALSE(m.empty()) << "XML kind " << code << ":\n" << o.out;
      if (m.empty()) continue;
      xmlManifest_ += std::string(xmlManifest_.empty() ? "" : ",\n") + "{\"file\": " + testing::JsonText(file) +
                      ", \"message\": " + testing::JsonText(m) + ", " +
                      testing::XmlManifestEntry(code, root_, Tables(org)) + "}";
      ++files_;
    }
    const std::string tables = Tables(org);
    for (int code : fk) {
      SCOPED_TRACE("treasury kind " + std::to_string(code) + " of " + label);
      const std::string file = folder + "/t" + std::to_string(code) + ".txt", m = message(kFkDone, file);
      EXPECT_FALSE(m.empty()) << o.out;
      if (m.empty()) continue;
      const std::string bytes = os::ReadFile(file).value_or("");
      const std::size_t at = bytes.find("Trelvik ");
      ASSERT_NE(at, std::string::npos);
      auto table = [&](const std::string& stem) { return tables + "/" + stem + "263.DBF"; };
      const auto [rc, report] = testing::JudgeTreasury(code, file, bytes.substr(at + 8, 10), table, tables, Section(org), 3);
      EXPECT_EQ(rc, 0) << report;
      std::string list;
      for (const std::string& stem : testing::TreasuryStems(code))
        list += std::string(list.empty() ? "" : ", ") + testing::JsonText(table(stem));
      std::string passed;
      for (const Passed& p : kPassed)
        if (p.kind == code)
          passed += std::string(passed.empty() ? "[" : ", [") + testing::JsonText(p.stem) + ", " +
                    testing::JsonText(p.field) + ", " + testing::JsonText(p.value) + ", " +
                    testing::JsonText(p.columns) + "]";
      fkManifest_ += std::string(fkManifest_.empty() ? "" : ",\n") + "{\"file\": " + testing::JsonText(file) +
                     ", \"message\": " + testing::JsonText(m) + ", \"tables\": [" + list + "], \"passed\": [" +
                     passed + "]}";
      ++files_;
    }
  }

  // The institution's section, which the treasury export writes for a line without one.
  std::string Section(int org) const {
    if (org == 0) return {};
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(root_ + "/SCHOOL26.dbf"));
    std::string section;
    for (a.GoTop(); !a.Eof(); a.Skip())
      if (a.Get("KOD").num() == org) section = AllTrim(a.Get("RAZDEL1").str());
    ws.CloseAll();
    return section;
  }

  // A treasury item fits when the institution has the form it is written from (0503779: any of
  // its kinds of activity); the others are refused before their file is asked for.
  bool Fits(int org, int code) const {
    const std::vector<std::string> stems = testing::TreasuryStems(code);
    for (const std::string& stem : stems) {
      if (os::FileExists(Table(org, stem))) return true;
      if (code != 779) break;
    }
    return false;
  }

  // The comparers over every file written.
  void Compare() {
    const std::string xml = base_ + "/xml.json", fk = base_ + "/fk.json";
    ASSERT_TRUE(os::WriteFileSafe(xml, "[\n" + xmlManifest_ + "\n]\n"));
    ASSERT_TRUE(os::WriteFileSafe(fk, "[\n" + fkManifest_ + "\n]\n"));
    if (!xmlManifest_.empty()) {
      const auto [rc, report] = testing::RunPython({TAMREL_CHECK_TAX_XML, "cover", QString::fromStdString(xml)});
      EXPECT_EQ(rc, 0) << report;
    }
    const auto [rc, report] = testing::RunPython({TAMREL_CHECK_COVER, QString::fromStdString(fk)});
    EXPECT_EQ(rc, 0) << report;
    xmlManifest_.clear(), fkManifest_.clear();
  }

  void Walk(int pass) {
    for (int org = 1; org <= c_.institutions; ++org) {
      SCOPED_TRACE("pass " + std::to_string(pass) + ", institution " + std::to_string(org));
      Import(org);
      Check(org);
      TypeKosgu(org);
      Export(org, pass);
      Compare();  // before the next institution's imports rewrite the tables
    }
    SCOPED_TRACE("pass " + std::to_string(pass) + ", the consolidated report");
    // The consolidation of all forms makes every form, for every kind of consolidated report of
    // the state-owned root (the main root's other kinds take a share of the same lines); kind 1,
    // of all institutions, is the one exported.
    for (int kind = c_.state ? 4 : 1; kind >= 1; --kind) {
      SCOPED_TRACE("consolidation of kind " + std::to_string(kind));
      const testing::RunOutcome o = Run(0, {"--answers", "y,y", "--choose", std::to_string(kind), "MakeAllSvod"});
      EXPECT_EQ(o.code, 0) << o.out << o.err;
      EXPECT_EQ(o.out.find("прервано"), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("не помещаются"), std::string::npos) << o.out;
    }
    Check(0);
    Export(0, pass);
    Compare();
  }

  void RunRoad(const RootCase& c) {
    const auto start = std::chrono::steady_clock::now();
    Make(c);
    if (HasFatalFailure()) return;
    for (int pass = 1; pass <= road::Passes(); ++pass) Walk(pass);
    EXPECT_GT(files_, 0);
    std::printf("road on %s: %d files in %.0f s\n", c.name, files_,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }

  RootCase c_;
  std::string xmlManifest_, fkManifest_;
  int files_ = 0;
};

TEST_F(Road, MainDemoRoot) { RunRoad({"the main demo root", road::MainSources(), 7, false}); }

TEST_F(Road, StateOwnedDemoRoot) {
  RunRoad({"the state-owned demo root", road::StateOwnedSources(), 5, true});
}

}  // namespace
}  // namespace tamrel
