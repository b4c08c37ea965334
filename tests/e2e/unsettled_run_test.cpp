// A receive cut off midway and left unsettled, on a fresh demo root through tools/runaction (each
// start and each writer a program of its own): while a workplace holds a form it swapped in, the
// start defers it; every run that writes the institution's forms meanwhile is refused, naming
// the cut-off run; a form it had not swapped, written since by another program, is neither
// undone nor replaced at the next start, and the user is told which files wait.
#include <gtest/gtest.h>

#include <QFile>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "exchange_root_fixture.h"
#include "platform/os/archive.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"

namespace tamrel {
namespace {

using Forms = std::map<std::string, QByteArray>;  // upper-case name -> bytes (empty: absent)

const char* kRun = "«Прием отчетов: подразделение 1 (МБОУ СОШ № 1)»";

class UnsettledRunOnDemo : public ExchangeRootTest {
 protected:
  testing::RunOutcome Run(const std::vector<std::string>& tail, const std::map<std::string, std::string>& env = {}) {
    for (const auto& [k, v] : env) qputenv(k.c_str(), QByteArray::fromStdString(v));
    std::vector<std::string> args = {"--puti", program_, "--year", "2026", "--period", "3"};
    args.insert(args.end(), tail.begin(), tail.end());
    testing::RunOutcome o = testing::RunTool(args);
    for (const auto& [k, v] : env) qunsetenv(k.c_str());
    return o;
  }
  // The start, as the consolidating body opens the program (its answer refuses any question).
  testing::RunOutcome Start() { return Run({"--role", "1", "--answers", "n", "ReArh"}); }

