// Runs kept for the user and their ways out: listed, settled by the user's choice even when cut off, a
// refused record moved aside with nothing lost.
#include "platform/os/swap.h"

#include "platform/os/swap_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include "support/main/temp_folder.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <map>
#include <set>
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"

namespace tamrel::os {
namespace {

namespace fs = std::filesystem;
using namespace swap_testing;

// A record the start refuses blocks the forms it names, and is the user's to settle all the
// same: a damaged record, and one of a kind this version does not know (a newer version's), are
// listed with what they name and settled by the user's choice; nothing is deleted (the record and
// its stage go aside whole) and every writer of those forms works afterwards.
TEST(FileSwapFolder, ARefusedRecordIsListedAndSettledWithNothingLost) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  struct Case {
    const char* what;
    bool damaged;       // the record does not read; otherwise it is renamed to a kind nobody registered
    KeptChoice choice;  // the user's
    bool oldAfter;      // the forms are the old set afterwards (else: as the cut left them)
  };
  const Case cases[] = {{"damaged, kept as is", true, KeptChoice::KeepInPlace, false},
                        {"unknown kind, old files back", false, KeptChoice::KeepWritten, true},
                        {"unknown kind, kept as is", false, KeptChoice::KeepInPlace, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, kills.back()));
    std::string name = "RECEIVE-D1";
    std::string text = *ReadFile(r.At(name + ".SWAP"));
    if (c.damaged) {
      text[text.find("state")] = 'S';
      Put(r.At(name + ".SWAP"), text);
    } else {
      name = "FUTURE-D1";
      text = text.substr(0, text.rfind("end\t"));
      for (std::size_t at; (at = text.find("RECEIVE-D1")) != std::string::npos;) text.replace(at, 10, name);
      fs::rename(r.At("RECEIVE-D1.SWAPDIR"), r.At(name + ".SWAPDIR"));
      fs::remove(r.At("RECEIVE-D1.SWAP"));
      if (fs::exists(r.At("RECEIVE-D1.SWAP.tmp"))) fs::rename(r.At("RECEIVE-D1.SWAP.tmp"), r.At(name + ".SWAP.tmp"));
      Put(r.At(name + ".SWAP"), Sealed(text));
    }
    const auto cut = Snapshot(r.dir);
    // Blocks the institution's writers, and the start tells it with the way out.
    EXPECT_FALSE(UnsettledRunOver(r.dir, r.At("DBF/D1")).empty());
    const std::vector<SwapRecovery> told = RecoverFileSwaps(r.dir, true);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].refused);
    EXPECT_EQ(Snapshot(r.dir), cut);

    const std::vector<KeptRun> kept = KeptRuns(r.dir);
    ASSERT_EQ(kept.size(), 1u);
    const KeptRun& k = kept[0];
    EXPECT_EQ(k.name, name);
    EXPECT_FALSE(k.refusal.empty());
    EXPECT_NE(k.refusal.find(c.damaged ? "не читается" : "неизвестен"), std::string::npos) << k.refusal;
    EXPECT_EQ(k.readable, !c.damaged);
    EXPECT_EQ(k.canPutBack, !c.damaged);
    if (!c.damaged) {
      // What it names, as it stands: C moved aside by the cut run.
      ASSERT_EQ(k.files.size(), 4u);
      bool aside = false;
      for (const KeptRun::Entry& e : k.files) aside |= e.path == r.At("DBF/D1/C.DBF") && e.state == KeptRun::State::Aside;
      EXPECT_TRUE(aside);
    }
    std::string error, movedTo;
    // A refused record is never finished by it.
    EXPECT_FALSE(SettleKeptRun(r.dir, k, KeptChoice::Finish, &error));
    EXPECT_EQ(Snapshot(r.dir), cut);
    ASSERT_TRUE(SettleKeptRun(r.dir, k, c.choice, &error, &movedTo)) << error;
    EXPECT_EQ(movedTo, r.At("SWAPKEPT"));
    const auto after = Snapshot(r.dir);
    if (c.oldAfter) EXPECT_EQ(FormsOf(after), kOld);
    else EXPECT_EQ(FormsOf(after), FormsOf(cut));
    // A form the cut run had moved aside is named with the file its figures lie in.
    for (const auto& [form, bytes] : kOld) {
      const std::string lies = FormKeptAside(r.dir, r.At(form));
      if (after.count(form)) {
        EXPECT_EQ(lies, "") << form;
        continue;
      }
      ASSERT_FALSE(lies.empty()) << form << " absent, its figures not named";
      EXPECT_EQ(lies.rfind(r.At("SWAPKEPT/"), 0), 0u) << lies;
      EXPECT_EQ(ReadFile(lies).value_or(""), bytes) << lies;
    }
    // Nothing lost: every file of the cut is still there, in place or aside.
    std::multiset<std::string> before, now;
    for (const auto& [f, bytes] : cut) before.insert(bytes);
    for (const auto& [f, bytes] : after) now.insert(bytes);
    EXPECT_EQ(now, before);
    EXPECT_FALSE(fs::exists(r.At(name + ".SWAP")));
    EXPECT_FALSE(fs::exists(r.At(name + ".SWAPDIR")));
    EXPECT_TRUE(KeptRuns(r.dir).empty());
    EXPECT_TRUE(RecoverFileSwaps(r.dir).empty());
    // Every writer of the institution works again.
    EXPECT_TRUE(UnsettledRunOver(r.dir, r.At("DBF/D1")).empty());
    EXPECT_TRUE(SwapToNew(r, &error)) << error;
    EXPECT_EQ(FormsOf(Snapshot(r.dir)), kNew);
  }
}

