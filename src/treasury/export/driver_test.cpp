/*
 * Runs the treasury text export from end to end through CreatELBU, on form tables made under a
 * test root and with a scripted user interface in place of dialogs. A test sets the working
 * context and the tables, queues answers for the save dialog and the overwrite question, calls the
 * export, then compares the recorded messages and the written file. The fixture's context, UI
 * script and clock are shared with the code under test, so answers must be queued before the call
 * and the script cleared between two calls in one test. Exact message counts matter: they show
 * that a refusal stopped the run and that nothing further was said.
 */
#include "treasury/export/driver.h"

#include "catalog/school.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/testing.h"
#include "platform/text/codepage.h"
#include "treasury/format/exchange_file.h"
#include "treasury/export/treasury_fixture.h"
#include "ui/test_app.h"

namespace tamrel::treasury {
namespace {

using testfix::Line737;

// The scripted UI is declared before the scope that installs it, so it is destroyed after that
// scope ends. The clock is fixed because the exported file carries the current date in its
// producer field; the destructor drops the fixed date so that it does not outlast the test.
struct Driver : ::testing::Test {
  testfix::Root r;
  gui::ScriptedUi ui;
  gui::ScopedUi scoped{ui};

  Driver() {
    uitest::EnsureApp();
    os::SetClockForTests(os::DateTime{2026, 10, 5, 9, 0, 0});
  }
  ~Driver() override { os::SetClockForTests(std::nullopt); }

  // The suffix 263 is year 26 and quarter 3, the same ending the driver appends to a stem, so the
  // table is found only while the context stays at that period. The two lines land in different
  // tables of the file: 010 in the first, 223 in the second.
  void Make737(const std::string& stem = "F737") {
    testing::MakeDbf(r.Institution(stem + "263.DBF"), testfix::Structure737(),
                     {Line737(10, "010", {250, 120.5}), Line737(223, "223", {100})});
  }
  std::vector<std::string> Messages() const { return ui.texts("message"); }
  // Spelled out by hand instead of calling GetDir_TXT_SAVE, so that the path rule is checked
  // against an independent text. It holds for a report that is not consolidated, with the
  // fixture's ИНН, year 2026 and quarter 3.
  std::string Proposed(const std::string& code) const {
    return r.ctx.MARV + "FK_EXPORT/7701234567/2026_3/" + code + ".TXT";
  }
};

const std::string kCR = "\r";

// Several cases break more than one condition at once, and the single message expected is the one
// checked first. The "year" case, for instance, also has no consolidated kind and a wrong MEDIKI,
// yet only the year is reported. Moving a check in CreatELBU changes which text appears here.
TEST_F(Driver, RefusalsInTheirOrder) {
  const struct {
    const char* name;
    void (*setup)(WorkContext&);
    int code;
    const char* text;
    const char* title;
  } cases[] = {
      {"year", [](WorkContext& c) { c.GODD = 2016, c.CHE = 3, c.NUFA = 0, c.MEDIKI = 2; }, 1,
       "Выгрузка возможна с 2017 года.", ""},
      {"no kind", [](WorkContext& c) { c.CHE = 3, c.NUFA = 0, c.GLAVVA = ""; }, 1,
       "Не определен вид сводного отчета\rВыгрузка невозможна.", "Внимание!"},
      {"chapter before institution", [](WorkContext& c) { c.kodorg = 0, c.GLAVVA = "", c.MEDIKI = 2; }, 1,
       "Для выбранного учреждения не указан Код Главы в СПРАВОЧНИКЕ УЧРЕЖДЕНИЙ\rВыгрузка невозможна.", "Внимание!"},
      {"type 2", [](WorkContext& c) { c.MEDIKI = 2, c.kodorg = 0; }, 1,
       "Тестовый режим.\rВыгрузка для данной формы невозможна.", ""},
      {"type 0", [](WorkContext& c) { c.MEDIKI = 0; }, 7, "Тестовый режим.\rВыгрузка для данной формы невозможна.", ""},
      {"unknown code", [](WorkContext&) {}, 918, "Тестовый режим.\rВыгрузка для данной формы невозможна.", ""},
      {"no institution", [](WorkContext& c) { c.kodorg = 0, c.nKvart = 0; }, 1,
       "Не выбрана организация.\rВыгрузка невозможна.", ""},
      {"no period", [](WorkContext& c) { c.nKvart = 0; }, 1, "Не выбран период отчета.\rВыгрузка невозможна.", ""},
  };
  for (const auto& c : cases) {
    // The setups edit the context that CreatELBU reads, so it is copied and put back; otherwise
    // one case's faults would leak into the next.
    const WorkContext saved = r.ctx;
    c.setup(r.ctx);
    ui.clear();
    CreatELBU(c.code);
    ASSERT_EQ(Messages().size(), 1u) << c.name;
    EXPECT_EQ(Messages()[0], c.text) << c.name;
    EXPECT_EQ(ui.titles("message")[0], c.title) << c.name;
    EXPECT_TRUE(ui.texts("progress").empty()) << c.name;  // no bar before the refusals pass
    r.ctx = saved;
  }
}

TEST_F(Driver, NotReadyNamesEachMissingItemThenFails) {
  r.ctx.ry5 = "", r.ctx.ry2 = "", r.ctx.RYKOV_POLN = "";
  CreatELBU(1);
  // Code 1 gives the stem F737, and institution 1 gives the folder D1.
  const std::string table = r.ctx.MARV + "DBF/D1/F737263.DBF";
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Не найдена база данных отчета: " + table,
                                                  "Не заполнен ИНН подразделения\xC2\xA0: Учреждение 1",
                                                  "Не заполнено ФИО руководителя подразделения : Учреждение 1",
                                                  kFailureText}));
  EXPECT_EQ(ui.titles("message").back(), "Ошибка");
  // The output folder is made just before the save dialog, so a run stopped by the readiness test
  // leaves none behind.
  EXPECT_FALSE(os::FolderExists(r.ctx.MARV + "FK_EXPORT"));

  ui.clear();
  // ry2 is still empty here: the full name in RYKOV_POLN is enough by itself, so only the missing
  // table is left to report.
  r.ctx.ry5 = "7701234567", r.ctx.RYKOV_POLN = "Иванов Иван Иванович";
  CreatELBU(2);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Не найдена база данных отчета: " + r.ctx.MARV +
                                                      "DBF/D1/F73B263.DBF",
                                                  kFailureText}));
}