  Forms FormsOf(const std::string& folder, const std::vector<std::string>& names) const {
    Forms out;
    for (const std::string& n : names) {
      QFile f(QString::fromStdString(os::ResolveOrSame(folder + n)));
      out[n] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    return out;
  }
  std::string D1() const { return root_ + "/DBF/D1/"; }

  // The archive carries institution 2's forms under institution 1's name, in the import folder;
  // a receive of it is cut off where some forms are swapped in and some old ones still stand
  // (or, wanting one moved aside, where a form is absent between its two renames).
  void CutAReceiveHalfway(bool wantAside = false) {
    Setting("PRM_TOSERV2", Value(false));
    // Form 1's totals emptied on both sides, as when figures were typed: a recalculation of it,
    // old or new, has something to write.
    for (const char* folder : {"/DBF/D1/", "/DBF/D2/"}) ZeroTotals(root_ + folder + "F1263.DBF");
    const std::string pack = base_ + "/pack/A1012343/";
    CopyInstitution2Forms(pack, names_);
    ASSERT_GT(names_.size(), 10u);
    std::string error;
    ASSERT_TRUE(os::PackFolder(pack, kept_, &error)) << error;
    oldForms_ = FormsOf(D1(), names_);
    newForms_ = FormsOf(pack, names_);
    const std::string countFile = base_ + "/writes";
    PutArchive();
    const testing::RunOutcome whole = Run({"--role", "1", "--answers", "y", "ReArh"}, {{"TAMREL_WRITE_COUNT", countFile}});
    ASSERT_EQ(whole.code, 0) << whole.err;
    ASSERT_TRUE(FormsOf(D1(), names_) == newForms_) << whole.out;
    const long writes = std::stol(os::ReadFile(countFile).value_or("0"));
    // From the last write back: the first cut that leaves a form of each kind.
    for (long k = writes; k > 0; k -= wantAside ? 1 : 2) {
      PutOld();
      PutArchive();
      Run({"--role", "1", "--answers", "y", "ReArh"}, {{"TAMREL_KILL_AT_WRITE", std::to_string(k)}});
      if (!os::Exists(root_ + "/RECEIVE-D1.SWAP")) continue;
      const Forms now = FormsOf(D1(), names_);
      swapped_.clear();
      standing_.clear();
      aside_.clear();
      for (const std::string& n : names_) {
        if (oldForms_[n].isEmpty() || oldForms_[n] == newForms_[n]) continue;
        if (now.at(n) == newForms_[n]) swapped_.push_back(n);
        if (now.at(n) == oldForms_[n]) standing_.push_back(n);
        if (now.at(n).isEmpty()) aside_.push_back(n);
      }
      if (!Held().empty() && !standing_.empty() && (!wantAside || !aside_.empty())) return;
    }
    FAIL() << "no cut of the receive leaves old and new forms side by side" << (wantAside ? ", one moved aside" : "");
  }
  void PutOld() {
    os::EraseFile(root_ + "/RECEIVE-D1.SWAP");
    os::RemoveFolderTree(root_ + "/RECEIVE-D1.SWAPDIR");
    for (const auto& [n, bytes] : oldForms_) {
      const std::string path = os::ResolveOrSame(D1() + n);
      if (bytes.isEmpty()) os::EraseFile(path);
      else ASSERT_TRUE(os::WriteFileSafe(path, bytes.toStdString()));
    }
  }
  void PutArchive() {
    os::RemoveFolderTree(root_ + "/IMPORT/DONE");
    ASSERT_TRUE(os::CopyFileSafe(kept_, root_ + "/IMPORT/A1012343.zip"));
  }
  void ZeroTotals(const std::string& path) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(path));
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      if (AllTrim(a.Get("FORMULA").str()).empty()) continue;
      ASSERT_TRUE(a.RLock());
      for (int k = 1; k <= 17; ++k) {
        const int p = a.FieldPos("N" + std::to_string(k));
        if (p > 0 && a.Field(p).type == 'N') a.Put(p, Value(0.0));
      }
      a.Unlock(a.RecNo());
    }
  }
  // A form the run swapped in that no writer below takes (they write forms 1 and 2).
  std::string Held() const {
    for (const std::string& n : swapped_)
      if (n != "F1263.DBF" && n != "F2263.DBF") return n;
    return {};
  }
  // Another program (this test, which keeps no guard) writes the form: every amount plus one.
  void WriteElsewhere(const std::string& name) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(D1() + name));
    for (a.GoTop(); !a.Eof(); a.Skip()) {
      ASSERT_TRUE(a.RLock());
      for (int k = 1; k <= 4; ++k) {
        const int p = a.FieldPos("N" + std::to_string(k));
        if (p > 0 && a.Field(p).type == 'N') a.Put(p, Value(a.GetNum(p) + 1));
      }
      a.Unlock(a.RecNo());
    }
  }

  // Every run that writes the institution's forms, with its words when it is refused besides the
  // start's, and when it went in.
  struct Writer {
    const char* what;
    std::vector<std::string> args;
    const char* refusal;
    const char* done;
  };
  std::vector<Writer> Writers() const {
    return {
        {"recalculation", {"--org", "1", "--file", "F1", "ZAPO_FO"}, "над этими файлами была прервана", ""},
        {"media receive", {"--org", "1", "--answers", "n", "--choose", root_ + "/MEDIA/", "PRIEM", "1"},
         "Формы учреждения не изменены.", "Записано отчетов"},
        {"carry of the opening balances", {"--org", "1", "--form", "1", "--answers", "y,y,y", "GetOstPred"},
         "над этими файлами была прервана", ""},
        {"spreadsheet import",
         {"--org", "1", "--choose", root_ + "/XLS_IMPORT/0503730.xlsx", "--answers", "y", "ImportXLS", "1"},
         "над этими файлами была прервана", ""},
        {"network receive", {"--role", "1", "--answers", "y", "ReArh"}, "Архив не загружен.", "Архив загружен"},
    };
  }
  // The stem of a form's blank ("F1" for "F1263.DBF").
  static std::string StemOf(const std::string& form) { return form.substr(0, form.size() - 7); }

  std::vector<std::string> names_, swapped_, standing_, aside_;
  Forms oldForms_, newForms_;
  std::string kept_;
};