// The damage in the absent form's own line of a refused record kept as it was: no line names the
// form's old file, so the form is not taken for one a blank may fill; every old file its figures
// may be in is named (the forms back in place keep theirs out of the list).
TEST(FileSwapFolder, AFormWhoseOwnLineIsDamagedIsNamedWithTheFilesItsFiguresMayBeIn) {
  const std::vector<long long> kills = KillsLeavingAPlannedRun();
  ASSERT_FALSE(kills.empty());
  Root r;
  MakeOld(r);
  ASSERT_TRUE(KilledAtChange(r, kills.back()));
  const std::string name = "RECEIVE-D1";
  std::string text = *ReadFile(r.At(name + ".SWAP"));
  const std::size_t line = text.find("\tDBF/D1/C.DBF\t");
  ASSERT_NE(line, std::string::npos) << text;
  text.erase(line + std::strlen("\tDBF/D1/C"), text.find('\n', line) - line - std::strlen("\tDBF/D1/C"));
  Put(r.At(name + ".SWAP"), text);
  RecoverFileSwaps(r.dir, true);
  const std::vector<KeptRun> kept = KeptRuns(r.dir);
  ASSERT_EQ(kept.size(), 1u);
  std::string error, movedTo;
  ASSERT_TRUE(SettleKeptRun(r.dir, kept[0], KeptChoice::KeepInPlace, &error, &movedTo)) << error;
  const auto after = Snapshot(r.dir);
  ASSERT_FALSE(after.count("DBF/D1/C.DBF")) << "C is not aside";
  EXPECT_EQ(FormKeptAside(r.dir, r.At("DBF/D1/C.DBF")), "");
  const std::vector<std::string> maybe = FormsPossiblyKeptAside(r.dir, r.At("DBF/D1/C.DBF"));
  bool holds = false;
  for (const std::string& m : maybe) {
    EXPECT_EQ(m.rfind(r.At("SWAPKEPT/"), 0), 0u) << m;
    holds = holds || ReadFile(m).value_or("") == kOld.at("DBF/D1/C.DBF");
    for (const auto& [form, bytes] : after) {
      if (form.rfind("DBF/", 0) == 0 && kOld.count(form)) {
        EXPECT_NE(ReadFile(m).value_or(""), kOld.at(form)) << m;
      }
    }
  }
  std::string seen;
  for (const auto& [f, b] : after) seen += f + " ";
  for (const std::string& m : maybe) seen += "| " + m;
  EXPECT_TRUE(holds) << "the form's old file is not among those named: " << seen;
  // A form in place, and one of another folder, are named with none.
  for (const auto& [form, bytes] : after) {
    if (form.rfind("DBF/D1/", 0) == 0) {
      EXPECT_TRUE(FormsPossiblyKeptAside(r.dir, r.At(form)).empty()) << form;
    }
  }
  EXPECT_TRUE(FormsPossiblyKeptAside(r.dir, r.At("DBF/D2/C.DBF")).empty());
}

