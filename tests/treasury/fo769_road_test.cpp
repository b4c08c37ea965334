// Form 0503769 after the program's own writers, through runaction on a fresh demo root (nine
// months of 2026): for every institution each demo treasury file of the form imported and the
// form recalculated, a line of account 205.52 with КВР 180 added and corrected by the full check,
// a КОСГУ typed into a code column and folded into the name by the in-row rule; then both exports
// of every imported kind succeed, and independent readers take their files (xmllint against the
// demo schema, the tax file's and the treasury rows' checkers reading the form with dbfread).
// A name mistyped by the user is still refused by both, before the file's name is asked.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QProcess>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "export_items.h"
#include "runaction_run.h"

namespace tamrel {
namespace {

// The demo's forms of 0503769 that have a treasury file in FK_IMPORT, with their export kinds.
struct Form769 {
  const char* stem;
  int kind;
};
const Form769 kForms[] = {{"F69P", 912}, {"F69G", 914}, {"F69", 915}, {"F39P", 922}, {"F39G", 924}, {"F39", 925}};
constexpr int kInstitutions = 7;

class Road769 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-769road");
    root_ = base_ + "/root";
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, root_, base_ + "/program"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
  }

  static testing::RunOutcome Run(int org, std::vector<std::string> args) {
    std::vector<std::string> all = {"--root", root_, "--year", "2026", "--period", "3", "--org", std::to_string(org)};
    all.insert(all.end(), args.begin(), args.end());
    return testing::RunTool(all);
  }
  static std::string Table(int org, const std::string& stem) {
    return os::ResolveOrSame(root_ + "/DBF/D" + std::to_string(org) + "/" + stem + "263.DBF");
  }
  static std::pair<int, std::string> Python(const QStringList& args) { return testing::RunPython(args); }
  static QString Q(const std::string& s) { return QString::fromStdString(s); }

  // A line the user adds to form 0503769 (5) for account 205.52, with the КВР of the years
  // before 2020 (180), and its account's total; the record number of the line.
  static long Add20552(int org) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(Table(org, "F69"));
    double kodn = 0;
    for (a.GoTop(); !a.Eof(); a.Skip()) kodn = std::max(kodn, a.Get("KODN").num());
    auto add = [&](const std::string& name, double kodpokaz, double k1) {
      EXPECT_TRUE(a.AppendBlank());
      kodn += 1;
      a.Put("KODN", Value(kodn));
      a.Put("KODSTR", Value(Str(kodn, 6)));
      a.Put("NAME", Value(name));
      a.Put("KODPOKAZ", Value(kodpokaz));
      a.Put("K1", Value(k1));
      return a.RecNo();
    };
    add("   Расчеты по доходам от субсидий на иные цели (020552000)", 0, 20552);
    const long line = add("075 07020000000000 180 520552000", 180520552000.0, 0);
    a.Put("TTN1", Value(702.0));
    a.Put("TTN3", Value(180.0));
    a.Put("TTN5", Value(0.0));
    a.Put("N1", Value(1000.0));
    a.Put("N4", Value(500.0));
    a.Put("N6", Value(300.0));
    ws.CloseAll();
    return line;
  }
  struct Line {
    std::string name;
    double kodpokaz = 0, ttn3 = 0, ttn5 = 0;
  };
  static Line Read(int org, const std::string& stem, long rec) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(Table(org, stem));
    a.GoTo(rec);
    Line l{AllTrim(a.Get("NAME").str()), a.Get("KODPOKAZ").num(), a.Get("TTN3").num(), a.Get("TTN5").num()};
    ws.CloseAll();
    return l;
  }
  // The user types a КОСГУ into the code column of the first line that has one (the browse
  // stores the typed figure; the in-row rule folds it into the name); its record number.
  static long TypeKosgu(int org, const std::string& stem, double kosgu) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(Table(org, stem));
    long rec = 0;
    for (a.GoTop(); !a.Eof() && rec == 0; a.Skip())
      if (a.Get("KODPOKAZ").num() > 0 && a.Get("TTN5").num() > 100) rec = a.RecNo();
    if (rec) {
      a.GoTo(rec);
      EXPECT_TRUE(a.RLock());
      a.Put("TTN5", Value(kosgu));
      a.Unlock(rec);
    }
    ws.CloseAll();
    return rec;
  }
  static void PutName(int org, const std::string& stem, long rec, const std::string& name) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(Table(org, stem));
    a.GoTo(rec);
    EXPECT_TRUE(a.RLock());
    a.Put("NAME", Value(name));
    a.Unlock(rec);
    ws.CloseAll();
  }
  // Both exports of every kind in one run, each file to its own path; the run's output.
  static testing::RunOutcome ExportAll(int org, const std::string& folder) {
    std::vector<std::string> args;
    std::string chosen;
    for (const Form769& f : kForms) {
      const std::string k = std::to_string(f.kind);
      chosen += (chosen.empty() ? "" : ",") + folder + "/x" + k + ".xml," + folder + "/t" + k + ".txt";
      if (!args.empty()) args.push_back("--");
      args.insert(args.end(), {"CreateXML", "NIL", k, "--", "CreatELBU", "0", k});
    }
    args.insert(args.begin(), {"--choose", chosen});
    return Run(org, args);
  }

  static inline std::string base_, root_;
  static inline os::ProcessResult made_;
};