// A missing second table only warns and the run goes on, so the warning comes before the readiness
// test's report on the main table.
TEST_F(Driver, SecondPartWarningComesFirst) {
  CreatELBU(723);
  ASSERT_GE(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], "Не найдена 2-я часть формы - 4.Аналитическая информация по выбытиям.\rВыгрузка неполная.");
  EXPECT_EQ(Messages()[1], "Не найдена база данных отчета: " + r.ctx.MARV + "DBF/D1/F723263.DBF");
}

TEST_F(Driver, ATableWithoutAFieldSaysSoThroughTheFailurePath) {
  // 0503779: any one of its activity tables is enough to go on; this one lacks N2.
  testing::MakeDbf(r.Institution("F79B263.DBF"), {{"KODN", 'N', 5, 0}, {"N1", 'N', 15, 2}}, {});
  // The readiness test lets this run through on the F79B table, so the refusal comes later,
  // through Fail, which shows the reason and then the general text: two messages.
  CreatELBU(779);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_NE(Messages()[0].find("0503779"), std::string::npos);
  EXPECT_EQ(Messages()[1], kFailureText);
}

TEST_F(Driver, ExportWritesTheFileAndSaysSo) {
  Make737();
  // The dialog is answered with the very name it proposes; the driver has made that folder by
  // then.
  ui.fileAnswers.push_back(Proposed("337zQ01"));
  CreatELBU(1);
  ASSERT_EQ(ui.texts("save").size(), 1u);
  // With no notes, recoded or differently written codes, the three appended texts are empty and
  // the message ends at the path.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Отчет сформирован\xC2\xA0\r\r" + Proposed("337zQ01")}));
  EXPECT_EQ(ui.titles("message")[0], kSaveTitle);
  ExchangeFile f;
  std::string error;
  ASSERT_TRUE(ParseExchangeFile(os::ReadFile(Proposed("337zQ01")).value_or(""), f, &error)) << error;
  EXPECT_EQ(f.formCode, "337z");
  EXPECT_EQ(f.reportDate, "01.10.2026");
  ASSERT_EQ(f.tables.size(), 4u);
  // Amounts are written with two decimals, so 120.5 becomes 120.50, while an empty amount is a
  // bare 0.
  EXPECT_EQ(f.tables[0].rows, (std::vector<std::string>{"010|***|250.00|120.50|0|0|0|0|0|"}));
  EXPECT_EQ(f.tables[1].rows, (std::vector<std::string>{"200|244|100.00|0|0|0|0|0|0|"}));
  EXPECT_EQ(f.producer, "Trelvik 2026.10.05");
}