// The run kept above, settled by the user's choice: keeping every file written since and putting
// the rest back, or finishing it. A kill at any change of the settle and the next start leave
// the written figures (or, finished, the new set), and the same choice made again settles it.
TEST(FileSwapFolder, AKeptRunIsSettledByTheUsersChoiceEvenWhenCutOff) {
  const long long n = KillBetweenTheFirstTwoSwaps();
  ASSERT_GT(n, 0);
  auto keptRun = [&](const Root& r, bool writeA) {
    MakeOld(r);
    EXPECT_TRUE(KilledAtChange(r, n));
    if (writeA) Append(r.At("DBF/D1/A.DBF"), " carried");
    Append(r.At("DBF/D1/B.DBF"), " recalculated");
    EXPECT_TRUE(RecoverFileSwaps(r.dir, true).at(0).changed);
  };
  const std::map<std::string, std::string> keptOld = {
      {"DBF/D1/A.DBF", "old A"}, {"DBF/D1/B.DBF", "old B recalculated"}, {"DBF/D1/C.DBF", "old C"}};
  struct Case {
    const char* what;
    bool writeA;
    KeptChoice choice;
    std::map<std::string, std::string> after;
  };
  std::map<std::string, std::string> keptBoth = keptOld;
  keptBoth["DBF/D1/A.DBF"] = "new A carried";
  std::map<std::string, std::string> finishedBoth = kNew;
  finishedBoth["DBF/D1/A.DBF"] = "new A carried";
  const std::vector<Case> cases = {
      {"keep B written, put A back", false, KeptChoice::KeepWritten, keptOld},
      {"keep both written", true, KeptChoice::KeepWritten, keptBoth},
      {"finish over B", false, KeptChoice::Finish, kNew},
      {"finish, A written kept", true, KeptChoice::Finish, finishedBoth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Root r;
      keptRun(r, c.writeA);
      const std::vector<KeptRun> kept = KeptRuns(r.dir);
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].kind, "Прием отчетов: учреждение 1");
      std::map<std::string, KeptRun::State> states;
      for (const KeptRun::Entry& e : kept[0].files) states[e.path] = e.state;
      EXPECT_EQ(states[r.At("DBF/D1/A.DBF")], c.writeA ? KeptRun::State::Written : KeptRun::State::New);
      EXPECT_EQ(states[r.At("DBF/D1/B.DBF")], KeptRun::State::Written);
      EXPECT_EQ(states[r.At("DBF/D1/C.DBF")], KeptRun::State::Old);
      // Held at another workplace, or written again since it was shown: nothing is done.
      const auto before = Snapshot(r.dir);
      std::string error;
      {
        OpenElsewhere open(r.At("DBF/D1/C.DBF"));
        EXPECT_FALSE(SettleKeptRun(r.dir, kept[0], c.choice, &error));
        EXPECT_NE(error.find("открыт на другом рабочем месте"), std::string::npos) << error;
      }
      KeptRun stale = kept[0];
      for (KeptRun::Entry& e : stale.files) e.state = KeptRun::State::Old;
      EXPECT_FALSE(SettleKeptRun(r.dir, stale, c.choice, &error));
      EXPECT_NE(error.find("изменились"), std::string::npos) << error;
      EXPECT_EQ(Snapshot(r.dir), before);
      ASSERT_TRUE(SettleKeptRun(r.dir, kept[0], c.choice, &error)) << error;
      EXPECT_EQ(Snapshot(r.dir), c.after);
      EXPECT_EQ(UnsettledRunOver(r.dir, r.At("DBF/D1")), "");
      EXPECT_TRUE(KeptRuns(r.dir).empty());
      EXPECT_TRUE(RecoverFileSwaps(r.dir, true).empty());
    }
    // Cut off at every change of the settle: the next start and the same choice made again.
    for (long long k = 1;; ++k) {
      ASSERT_LT(k, 64);
      Root r;
      keptRun(r, c.writeA);
      const KeptRun shown = KeptRuns(r.dir).at(0);
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        KillAtWriteForTests(k);
        SettleKeptRun(r.dir, shown, c.choice, nullptr);
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      const bool killed = WIFSIGNALED(status);
      // The next start finishes the settle the user's way once the choice is in the record, and
      // says so; cut off before that, the run is kept for the user as it was.
      const std::vector<SwapRecovery> told = RecoverFileSwaps(r.dir, true);
      for (const SwapRecovery& x : told) ForgetToldSwap(r.dir, x);
      if (const std::vector<KeptRun> still = KeptRuns(r.dir); !still.empty()) {
        EXPECT_TRUE(killed);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].changed) << "cut " << k << ": " << DescribeSwapRecovery(told[0]);
        std::string error;
        ASSERT_TRUE(SettleKeptRun(r.dir, still[0], c.choice, &error)) << "cut " << k << ": " << error;
      } else if (killed && !told.empty()) {
        EXPECT_EQ(told.size(), 1u);
        const std::string said = DescribeSwapRecovery(told[0]);
        EXPECT_NE(said.find("так, как выбрал пользователь"), std::string::npos) << "cut " << k << ": " << said;
        EXPECT_NE(said.find(c.choice == KeptChoice::Finish ? "операция завершена" : "измененные после прерывания файлы "
                                                                                    "оставлены"),
                  std::string::npos)
            << "cut " << k << ": " << said;
      }
      EXPECT_EQ(Snapshot(r.dir), c.after) << "cut " << k;
      EXPECT_EQ(UnsettledRunOver(r.dir, r.At("DBF/D1")), "") << "cut " << k;
      if (!killed) break;
    }
  }
}

