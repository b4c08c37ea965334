// Start-up: settings, working context, the main loop's way out, the error boundary.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QWidget>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "catalog/dialogs.h"
#include "catalog/settings.h"
#include "catalog/testing.h"
#include "platform/os/file.h"
#include "platform/os/leftovers.h"
#include "platform/os/swap.h"
#include "update/update.h"
#include "platform/os/testing.h"
#include "platform/table/table.h"
#include "shell/errors.h"
#include "shell/period.h"
#include "shell/shell_fixture.h"
#include "shell/startup.h"
#include "shell/testing.h"

namespace tamrel::testing {
namespace {

// Runs the start-up on tables built under root_ and prog_ and checks what it leaves behind:
// context fields, messages, files on disk and open work areas. The fixture writes the start-up
// table, the requisites and the forms; tests then call AN_SETI, MainStartup, Main or RunTamrel,
// depending on how much of the start they need. Cut-off runs are real ones: a forked child is
// killed in the middle of its work, and the parent performs the next start over what the child
// left. Questions and messages pass through ui_, whose answers must be queued before the call that
// asks. The later tests cover the error log, the error boundary around actions, and the quit
// question.
class StartupTest : public ShellTest {
 protected:
  // A receive killed after its record was written (the first kill that leaves one): F1 was "old".
  void LeaveADeadReceive(const std::string& form) {
    os::MakeFolders(os::FolderOf(form));
    RegisterAllRunKinds();
    // n is the write at which the child is killed. An early kill can come before the record
    // exists, so the loop raises n by one until RECEIVE-D1.SWAP is found, and puts the form back
    // to "old" before each try. The bound of 64 ends the test with a failure if no kill leaves a
    // record.
    for (long long n = 1; !os::Exists(root_ + "/RECEIVE-D1.SWAP"); ++n) {
      ASSERT_LT(n, 64);
      ASSERT_TRUE(os::WriteFileSafe(form, "old"));
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        os::KillAtWriteForTests(n);
        os::FileSwap swap(root_, "RECEIVE-D1", "Прием отчетов: учреждение 1");
        if (swap.Begin() && swap.StageBytes("new", form)) swap.Commit();
        // Reached when the child gets through the whole swap alive. _exit skips the exit handlers
        // copied from the parent, so the child does not run the test program's own ending.
        _exit(0);
      }
      int status = 0;
      waitpid(pid, &status, 0);
      // A child that ended by _exit outlived its kill number, so a larger n would not leave a
      // record either; the assertion stops the loop there.
      ASSERT_TRUE(WIFSIGNALED(status));
    }
  }