TEST_F(Driver, LinesNoRuleWritesAreNamedAfterTheFile) {
  // 0503769 (4): one account total and 25 lines with amounts that are neither codes nor totals.
  table::Structure s{{"KODPOKAZ", 'N', 15, 0}, {"NAME", 'C', 60, 0}, {"K1", 'N', 9, 0}};
  for (int k = 1; k <= 13; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
  // Record 1 (i = 0) is the account line with K1 20531; records 2 to 26 carry an amount of 5 but
  // zero codes, so 25 lines are left over for the notes.
  std::vector<testing::Row> lines;
  for (int i = 0; i < 26; ++i) {
    testing::Row line{Value(0.0), Value(i ? "Строка без кода" : "Счет"), Value(i ? 0.0 : 20531.0)};
    for (int k = 1; k <= 13; ++k) line.push_back(Value(k == 1 ? 5.0 : 0.0));
    lines.push_back(line);
  }
  testing::MakeDbf(r.Institution("F69G263.DBF"), s, lines);
  ui.fileAnswers.push_back(Proposed("359zQ01"));
  CreatELBU(914);
  ASSERT_EQ(Messages().size(), 1u);
  const std::string m = Messages()[0];
  EXPECT_EQ(m.rfind("Отчет сформирован\xC2\xA0\r\r" + Proposed("359zQ01") + "\r\rНе выгружены строки с суммами", 0), 0u) << m;
  EXPECT_NE(m.find("\rзапись 2 (Строка без кода): K1 0, KODPOKAZ 0\r"), std::string::npos) << m;
  // The message shows 20 of the 25 lines, records 2 to 21, so record 22 must be absent and the
  // tail counts the remaining 5.
  EXPECT_NE(m.find("\rзапись 21 "), std::string::npos) << m;
  EXPECT_EQ(m.find("запись 22 "), std::string::npos) << m;
  // The rest counted, the whole list kept beside the file.
  const std::string tail = "\r... и еще 5 (весь список: " + Proposed("359zQ01") + ".log)";
  EXPECT_EQ(m.substr(m.size() - tail.size()), tail) << m;
  EXPECT_NE(os::ReadFile(Proposed("359zQ01") + ".log").value_or("").find("запись 26 (Строка без кода)"), std::string::npos);
  ExchangeFile f;
  std::string error;
  ASSERT_TRUE(ParseExchangeFile(os::ReadFile(Proposed("359zQ01")).value_or(""), f, &error)) << error;
  EXPECT_EQ(f.tables[0].rows.size(), 1u);
}

TEST_F(Driver, SaveDialogCancelReplaceAndExtension) {
  Make737();
  // Cancelled: the proposed folder is made, nothing written, nothing said.
  CreatELBU(1);
  EXPECT_TRUE(Messages().empty());
  // The folder is created before the dialog opens, so it remains even though the user cancelled.
  EXPECT_TRUE(os::FolderExists(os::FolderOf(Proposed("337zQ01"))));
  EXPECT_FALSE(os::FileExists(Proposed("337zQ01")));

  // A name without ".txt" gets ".TXT".
  ui.clear();
  const std::string bare = r.root.File("out/report");
  ui.fileAnswers.push_back(bare);
  CreatELBU(1);
  EXPECT_TRUE(os::FileExists(bare + ".TXT"));

  // An existing file: asked first; No brings the dialog back (cancelled here), old file kept.
  ui.clear();
  os::WriteFileSafe(bare + ".TXT", "old");
  // Two answers are needed because a No returns to the dialog: the first picks the existing file,
  // the second cancels and ends the loop.
  ui.fileAnswers = {bare + ".TXT", std::nullopt};
  ui.confirmAnswers = {false};
  CreatELBU(1);
  EXPECT_EQ(ui.texts("confirm").size(), 1u);
  EXPECT_EQ(ui.texts("save").size(), 2u);
  EXPECT_EQ(os::ReadFile(bare + ".TXT").value_or(""), "old");
  EXPECT_TRUE(Messages().empty());
}

// The chosen name in another letter case than the user's file that holds it: the question and the
// message name that file, and nothing is written beside it; a link to nothing there is named, and
// the dialog shown again.
TEST_F(Driver, TheQuestionAndTheMessageNameTheFileOfTheChosenNameInAnyLetterCase) {
  Make737();
  const std::string users = r.root.File("out/b.txt");
  os::WriteFileSafe(users, "user's own");
  // The name gets its extension before the search for an existing file, so "B" becomes "B.TXT" and
  // meets b.txt.
  ui.fileAnswers = {r.root.File("out/B"), std::nullopt};
  ui.confirmAnswers = {false};
  CreatELBU(1);
  ASSERT_EQ(ui.texts("confirm").size(), 1u);
  EXPECT_EQ(ui.texts("confirm")[0], "Файл " + users + " уже существует (его имя отличается от выбранного «B.TXT» " +
                                        "только регистром букв; программа не различает такие имена).\rЗаменить его?");
  EXPECT_EQ(os::ReadFile(users).value_or(""), "user's own");
  EXPECT_TRUE(Messages().empty());

  ui.clear();
  ui.fileAnswers = {r.root.File("out/B.TXT")};
  ui.confirmAnswers = {true};
  CreatELBU(1);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].find("Отчет сформирован\u00A0\r\r" + users), 0u) << Messages()[0];
  EXPECT_NE(os::ReadFile(users).value_or(""), "user's own");
  // The listing proves that the existing file was rewritten under its own spelling, with no B.TXT
  // made next to it.
  EXPECT_EQ(os::FolderEntryNames(r.root.File("out")), std::vector<std::string>{"b.txt"});

  ui.clear();
  const std::string link = r.root.File("out/L.TXT");
  std::filesystem::create_symlink(r.root.File("out/gone.TXT"), link);
  ui.fileAnswers = {link, std::nullopt};
  CreatELBU(1);
  // A dangling link is turned down with a message, not offered for replacement, so no confirmation
  // is asked and the dialog opens a second time.
  EXPECT_TRUE(ui.texts("confirm").empty());
  EXPECT_EQ(ui.texts("save").size(), 2u);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "На месте файла «" + link + "» — символическая ссылка на «" + r.root.File("out/gone.TXT") +
                               "» (такого файла нет); файл выгрузки туда не записывается.\rВыберите другое имя файла.");
  EXPECT_FALSE(std::filesystem::exists(r.root.File("out/gone.TXT")));
}