// ... and the user settles it through the program's own command: the form written since kept, the
// others as they were before the receive, and every writer works again.
TEST_F(UnsettledRunOnDemo, AFormWrittenWhileTheCutOffReceiveWaitedIsKeptUntilTheUserSettlesIt) {
  kept_ = base_ + "/A1012343.zip";
  CutAReceiveHalfway();
  if (HasFatalFailure()) return;
  const std::string held = Held(), written = standing_.front();
  {
    // A workplace has a form the run swapped in open: the start defers the run and says so.
    table::Workspace other;
    other.Use(os::ResolveOrSame(D1() + held));
    const testing::RunOutcome start = Start();
    EXPECT_NE(start.out.find("открыты на другом рабочем месте"), std::string::npos) << start.out;
    const Forms waiting = FormsOf(D1(), names_);

    // Every run that writes the institution's forms is refused meanwhile, naming the cut-off run.
    for (const Writer& w : Writers()) {
      SCOPED_TRACE(w.what);
      PutArchive();
      const testing::RunOutcome o = Run(w.args);
      EXPECT_NE(o.out.find(w.refusal), std::string::npos) << o.out << o.err;
      EXPECT_NE(o.out.find(kRun), std::string::npos) << o.out;
      EXPECT_TRUE(FormsOf(D1(), names_) == waiting) << "a writer changed the institution's forms\n" << o.out;
    }

    // A program that does not ask (an older version at another workplace) writes a form the run
    // had not swapped.
    WriteElsewhere(written);
  }
  const QByteArray figures = FormsOf(D1(), {written}).at(written);
  ASSERT_TRUE(figures != oldForms_[written]);

  // The hold is gone: the start neither undoes nor finishes the run over that form, and says
  // which files wait; so does every later start, until the user has seen to them.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("start " + std::to_string(round + 1));
    const testing::RunOutcome start = Start();
    EXPECT_NE(start.out.find("после этого изменялись: " + os::ResolveOrSame(D1() + written)), std::string::npos)
        << start.out;
    EXPECT_NE(start.out.find(kRun), std::string::npos) << start.out;
    const Forms now = FormsOf(D1(), names_);
    EXPECT_TRUE(now.at(written) == figures) << "the other program's figures are gone";
    EXPECT_TRUE(now.at(held) == newForms_[held]);
    EXPECT_TRUE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
    EXPECT_TRUE(os::Exists(root_ + "/RECEIVE-D1.SWAPDIR"));
    // The message names the program's way out.
    EXPECT_NE(start.out.find("«Сервис» → «Обслуживание баз данных» → «Прерванные операции над формами»"),
              std::string::npos)
        << start.out;
  }

  // Asked first whether to keep what was written and put the rest back: declined twice, nothing
  // changes; then taken and confirmed.
  const Forms kept = FormsOf(D1(), names_);
  const testing::RunOutcome declined = Run({"--answers", "n,n", "SettleKeptRuns"});
  EXPECT_NE(declined.out.find("оставлена как была"), std::string::npos) << declined.out;
  EXPECT_TRUE(FormsOf(D1(), names_) == kept);
  EXPECT_TRUE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
  const testing::RunOutcome settle = Run({"--answers", "y,y", "SettleKeptRuns"});
  ASSERT_EQ(settle.code, 0) << settle.out << settle.err;
  EXPECT_NE(settle.out.find(os::ResolveOrSame(D1() + written) + " — изменен после прерывания"), std::string::npos)
      << settle.out;
  EXPECT_NE(settle.out.find(os::ResolveOrSame(D1() + held) + " — заменен операцией"), std::string::npos) << settle.out;
  EXPECT_NE(settle.out.find("Оставлены измененные после прерывания файлы: " + os::ResolveOrSame(D1() + written)),
            std::string::npos)
      << settle.out;
  const Forms settled = FormsOf(D1(), names_);
  for (const std::string& n : names_) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(settled.at(n) == (n == written ? figures : oldForms_[n]));
  }
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAPDIR"));
  const testing::RunOutcome again = Start();
  EXPECT_EQ(again.out.find(kRun), std::string::npos) << again.out;

  // Every writer of the institution works again.
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    PutArchive();
    const Forms before = FormsOf(D1(), names_);
    const testing::RunOutcome o = Run(w.args);
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find(w.refusal), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(kRun), std::string::npos) << o.out;
    if (*w.done) {
      EXPECT_NE(o.out.find(w.done), std::string::npos) << o.out;
    }
    if (std::string(w.what) == "recalculation") {
      EXPECT_FALSE(FormsOf(D1(), names_) == before) << o.out;
    }
  }
}

