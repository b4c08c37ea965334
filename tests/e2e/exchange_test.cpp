// The media exchange and the reception log through tools/runaction on a fresh demo root: a
// checked institution's forms go onto a "medium" and come back unchanged, a card of another
// institution stops the copy, a changed line code or a locked record leave the form as it
// was, a choice writes only the chosen forms, and the log is printed and read back with
// openpyxl.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "exchange/formjudge.h"
#include "exchange/media.h"
#include "forms/properties.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

table::OpenOptions ReadOnly() {
  table::OpenOptions o;
  o.readOnly = true;
  return o;
}

class ExchangeOnDemo : public DemoRootTest {
 protected:
  testing::RunOutcome Run(long org, const std::vector<std::string>& tail) const {
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3"};
    if (org > 0) args.insert(args.end(), {"--org", std::to_string(org)});
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args);
  }
  // The period's form tables of a folder, by upper-case name.
  std::map<std::string, QByteArray> Forms(const std::string& folder) const {
    const std::vector<std::string> names = CatalogueFiles();
    std::map<std::string, QByteArray> out;
    for (const auto& [path, bytes] : testing::FileSnapshot(folder)) {
      const std::string name = Upper(os::FileNameOf(path));
      if (os::FolderOf(path) == folder && std::find(names.begin(), names.end(), name) != names.end()) out[name] = bytes;
    }
    return out;
  }
  // Catalogue files: FAIL stem + "263.DBF", upper case.
  std::vector<std::string> CatalogueFiles() const {
    std::vector<std::string> names;
    table::Workspace ws;
    table::WorkArea& t = ws.Use(root_ + "/WED/OTHE263.DBF", ReadOnly());
    for (t.GoTop(); !t.Eof(); t.Skip()) {
      const std::string fail = Upper(AllTrim(t.Get("FAIL").str()));
      names.push_back(fail.substr(0, fail.size() - 4) + "263.DBF");
    }
    return names;
  }
  std::string Folder(const std::string& name) const {
    const std::string f = base_ + "/" + name + "/";
    os::MakeFolders(f);
    return f;
  }
};