// A kill between the two renames of one form leaves it absent: the run that moved it aside is
// named for it (so no blank is put there), for no other form, and no longer once settled.
TEST(FileSwapFolder, AFormMovedAsideNamesItsRun) {
  for (long long n = 1;; ++n) {
    ASSERT_LT(n, 64);
    Root r;
    MakeOld(r);
    ASSERT_TRUE(KilledAtChange(r, n));
    if (fs::exists(r.At("DBF/D1/A.DBF")) || !fs::exists(r.At("RECEIVE-D1.SWAP"))) continue;
    const std::string said = RunHoldingAside(r.dir, r.At("DBF/D1/A.DBF"));
    EXPECT_NE(said.find("«Прием отчетов: учреждение 1»"), std::string::npos) << said;
    EXPECT_NE(said.find(r.At("RECEIVE-D1.SWAP")), std::string::npos) << said;
    EXPECT_EQ(RunHoldingAside(r.dir, r.At("DBF/D1/B.DBF")), "");
    EXPECT_EQ(RunHoldingAside(r.dir, r.At("DBF/D1/D.DBF")), "");
    RecoverFileSwaps(r.dir);
    EXPECT_EQ(*ReadFile(r.At("DBF/D1/A.DBF")), "old A");
    EXPECT_EQ(RunHoldingAside(r.dir, r.At("DBF/D1/A.DBF")), "");
    return;
  }
}

}  // namespace
}  // namespace tamrel::os