// The other way out: the kept receive finished through the same command, its forms in every place
// (the one written since replaced, as the question said), and the institution's writers free.
TEST_F(UnsettledRunOnDemo, AKeptReceiveFinishedThroughTheProgramsCommandPutsTheReceivedForms) {
  kept_ = base_ + "/A1012343.zip";
  CutAReceiveHalfway();
  if (HasFatalFailure()) return;
  const std::string written = standing_.front();
  WriteElsewhere(written);
  const testing::RunOutcome start = Start();
  EXPECT_NE(start.out.find("после этого изменялись: " + os::ResolveOrSame(D1() + written)), std::string::npos)
      << start.out;
  const testing::RunOutcome settle = Run({"--answers", "n,y,y", "SettleKeptRuns"});
  ASSERT_EQ(settle.code, 0) << settle.out << settle.err;
  EXPECT_NE(settle.out.find("Изменения этих файлов пропадут: " + os::ResolveOrSame(D1() + written)), std::string::npos)
      << settle.out;
  EXPECT_NE(settle.out.find("Операция завершена: на месте ее новые файлы."), std::string::npos) << settle.out;
  EXPECT_TRUE(FormsOf(D1(), names_) == newForms_);
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAPDIR"));
  const testing::RunOutcome recalc = Run({"--org", "1", "--file", "F1", "ZAPO_FO"});
  EXPECT_EQ(recalc.code, 0) << recalc.out << recalc.err;
  EXPECT_EQ(recalc.out.find(kRun), std::string::npos) << recalc.out;
}

// A receive cut off between the two renames of a form leaves it absent while a workplace holds
// a form it swapped in. Opening that form, or the full check's completion of the forms, makes no
// blank there: the user is told the run that moved it aside. After the hold the start puts it back.
TEST_F(UnsettledRunOnDemo, AFormTheDeferredReceiveMovedAsideIsNeverMadeFromItsBlank) {
  kept_ = base_ + "/A1012343.zip";
  CutAReceiveHalfway(true);
  if (HasFatalFailure()) return;
  const std::string absent = aside_.front();
  {
    table::Workspace other;
    other.Use(os::ResolveOrSame(D1() + Held()));
    const testing::RunOutcome start = Start();
    EXPECT_NE(start.out.find("открыты на другом рабочем месте"), std::string::npos) << start.out;
    const Forms waiting = FormsOf(D1(), names_);
    struct Opening {
      const char* what;
      std::vector<std::string> args;
      const char* said;
    };
    const std::vector<Opening> openings = {
        {"the form opened", {"--org", "1", "--file", StemOf(absent), "--answers", "y", "OTKRIT"}, "Нет данного отчета."},
        {"the full check", {"--org", "1", "--answers", "y", "Proverk2", "2299", ".T."}, "Дооткрыто форм: 0"},
    };
    for (const Opening& w : openings) {
      SCOPED_TRACE(w.what);
      const testing::RunOutcome o = Run(w.args);
      EXPECT_NE(o.out.find(w.said), std::string::npos) << o.out;
      EXPECT_NE(o.out.find(os::ResolveOrSame(D1()) + absent + " сейчас отсутствует"), std::string::npos) << o.out;
      EXPECT_NE(o.out.find(kRun), std::string::npos) << o.out;
      EXPECT_EQ(o.out.find("Взять чистый бланк"), std::string::npos) << "a blank offered\n" << o.out;
      EXPECT_TRUE(FormsOf(D1(), names_) == waiting) << "a form made or changed\n" << o.out;
    }
  }
  // The hold is gone: the start puts the old set back whole, the form moved aside with it.
  const testing::RunOutcome start = Start();
  EXPECT_NE(start.out.find("восстановлены прежние файлы"), std::string::npos) << start.out;
  EXPECT_TRUE(FormsOf(D1(), names_) == oldForms_);
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
  const testing::RunOutcome opened = Run({"--org", "1", "--file", StemOf(absent), "OTKRIT"});
  EXPECT_EQ(opened.code, 0) << opened.out << opened.err;
  EXPECT_EQ(opened.out.find("Нет данного отчета"), std::string::npos) << opened.out;
}