  // A data root the start goes through (role 2, the first quarter of 2021 open).
  void StartableRoot() {
    MakeRegim();
    // The second and third records carry the settings and the outer two are blank. The second
    // gives the requisites folder and the kind of institution, the third the kind of user; AN_SETI
    // goes by these positions, so the blank first record cannot be dropped.
    MakePuti({Rec("", "", 0), Rec(root_ + "/", "Тип учреждения", 2), Rec(root_ + "/", "Пользователь", 2),
              Rec("", "", 0)});
    MakeOpenPeriod("211.DBF");
    AppSys();
    // The year is put in place before BuildPeriodCaptions runs, and both come before MainStartup.
    ctx_.GODD = 2021;
    BuildPeriodCaptions();
  }
  // deleted runs parallel to rows, one flag for each record; left empty, no record is marked as
  // deleted.
  void MakePuti(const std::vector<Row>& rows, const std::vector<bool>& deleted = {}) {
    const table::Structure s = {{"PUTR", 'C', 254, 0}, {"MANE2", 'C', 20, 0}, {"ZNAH", 'N', 3, 0}};
    if (deleted.empty()) MakeDbf(Puti(), s, rows);
    else MakeDbfDeleted(Puti(), s, rows, deleted);
  }
  // The start-up table belongs to the program folder, not to the data root. The DataRootSettings
  // test builds its own PUTI.DBF under the root and does not use this path.
  std::string Puti() const { return os::WithSeparator(prog_) + "PUTI.DBF"; }
  void MakeRegim() {
    // Character fields come back padded to their width, and the tests compare them so: the ten
    // digits of INNO in a field of 12 read as "7701234567" and two blanks.
    MakeDbf(P("REGIM.DBF"), {{"BANK", 'C', 40, 0}, {"INNO", 'C', 12, 0}, {"RYKORG", 'C', 30, 0},
                             {"GLABUX", 'C', 30, 0}, {"RYKFIN", 'C', 30, 0}, {"CENA2", 'C', 40, 0}},
            {{Value("Управление образования"), Value("7701234567"), Value("Иванов"), Value("Петрова"),
              Value("Сидоров"), Value("Москва")}});
  }
  // The values stand in the field order of MakePuti: PUTR, MANE2, ZNAH. A table built elsewhere
  // from these rows needs the same order.
  Row Rec(const std::string& path, const std::string& caption, int value) {
    return {Value(path), Value(caption), Value(value)};
  }
};

TEST_F(StartupTest, MissingStartupTableEndsWithItsMessage) {
  EXPECT_FALSE(AN_SETI());
  EXPECT_EQ(messages(), std::vector<std::string>{"НЕ НАЙДЕНА БАЗА ДАННЫХ PUTI.DBF. ДАЛЬНЕЙШАЯ РАБОТА НЕВОЗМОЖНА."});
  ui_.clear();
  // MainStartup passes on the false of its settings step, which tells the caller to end the
  // program.
  EXPECT_FALSE(MainStartup());
}

TEST_F(StartupTest, MissingRequisitesEndWithTheirMessage) {
  // The third record's folder does hold REGIM.DBF, yet the start fails: the requisites are looked
  // for in the folder of the second record, and the message names that path.
  MakePuti({Rec("", "", 0), Rec(root_ + "/nowhere/", "Тип учреждения", 1), Rec(root_ + "/", "Пользователь", 1),
            Rec("", "", 0)});
  EXPECT_FALSE(AN_SETI());
  EXPECT_EQ(messages(), std::vector<std::string>{"НЕ НАЙДЕНА БАЗА ДАННЫХ " + root_ +
                                                 "/nowhere/REGIM.DBF.\r\rДАЛЬНЕЙШАЯ РАБОТА НЕВОЗМОЖНА."});
}

TEST_F(StartupTest, EmptyCaptionsGiveDefaultsAndAreWrittenBack) {
  MakeRegim();
  // The blanks around the path check trimming: MARREG must come out as root_ and one separator.
  // Both captions are empty, so the stored zeros must not be taken as settings.
  MakePuti({Rec("", "", 0), Rec("  " + root_ + "/  ", "", 0), Rec(root_ + "/", "", 0), Rec("", "", 0)});
  // Set beforehand because an uncaptioned record leaves the kind of institution as it is: 1 stays
  // 1, and that 1 is what goes into the table in place of 0.
  ctx_.MEDIKI = 1;
  ASSERT_TRUE(AN_SETI());
  EXPECT_EQ(ctx_.MEDIKI, 1);
  EXPECT_EQ(ctx_.P_PRM_USER, 2);
  EXPECT_EQ(ctx_.MARREG, root_ + "/");
  EXPECT_EQ(ctx_.MARV, root_ + "/");
  EXPECT_EQ(VarText("BA"), PadR("Управление образования", 40));
  EXPECT_EQ(VarText("IIINN"), "7701234567  ");
  EXPECT_EQ(VarText("CE2"), PadR("Москва", 40));
  // Read again from disk to show that the defaults were saved. Rows count from 0, so rows[1] is
  // the second record, now captioned and holding 1, and rows[2] is the user record holding 2.
  const auto rows = ReadDbf(Puti());
  EXPECT_EQ(RTrim(rows[1][1].str()), "Тип учреждения");
  EXPECT_EQ(rows[1][2].num(), 1);
  EXPECT_EQ(RTrim(rows[2][1].str()), "Пользователь");
  EXPECT_EQ(rows[2][2].num(), 2);
  EXPECT_EQ(ws_.Current(), nullptr);  // no table left open
}

// A run on a data root named directly takes the kind of institution the root's start-up table
// holds, as the program's start does; a root without one keeps the default kind.
TEST_F(StartupTest, ADataRootNamedDirectlyIsRunAsItsKindOfInstitution) {
  MakeRegim();
  // kind is the number stored in the second record, want the MEDIKI expected after the call; table
  // says whether the root gets a start-up table at all.
  struct Case {
    const char* what;
    bool table;
    const char* caption;
    int kind, want;
  };
  // The third case stores 2 without a caption and expects 1: a number counts only when its record
  // is captioned.
  for (const Case& k : std::vector<Case>{{"state-owned", true, "Тип учреждения", 2, 2},
                                         {"budget", true, "Тип учреждения", 1, 1},
                                         {"not captioned", true, "", 2, 1},
                                         {"no start-up table", false, "", 0, 1}}) {
    SCOPED_TRACE(k.what);
    // The table of the case before would otherwise still be there when the case without a start-up
    // table runs.
    os::EraseFile(P("PUTI.DBF"));
    if (k.table)
      MakeDbf(P("PUTI.DBF"), {{"PUTR", 'C', 254, 0}, {"MANE2", 'C', 20, 0}, {"ZNAH", 'N', 3, 0}},
              {Rec("", "", 0), Rec("./", k.caption, k.kind), Rec("./", "Пользователь", 1), Rec("", "", 0)});
    // Put back to the default for each case, since the first one leaves 2 and the uncaptioned case
    // would then keep that 2 in place of 1.
    ctx_.MEDIKI = 1;
    ASSERT_TRUE(DataRootSettings(root_));
    EXPECT_EQ(ctx_.MEDIKI, k.want);
    // The table's user record is captioned and holds 1, but 2 is expected: a run on a named root
    // takes the kind of institution from the table and keeps the default user.
    EXPECT_EQ(ctx_.P_PRM_USER, 2);
    // The folder is the root passed in, not the "./" stored in the records.
    EXPECT_EQ(ctx_.MARV, root_ + "/");
  }
}

TEST_F(StartupTest, FoldersStoredWithoutClosingSeparatorGetOne) {
  // The requisites book opens MARREG + separator + "Regim.dbf"; the start-up must read the same table.
  MakeRegim();
  // Both paths are stored without the closing separator, and MARREG and MARV must still end in
  // exactly one.
  MakePuti({Rec("", "", 0), Rec(root_, "Тип учреждения", 1), Rec(root_, "Пользователь", 1), Rec("", "", 0)});
  ASSERT_TRUE(AN_SETI());
  EXPECT_EQ(ctx_.MARREG, root_ + "/");
  EXPECT_EQ(ctx_.MARV, root_ + "/");
  EXPECT_EQ(VarText("IIINN"), "7701234567  ");
  EXPECT_TRUE(messages().empty());
}

TEST_F(StartupTest, CaptionedRecordsGiveTheirValuesAndDeletedRecordsShiftTheMeaning) {
  MakeRegim();
  // The two captions are swapped on purpose. MEDIKI still comes from the second record (2) and
  // P_PRM_USER from the third (1): a caption only has to be there, its wording does not choose the
  // setting.
  MakePuti({Rec("", "", 0), Rec(root_ + "/", "Пользователь", 2), Rec(root_ + "/", "Тип учреждения", 1),
            Rec("", "", 0)});
  ASSERT_TRUE(AN_SETI());
  EXPECT_EQ(ctx_.MEDIKI, 2);
  EXPECT_EQ(ctx_.P_PRM_USER, 1);

  // With the deleted record passed over, the second record is the one with root_ and the third is
  // the user record with 1. If deleted records were counted, MARREG would come out as "/hidden/".
  MakePuti({Rec("/x/", "a", 0), Rec("/hidden/", "Тип учреждения", 2), Rec(root_ + "/", "Тип учреждения", 2),
            Rec(root_ + "/", "Пользователь", 1)},
           {false, true, false, false});
  ASSERT_TRUE(AN_SETI());
  EXPECT_EQ(ctx_.MARREG, root_ + "/");
  EXPECT_EQ(ctx_.P_PRM_USER, 1);
}

TEST_F(StartupTest, AReplacementCutOffByAKillIsUndoneAtStartAndTold) {
  StartableRoot();
  const std::string form = root_ + "/DBF/D1/F1.DBF";
  LeaveADeadReceive(form);
  ASSERT_TRUE(MainStartup());
  EXPECT_EQ(*os::ReadFile(form), "old");
  // Once the run has been undone and told, its record goes, so a later start does not tell it
  // again.
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
  ASSERT_FALSE(messages().empty());
  EXPECT_NE(messages()[0].find("Прием отчетов: учреждение 1"), std::string::npos) << messages()[0];
  EXPECT_NE(messages()[0].find("восстановлены прежние файлы"), std::string::npos) << messages()[0];
}

// A start cut off after it put a run right and before its message: the next start tells it.
TEST_F(StartupTest, ARunPutRightByAStartCutOffBeforeItsMessageIsToldByTheNext) {
  StartableRoot();
  const std::string form = root_ + "/DBF/D1/F1.DBF";
  LeaveADeadReceive(form);
  ASSERT_EQ(os::RecoverFileSwaps(root_, true).size(), 1u);  // the cut-off start's sweep, untold
  EXPECT_EQ(*os::ReadFile(form), "old");
  // The form is already "old" by now, so the message can come only from what the earlier sweep
  // left on disk. Putting files right and telling about it are separate steps, and the record has
  // to last until the second is done.
  ASSERT_TRUE(MainStartup());
  ASSERT_FALSE(messages().empty());
  EXPECT_NE(messages()[0].find("восстановлены прежние файлы"), std::string::npos) << messages()[0];
  EXPECT_EQ(*os::ReadFile(form), "old");
  EXPECT_FALSE(os::Exists(root_ + "/RECEIVE-D1.SWAP"));
}

// A planted record (a name the program never gives, absolute paths outside the data root) is
// refused at start with nothing changed, and told; unpacking folders of killed receives go.
TEST_F(StartupTest, APlantedRecordIsRefusedAndToldAndDeadUnpackingFoldersGo) {
  StartableRoot();
  const std::string outside = tamrel::testing::TempFolder("planted");
  ASSERT_TRUE(os::WriteFileSafe(outside + "/victim.txt", "victim"));
  ASSERT_TRUE(os::WriteFileSafe(outside + "/script.sh", "script"));
  // One record in the swap engine's own layout: tab-separated lines, then an item whose three
  // paths all lie outside the data root. Its state is "done", and even so neither file may be
  // touched.
  const std::string body = "TAMREL-SWAP 1\nkind\tx\nstate\tdone\nitem\t1\t" + outside + "/victim.txt\t" + outside +
                           "/script.sh\t" + outside + "/victim.txt\n";
  // 64-bit FNV-1a over the body: each byte is xored in first, then multiplied, wrapping modulo
  // 2^64. Taking the bytes as unsigned char keeps values above 127 from being sign-extended into
  // the upper bits.
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char ch : body) h = (h ^ ch) * 1099511628211ULL;
  const std::string record = root_ + "/A7654321.SWAP";
  // The sum covers the body alone; the "end" line that carries it is added afterwards and is not
  // part of it.
  ASSERT_TRUE(os::WriteFileSafe(record, body + "end\t" + std::to_string(h) + "\n"));
  // Unpacking folders of killed receives (named as made: six letters or digits after the prefix)
  // carry the mark no live receive holds; a user's folder named like one has none and stays.
  ASSERT_TRUE(os::MakeFolders(root_ + "/DBF/unpack-dead01"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/DBF/unpack-dead01/F1.DBF", "unpacked"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/DBF/unpack-dead01/.live", os::LiveMarkText()));
  // This one differs from a made folder on two counts: four characters follow the prefix, not six,
  // and there is no .live file inside.
  ASSERT_TRUE(os::MakeFolders(root_ + "/DBF/unpack-2026"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/DBF/unpack-2026/F1.DBF", "the user's own"));
  // The import folder of the settings, stored relative to the root.
  ASSERT_TRUE(CreateNamedSettingsTable(root_ + "/PARAMB.dbf", false));
  // The start has to join "IMPORT/" to the data root to find unpack-dead02; taken relative to the
  // current folder, the sweep would miss it.
  ASSERT_EQ(WriteNamedSettings(root_ + "/PARAMB.dbf", {{"PRM_IMPORT", "", Value("IMPORT/")}}), SettingsStatus::Ok);
  ASSERT_TRUE(os::MakeFolders(root_ + "/IMPORT/unpack-dead02/A1012343"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/IMPORT/unpack-dead02/A1012343/F1263.DBF", "unpacked"));
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/IMPORT/unpack-dead02/.live", os::LiveMarkText()));
  // An archive lying beside the dead folder must outlast the sweep, which removes the unpacking
  // folder with all its contents but not its neighbours.
  ASSERT_TRUE(os::WriteFileSafe(root_ + "/IMPORT/A1012343.zip", "archive"));

  ASSERT_TRUE(MainStartup());
  EXPECT_EQ(*os::ReadFile(outside + "/victim.txt"), "victim");
  EXPECT_EQ(*os::ReadFile(outside + "/script.sh"), "script");
  // Refusing a record does not delete it: it stays on disk and the message gives its file name.
  EXPECT_TRUE(os::Exists(record));
  ASSERT_FALSE(messages().empty());
  EXPECT_NE(messages()[0].find("A7654321.SWAP"), std::string::npos) << messages()[0];
  EXPECT_NE(messages()[0].find("файлы операции не изменялись"), std::string::npos) << messages()[0];
  EXPECT_FALSE(os::Exists(root_ + "/DBF/unpack-dead01"));
  EXPECT_FALSE(os::Exists(root_ + "/IMPORT/unpack-dead02"));
  EXPECT_EQ(os::ReadFile(root_ + "/DBF/unpack-2026/F1.DBF").value_or(""), "the user's own");
  EXPECT_TRUE(os::FileExists(root_ + "/IMPORT/A1012343.zip"));
  os::RemoveFolderTree(outside);
}

// The start tells every run that wrote forms one at a time and was cut off, by its one loop over the
// kinds the program registered: a record of this version and one of the previous version alike; a
// record of a kind this version does not know is named and left where it is.
TEST_F(StartupTest, EveryCutOffProgressRecordIsToldByTheStartsOneLoop) {
  StartableRoot();
  // Run before the records are written, so that this start cannot settle them. With ui_ cleared
  // afterwards, the messages counted below all come from AfterStartupDialog.
  ASSERT_TRUE(MainStartup());
  const std::string root = os::WithSeparator(root_);
  ASSERT_TRUE(os::WriteFileSafe(root + "PRIEM-D1.RUN", "run\tmedia-receive\nnames\tD1\nstarted\t24.12.2026 в 19:20\n"
                                                         "org\tМБОУ СОШ № 1\nforms\t3\ndone\t1\n"));
  // This record has no "run" line, unlike the other two. Of its two institutions the first is
  // carried and the second pending, so the message must list only "2 «Второе»" as not updated.
  ASSERT_TRUE(os::WriteFileSafe(root + "UPDATEALL.RUN", "started\t24.12.2026 в 18:00\ncarried\t1\tПервое\npending\t2\tВторое\n"));
  ASSERT_TRUE(os::WriteFileSafe(root + "NEXTRUN.RUN", "run\tnext-version-run\nnames\tD2\nstarted\t25.12.2026 в 08:00\n"));
  ui_.clear();
  AfterStartupDialog();
  const std::vector<std::string> said = messages();
  // One message for each record. UPDATEALL.RUN is told first although PRIEM-D1.RUN was written
  // before it, so the order of telling is not the order of writing.
  ASSERT_EQ(said.size(), 3u);
  EXPECT_NE(said[0].find("Обновление баз данных всех учреждений, начатое 24.12.2026 в 18:00, было прервано."),
            std::string::npos)
      << said[0];
  EXPECT_NE(said[0].find("Не обновлены или обновлены не до конца:\r2 «Второе»"), std::string::npos) << said[0];
  // The text is put together from the record's fields: "org" gives the name in quotes, and D1 from
  // "names" becomes the folder DBF/D1.
  EXPECT_NE(said[1].find("Прием отчетов с носителя в учреждение «МБОУ СОШ № 1» (папка DBF/D1)"), std::string::npos)
      << said[1];
  EXPECT_NE(said[2].find("NEXTRUN.RUN"), std::string::npos) << said[2];
  EXPECT_NE(said[2].find("next-version-run"), std::string::npos) << said[2];
  EXPECT_FALSE(os::Exists(root + "PRIEM-D1.RUN"));
  EXPECT_FALSE(os::Exists(root + "UPDATEALL.RUN"));
  EXPECT_TRUE(os::Exists(root + "NEXTRUN.RUN"));
}

// A user's files under the names the program gives its records and journals, and a user's folder
// named like a replacement's stage: a bare start keeps every one byte for byte, tells no run of
// them, asks nothing and makes nothing new beside them.
TEST_F(StartupTest, AUsersFilesNamedLikeRecordsAndJournalsStayAndNothingIsMadeBesideThem) {
  StartableRoot();
  const std::string root = os::WithSeparator(root_);
  ASSERT_TRUE(os::MakeFolders(root + "DBF/D1"));
  ASSERT_TRUE(os::MakeFolders(root + "DBF/D4"));
  MakeDbf(root + "DBF/D1/Копия.dbf", {{"K", 'C', 4, 0}}, {{Value("a")}});
  MakeDbf(root + "DBF/D1/F1263.DBF", {{"K", 'C', 4, 0}}, {{Value("a")}});
  // Each name is close to one the program uses, but the contents are no full record. The
  // svodall.run in D4 comes nearest: it has a "run" line and lacks the "names" and "started" lines
  // that the PRIEM record of the test above carries. Two files are empty, since an empty file is
  // the user's too.
  const std::map<std::string, std::string> users = {
      {"DBF/D1/Копия.dbf-journal", "мои заметки о копии"},
      {"DBF/D1/F1263.DBF-journal", ""},
      {"DBF/D1/svodall.run", "заметки о своде"},
      {"DBF/D4/svodall.run", "run\tconsolidate-all\n"},
      {"updateall.run", "мой список учреждений"},
      {"UPDATEALL.RUN.txt", "рядом"},
      {"PRIEM-D1.RUN", "принято с флешки"},
      {"priem-d2.run", ""},
      {"RECEIVE-D1.SWAPDIR/notes.txt", "папка пользователя"}};
  for (const auto& [name, bytes] : users) {
    ASSERT_TRUE(os::MakeFolders(os::FolderOf(root + name)));
    ASSERT_TRUE(os::WriteFileSafe(root + name, bytes)) << name;
  }
  // Lists the names in three folders, without going deeper. Comparing the two sets shows files
  // that were added as well as files that went, which the check of the contents alone would not.
  auto entries = [&] {
    std::set<std::string> out;
    for (const char* folder : {"", "DBF/D1/", "DBF/D4/"})
      for (const std::string& e : os::FolderEntryNames(root + folder)) out.insert(folder + e);
    return out;
  };
  const std::set<std::string> before = entries();
  // Three refusals stand ready, yet none may be used: the check on the confirm texts below expects
  // that nothing was asked.
  ui_.confirmAnswers = {false, false, false};
  ASSERT_TRUE(MainStartup());
  AfterStartupDialog();
  for (const auto& [name, bytes] : users) EXPECT_EQ(os::ReadFile(root + name).value_or("(gone)"), bytes) << name;
  EXPECT_EQ(entries(), before);
  EXPECT_TRUE(ui_.texts("confirm").empty());
  // "прерван" is the stem in the message about a cut-off run ("было прервано"), so finding it
  // would mean that one of the user's files was taken for a record.
  for (const std::string& m : messages()) EXPECT_EQ(m.find("прерван"), std::string::npos) << m;
  // The form whose journal's name a user's file holds is not written through it, and says why.
  table::Workspace ws;
  table::WorkArea& w = ws.Use(root + "DBF/D1/F1263.DBF");
  // The record is locked before the write run starts, so the refusal expected below comes from the
  // journal's name being taken, not from a missing lock.
  ASSERT_TRUE(w.RLock(1));
  try {
    table::WriteRun run(w);
    run.Keep({1});
    ADD_FAILURE() << "written over the user's file";
  } catch (const table::TableError& e) {
    EXPECT_NE(std::string(e.what()).find("F1263.DBF-journal"), std::string::npos) << e.what();
  }
  // The file was empty before and must still be empty: the refused run may not leave even a part
  // of its journal in it.
  EXPECT_EQ(os::ReadFile(root + "DBF/D1/F1263.DBF-journal").value_or("(gone)"), "");
  // A table made anew under the name keeps the user's file beside it too.
  table::CreateTable(root + "DBF/D1/Копия.dbf", {{"K", 'C', 4, 0}});
  EXPECT_EQ(os::ReadFile(root + "DBF/D1/Копия.dbf-journal").value_or("(gone)"), "мои заметки о копии");
}

// A form a run cut off midway left half-written is put back at start, told, before anything
// can copy it.
TEST_F(StartupTest, AHalfWrittenFormIsPutBackAtStartAndTold) {
  StartableRoot();
  const std::string form = root_ + "/DBF/D1/F1263.DBF";
  ASSERT_TRUE(os::MakeFolders(root_ + "/DBF/D1"));
  // And a private copy a run built beside it (an import's), cut off with a journal of its own:
  // that is the run's to clear, not a form to put back and name.
  const std::string copy = form + ".0a1b2c3d.tmp";
  // The form and the private copy go through the same cut-off write, so they differ only in name
  // when the start looks at them.
  for (const std::string& table : {form, copy}) {
    MakeDbf(table, {{"K", 'C', 4, 0}, {"N", 'N', 8, 0}}, {{Value("a"), Value(1.0)}, {Value("b"), Value(2.0)}});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      table::Workspace ws;
      table::WorkArea& w = ws.Use(table);
      if (w.RLock(1)) {
        table::WriteRun run(w);
        // Keep puts record 1 into the journal before Put changes it from 1 to 99. In the other
        // order there would be nothing to restore the old value from.
        run.Keep({1});
        w.GoTo(1);
        w.Put(2, Value(99.0));
        ::kill(::getpid(), SIGKILL);
      }
      // Reached only when the lock was not given. The child then ends without a signal, and the
      // WIFSIGNALED check fails in place of a test that proves nothing.
      _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Makes sure the kill really left a journal behind; without one the start would have nothing
    // to put back.
    ASSERT_TRUE(table::JournalPending(table));
  }
  ASSERT_TRUE(MainStartup());
  for (const std::string& m : messages()) EXPECT_EQ(m.find(".tmp"), std::string::npos) << m;
  EXPECT_FALSE(table::JournalPending(form));
  // Field N of the first record reads 1 again, not the 99 the child was writing.
  EXPECT_EQ(ReadDbf(form)[0][1].num(), 1.0);
  bool told = false;
  // The search runs over all messages because the place of this one among the start's messages is
  // not fixed here.
  for (const std::string& m : messages()) told = told || m.find("восстановлена в прежнем виде") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(StartupTest, StartDeclaresTheContextAndMarksNothingChosen) {
  StartableRoot();
  ASSERT_TRUE(MainStartup());
  EXPECT_EQ(ctx_.MEDIKI, 2);
  EXPECT_EQ(VarNum("DU_MEDIK"), 2);
  // The root has an open first quarter, but the start does not choose it: the quarter stays 0 and
  // the captions say so until the user picks a period.
  EXPECT_EQ(ctx_.nKvart, 0);
  EXPECT_EQ(ctx_.nam_peri, "Период не выбран");
  EXPECT_EQ(VarText("PERIOD"), "Период не выбран ");
  EXPECT_EQ(VarText("nvvnamp"), "Период не выбран");
  EXPECT_EQ(VarNum("IOTH"), 2);  // the first quarter's catalogue was loaded once
  EXPECT_EQ(ctx_.CHE, 1);
  EXPECT_EQ(ctx_.Imma, "Организация не выбрана");
  EXPECT_EQ(vars_.Get("DASE").date(), Date::FromYmd(2021, 5, 17));
  EXPECT_EQ(VarText("DATTEX"), "\"17\" мая 2021г.    ");
  for (int i = 1; i <= 440; ++i) ASSERT_TRUE(vars_.Exists("A" + std::to_string(i)));
  for (int i = 1; i <= 650; ++i) ASSERT_EQ(vars_.GetNum("AA" + std::to_string(i)), 0);
  EXPECT_EQ(CollectorNames().size(), 469u);
  std::set<std::string> unique(CollectorNames().begin(), CollectorNames().end());
  // The set drops repeated names, so an equal size of 469 proves that no collector name occurs
  // twice.
  EXPECT_EQ(unique.size(), 469u);
  for (const auto& n : CollectorNames()) ASSERT_TRUE(vars_.Exists(n)) << n;
  EXPECT_EQ(vars_.GetNum("KWRP853"), 0);
  // Role 2: the reminder-mail button is hidden.
  EXPECT_FALSE(MainWindow().buttons[14]->isVisible());
  EXPECT_TRUE(MainWindow().buttons[13]->isVisible());
  gui::Dialog* banner = CurrentBanner();
  ASSERT_NE(banner, nullptr);
}

TEST_F(StartupTest, AStartupTableWithoutItsCaptionFieldEndsTheRunWithAMessageAndALogEntry) {
  MakeRegim();
  // MANE2 is left out, so the table is found and opens but the settings cannot be read from it.
  // That is an error, not the case of a missing table, and it goes to the log as well as to the
  // user.
  MakeDbf(Puti(), {{"PUTR", 'C', 254, 0}, {"ZNAH", 'N', 3, 0}},
          {{Value(""), Value(0)}, {Value(root_ + "/"), Value(1)}, {Value(root_ + "/"), Value(1)}, {Value(""), Value(0)}});
  AppSys();
  EXPECT_NE(Main(), 0);
  const auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  // rfind from position 0 matches only at the very start, so this checks that the message begins
  // with these words.
  EXPECT_EQ(m[0].rfind("Ошибка при запуске программы.\r", 0), 0u) << m[0];
  EXPECT_NE(m[0].find(ErrorLogPath()), std::string::npos);
  const auto log = os::ReadFile(ErrorLogPath());
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("Запуск программы: "), std::string::npos);
  // The error came while the settings were being read, and still no table may remain open after
  // Main returns.
  EXPECT_EQ(ws_.Current(), nullptr);
}

// Every error is added at the end of the log, the file itself kept (not read and written anew);
// a link in the log's place is replaced, what it points to left alone.
TEST_F(StartupTest, TheErrorLogIsAddedToInPlace) {
  const std::string log = ErrorLogPath();
  ASSERT_TRUE(os::WriteFileSafe(log, "earlier\n"));
  struct stat before {};
  ASSERT_EQ(::stat(log.c_str(), &before), 0);
  LogError("Проверка", "первая");
  LogError("Проверка", "вторая");
  struct stat after {};
  ASSERT_EQ(::stat(log.c_str(), &after), 0);
  // The same inode means the same file was added to. Writing a new file and renaming it over the
  // log would give another number.
  EXPECT_EQ(after.st_ino, before.st_ino);
  const std::string text = os::ReadFile(log).value_or("");
  EXPECT_EQ(text.rfind("earlier\n", 0), 0u) << text;
  const std::size_t first = text.find("  Проверка: первая\n"), second = text.find("  Проверка: вторая\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);

  const std::string elsewhere = root_ + "/elsewhere.txt";
  ASSERT_TRUE(os::WriteFileSafe(elsewhere, "kept"));
  ASSERT_TRUE(os::EraseFile(log));
  // An append that followed the link would end up in elsewhere.txt, so that file's "kept" is
  // compared after the third entry.
  ASSERT_EQ(::symlink(elsewhere.c_str(), log.c_str()), 0);
  LogError("Проверка", "третья");
  EXPECT_EQ(os::KindAt(log), os::EntryKind::File);
  EXPECT_EQ(os::ReadFile(elsewhere).value_or(""), "kept");
  EXPECT_NE(os::ReadFile(log).value_or("").find("Проверка: третья"), std::string::npos);
}

TEST_F(StartupTest, ARequisitesTableThatCannotBeOpenedIsReportedNotSkipped) {
  // The file exists, so the message about a missing table does not fit; the failure to open it
  // must reach the user and the log as an error of its own.
  os::WriteFileSafe(P("REGIM.DBF"), "not a table");
  MakePuti({Rec("", "", 0), Rec(root_ + "/", "Тип учреждения", 1), Rec(root_ + "/", "Пользователь", 1),
            Rec("", "", 0)});
  AppSys();
  EXPECT_NE(Main(), 0);
  const auto m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_NE(m[0].find("не удалось открыть таблицу реквизитов"), std::string::npos) << m[0];
  const auto log = os::ReadFile(ErrorLogPath());
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("реквизитов"), std::string::npos);
}

TEST_F(StartupTest, RequisitesOfAnEmptyFolderAreReadFromTheProgramFolder) {
  // Only two of the requisites fields are present, and the settings step must still succeed
  // without the others.
  MakeDbf(os::WithSeparator(prog_) + "REGIM.DBF", {{"BANK", 'C', 40, 0}, {"INNO", 'C', 12, 0}},
          {{Value("Управление"), Value("7700000001")}});
  // The second record is captioned but its path is empty, which sends the search for REGIM.DBF to
  // the program folder; the data root has no such table in this test.
  MakePuti({Rec("", "", 0), Rec("", "Тип учреждения", 1), Rec(root_ + "/", "Пользователь", 1), Rec("", "", 0)});
  ASSERT_TRUE(AN_SETI());
  EXPECT_EQ(VarText("IIINN"), "7700000001  ");
}

TEST_F(StartupTest, AHugeRangeMarkerInReceivedCheckFormulasIsMalformedAndTheProgramStarts) {
  MakeRegim();
  MakePuti({Rec("", "", 0), Rec(root_ + "/", "Тип учреждения", 1), Rec(root_ + "/", "Пользователь", 1),
            Rec("", "", 0)});
  MakeOpenPeriod("211.DBF");
  // 9999999999 is beyond the largest 32-bit signed number, 2147483647, so the marker cannot be
  // taken as a range of cells. The formula has to be turned down before the number is used as a
  // count or an index.
  MakeForm("FORM211.DBF", {{Value("A1"), Value("Итог"), Value(1), Value(0), Value(0), Value("[[A1+A9999999999]]"),
                            Value("010"), Value("")}});
  AppSys();
  ctx_.GODD = 2021;
  BuildPeriodCaptions();
  // The start has to return true: one bad formula costs a single message and does not end the
  // program.
  ASSERT_TRUE(RunStartupGuarded([] { return MainStartup(); }));
  EXPECT_EQ(messages(), std::vector<std::string>{"Ошибка в проверочной формуле номер   1. Не берем формулу"});
  EXPECT_EQ(AllTrim(Arr("FORMYLA").at(0).str()), "A1");
}

TEST_F(StartupTest, ConsolidatingBodyKeepsTheReminderButton) {
  MakeRegim();
  MakePuti({Rec("", "", 0), Rec(root_ + "/", "Тип учреждения", 1), Rec(root_ + "/", "Пользователь", 1),
            Rec("", "", 0)});
  AppSys();
  // Neither a period table nor a year is set up here, and the start still goes through.
  ASSERT_TRUE(MainStartup());
  // The counterpart of the context test, where kind 2 hides button 14; with kind 1 it must stay.
  EXPECT_TRUE(MainWindow().buttons[14]->isVisible());
}

TEST_F(StartupTest, QuitAsksAndEndsOnlyOnYes) {
  // The quit flag outlives a single test, so it is cleared here and again at the end; left set, it
  // would end the main loop of a later test at once.
  ResetQuitForTests();
  ui_.confirmAnswers = {false};
  AppQuit();
  EXPECT_FALSE(QuitRequested());
  EXPECT_EQ(ui_.texts("confirm"), std::vector<std::string>{"Вы хотите завершить работу ?"});
  EXPECT_EQ(ui_.titles("confirm"), std::vector<std::string>{"Выход"});
  MakeRegim();
  // Opened so that a confirmed quit has a table to close.
  ws_.Use(P("REGIM.DBF"));
  ui_.confirmAnswers = {true};
  AppQuit();
  EXPECT_TRUE(QuitRequested());
  EXPECT_EQ(ws_.Current(), nullptr);
  ResetQuitForTests();
}

TEST_F(StartupTest, ClosingTheMainWindowRunsTheQuitQuestion) {
  RegisterShellActions();
  ResetQuitForTests();
  AppSys();
  ui_.confirmAnswers = {false};
  // Posting only queues the event; the question is asked when DispatchWaitingEvents hands it to
  // the window.
  gui::PostAppEvent(gui::ev::Close, Value(), Value(), MainWindow().window.get());
  gui::DispatchWaitingEvents();
  EXPECT_EQ(ui_.texts("confirm").size(), 1u);
  EXPECT_FALSE(QuitRequested());
  // After a No the window must still exist, so the Close event itself may not destroy it.
  EXPECT_TRUE(MainWindow().window->status());
}

TEST_F(StartupTest, UnexpectedErrorsAreCaughtLoggedAndTablesClosed) {
  RegisterShellActions();
  MakeRegim();
  // Opens a table and then throws, leaving it open for the error boundary to close. The boundary
  // gives the caller an empty value in place of the exception.
  RegisterAction("Broken", [this](const ActionArgs&) -> Value {
    ws_.Use(P("REGIM.DBF"));
    throw table::TableError("Файл повреждён", P("X.DBF"));
  });
  EXPECT_TRUE(CallAction("Broken").IsNil());
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("Непредвиденная ошибка"), std::string::npos);
  EXPECT_EQ(ws_.Current(), nullptr);
  const auto log = os::ReadFile(ErrorLogPath());
  ASSERT_TRUE(log.has_value());
  EXPECT_NE(log->find("Broken: Файл повреждён"), std::string::npos);
  // The program goes on: the next action runs.
  EXPECT_EQ(CallAction("Spra1").num(), 0);
}

TEST_F(StartupTest, AnErrorInsideADialogButtonLeavesTheDialogItsTable) {
  RegisterShellActions();
  MakeRegim();
  auto& own = ws_.Use(P("REGIM.DBF"), {.alias = "OWN"});  // the entry dialog's table
  own.GoTo(1);
  const int ownArea = own.number();
  RegisterAction("BrokenButton", [this](const ActionArgs&) -> Value {
    // The same file under another alias, in a work area of its own, which becomes the current one.
    // The boundary has to close this area and select OWN again, still on record 1.
    ws_.Use(P("REGIM.DBF"), {.alias = "MINE"});
    throw std::runtime_error("сбой");
  });
  CallAction("BrokenButton");
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(ws_.Find("MINE"), nullptr) << "what the action opened is closed";
  ASSERT_NE(ws_.Find("OWN"), nullptr) << "the dialog's table stays open";
  EXPECT_EQ(ws_.CurrentNumber(), ownArea);
  EXPECT_EQ(ws_.Current()->RecNo(), 1);
  EXPECT_NE(messages()[0].find("Таблицы, открытые этим действием, закрыты"), std::string::npos);
  // OWN was opened outside the action, so the boundary rightly left it and the test closes it
  // itself.
  ws_.CloseAll();
}

TEST_F(StartupTest, AnErrorInsideADialogGivesTheWindowAndFocusBack) {
  RegisterShellActions();
  AppSys();
  gui::Part* window = gui::AppWindow();
  gui::Part* focus = gui::AppFocus();
  ASSERT_NE(window, nullptr);
  RegisterAction("BrokenDialog", [](const ActionArgs&) -> Value {
    // Declared before the dialog because the dialog is given its address: locals are destroyed in
    // reverse order, so the flag is still there while the exception takes the dialog down.
    bool done = false;
    auto dlg = MakeModalDialog(DialogLayout{}, &done);
    // Application modality holds the main window disabled, which is what the last check needs to
    // see undone.
    dlg->setModalState(gui::modal::Application);
    gui::SetAppWindow(dlg.get());
    gui::SetAppFocus(dlg.get());
    throw std::runtime_error("сбой");  // the dialog goes without its EndDialog
  });
  // Taken before the call, so that a dialog left behind on the desktop would show as a difference
  // in the lists.
  const auto dialogsBefore = gui::AppDesktop()->childList();
  CallAction("BrokenDialog");
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(gui::AppWindow(), window);
  EXPECT_EQ(gui::AppFocus(), focus);
  // The dialog is gone and no longer holds the main window disabled.
  EXPECT_EQ(gui::AppDesktop()->childList(), dialogsBefore);
  ASSERT_NE(window->widget(), nullptr);
  EXPECT_TRUE(window->widget()->isEnabled());
}

TEST_F(StartupTest, StartRegistersTheShellCatalogAndEditorFunctions) {
  RegisterShellActions();
  // Checks only that the names are registered; none of the functions is called.
  for (const char* name : {"Vibr_Peri", "NOVIP", "VVOD_DAT2", "AppQuit", "Spra1", "ABOUT_TR", "ABOUT2",
                           "GoToTrelvikSoft", "DunmereEmail", "ShowHelp", "InfoBox", "osttat", "Vibor_Podr",
                           "Vibor_OTHE", "Vibor_SVOD", "Sprav1", "Sprav2", "Sprav3", "Sprav4", "Sprav5", "Sprav33",
                           "SpravSono", "PRIEM2", "Korrekt"})
    EXPECT_TRUE(HasAction(name)) << name;
}

TEST_F(StartupTest, TheWholeProgramStartsChoosesAPeriodAndQuits) {
  MakeRegim();
  MakePuti({Rec("", "", 0), Rec(root_ + "/", "Тип учреждения", 1), Rec(root_ + "/", "Пользователь", 1),
            Rec("", "", 0)});
  // The name is made of the year's last two digits and the quarter: 213 is the third quarter of
  // 2021, the period chosen below and expected in nam_peri.
  MakeOpenPeriod("213.DBF");
  ResetQuitForTests();
  ui_.confirmAnswers = {false, true};  // the first close is declined, the second confirmed
  SetDialogShownHookForTests([](const std::string& id, gui::Dialog& dlg) {
    // Other dialogs pass through the hook too; without this check they would post the same events
    // again.
    if (id != "VVOD_DAT3") return;
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), FindPartByName(&dlg, "period3"));
    // All four events are queued at once and taken in order: the dialog uses up the choice and its
    // "ok", and the two close requests remain for the main loop.
    gui::PostAppEvent(gui::ev::Activate, Value(), Value(), FindPartByName(&dlg, "ok"));
    // After the dialog: the main loop gets two close requests of the main window.
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), RootWindow());
    gui::PostAppEvent(gui::ev::Close, Value(), Value(), RootWindow());
  });
  EXPECT_EQ(RunTamrel(), 0);
  // The hook is shared by the whole test program and would otherwise act on dialogs of later
  // tests.
  SetDialogShownHookForTests({});
  EXPECT_TRUE(QuitRequested());
  EXPECT_EQ(ctx_.nKvart, 3);
  EXPECT_EQ(ctx_.nam_peri, "3 квартал 2021");
  EXPECT_EQ(ui_.texts("confirm").size(), 2u);
  EXPECT_EQ(ws_.Current(), nullptr);
  ResetQuitForTests();
}

TEST_F(StartupTest, WithoutTheStartupTableTheProgramEnds) {
  // The missing settings reach the caller as exit code 1, after the same single message that
  // AN_SETI gives.
  EXPECT_EQ(RunTamrel(), 1);
  EXPECT_EQ(messages(), std::vector<std::string>{"НЕ НАЙДЕНА БАЗА ДАННЫХ PUTI.DBF. ДАЛЬНЕЙШАЯ РАБОТА НЕВОЗМОЖНА."});
}

}  // namespace
}  // namespace tamrel::testing