TEST_F(Road769, TheProgramsOwnRewritesOfTheCodesExportEverywhere) {
  for (int org = 1; org <= kInstitutions; ++org) {
    SCOPED_TRACE("institution " + std::to_string(org));
    for (const Form769& f : kForms) {
      SCOPED_TRACE(f.stem);
      const testing::RunOutcome o = Run(org, {"--file", f.stem, "--answers", "y", "ZA_IZ_FK", "--", "ZAPO_FO"});
      ASSERT_EQ(o.code, 0) << o.out << o.err;
      ASSERT_NE(o.out.find("message: Загрузка выполнена."), std::string::npos) << o.out;
      ASSERT_TRUE(o.has("message: Пересчет выполнен")) << o.out;
    }
    const long added = Add20552(org);
    testing::RunOutcome o = Run(org, {"--answers", "y", "Proverk2"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    ASSERT_NE(o.out.find("message: Полная проверка отчета закончена"), std::string::npos) << o.out;
    // The check's correction rewrites the name, the code column and KODPOKAZ with them.
    const Line corrected = Read(org, "F69", added);
    EXPECT_EQ(corrected.name, "075 07020000000000 150 520552000");
    EXPECT_EQ(corrected.ttn3, 150);
    EXPECT_EQ(corrected.kodpokaz, 150520552000.0);

    const long typed = TypeKosgu(org, "F39G", 225);
    ASSERT_GT(typed, 0);
    const Line typedOn = Read(org, "F39G", typed);
    o = Run(org, {"--file", "F39G", "ZAPO_FO"});
    ASSERT_TRUE(o.has("message: Пересчет выполнен")) << o.out;
    const Line folded = Read(org, "F39G", typed);
    EXPECT_EQ(Right(folded.name, 3), "225") << folded.name;
    // The indicator code's КОСГУ follows the name's where it was the name's (the treasury import
    // keeps the two one code).
    const std::string was = Right(Str(typedOn.kodpokaz, 12), 3);
    EXPECT_EQ(Right(Str(folded.kodpokaz, 12), 3), was == Right(typedOn.name, 3) ? "225" : was) << typedOn.name;

    const std::string folder = base_ + "/out" + std::to_string(org);
    ASSERT_TRUE(os::MakeFolders(folder));
    o = ExportAll(org, folder);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("невозможна"), std::string::npos) << o.out;
    for (const Form769& f : kForms) {
      SCOPED_TRACE(f.stem);
      const std::string k = std::to_string(f.kind), xml = folder + "/x" + k + ".xml", txt = folder + "/t" + k + ".txt";
      ASSERT_NE(o.out.find("message: Отчет в XML сформировался\u00A0 " + xml), std::string::npos) << o.out;
      ASSERT_NE(o.out.find("message: Отчет сформирован\u00A0 " + txt), std::string::npos) << o.out;
      QProcess lint;
      lint.setProcessChannelMode(QProcess::MergedChannels);
      lint.start("xmllint", {"--noout", "--schema", Q(root_ + "/XML/XML2026/XSD_769.xsd"), Q(xml)});
      ASSERT_TRUE(lint.waitForFinished(os::HangGuardMs()));
      EXPECT_EQ(lint.exitCode(), 0) << lint.readAll().toStdString();
      auto [xc, xr] = Python({TAMREL_CHECK_TAX_XML, "769", Q(xml), Q(k), Q(Table(org, f.stem))});
      EXPECT_EQ(xc, 0) << xr;
      auto [tc, tr] = Python({TAMREL_CHECK_ROWS, Q(k), Q(txt), Q(Table(org, f.stem))});
      EXPECT_EQ(tc, 0) << tr;
    }
  }

  // An account the user mistyped in a name is still refused by both exports, in the same
  // words, and before either asks for the file's name.
  const long typed = TypeKosgu(1, "F39G", 226);
  ASSERT_GT(typed, 0);
  // The treasury import moved the code with the КОСГУ it wrote into the name (734), and the
  // КОСГУ typed above (225) moved it again.
  ASSERT_EQ(Read(1, "F39G", typed).kodpokaz, 244430226225.0);
  PutName(1, "F39G", typed, "075 07020000000000 244 430227226");
  const std::string folder = base_ + "/refused";
  ASSERT_TRUE(os::MakeFolders(folder));
  const testing::RunOutcome o =
      Run(1, {"--choose", folder + "/x.xml," + folder + "/t.txt", "CreateXML", "NIL", "924", "--", "CreatELBU", "0", "924"});
  const std::string refusal = "message: Форма 0503769 (F39G263.DBF), запись " + std::to_string(typed) +
                              " «075 07020000000000 244 430227226»: счет 30227 в коде строки не совпадает со счетом "
                              "30226 строки бланка (KODPOKAZ 244430226225). Выгрузка невозможна.";
  const std::size_t first = o.out.find(refusal);
  ASSERT_NE(first, std::string::npos) << o.out;
  EXPECT_NE(o.out.find(refusal, first + refusal.size()), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("choose:"), std::string::npos) << o.out;
  EXPECT_FALSE(os::FileExists(folder + "/x.xml"));
  EXPECT_FALSE(os::FileExists(folder + "/t.txt"));
}

}  // namespace
}  // namespace tamrel