// A media receive into the institution while the cut-off network receive waits writes nothing;
// once the hold goes the next start puts the set right whole.
TEST_F(UnsettledRunOnDemo, AMediaReceiveIntoAnInstitutionWithADeferredReceiveWritesNothing) {
  kept_ = base_ + "/A1012343.zip";
  CutAReceiveHalfway();
  if (HasFatalFailure()) return;
  {
    table::Workspace other;
    other.Use(os::ResolveOrSame(D1() + Held()));
    const Forms waiting = FormsOf(D1(), names_);
    const testing::RunOutcome o = Run({"--org", "1", "--answers", "n", "--choose", root_ + "/MEDIA/", "PRIEM", "1"});
    EXPECT_NE(o.out.find("Формы учреждения не изменены."), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Записано отчетов"), std::string::npos) << o.out;
    EXPECT_TRUE(FormsOf(D1(), names_) == waiting);
  }
  const testing::RunOutcome start = Start();
  EXPECT_NE(start.out.find("восстановлены прежние файлы"), std::string::npos) << start.out;
  EXPECT_TRUE(FormsOf(D1(), names_) == oldForms_);
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
  // Now the media receive goes in.
  const testing::RunOutcome o = Run({"--org", "1", "--answers", "n", "--choose", root_ + "/MEDIA/", "PRIEM", "1"});
  EXPECT_NE(o.out.find("Записано отчетов"), std::string::npos) << o.out;
}

// A record sealed as the program seals them (its checksum after the body).
std::string Sealed(const std::string& body) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : body) h = (h ^ c) * 1099511628211ULL;
  return body + "end\t" + std::to_string(h) + "\n";
}