TEST_F(ExchangeOnDemo, ACheckedInstitutionsFormsGoOutAndComeBackUnchanged) {
  // The institution opens every form of the period, then the full check passes.
  testing::RunOutcome o = Run(1, {"OpenAllForms", "--", "Proverk2", "2299"});
  ASSERT_NE(o.out.find("Обнаружено ошибок -   0"), std::string::npos) << o.out;
  const std::string stick = Folder("stick");
  o = Run(1, {"--choose", stick, "PRIEM", "2"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::vector<std::string> files = CatalogueFiles();
  EXPECT_TRUE(o.has("message: Копирование окончено. Записано отчетов - " + std::to_string(files.size()) +
                    " в папку " + stick))
      << o.out;
  const auto sent = Forms(stick);
  for (const std::string& f : files) EXPECT_TRUE(sent.count(f)) << f;
  for (const char* name : {"REINN.DBF", "OTHE263.DBF", "FORM263.DBF", "PROV263.DBF"})
    EXPECT_TRUE(os::FileExists(stick + name)) << name;

  const auto before = Forms(root_ + "/DBF/D1/");
  o = Run(1, {"--choose", stick, "PRIEM", "1"});
  EXPECT_EQ(o.out.find("ask:"), std::string::npos) << o.out;
  EXPECT_EQ(Forms(root_ + "/DBF/D1/"), before);

  // Into institution 2 the card question comes; "Да" stops before any table is touched.
  const auto d2 = testing::FileSnapshot(root_ + "/DBF/D2/");
  o = Run(2, {"--answers", "y", "--choose", stick, "PRIEM", "1"});
  EXPECT_NE(o.out.find("Прекратить копирование ? -> Да"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("Копирование окончено"), std::string::npos) << o.out;
  EXPECT_EQ(testing::FileSnapshot(root_ + "/DBF/D2/"), d2);
}

// What the program writes, the receives take: every form of the period in every institution's
// folder, as the demo holds them and after a full check with its corrections, passes the one
// judgement of a received table (the archive's, which also holds its number of lines), on both
// demo roots.
void EveryFormPassesTheJudgementOfAReceivedTable(const std::string& root, int atLeast, int kind) {
  table::Workspace ws;
  table::WorkArea& catalogue = ws.Use(root + "/WED/OTHE263.DBF", ReadOnly());
  struct Form {
    std::string file, blank;
    bool whole;
    forms::ConsolidatedLines layout;
  };
  std::vector<Form> forms;
  for (catalogue.GoTop(); !catalogue.Eof(); catalogue.Skip()) {
    const std::string fail = AllTrim(catalogue.Get("FAIL").str());
    if (Upper(fail) == "F0.DBF" || fail.size() <= 4) continue;
    const int group = catalogue.HasField("GRUPPA") ? static_cast<int>(catalogue.Get("GRUPPA").num()) : 0;
    forms.push_back({Upper(fail.substr(0, fail.size() - 4)) + "263.DBF", root + "/WED/20263/" + fail,
                     forms::PropertiesOf(group, 2026, kind).lines == forms::LineIdentity::OwnLines,
                     forms::PropertiesOf(group, 2026, kind).consolidatedLines});
  }
  ws.CloseAll();
  int judged = 0;
  for (const std::string& folder : os::ListFolder(root + "/DBF/", "D*", os::ListKind::Folders)) {
    for (const Form& f : forms) {
      const std::optional<std::string> path = os::Resolve(root + "/DBF/" + folder + "/" + f.file);
      if (!path) continue;
      ++judged;
      EXPECT_EQ(exchange::JudgeReceivedTable(*path, f.blank, f.whole, exchange::kArchivePath, f.layout), "") << *path;
    }
  }
  EXPECT_GT(judged, atLeast);
}

TEST_F(ExchangeOnDemo, EveryFormTheProgramWritesPassesTheJudgementOfAReceivedTable) {
  const testing::RunOutcome o = Run(1, {"OpenAllForms", "--", "Proverk2", "2299"});
  ASSERT_NE(o.out.find("Обнаружено ошибок -   0"), std::string::npos) << o.out;
  EveryFormPassesTheJudgementOfAReceivedTable(root_, 100, 1);
}

// The consolidating body sends its consolidated report onward as an institution sends its
// forms, and the body above receives it into an institution's folder: the receivables and
// payables forms in the consolidation's own layout (lines from 101) pass both the send and the
// receive, and arrive byte for byte; one of them under the other's name is refused by its totals.
TEST_F(ExchangeOnDemo, TheConsolidatedReportIsSentOnwardAndReceivedWhole) {
  testing::RunOutcome o = Run(0, {"--role", "1", "--kind", "1", "--answers", "y,y,y,y", "MakeAllSvod"});
  ASSERT_NE(o.out.find("Сформировано сводных отчетов: 53 из 53"), std::string::npos) << o.out;
  const std::string svod = root_ + "/DBF/S31/";
  const std::vector<std::string> files = CatalogueFiles();
  const std::string stick = Folder("stick");
  o = Run(0, {"--role", "1", "--kind", "1", "--choose", stick, "PRIEM", "2"});
  EXPECT_TRUE(o.has("message: Копирование окончено. Записано отчетов - " + std::to_string(files.size()) +
                    " в папку " + stick))
      << o.out;
  const auto sent = Forms(stick), made = Forms(svod);

  o = Run(1, {"--answers", "n", "--choose", stick, "PRIEM", "1"});
  EXPECT_TRUE(o.has("message: Копирование окончено. Записано отчетов - " + std::to_string(files.size()) +
                    " из папки " + stick))
      << o.out;
  const auto got = Forms(root_ + "/DBF/D1/");
  for (const char* name : {"F39263.DBF", "F69263.DBF", "F39G263.DBF", "F69M263.DBF"}) {
    ASSERT_TRUE(sent.count(name)) << name;
    EXPECT_EQ(sent.at(name), made.at(name)) << name;
    EXPECT_EQ(got.at(name), sent.at(name)) << name;
  }

  // The debtors' consolidated form in the creditors' place: its group totals are not the blank's.
  const std::string blank = root_ + "/WED/20263/F39.DBF";
  EXPECT_EQ(exchange::JudgeReceivedTable(os::ResolveOrSame(svod + "F39263.DBF"), blank, true, exchange::kArchivePath,
                                         forms::ConsolidatedLines::ByCode769),
            "");
  EXPECT_NE(exchange::JudgeReceivedTable(os::ResolveOrSame(svod + "F69263.DBF"), blank, true, exchange::kArchivePath,
                                         forms::ConsolidatedLines::ByCode769),
            "");
}

class ExchangeOnStateRoot : public ExchangeOnDemo {
 protected:
  std::string DemoSources() const override { return std::string(TAMREL_DEMO_SOURCES) + "/state"; }
};

TEST_F(ExchangeOnStateRoot, EveryFormTheProgramWritesPassesTheJudgementOfAReceivedTable) {
  const testing::RunOutcome o = Run(1, {"OpenAllForms", "--", "Proverk2", "2299"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EveryFormPassesTheJudgementOfAReceivedTable(root_, 5, 2);
}

TEST_F(ExchangeOnDemo, AChangedLineCodeOrALockedRecordLeaveTheFormAsItWas) {
  const std::string stick = root_ + "/MEDIA/";
  // The demo medium holds institution 1's forms; one line code of F1 and one figure of F2 differ.
  {
    table::Workspace ws;
    table::WorkArea& f1 = ws.Use(os::ResolveOrSame(stick + "F1263.DBF"));
    f1.GoTo(5);
    ASSERT_TRUE(f1.RLock());
    f1.Put("KODSTR", Value(std::string("999")));
    table::WorkArea& f2 = ws.Use(os::ResolveOrSame(stick + "F2263.DBF"));
    f2.GoTo(3);
    ASSERT_TRUE(f2.RLock());
    f2.Put("N1", Value(f2.Get("N1").num() + 100));
    ws.CloseAll();
  }
  const auto before = Forms(root_ + "/DBF/D1/");
  testing::RunOutcome o;
  {
    table::Workspace other;
    table::WorkArea& held = other.Use(os::ResolveOrSame(root_ + "/DBF/D1/F2263.DBF"));
    ASSERT_TRUE(held.RLock(3));
    o = Run(1, {"--answers", "n", "--choose", stick, "PRIEM", "1"});
    other.CloseAll();
  }
  EXPECT_EQ(Forms(root_ + "/DBF/D1/"), before);
  EXPECT_NE(o.out.find("ask: НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ? -> Нет"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("F1263.DBF: строка 5: код на носителе «999», в бланке «040»; не принята"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("запись 3 занята, форма не изменена"), std::string::npos) << o.out;
  const std::size_t total = Forms(stick).size();
  EXPECT_NE(o.out.find("Записано отчетов - " + std::to_string(total - 2)), std::string::npos) << o.out;

  // The card of another INN on the medium asks before anything is copied.
  o = Run(1, {"--answers", "y", "--choose", stick + "OTHER/", "PRIEM", "1"});
  EXPECT_NE(o.out.find("Название на носителе:МБОУ СОШ № 9 п. Лесной"), std::string::npos) << o.out;
}

TEST_F(ExchangeOnDemo, AChoiceWritesOnlyTheChosenForms) {
  const std::string stick = Folder("chosen");
  const testing::RunOutcome o = Run(1, {"--choose", stick, "ViborOTH", "2", "1", "3"});
  EXPECT_TRUE(o.has("message: Передача отчетов завершена. МБОУ СОШ № 1")) << o.out;
  const std::vector<std::string> files = CatalogueFiles();
  const auto sent = Forms(stick);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent.count(files[0]));
  EXPECT_TRUE(sent.count(files[2]));
}

TEST_F(ExchangeOnDemo, TheReceptionLogCountsEachFolderAndPrints) {
  os::EraseFile(root_ + "/DBF/D4/F2263.DBF");
  testing::RunOutcome o = Run(0, {"ShowLogARH", "--", "PrintLogARH"});
  ASSERT_EQ(o.code, 0) << o.err;
  const std::string log = os::ResolveOrSame(root_ + "/ARH263.dbf");
  ASSERT_TRUE(os::FileExists(log));
  struct LogLine {
    long kod;
    std::string name, inn;
  };
  std::vector<LogLine> rows;
  {
    table::Workspace ws;
    table::WorkArea& t = ws.Use(log, ReadOnly());
    for (t.GoTop(); !t.Eof(); t.Skip())
      rows.push_back({static_cast<long>(t.Get("KOD").num()), AllTrim(t.Get("NAME").str()), AllTrim(t.Get("INN").str())});
  }
  ASSERT_EQ(rows.size(), 7u);
  const std::vector<std::string> files = CatalogueFiles();
  std::map<long, int> counts;
  for (const auto& [kod, name, inn] : rows) {
    const QDir dir(QString::fromStdString(root_ + "/DBF/D" + std::to_string(kod)));
    int n = 0;
    for (const std::string& f : files)
      for (const QString& e : dir.entryList(QDir::Files))
        if (Upper(e.toStdString()) == f) ++n;
    counts[kod] = n;
    const std::string when = kod == 3 ? " 01/10/2026 14:35" : "";
    EXPECT_TRUE(o.has("protocol: " + std::to_string(kod) + ". " + name + " | ИНН " + inn + " | отчетов " +
                      std::to_string(n) + " | загружено" + when))
        << o.out;
  }
  // Institution 4 lacks the erased F2, and 0503710 (F110) is institution 1's own report.
  EXPECT_EQ(counts[4] + 2, counts[1]);

  std::string file;
  for (const QString& line : QString::fromStdString(o.out).split('\n'))
    if (line.startsWith("file: ")) file = line.mid(6).toStdString();
  ASSERT_FALSE(file.empty()) << o.out;
  const std::string script =
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "print(ws.cell(2, 1).value)\n"
      "for r in range(5, 5 + int(sys.argv[2])):\n"
      "    print('|'.join('' if ws.cell(r, c).value is None else str(ws.cell(r, c).value) for c in range(1, 7)))\n"
      "print('next', ws.cell(5 + int(sys.argv[2]), 1).value)\n";
  QProcess py;
  py.start("/usr/bin/python3", {"-c", QString::fromStdString(script), QString::fromStdString(file), "7"});
  ASSERT_TRUE(py.waitForFinished(os::HangGuardMs()));
  const std::string out = py.readAllStandardOutput().toStdString();
  ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
  EXPECT_NE(out.find("за 3 квартал 2026 г.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1|МБОУ СОШ № 1|" + std::to_string(counts[1]) + "||9901012343|school1@zar-edu.ru\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("3|МАОУ Гимназия № 5|" + std::to_string(counts[3]) + "|01/10/2026 14:35|9901078217|gymn5@zar-edu.ru\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("next 8"), std::string::npos) << out;
}

}  // namespace
}  // namespace tamrel