TEST_F(Driver, AReadOnlyTargetFailsWithoutSuccess) {
  Make737();
  const std::string path = r.root.File("out/ro.TXT");
  os::WriteFileSafe(path, "old");
  ::chmod(path.c_str(), 0444);
  ui.fileAnswers.push_back(path);
  ui.confirmAnswers = {true};
  CreatELBU(1);
  // A failed write joins its reason and the general text in one box, unlike Fail, which shows two.
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find(kFailureText), std::string::npos);
  EXPECT_EQ(Messages()[0].find("Отчет сформирован"), std::string::npos);
  EXPECT_EQ(os::ReadFile(path).value_or(""), "old");
  ::chmod(path.c_str(), 0644);
}

TEST_F(Driver, AnInnThatIsNoBareNameOfDigitsIsRefused) {
  Make737();
  for (const char* inn : {"../x", "77/01", "77 01"}) {
    ui.clear();
    r.ctx.ry5 = inn;
    CreatELBU(1);
    ASSERT_EQ(Messages().size(), 2u) << inn;
    EXPECT_NE(Messages()[0].find("ИНН"), std::string::npos);
    EXPECT_EQ(Messages()[1], kFailureText);
    EXPECT_TRUE(ui.texts("save").empty());
  }
  // The proposed path is already built from the ИНН when the check runs, but folders are made only
  // after it, so a value such as "../x" creates nothing on disk.
  EXPECT_FALSE(os::Exists(r.ctx.MARV + "FK_EXPORT"));
}