// Records the start refuses block the forms they name, and the program's command settles them:
// a damaged record of institution 1's receive (its old form kept in the stage) and a record of
// a kind this version does not know over institution 2's form 1 (its old form aside, a new one in
// place). Listed with what they name, the one put back, the other kept as is, nothing deleted;
// every writer of both institutions works afterwards.
TEST_F(UnsettledRunOnDemo, RecordsTheStartRefusesAreListedAndSettledThroughTheProgramsCommand) {
  const std::string d2 = root_ + "/DBF/D2/";
  const std::string form2 = os::ResolveOrSame(d2 + "F1263.DBF");
  // Form 1's totals emptied, so a recalculation has something to write.
  for (const std::string& folder : {D1(), d2}) ZeroTotals(folder + "F1263.DBF");
  const std::string older = *os::ReadFile(os::ResolveOrSame(D1() + "F1263.DBF"));
  const std::string inPlace = *os::ReadFile(form2);
  ASSERT_NE(older, inPlace);
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/RECEIVE-D1.SWAP", "TAMREL-SWAP 4\nkind\tПрием\nstate\tpla"));
  ASSERT_TRUE(os::MakeFolders(root_ + "/RECEIVE-D1.SWAPDIR"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/RECEIVE-D1.SWAPDIR/1.old", "kept old form"));
  const std::string rel = "DBF/D2/" + os::FileNameOf(form2);
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/FUTURE-D2.SWAP",
                                Sealed("TAMREL-SWAP 4\nkind\tНовая операция\nstate\tplanned\nitem\t1\t" + rel +
                                       "\tFUTURE-D2.SWAPDIR/1.new\tFUTURE-D2.SWAPDIR/1.old\t\t\n")));
  ASSERT_TRUE(os::MakeFolders(root_ + "/FUTURE-D2.SWAPDIR"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/FUTURE-D2.SWAPDIR/1.old", older));

  const std::vector<std::vector<std::string>> writers = {{"--org", "1", "--file", "F1", "ZAPO_FO"},
                                                         {"--org", "2", "--file", "F1", "ZAPO_FO"}};
  for (const auto& w : writers) {
    const testing::RunOutcome o = Run(w);
    EXPECT_NE(o.out.find("над этими файлами была прервана"), std::string::npos) << o.out << o.err;
  }
  const testing::RunOutcome start = Start();
  EXPECT_NE(start.out.find("не читается"), std::string::npos) << start.out;
  EXPECT_NE(start.out.find("этой версии программы неизвестен"), std::string::npos) << start.out;
  EXPECT_NE(start.out.find("«Прерванные операции над формами»"), std::string::npos) << start.out;

  // Declined: nothing changes.
  const testing::RunOutcome declined = Run({"--answers", "n,n,n", "SettleKeptRuns"});
  EXPECT_EQ(declined.out.find("Прерванных операций, оставленных для проверки, нет."), std::string::npos)
      << declined.out;
  EXPECT_TRUE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
  EXPECT_TRUE(os::Exists(root_ + "/FUTURE-D2.SWAP"));
  EXPECT_EQ(*os::ReadFile(form2), inPlace);

  // The unknown kind's old form put back; the damaged one kept as is.
  const testing::RunOutcome settle = Run({"--answers", "y,y", "SettleKeptRuns"});
  ASSERT_EQ(settle.code, 0) << settle.out << settle.err;
  EXPECT_NE(settle.out.find(form2 + " — заменен операцией"), std::string::npos) << settle.out;
  EXPECT_NE(settle.out.find("Возвращены прежние файлы: " + form2), std::string::npos) << settle.out;
  EXPECT_NE(settle.out.find("Файлы оставлены как есть."), std::string::npos) << settle.out;
  EXPECT_EQ(*os::ReadFile(form2), older);
  for (const char* f : {"/RECEIVE-D1.SWAP", "/RECEIVE-D1.SWAPDIR", "/FUTURE-D2.SWAP", "/FUTURE-D2.SWAPDIR"})
    EXPECT_FALSE(os::Exists(root_ + f)) << f;
  // Nothing deleted: both records and what their stages held lie aside.
  std::vector<std::string> aside;
  for (const std::string& n : os::ListFolder(root_ + "/SWAPKEPT/", "*", os::ListKind::Both)) aside.push_back(n);
  EXPECT_EQ(aside.size(), 4u);
  bool keptOld = false, keptNew = false;
  for (const std::string& n : aside) {
    keptOld |= os::ReadFile(root_ + "/SWAPKEPT/" + n + "/1.old").value_or("") == "kept old form";
    keptNew |= os::ReadFile(root_ + "/SWAPKEPT/" + n + "/1.new").value_or("") == inPlace;
  }
  EXPECT_TRUE(keptOld);
  EXPECT_TRUE(keptNew);
  const testing::RunOutcome again = Start();
  EXPECT_EQ(again.out.find("не приведена в порядок"), std::string::npos) << again.out;
  for (const auto& w : writers) {
    const testing::RunOutcome o = Run(w);
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("над этими файлами была прервана"), std::string::npos) << o.out;
  }
  const testing::RunOutcome none = Run({"SettleKeptRuns"});
  EXPECT_NE(none.out.find("Прерванных операций, оставленных для проверки, нет."), std::string::npos) << none.out;
}

// A refused record cut off before its swap (its old file still in place, the new one staged):
// put back, it says that nothing had to be returned, not a heading with nothing after it.
TEST_F(UnsettledRunOnDemo, ARefusedRecordWithNothingReplacedSaysSo) {
  const std::string d2 = root_ + "/DBF/D2/";
  const std::string form2 = os::ResolveOrSame(d2 + "F1263.DBF");
  const std::string inPlace = *os::ReadFile(form2);
  const std::string rel = "DBF/D2/" + os::FileNameOf(form2);
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/FUTURE-D2.SWAP",
                                Sealed("TAMREL-SWAP 4\nkind\tНовая операция\nstate\tplanned\nitem\t1\t" + rel +
                                       "\tFUTURE-D2.SWAPDIR/1.new\tFUTURE-D2.SWAPDIR/1.old\t\t\n")));
  ASSERT_TRUE(os::MakeFolders(root_ + "/FUTURE-D2.SWAPDIR"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/FUTURE-D2.SWAPDIR/1.new", "the run's new form"));
  const testing::RunOutcome settle = Run({"--answers", "y,y", "SettleKeptRuns"});
  ASSERT_EQ(settle.code, 0) << settle.out << settle.err;
  EXPECT_NE(settle.out.find("Операция «Новая операция» разобрана."), std::string::npos) << settle.out;
  EXPECT_EQ(settle.out.find("Возвращены прежние файлы:"), std::string::npos) << settle.out;
  EXPECT_NE(settle.out.find("Прежние файлы возвращать не пришлось: операция не заменила ни одного."), std::string::npos)
      << settle.out;
  EXPECT_EQ(*os::ReadFile(form2), inPlace);
}

}  // namespace
}  // namespace tamrel