// The one judge of the institution's requisites: an ИНН the XML export and the send refuse is
// refused here as well, not written into the file and its folder's name.
TEST_F(Driver, AnInnTheOtherExportsRefuseIsRefused) {
  Make737();
  // Two of these have nine and eleven digits; the other two have ten, so a length test alone would
  // let them through.
  for (const char* inn : {"7711111111", "770123456", "0012345678", "77012345678"}) {
    ui.clear();
    r.ctx.ry5 = inn;
    CreatELBU(1);
    ASSERT_EQ(Messages().size(), 2u) << inn;
    EXPECT_EQ(Messages()[0], IdentityFault("ИНН подразделения", inn, Identity::Inn) + " " + kInstitutionsBookHint +
                                 ": " + r.ctx.Imma)
        << inn;
    EXPECT_EQ(Messages()[1], kFailureText);
    EXPECT_TRUE(ui.texts("save").empty());
  }
  EXPECT_FALSE(os::Exists(r.ctx.MARV + "FK_EXPORT"));
}

TEST_F(Driver, ConsolidatedExportKeepsTheSharedContext) {
  r.ctx.CHE = 3, r.ctx.NUFA = 12, r.ctx.KO_NUFA = 435;
  r.ctx.kodorg = 0, r.ctx.ry5 = "", r.ctx.ry2 = "", r.ctx.GLAVVA = "";
  // The table folder is S, then quarter 3, then NUFA 12, while the output folder uses KO_NUFA 435;
  // the two numbers are not interchangeable.
  testing::MakeDbf(r.root.File("DBF/S312/F737263.DBF"), testfix::Structure737(), {Line737(10, "010", {1})});
  const std::string expected = r.ctx.MARV + "FK_EXPORT/SVOD_KOD435/2026_3/337zQ01.TXT";
  EXPECT_EQ(GetDir_TXT_SAVE("337zQ01"), expected);
  ui.fileAnswers.push_back(expected);
  CreatELBU(1);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_TRUE(os::FileExists(expected));
  // The export fills its blank code, ИНН and head's name with placeholders in its own
  // ExportContext. Writing them to the shared context instead would break these three checks.
  EXPECT_EQ(r.ctx.kodorg, 0);
  EXPECT_EQ(r.ctx.ry5, "");
  EXPECT_EQ(r.ctx.ry2, "");
}

TEST_F(Driver, ProposedNames) {
  EXPECT_EQ(GetDir_TXT_SAVE("330Y01"), Proposed("330Y01"));
  // Padding around the ИНН is trimmed, so it does not reach the folder name.
  r.ctx.ry5 = " 7701234567  ";
  EXPECT_EQ(GetDir_TXT_SAVE("330Y01"), Proposed("330Y01"));
  r.ctx.CHE = 3, r.ctx.KO_NUFA = 12, r.ctx.GODD = 2021, r.ctx.nKvart = 2;
  EXPECT_EQ(GetDir_TXT_SAVE("337zQ01"), r.ctx.MARV + "FK_EXPORT/SVOD_KOD12/2021_2/337zQ01.TXT");
}

// No data root chosen: the proposed name is refused by name, never one under the disk's root.
TEST_F(Driver, NoDataRootIsAFailureNotTheRoot) {
  r.ctx.MARV = "";
  // The exception leaves GetDir_TXT_SAVE itself, before any path is put together, so callers have
  // to expect it.
  EXPECT_THROW(GetDir_TXT_SAVE("330Y01"), os::PathError);
}

TEST_F(Driver, YearEndKindsKeepQ01AndTheirOwnDate) {
  r.ctx.nKvart = 4;
  testing::MakeDbf(r.Institution("F737264.DBF"), testfix::Structure737(), {Line737(10, "010", {1})});
  ui.fileAnswers = {std::nullopt};
  CreatELBU(1);
  // In quarter 4 an ordinary kind gets Y01. Cancelling is enough here, since only the proposed
  // name is examined.
  EXPECT_NE(ui.texts("save")[0].find("337zY01"), std::string::npos);
  ui.clear();
  const std::string path = r.root.File("out/m.TXT");
  ui.fileAnswers = {path};
  // This kind has a monthlyDate, which keeps the Q01 suffix even in quarter 4; the date in the
  // file is then 31.12 of the report year.
  CreatELBU(10016);
  ExchangeFile f;
  std::string error;
  ASSERT_TRUE(ParseExchangeFile(os::ReadFile(path).value_or(""), f, &error)) << error;
  EXPECT_EQ(f.reportDate, "31.12.2026");
  EXPECT_EQ(f.periodKind, "4");
}

}  // namespace
}  // namespace tamrel::treasury
