// ZA_IZ_FK through runaction on a fresh demo root, institution 2, nine months of 2026: every
// demo form with a treasury file loaded and compared line by line with the file and with the
// form as it was; "n" changes nothing; a file of another period and a row locked by another
// process are refused; the treasury export of the forms it has, imported back, gives the
// figures again.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "forms/formmodel.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/internal.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "runaction_run.h"
#include "treasury/format/exchange_file.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// A demo form and how its file's lines carry their amounts: after `leading` code fields,
// `count` amounts into N<first>…; `tables` the blocks the form reads (bit t-1 for table t).
struct DemoForm {
  const char* stem;
  const char* fileCode;
  unsigned tables;
  int leading, first, count;
  std::vector<std::string> notLoaded;  // the message's list of lines not loaded
  std::vector<std::string> lost;       // KODSTR of rows whose figures the file does not bring back
  int otherLines = 0;                  // lines of another block and layout, loaded too
  int otherCells = 0;                  // the cells those lines hold
};

const unsigned T1 = 1, T12 = 3, T3 = 4, T4 = 8;

const std::vector<DemoForm>& DemoForms() {
  static const std::vector<DemoForm> forms{
      // The balance sheet's file holds the off-balance rows too: the certificate's, not listed.
      {"F1", "330", T12, 1, 1, 8, {}, {}},
      {"F300", "VVVV", T3, 2, 1, 8, {}, {}},
      // Line 100 has 30 characters ("100|180|0|0|25000.00|25000.00|"): loaded like the others.
      {"F2", "321", T1, 2, 1, 4, {}, {}},
      {"F723", "323", T1, 2, 1, 2, {}, {}},
      {"F724", "323", T4, 1, 1, 4, {}, {}},
      {"F737", "337z", T1, 2, 1, 7, {}, {}},
      {"F73B", "337d", T1, 2, 1, 7, {}, {}},
      {"F73C", "337c", T1, 2, 1, 7, {}, {}},
      {"F384", "338z", T1, 2, 1, 8, {}, {}},
      {"F382", "338d", T1, 2, 1, 8, {}, {}},
      {"F385", "338c", T1, 2, 1, 8, {}, {}},
      // The off-balance line 450 stands in table 03 in its own layout, read back by it (the
      // other two kinds have no off-balance figures).
      {"F68", "368z", T1, 4, 1, 8, {}, {}, 1, 4},
      {"F68P", "368d", T1 | T3, 4, 1, 8, {}, {}},
      {"F68C", "368c", T1 | T3, 4, 1, 8, {}, {}},
      {"F69", "359c", T1, 4, 1, 13, {}, {}},
      // A line for account 205.31 of financing kind 4: the form has no row for it.
      {"F69G", "359z", T1, 4, 1, 13, {"075 07020000000000 130 420531000"}, {}},
      {"F69P", "359d", T1, 4, 1, 13, {}, {}},
      {"F39", "369c", T1, 4, 1, 13, {}, {}},
      {"F39G", "369z", T1, 4, 1, 13, {}, {}},
      {"F39P", "369d", T1, 4, 1, 13, {}, {}},
  };
  return forms;
}

// Every treasury kind the demo has whose file the import reads: the export's kind, the form's
// stem and the file code it is imported as.
// (0503773, 0503775, 0503766, 0503779, 0503710 and 0503738-НП have an export but no import.)
struct KindWithImport {
  int kind;
  const char* stem;
  const char* code;
};
const std::vector<KindWithImport>& KindsWithImport() {
  static const std::vector<KindWithImport> kinds{
      {1, "F737", "337z"}, {2, "F73B", "337d"}, {3, "F73C", "337c"},   {7, "F1", "330"},     {7, "F300", "VVVV"},
      {8, "F2", "321"},    {723, "F723", "323"}, {723, "F724", "323"},  {384, "F384", "338z"}, {382, "F382", "338d"},
      {385, "F385", "338c"}, {7684, "F68", "368z"}, {7682, "F68P", "368d"}, {7685, "F68C", "368c"},
      {7686, "F68I", "368i"}, {914, "F69G", "359z"}, {915, "F69", "359c"},  {912, "F69P", "359d"}, {924, "F39G", "369z"},
      {925, "F39", "369c"},  {922, "F39P", "369d"},
  };
  return kinds;
}

class TreasuryImportDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-fki");
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, base_ + "/pristine"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override {
    ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error;
    // Every test works on its own copy of the root.
    root_ = base_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::copy(base_ + "/pristine", root_, fs::copy_options::recursive);
  }
  void TearDown() override { os::RemoveFolderTree(root_); }

  testing::RunOutcome Import(const std::string& stem, const std::string& answers, int org = 2) const {
    return testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", std::to_string(org), "--file",
                             stem, "--answers", answers, "ZA_IZ_FK"});
  }
  std::string Table(const std::string& stem, int org = 2) const {
    return os::ResolveOrSame(root_ + "/DBF/D" + std::to_string(org) + "/" + stem + "263.DBF");
  }
  std::string FkFile(const std::string& code) const { return root_ + "/FK_IMPORT/" + code + "Q01.TXT"; }

  // The rows of the file's blocks that the form reads.
  static std::vector<std::string> FileRows(const std::string& path, unsigned tables) {
    treasury::ExchangeFile f;
    std::string error;
    EXPECT_TRUE(treasury::ParseExchangeFile(os::ReadFile(path).value_or(""), f, &error)) << path << ": " << error;
    std::vector<std::string> rows;
    for (const auto& t : f.tables)
      if (tables & (1u << (t.number - 1)))
        for (const auto& r : t.rows) rows.push_back(r);
    return rows;
  }

  // Every line of the file whose amounts a row of the form now holds (each row taken once);
  // the texts of the lines no row holds.
  static std::vector<std::string> UnmatchedLines(const DemoForm& d, const std::vector<std::string>& rows,
                                                 const forms::FormModel& m) {
    std::vector<std::string> unmatched;
    std::set<long> taken;
    for (std::string row : rows) {
      for (std::size_t p; (p = row.find("|-|")) != std::string::npos;) row.replace(p, 3, "|");
      const std::vector<std::string> fields = treasury::SplitFields(row);
      std::vector<double> amounts;
      for (int i = 0; i < d.count; ++i) {
        const std::size_t k = static_cast<std::size_t>(d.leading + i);
        amounts.push_back(k < fields.size() && !fields[k].empty() ? std::stod(fields[k]) : 0.0);
      }
      long found = 0;
      for (long r = 1; r <= m.RecCount() && !found; ++r) {
        if (m.Deleted(r) || taken.count(r)) continue;
        bool same = true;
        for (int i = 0; i < d.count && same; ++i) same = AmountsEqual(m.N(r, d.first + i), amounts[static_cast<std::size_t>(i)]);
        if (same) found = r;
      }
      if (found) taken.insert(found);
      else unmatched.push_back(row);
    }
    return unmatched;
  }

  // The rows (by KODSTR, or record number when it has none) whose amounts differ.
  static std::vector<std::string> Differences(const forms::FormModel& before, const forms::FormModel& after) {
    std::vector<std::string> out;
    for (long r = 1; r <= before.RecCount(); ++r) {
      for (int c = 1; c <= before.NCount(); ++c) {
        if (AmountsEqual(before.N(r, c), after.N(r, c))) continue;
        const std::string code = AllTrim(before.Text(r, "KODSTR"));
        out.push_back(code.empty() ? "#" + std::to_string(r) : code);
        break;
      }
    }
    return out;
  }

  static std::string Loaded(int lines, int cells, const std::vector<std::string>& list) {
    std::string text = "message: Загрузка выполнена. Загружено   " + Str(lines, 8) + " строк, " + Str(cells, 8) +
                       " ячеек Не загружено" + Str(static_cast<double>(list.size()), 8) + " строк:";
    for (const std::string& s : list) text += " " + s;
    return text;
  }

  // The list of lines not loaded in the final message.
  static std::vector<std::string> NotLoadedList(const std::string& out) {
    const std::size_t at = out.find("message: Загрузка выполнена.");
    if (at == std::string::npos) return {"(no final message)"};
    const std::string line = out.substr(at, out.find('\n', at) - at);
    std::string list = line.substr(line.find("строк:", line.find("Не загружено")) + std::string("строк:").size());
    if (const std::size_t apart = list.find(" Не записано"); apart != std::string::npos) list.erase(apart);
    if (const std::size_t apart = list.find(" Не возвращено"); apart != std::string::npos) list.erase(apart);
    std::vector<std::string> out2;
    std::size_t i = 0;
    while (i < list.size()) {
      while (i < list.size() && list[i] == ' ') ++i;
      std::size_t j = list.find(' ', i);
      if (j == std::string::npos) j = list.size();
      if (j > i) out2.push_back(list.substr(i, j - i));
      i = j;
    }
    return out2;
  }

  static inline std::string base_;
  static inline os::ProcessResult made_;
  std::string root_;
};

TEST_F(TreasuryImportDemo, EveryDemoFormLoadsItsFileLineByLineAndIsRecalculated) {
  for (const DemoForm& d : DemoForms()) {
    SCOPED_TRACE(d.stem);
    const forms::FormModel before = forms::FormModel::Load(Table(d.stem));
    const testing::RunOutcome o = Import(d.stem, "y");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has("ask: Перед заполнением форма будет обнулена. Выполнить загрузку? Файл: " + FkFile(d.fileCode) +
                      " Отчетная дата: 01.10.2026 -> Да"))
        << o.out;
    const forms::FormModel after = forms::FormModel::Load(Table(d.stem));
    const std::vector<std::string> rows = FileRows(FkFile(d.fileCode), d.tables);
    const std::vector<std::string> unmatched = UnmatchedLines(d, rows, after);
    const int loaded = static_cast<int>(rows.size() - unmatched.size());
    EXPECT_EQ(unmatched.size(), d.notLoaded.size()) << ::testing::PrintToString(unmatched);
    EXPECT_NE(o.out.find(Loaded(loaded + d.otherLines, loaded * d.count + d.otherCells, d.notLoaded)), std::string::npos)
        << o.out;
    EXPECT_TRUE(o.has("message: Предварительный расчет формы выполнен. Нажмите кнопку 'ПЕРЕСЧИТАТЬ'")) << o.out;
    // The totals the file does not carry are computed again: the form is what it was, but
    // for the rows whose lines found no place.
    EXPECT_EQ(Differences(before, after), d.lost);
  }
  // A total that no line carries: the expenses of 0503737 summed again from their lines.
  const forms::FormModel f737 = forms::FormModel::Load(Table("F737"));
  bool found = false;
  for (long r = 1; r <= f737.RecCount(); ++r)
    if (AllTrim(f737.Text(r, "KODSTR")) == "210") found = f737.N(r, 1) > 0;
  EXPECT_TRUE(found);
}

TEST(TreasuryImportAction, TheEntryButtonsActionIsRegistered) {
  EXPECT_TRUE(testing::RunTool({"--list"}).has("ZA_IZ_FK"));
}

// The demo's treasury files and workbooks are institution 2's own figures of the period: once
// every one of them is imported into institution 2 (each form recalculated), the full check
// finds its opening balances in agreement with its earlier period (the workbooks were another
// institution's, a fifth higher: 26 opening balances against last year's balance sheet), and no
// link between the forms the treasury files fill fails.
TEST_F(TreasuryImportDemo, AfterEveryDemoImportTheOpeningBalancesAgreeWithTheEarlierPeriod) {
  for (const DemoForm& d : DemoForms()) {
    SCOPED_TRACE(d.stem);
    const testing::RunOutcome o = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2", "--file",
                                                    d.stem, "--answers", "y", "ZA_IZ_FK", "--", "ZAPO_FO"});
    EXPECT_NE(o.out.find("message: Загрузка выполнена."), std::string::npos) << o.out;
  }
  const struct {
    int kind;
    const char* file;
    const char* stem;
  } books[] = {{1, "0503730.xlsx", "F1"}, {2, "0503721.xlsx", "F2"}, {3, "0503768.xlsx", "F68"}};
  for (const auto& b : books) {
    SCOPED_TRACE(b.file);
    const testing::RunOutcome o = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2", "--choose",
                                                    root_ + "/XLS_IMPORT/" + b.file, "--answers", "y", "ImportXLS",
                                                    std::to_string(b.kind)});
    EXPECT_TRUE(o.has("message: Данные загружены.")) << o.out;
    testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2", "--file", b.stem, "ZAPO_FO"});
  }
  const testing::RunOutcome check =
      testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2", "--answers", "y", "Proverk2"}, 3 * os::HangGuardMs());
  EXPECT_TRUE(check.has("message: БАЛАНС. Сверены остатки на начало 2026 с остатками на конец 2025 ошибок       0")) << check.out;
  EXPECT_TRUE(check.has("message: 3 форм. Сверены остатки на начало 2026 с остатками на конец 2025 ошибок       0")) << check.out;
  EXPECT_TRUE(check.has("protocol: ошибки при сверка остатков на начало года - 0")) << check.out;
  // What the check still finds is of 0503768 alone: its workbook carries three of the form's
  // columns (the import's cells), so the disposals it lacks leave the year-end figures other
  // than the balance sheet's.
  static const std::regex linkError("protocol: [0-9]+\\.([^\n]*)");
  for (std::sregex_iterator it(check.out.begin(), check.out.end(), linkError), end; it != end; ++it)
    EXPECT_NE((*it)[1].str().find("0503768"), std::string::npos) << (*it)[1].str();
}

// The forms of the demo that have no treasury import (0503737 and 0503738 of the kinds (6) and
// (7), 0503769 (6) and (7)) say so, with a file of their neighbour's code in place, and change
// nothing. Their export does write a file: the message names it as not read, never as missing.
TEST_F(TreasuryImportDemo, AFormWithoutATreasuryImportSaysSo) {
  const struct {
    const char* stem;
    const char* file;
  } forms[] = {{"F73D", "337i"}, {"F73S", "337m"}, {"F386", "338i"}, {"F387", "338m"},
               {"F69I", "359i"}, {"F69M", "359m"}, {"F39I", "369i"}, {"F39M", "369m"}};
  for (const auto& [stem, file] : forms) {
    SCOPED_TRACE(stem);
    ASSERT_TRUE(os::FileExists(Table(stem)));
    const std::string bytes = os::ReadFile(Table(stem)).value_or("");
    const testing::RunOutcome o = Import(stem, "y");
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has(std::string("message: Для этой формы нет загрузки из формата ФК: файл ") + file +
                      "Q01.TXT, который пишет ее выгрузка, загрузка не читает. Загрузка не выполнена"))
        << o.out;
    EXPECT_EQ(o.out.find("ask:"), std::string::npos) << o.out;
    EXPECT_EQ(os::ReadFile(Table(stem)).value_or(""), bytes);
  }
}

// 0503768 (6) reads its own file (368i, what its export writes), never the 368c of 0503768 (5)
// that the demo has in place: that one is no file of its, and the form stays as it was.
TEST_F(TreasuryImportDemo, EachKindOf0503768ReadsItsOwnFile) {
  ASSERT_TRUE(os::FileExists(FkFile("368c")));
  const std::string bytes = os::ReadFile(Table("F68I")).value_or("");
  const testing::RunOutcome o = Import("F68I", "y");
  EXPECT_EQ(o.code, 0) << o.out << o.err;
  const std::size_t said = o.out.find("message: Нет файла для загрузки из формата ФК ");
  ASSERT_NE(said, std::string::npos) << o.out;
  EXPECT_NE(o.out.find("FK_IMPORT/368iQ01.TXT", said), std::string::npos) << o.out;
  EXPECT_EQ(os::ReadFile(Table("F68I")).value_or(""), bytes);
  // The program's own file of 0503768 (6), put in place under its own code, is read.
  const std::string path = root_ + "/export7686.TXT";
  const testing::RunOutcome e = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2",
                                                  "--answers", "y", "--choose", path, "CreatELBU", "0", "7686"});
  ASSERT_EQ(e.code, 0) << e.out << e.err;
  ASSERT_TRUE(os::CopyFileSafe(path, FkFile("368i"))) << e.out;
  const testing::RunOutcome again = Import("F68I", "y");
  EXPECT_NE(again.out.find("message: Загрузка выполнена."), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("содержит форму с кодом"), std::string::npos) << again.out;
}

TEST_F(TreasuryImportDemo, AnsweringNoLeavesEveryTableByteForByte) {
  for (const DemoForm& d : DemoForms()) {
    SCOPED_TRACE(d.stem);
    const std::string bytes = os::ReadFile(Table(d.stem)).value_or("");
    const testing::RunOutcome o = Import(d.stem, "n");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_TRUE(o.has("message: Загрузка не выполнена")) << o.out;
    EXPECT_EQ(os::ReadFile(Table(d.stem)).value_or(""), bytes);
  }
}

TEST_F(TreasuryImportDemo, AFileOfAnotherPeriodIsRefusedNamingItsDate) {
  std::string bytes = os::ReadFile(FkFile("337z")).value_or("");
  const std::size_t at = bytes.find("01.10.2026");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 10, "01.07.2026");
  ASSERT_TRUE(os::WriteFileSafe(FkFile("337z"), bytes));
  const std::string table = os::ReadFile(Table("F737")).value_or("");
  const testing::RunOutcome o = Import("F737", "y");
  EXPECT_TRUE(o.has("message: Файл " + FkFile("337z") +
                    " составлен на дату 01.07.2026, а форма открыта за период на 01.10.2026. Загрузка не выполнена"))
      << o.out;
  EXPECT_EQ(o.out.find("ask:"), std::string::npos) << o.out;
  EXPECT_EQ(os::ReadFile(Table("F737")).value_or(""), table);
}

TEST_F(TreasuryImportDemo, ARowLockedByAnotherProcessLeavesTheTableUnchanged) {
  long rec = 0;
  {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(Table("F737"));
    for (a.GoTop(); !a.Eof() && !rec; a.Skip())
      if (AllTrim(a.Get("KODSTR").str()) == "041") rec = a.RecNo();
    ASSERT_GT(rec, 0);
    // A figure the file will set back.
    a.GoTo(rec);
    ASSERT_TRUE(a.RLock(rec));
    a.Put("N1", Value(1.0));
    a.Commit();
    ws.CloseAll();
  }
  // This process holds the record's lock as another program on the network would: the
  // engine's lock byte of the record, without opening the table through the engine.
  const int fd = ::open(Table("F737").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(table::detail::kLockBase + rec);
  fl.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  const std::string bytes = os::ReadFile(Table("F737")).value_or("");
  const testing::RunOutcome o = Import("F737", "y,n");
  ::close(fd);
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("ask: НЕВОЗМОЖНО ОТКРЫТЬ БАЗУ ДАННЫХ. ПОВТОРИТЬ ПОПЫТКУ ? -> Нет")) << o.out;
  EXPECT_TRUE(o.has("message: Форма F737263.DBF занята другим пользователем (запись " + std::to_string(rec) +
                    "). Форма не изменена. Загрузка не выполнена"))
      << o.out;
  EXPECT_EQ(o.out.find("Загрузка выполнена."), std::string::npos) << o.out;
  EXPECT_EQ(os::ReadFile(Table("F737")).value_or(""), bytes);
}

// A refusal after the user's answer (a row the load changes is held by another program, and the
// user gives up the lock) leaves every form byte for byte, its header included: on every demo form.
TEST_F(TreasuryImportDemo, ARefusalAfterTheAnswerLeavesEveryFormByteForByte) {
  for (const DemoForm& d : DemoForms()) {
    SCOPED_TRACE(d.stem);
    long rec = 0;
    {
      // A typed figure the file sets back: the load changes that row.
      table::Workspace ws;
      table::WorkArea& a = ws.Use(Table(d.stem));
      const bool formula = a.HasField("FORMULA");
      std::string field;
      for (a.GoTop(); !a.Eof() && !rec; a.Skip())
        for (int k = 1; k <= d.count && !rec; ++k)
          if (a.Get("N" + std::to_string(k)).num() != 0 && (!formula || AllTrim(a.Get("FORMULA").str()).empty()))
            rec = a.RecNo(), field = "N" + std::to_string(k);
      ASSERT_GT(rec, 0);
      a.GoTo(rec);
      ASSERT_TRUE(a.RLock(rec));
      a.Put(field, Value(a.Get(field).num() + 1));
      a.Commit();
      ws.CloseAll();
    }
    const int fd = ::open(Table(d.stem).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(table::detail::kLockBase + rec);
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    const std::string bytes = os::ReadFile(Table(d.stem)).value_or("");
    const testing::RunOutcome o = Import(d.stem, "y,n");
    ::close(fd);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("занята другим пользователем (запись " + std::to_string(rec) + ")"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Загрузка выполнена."), std::string::npos) << o.out;
    EXPECT_EQ(os::ReadFile(Table(d.stem)).value_or(""), bytes);
  }
}

// The demo's own files with one line damaged so that it would read as another: each is refused
// before the question, naming the file line and its text, and the form keeps every byte.
TEST_F(TreasuryImportDemo, ALineThatWouldReadAsAnotherRefusesTheFile) {
  const struct {
    const char* stem;
    const char* code;
    std::string from, to;  // the file's text and what it becomes (the first occurrence)
    const char* said;      // the refusal names the line so
  } cases[] = {
      {"F724", "323", "9000|211|111|0702|", "9000|***|111|0702|", "«9000|***|111|0702|-|1500000.00|», поле 2 «***»: звездочки"},
      {"F724", "323", "9000|213|119|0702|", "900O|213|119|0702|", "«900O|213|119|0702|-|450000.00|», поле 1 «900O»"},
      {"F724", "323", "9000|213|119|0702|-|450000.00|\r\n",
       "9000|213|119|0702|-|450000.00|\r\n9000|213|119|0702|-|450000.00|\r\n",
       "«9000|213|119|0702|-|450000.00|»: повторяет строку"},
      {"F737", "337z", "040|130|", " 40|130|", "« 40|130|6500000.00|"},
      {"F737", "337z", "200|244|", "200| 44|", "поле 2 « 44»: код аналитики пишется цифрами, без пробелов"},
      {"F1", "330", "020|0|", "20 |0|", "поле 1 «20 »: код строки пишется цифрами, без пробелов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string pristine = os::ReadFile(FkFile(c.code)).value_or("");
    std::string bytes = pristine;
    const std::size_t at = bytes.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    bytes.replace(at, c.from.size(), c.to);
    ASSERT_TRUE(os::WriteFileSafe(FkFile(c.code), bytes));
    const std::string table = os::ReadFile(Table(c.stem)).value_or("");
    const testing::RunOutcome o = Import(c.stem, "y");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("поврежден"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(" файла «"), std::string::npos) << o.out;  // by its line of the file and its text
    EXPECT_NE(o.out.find(c.said), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("ask:"), std::string::npos) << o.out;
    EXPECT_EQ(os::ReadFile(Table(c.stem)).value_or(""), table);
    ASSERT_TRUE(os::WriteFileSafe(FkFile(c.code), pristine));
  }
}

// The export of each form it has rows for, put into FK_IMPORT/ and imported into the same
// form: every amount comes back but for the rows listed here, which one of the two directions
// does not carry.
TEST_F(TreasuryImportDemo, TheExportImportedBackReproducesTheAmounts) {
  const struct {
    int kind;
    const char* stem;
    const char* code;                   // the file code it is imported as
    std::vector<std::string> notLoaded;  // lines of the export no row takes (the message's list)
    std::vector<std::string> lost;       // rows not carried back
  } cases[] = {
      // The expense total ("***") and its groups (by the code of their group, "200|100|") are
      // sums the form computes again from its lines.
      {1, "F737", "337z", {}, {}},
      {2, "F73B", "337d", {}, {}},
      {3, "F73C", "337c", {}, {}},
      // One file for both parts: each form reads its own blocks, and lists none of the other's.
      {7, "F1", "330", {}, {}},
      // The export leaves out the off-balance line 021 (one of its excluded codes): the import
      // keeps its figures.
      {7, "F300", "VVVV", {}, {}},
      {8, "F2", "321", {}, {}},
      // Off-balance line 450 goes to table 03 with four amounts, and comes back by its own
      // layout (the kinds (2) and (5) have no off-balance figures).
      {7684, "F68", "368z", {}, {}},
      {7682, "F68P", "368d", {}, {}},
      {7685, "F68C", "368c", {}, {}},
      {7686, "F68I", "368i", {}, {}},
      // The export writes the balance lines (KOSGU 000) of 401.40 and 401.60 in tables 03 and
      // 04 with the KOSGU 131 and 211/213 the treasury expects, their turnovers summed in, and
      // leaves out their turnover lines. Imported back, each goes to its balance row and its
      // turnovers to the turnover row, from which the recalculation sums them again.
      {924, "F39G", "369z", {}, {}},
      {925, "F39", "369c", {}, {}},
      {922, "F39P", "369d", {}, {}},
      {912, "F69P", "359d", {}, {}},
      {915, "F69", "359c", {}, {}},
      {723, "F723", "323", {}, {}},
      // The codes of the disbursements come back changed, the amounts (N4) as they were: record 5
      // has no section and is written with the institution's own (N3 0 -> 702); record 7's KOSGU
      // 312 is written 310.
      {723, "F724", "323", {}, {"#5", "#7"}},
      // Line 200 and its expense-kind groups 100, 200, 800 are sums, computed again from their
      // detail lines (the form's rows match lines by the kind at the end of their names).
      {384, "F384", "338z", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string path = root_ + "/export" + std::to_string(c.kind) + ".TXT";
    const testing::RunOutcome e = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2",
                                                    "--answers", "y", "--choose", path, "CreatELBU", "0",
                                                    std::to_string(c.kind)});
    ASSERT_EQ(e.code, 0) << e.out << e.err;
    ASSERT_TRUE(os::CopyFileSafe(path, FkFile(c.code))) << e.out;
    const forms::FormModel before = forms::FormModel::Load(Table(c.stem));
    const testing::RunOutcome o = Import(c.stem, "y");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(NotLoadedList(o.out), c.notLoaded) << o.out;
    const forms::FormModel after = forms::FormModel::Load(Table(c.stem));
    EXPECT_EQ(Differences(before, after), c.lost);
  }
}

// Institution 2's figure moved from «прочая закупка … 244» (record 40) to «закупка энергетических
// ресурсов 247» (record 43), its group's total unchanged: the file carries it under 247 (the
// blank's KODN 226 had sent it as 320, social payments) and the import puts it back there.
TEST_F(TreasuryImportDemo, AFigureMovedToAnotherKindOfExpenditureGoesOutAndComesBackUnderIt) {
  for (const auto& [kind, stem, code] : {std::tuple<int, const char*, const char*>{1, "F737", "337z"}, {2, "F73B", "337d"}}) {
    SCOPED_TRACE(stem);
    const std::string table = Table(stem), kept = root_ + "/kept-" + stem + ".DBF";
    ASSERT_TRUE(os::CopyFileSafe(table, kept));
    const std::string pristine = os::ReadFile(FkFile(code)).value_or("");
    {
      table::Workspace ws;
      table::WorkArea& a = ws.Use(table);
      a.GoTo(43);
      ASSERT_EQ(AllTrim(a.Get("NAME").str()), "закупка энергетических ресурсов 247");
      ASSERT_TRUE(a.RLock(40) && a.RLock(43));
      // Planned and executed through the accounts, and so executed in all (N6): the rows'
      // own columns stay as the recalculation makes them.
      for (const char* column : {"N1", "N2", "N6"}) {
        a.GoTo(40);
        a.Put(column, Value(a.GetNum(a.FieldPos(column)) - 1000));
        a.GoTo(43);
        a.Put(column, Value(a.GetNum(a.FieldPos(column)) + 1000));
      }
      a.Commit();
      ws.CloseAll();
    }
    const std::string path = root_ + "/moved" + std::to_string(kind) + ".TXT";
    const testing::RunOutcome e = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2",
                                                    "--answers", "y", "--choose", path, "CreatELBU", "0",
                                                    std::to_string(kind)});
    ASSERT_EQ(e.code, 0) << e.out << e.err;
    const std::string bytes = os::ReadFile(path).value_or("");
    EXPECT_NE(bytes.find("\r\n200|247|1000.00|1000.00|0|0|0|1000.00|0|"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("\r\n200|320|"), std::string::npos) << bytes;
    ASSERT_TRUE(os::CopyFileSafe(path, FkFile(code))) << e.out;
    const forms::FormModel before = forms::FormModel::Load(table);
    const testing::RunOutcome o = Import(stem, "y");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(NotLoadedList(o.out), std::vector<std::string>{}) << o.out;
    EXPECT_EQ(Differences(before, forms::FormModel::Load(table)), std::vector<std::string>{}) << o.out;
    // The suite's other tests read the demo's figures and files.
    ASSERT_TRUE(os::CopyFileSafe(kept, table));
    if (!pristine.empty()) {
      ASSERT_TRUE(os::WriteFileSafe(FkFile(code), pristine));
    }
  }
}

// Institution 2's 0503737 as a form made from the earlier blank numbers its rows (KODN 225 and 226
// on the kinds 246 and 247, 285 on the transfers 600), with figures moved onto them: the file
// carries each under the code its caption names, and the import puts every figure back.
TEST_F(TreasuryImportDemo, AFormMadeFromTheEarlierBlankGoesOutUnderItsCaptionsCodes) {
  const std::string table = Table("F737");
  {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(table);
    const struct {
      long rec;
      double kodn, moved;
      const char* name;
    } rows[] = {{42, 225, 500, "246"}, {43, 226, 1000, "247"}, {53, 285, 250, "600"}, {40, 223, -1750, "244"}};
    for (const auto& r : rows) {
      a.GoTo(r.rec);
      ASSERT_EQ(Right(AllTrim(a.Get("NAME").str()), 3), r.name);
      ASSERT_TRUE(a.RLock(r.rec));
      a.Put("KODN", Value(r.kodn));
      for (const char* column : {"N1", "N2", "N6"}) a.Put(column, Value(a.GetNum(a.FieldPos(column)) + r.moved));
    }
    a.Commit();
    ws.CloseAll();
  }
  // Recalculated as ПЕРЕСЧИТАТЬ leaves it: the group of 200 loses what moved to 600.
  ASSERT_TRUE(testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2", "--file", "F737", "ZAPO_FO"})
                  .has("message: Пересчет выполнен"));
  const std::string path = root_ + "/earlier737.TXT";
  const testing::RunOutcome e = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "2",
                                                  "--answers", "y", "--choose", path, "CreatELBU", "0", "1"});
  ASSERT_EQ(e.code, 0) << e.out << e.err;
  const std::string bytes = os::ReadFile(path).value_or("");
  for (const char* line : {"\r\n200|246|500.00|500.00|0|0|0|500.00|0|", "\r\n200|247|1000.00|1000.00|0|0|0|1000.00|0|",
                           "\r\n200|600|250.00|250.00|0|0|0|250.00|0|"})
    EXPECT_NE(bytes.find(line), std::string::npos) << line << "\n" << bytes;
  for (const char* line : {"\r\n200|300|", "\r\n200|320|"}) EXPECT_EQ(bytes.find(line), std::string::npos) << bytes;
  ASSERT_TRUE(os::CopyFileSafe(path, FkFile("337z"))) << e.out;
  const forms::FormModel before = forms::FormModel::Load(table);
  const testing::RunOutcome o = Import("F737", "y");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_EQ(NotLoadedList(o.out), std::vector<std::string>{}) << o.out;
  EXPECT_EQ(Differences(before, forms::FormModel::Load(table)), std::vector<std::string>{}) << o.out;
}

// Institution 1: every treasury kind the demo has whose file the import reads, exported and
// imported into a copy of its form with every amount emptied. Every cell comes back, or the
// closing message names its row; a cell lost without a word fails the test, which lists it.
// Rows with a formula, and the totals of 0503769 (no account code), are sums the form computes
// again from the rows checked here.
TEST_F(TreasuryImportDemo, EveryKindOfInstitutionOneComesBackOrIsNamed) {
  const std::vector<KindWithImport>& cases = KindsWithImport();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    const std::string path = root_ + "/export" + std::to_string(c.kind) + ".TXT";
    const testing::RunOutcome e = testing::RunTool({"--root", root_, "--year", "2026", "--period", "3", "--org", "1",
                                                    "--answers", "y", "--choose", path, "CreatELBU", "0",
                                                    std::to_string(c.kind)});
    ASSERT_EQ(e.code, 0) << e.out << e.err;
    ASSERT_TRUE(os::CopyFileSafe(path, FkFile(c.code))) << e.out;
    const forms::FormModel before = forms::FormModel::Load(Table(c.stem, 1));
    {
      table::Workspace ws;
      table::WorkArea& a = ws.Use(Table(c.stem, 1));
      for (a.GoTop(); !a.Eof(); a.Skip()) {
        ASSERT_TRUE(a.RLock(a.RecNo()));
        for (int k = 1; k <= before.NCount(); ++k) a.Put("N" + std::to_string(k), Value(0.0));
        a.Commit();
      }
      ws.CloseAll();
    }
    const testing::RunOutcome o = Import(c.stem, "y", 1);
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const std::size_t at = o.out.find("message: Загрузка выполнена.");
    ASSERT_NE(at, std::string::npos) << o.out;
    const std::string message = o.out.substr(at, o.out.find('\n', at) - at);
    const forms::FormModel after = forms::FormModel::Load(Table(c.stem, 1));
    std::vector<std::string> unnamed;
    for (long r = 1; r <= before.RecCount(); ++r) {
      if (before.Deleted(r) || !AllTrim(before.Text(r, "FORMULA")).empty()) continue;
      if (before.FieldPos("KODPOKAZ") && before.FieldPos("TTN1") && before.Num(r, "KODPOKAZ") <= 100000000) continue;
      std::string id = AllTrim(before.Text(r, "KODSTR"));
      if (id.empty()) id = AllTrim(before.Text(r, "NAME"));
      for (int k = 1; k <= before.NCount(); ++k) {
        if (AmountsEqual(before.N(r, k), after.N(r, k))) continue;
        if (message.find(" " + id + ":") == std::string::npos && message.find(" " + id + " ") == std::string::npos)
          unnamed.push_back(id + " N" + std::to_string(k) + " " + treasury::AmountText(before.N(r, k)) + " -> " +
                            treasury::AmountText(after.N(r, k)));
      }
    }
    EXPECT_TRUE(unnamed.empty()) << ::testing::PrintToString(unnamed) << "\n" << message;
    // The expense totals of 0503737 and 0503738 are in the file: read as the sums they are, none
    // is left out and no row is said to lack its figure.
    if (std::string("F737 F73B F73C F384 F382 F385").find(c.stem) != std::string::npos) {
      EXPECT_NE(message.find("Не загружено       0 строк:"), std::string::npos) << message;
      EXPECT_EQ(message.find("в файле нет значения"), std::string::npos) << message;
    }
  }
}

// The year-end 0503769 of institution 1, each part and kind, exported and imported into the
// unchanged form: the debt a year ago (N11-N13) is what it was on every row, the totals whose
// lines the export leaves out (401.40, 401.60, group 401) too, and the message names those.
TEST_F(TreasuryImportDemo, TheYearEndDebtAYearAgoComesBackOnEveryRow) {
  int carried = 0;
  for (const auto& c : KindsWithImport()) {
    if (c.kind < 900) continue;
    SCOPED_TRACE(c.stem);
    const std::string path = os::ResolveOrSame(root_ + "/DBF/D1/" + c.stem + "264.DBF");
    const std::string file = root_ + "/export" + std::to_string(c.kind) + ".TXT";
    const testing::RunOutcome e = testing::RunTool({"--root", root_, "--year", "2026", "--period", "4", "--org", "1",
                                                    "--answers", "y", "--choose", file, "CreatELBU", "0",
                                                    std::to_string(c.kind)});
    ASSERT_EQ(e.code, 0) << e.out << e.err;
    ASSERT_TRUE(os::CopyFileSafe(file, root_ + "/FK_IMPORT/" + c.code + "Y01.TXT")) << e.out;
    const forms::FormModel before = forms::FormModel::Load(path);
    const testing::RunOutcome o = testing::RunTool({"--root", root_, "--year", "2026", "--period", "4", "--org", "1",
                                                    "--file", c.stem, "--answers", "y", "ZA_IZ_FK"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    const forms::FormModel after = forms::FormModel::Load(path);
    for (long r = 1; r <= before.RecCount(); ++r) {
      for (int k = 11; k <= 13; ++k) {
        EXPECT_TRUE(AmountsEqual(before.N(r, k), after.N(r, k)))
            << "record " << r << " N" << k << " " << before.N(r, k) << " -> " << after.N(r, k) << "\n" << o.out;
        carried += before.N(r, k) != 0;
      }
      const long long k1 = static_cast<long long>(before.Num(r, "K1"));
      if (k1 == 40140 || k1 == 40160) { EXPECT_NE(o.out.find(" " + std::to_string(k1) + ": в файле нет строки итога"), std::string::npos) << o.out; }
    }
  }
  EXPECT_GT(carried, 0) << "the demo's year-end forms carry a debt a year ago";
}

// Every 0503769 kind with an import, of every institution and of the consolidated report of all
// institutions, on the nine months and on the year: exported, and imported back into its form
// with every amount emptied. Every cell of every record (figures, names, codes) ends as it was:
// the balance lines of 401.40 and 401.60, which the file carries with their turnovers summed
// in, give the turnovers back to the turnover rows the recalculation sums them from. The
// consolidated form is made again from the institutions whenever it is opened, so its file is
// read back into a copy of it put in institution 1's place. The one exception is a figure the
// export names as not written (the year-end debt a year ago of the totals of 401, 401.40 and
// 401.60, whose lines the export leaves out): the emptied copy cannot have it back, and the
// grand total, which the recalculation sums from the totals, follows in that column; the import
// names both.
TEST_F(TreasuryImportDemo, Every0503769ComesBackWholeIntoAnEmptiedCopy) {
  const struct {
    int kind;
    const char* stem;
    const char* code;
  } kinds[] = {{912, "F69P", "359d"}, {914, "F69G", "359z"}, {915, "F69", "359c"},
               {922, "F39P", "369d"}, {924, "F39G", "369z"}, {925, "F39", "369c"}};
  int institutions = 0;
  {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(os::ResolveOrSame(root_ + "/SCHOOL26.dbf"));
    for (a.GoTop(); !a.Eof(); a.Skip()) ++institutions;
    ws.CloseAll();
  }
  ASSERT_GT(institutions, 1);
  int compared = 0;
  for (const int period : {3, 4}) {
    const std::string p = std::to_string(period);
    const testing::RunOutcome made = testing::RunTool(
        {"--root", root_, "--year", "2026", "--period", p, "--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"},
        3 * os::HangGuardMs());
    ASSERT_NE(made.out.find("Формирование свода всех форм окончено"), std::string::npos) << made.out << made.err;
    for (int org = 0; org <= institutions; ++org) {
      const std::vector<std::string> who = org > 0 ? std::vector<std::string>{"--org", std::to_string(org)}
                                                   : std::vector<std::string>{"--role", "1", "--kind", "1"};
      const std::string folder = org > 0 ? "D" + std::to_string(org) : "S" + p + "1";
      for (const auto& k : kinds) {
        SCOPED_TRACE(std::string(k.stem) + " of " + folder + ", period " + p);
        const std::string written = os::ResolveOrSame(root_ + "/DBF/" + folder + "/" + k.stem + "26" + p + ".DBF");
        const std::string path = org > 0 ? written : os::ResolveOrSame(root_ + "/DBF/D1/" + k.stem + "26" + p + ".DBF");
        ASSERT_TRUE(os::FileExists(written));
        auto run = [&](const std::vector<std::string>& as, std::vector<std::string> tail) {
          std::vector<std::string> args{"--root", root_, "--year", "2026", "--period", p};
          args.insert(args.end(), as.begin(), as.end());
          args.insert(args.end(), tail.begin(), tail.end());
          return testing::RunTool(args);
        };
        const std::string file = root_ + "/export.TXT";
        const testing::RunOutcome e = run(who, {"--answers", "y", "--choose", file, "CreatELBU", "0", std::to_string(k.kind)});
        ASSERT_NE(e.out.find("message: Отчет сформирован"), std::string::npos) << e.out << e.err;
        // The export's list of figures it did not write: "строка 401: N1 53600.00, N11 53600.00 строка …".
        std::set<std::string> unwritten;  // "401 N11"
        std::set<int> unwrittenColumns;
        {
          static const std::regex row("строка (\\S+): ((N[0-9]+ -?[0-9.]+(, )?)+)"), cell("N([0-9]+) ");
          const std::string said = e.out.substr(e.out.find("message: Отчет сформирован"));
          for (std::sregex_iterator it(said.begin(), said.end(), row), end; it != end; ++it) {
            const std::string cells = (*it)[2].str() + " ";
            for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) {
              unwritten.insert((*it)[1].str() + " N" + (*c)[1].str());
              unwrittenColumns.insert(std::stoi((*c)[1].str()));
            }
          }
        }
        const std::string fk = root_ + "/FK_IMPORT/" + k.code + (period == 4 ? "Y01.TXT" : "Q01.TXT");
        ASSERT_TRUE(os::CopyFileSafe(file, fk));
        const std::string own = os::ReadFile(path).value_or("");
        if (org == 0) {
          ASSERT_TRUE(os::CopyFileSafe(written, path));
        }
        const forms::FormModel before = forms::FormModel::Load(path);
        {
          table::Workspace ws;
          table::WorkArea& a = ws.Use(path);
          for (a.GoTop(); !a.Eof(); a.Skip()) {
            ASSERT_TRUE(a.RLock(a.RecNo()));
            for (int c = 1; c <= before.NCount(); ++c) a.Put("N" + std::to_string(c), Value(0.0));
            a.Commit();
          }
          ws.CloseAll();
        }
        const testing::RunOutcome o = run(org > 0 ? who : std::vector<std::string>{"--org", "1"},
                                          {"--file", k.stem, "--answers", "y", "ZA_IZ_FK"});
        ASSERT_NE(o.out.find("message: Загрузка выполнена."), std::string::npos) << o.out << o.err;
        EXPECT_EQ(o.out.find("обороты счета в файле не передаются"), std::string::npos) << o.out;
        const forms::FormModel after = forms::FormModel::Load(path);
        ASSERT_EQ(before.RecCount(), after.RecCount());
        std::vector<std::string> changed;
        for (long r = 1; r <= before.RecCount(); ++r)
          for (int pos = 1; pos <= static_cast<int>(before.structure().size()); ++pos) {
            const auto& field = before.structure()[static_cast<std::size_t>(pos - 1)];
            const bool column = field.name.size() > 1 && field.name[0] == 'N' && std::isdigit(static_cast<unsigned char>(field.name[1]));
            if (column && unwritten.count(AllTrim(before.Text(r, "KODSTR")) + " " + field.name)) continue;
            if (column && before.Num(r, "K1") == 88000000 && unwrittenColumns.count(std::stoi(field.name.substr(1)))) continue;
            const bool same = field.type == 'N' ? AmountsEqual(before.Num(r, pos), after.Num(r, pos))
                                                : before.Text(r, pos) == after.Text(r, pos);
            if (!same)
              changed.push_back("record " + std::to_string(r) + " " + field.name + ": " +
                                (field.type == 'N' ? treasury::AmountText(before.Num(r, pos)) + " -> " +
                                                         treasury::AmountText(after.Num(r, pos))
                                                   : before.Text(r, pos) + " -> " + after.Text(r, pos)));
            ++compared;
          }
        EXPECT_TRUE(changed.empty()) << ::testing::PrintToString(changed) << "\n" << o.out;
        fs::remove(fk);
        if (org == 0) {
          ASSERT_TRUE(os::WriteFileSafe(path, own));
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// A figure on the other side of a 73x/83x pair goes back to its own row through the program's own
// file, which writes both rows with the 73x code in the form's order: a decrease typed into
// institution 1's 730 row (record 14), and a line the form editor adds below institution 2's 730
// row (DOBAVIT3) with a decrease typed into it. The cells are read back by dbfread.
TEST_F(TreasuryImportDemo, AFigureOnAPairsOtherSideComesBackToItsOwnRow) {
  auto put = [this](int org, long rec, double n4, double n6) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(Table("F39G", org));
    a.GoTo(rec);
    ASSERT_TRUE(a.RLock(rec));
    a.Put("N4", Value(n4));
    a.Put("N6", Value(n6));
    a.Commit();
    ws.CloseAll();
  };
  auto run = [this](int org, std::vector<std::string> tail) {
    std::vector<std::string> args{"--root", root_, "--year", "2026", "--period", "3", "--org", std::to_string(org)};
    args.insert(args.end(), tail.begin(), tail.end());
    return testing::RunTool(args);
  };
  // N4 and N6 of the records, as dbfread reads them.
  auto cells = [this](int org, const std::vector<long>& recs) {
    QStringList args{"-c",
                     "import sys, dbfread\n"
                     "t = list(dbfread.DBF(sys.argv[1], encoding='cp866'))\n"
                     "for r in sys.argv[2:]:\n"
                     "    row = t[int(r) - 1]\n"
                     "    print('%s %s %.2f %.2f' % (r, row['NAME'].strip()[-3:], row['N4'], row['N6']))\n",
                     QString::fromStdString(Table("F39G", org))};
    for (const long r : recs) args << QString::number(r);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/python3", args);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    return p.readAll().toStdString();
  };
  auto roundTrip = [&](int org) {
    const std::string file = root_ + "/export924_" + std::to_string(org) + ".TXT";
    const testing::RunOutcome e = run(org, {"--answers", "y", "--choose", file, "CreatELBU", "0", "924"});
    ASSERT_NE(e.out.find("message: Отчет сформирован"), std::string::npos) << e.out << e.err;
    ASSERT_TRUE(os::CopyFileSafe(file, FkFile("369z")));
    const testing::RunOutcome o = run(org, {"--file", "F39G", "--answers", "y", "ZA_IZ_FK"});
    ASSERT_NE(o.out.find("message: Загрузка выполнена. Загружено"), std::string::npos) << o.out << o.err;
    EXPECT_NE(o.out.find("Не загружено       0 строк:"), std::string::npos) << o.out;
  };
  // Institution 1: record 14 is the 730 row, record 15 the 830 row.
  ASSERT_EQ(cells(1, {14, 15}), "14 730 450000.00 0.00\n15 830 0.00 427500.00\n");
  put(1, 14, 0, 7);
  roundTrip(1);
  EXPECT_EQ(cells(1, {14, 15}), "14 730 0.00 7.00\n15 830 0.00 427500.00\n");
  // Institution 2: the 730 row of 303.10 is record 17; DOBAVIT3 adds record 18 below it.
  ASSERT_EQ(cells(2, {17, 18}), "17 730 862500.00 0.00\n18 830 0.00 856250.00\n");
  const testing::RunOutcome added = run(2, {"--file", "F39G", "--record", "17", "--answers", "y", "DOBAVIT3"});
  ASSERT_NE(added.out.find("message: Операция выполнена. Добавлена 1 строка"), std::string::npos) << added.out;
  put(2, 18, 0, 1000);
  roundTrip(2);
  EXPECT_EQ(cells(2, {17, 18, 19}), "17 730 862500.00 0.00\n18 730 0.00 1000.00\n19 830 0.00 856250.00\n");
}

// The row identities a closing message may use for a row: its line code, else its name,
// else its record number ("запись N"); a name two rows share carries the record number too.
// Never empty, so no cell counts as named by an empty name.
std::map<long, std::string> RowIds(const forms::FormModel& m) {
  std::map<std::string, int> count;
  std::map<long, std::string> plain, out;
  for (long r = 1; r <= m.RecCount(); ++r) {
    if (m.Deleted(r)) continue;
    std::string id = m.FieldPos("KODSTR") ? AllTrim(m.Text(r, "KODSTR")) : std::string();
    if (id.empty() && m.FieldPos("NAME")) id = AllTrim(m.Text(r, "NAME"));
    plain[r] = id;
    ++count[id];
  }
  for (const auto& [r, id] : plain)
    out[r] = id.empty() ? "запись " + std::to_string(r) : count[id] > 1 ? id + " (запись " + std::to_string(r) + ")" : id;
  return out;
}

// Whether the closing message names cell N<k> of the row by one of its identities: the text
// after the identity, up to the next row the message names (any of `all`), speaks of that
// column, or of the row as a whole (its turnover, its total line, a row the file never carries).
bool NamesCell(const std::string& message, const std::set<std::string>& all, const std::vector<std::string>& ids, int k) {
  auto marks = [](const std::string& id) {
    return std::vector<std::string>{" " + id + ":", "\n" + id + ":", "(" + id + ")"};
  };
  std::vector<std::size_t> starts;
  for (const std::string& id : all)
    for (const std::string& m : marks(id))
      for (std::size_t at = message.find(m); at != std::string::npos; at = message.find(m, at + 1)) starts.push_back(at);
  std::sort(starts.begin(), starts.end());
  const std::string col = "N" + std::to_string(k);
  for (const std::string& id : ids) {
    if (id.empty()) continue;
    for (const std::string& m : marks(id)) {
      for (std::size_t at = message.find(m); at != std::string::npos; at = message.find(m, at + 1)) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), at + m.size() - 1);
        const std::string part = message.substr(at, (next == starts.end() ? message.size() : *next) - at);
        for (const char* whole : {"обороты", "нет строки итога", "строка в файле не передается"})
          if (part.find(whole) != std::string::npos) return true;
        for (std::size_t c = part.find(col); c != std::string::npos; c = part.find(col, c + 1))
          if (c + col.size() >= part.size() || !std::isdigit(static_cast<unsigned char>(part[c + col.size()]))) return true;
      }
    }
  }
  return false;
}

// Institution 1, every kind with an import, on the nine months and on the year: every amount
// cell of every row (account, group and total lines too) gets a seeded random figure, the
// kind is exported and imported into the unchanged form and into a copy with every amount
// emptied. Any cell that differs from the form as it was and that the closing message does not
// name fails the test; so does any cell in which the emptied copy ends unlike the unchanged
// form without its message naming it.
TEST_F(TreasuryImportDemo, SeededFiguresOfEveryKindComeBackOrAreNamed) {
  const std::vector<KindWithImport>& cases = KindsWithImport();
  std::mt19937 random(20261218);
  std::uniform_int_distribution<long long> kopecks(0, 99999999);
  auto table = [this](const std::string& stem, int period) {
    return os::ResolveOrSame(root_ + "/DBF/D1/" + stem + "26" + std::to_string(period) + ".DBF");
  };
  // Every amount cell (the analytics' code columns N1-N3 aside) of the rows that carry
  // figures set by `value`: the rows the demo fills, the account rows and the total rows of
  // 0503769. Headings ("в том числе:", section numbers) carry none in any form.
  std::map<std::string, std::vector<long>> figured;
  auto fill = [&figured](const std::string& path, bool analytics, const std::function<double()>& value) {
    table::Workspace ws;
    table::WorkArea& a = ws.Use(path);
    const forms::FormModel m = forms::FormModel::Load(path);
    if (!figured.count(path)) {
      for (long r = 1; r <= m.RecCount(); ++r) {
        bool any = (m.FieldPos("KODPOKAZ") && m.Num(r, "KODPOKAZ") > 100000000) || (m.FieldPos("K1") && m.Num(r, "K1") > 0);
        for (int k = 1; k <= m.NCount(); ++k) any = any || m.N(r, k) != 0;
        if (any && !m.Deleted(r)) figured[path].push_back(r);
      }
    }
    for (const long rec : figured[path]) {
      a.GoTo(rec);
      ASSERT_TRUE(a.RLock(a.RecNo()));
      for (int k = analytics ? 4 : 1; k <= m.NCount(); ++k) a.Put("N" + std::to_string(k), Value(value()));
      a.Commit();
    }
    ws.CloseAll();
  };
  // The closing message, and the whole list of its log when it names one.
  auto message = [](const std::string& out) {
    const std::size_t at = out.find("message: Загрузка выполнена.");
    if (at == std::string::npos) return std::string();
    std::string text = out.substr(at, out.find('\n', at) - at);
    const std::string mark = "(весь список: ";
    if (const std::size_t log = text.find(mark); log != std::string::npos) {
      const std::size_t from = log + mark.size();
      text += "\n" + os::ReadFile(text.substr(from, text.find(')', from) - from)).value_or("(no log)");
    }
    return text;
  };
  for (const int period : {3, 4}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.stem) + " period " + std::to_string(period));
      const std::string path = table(c.stem, period);
      ASSERT_TRUE(os::FileExists(path)) << path;
      const bool analytics = std::string(c.stem) == "F724";
      fill(path, analytics, [&] { return static_cast<double>(kopecks(random)) / 100.0; });
      const std::string seeded = os::ReadFile(path).value_or("");
      const std::string file = root_ + "/export" + std::to_string(c.kind) + ".TXT";
      const testing::RunOutcome e =
          testing::RunTool({"--root", root_, "--year", "2026", "--period", std::to_string(period), "--org", "1",
                            "--answers", "y", "--choose", file, "CreatELBU", "0", std::to_string(c.kind)});
      ASSERT_EQ(e.code, 0) << e.out << e.err;
      ASSERT_TRUE(e.has("message: Отчет сформирован") || e.out.find("Отчет сформирован") != std::string::npos) << e.out;
      const std::string fk = root_ + "/FK_IMPORT/" + c.code + (period == 4 ? "Y01.TXT" : "Q01.TXT");
      ASSERT_TRUE(os::CopyFileSafe(file, fk)) << e.out;
      auto import = [&]() {
        return testing::RunTool({"--root", root_, "--year", "2026", "--period", std::to_string(period), "--org", "1",
                                 "--file", c.stem, "--answers", "y", "ZA_IZ_FK"});
      };
      const forms::FormModel before = forms::FormModel::Load(path);
      const testing::RunOutcome o1 = import();
      ASSERT_EQ(o1.code, 0) << o1.out << o1.err;
      const std::string m1 = message(o1.out);
      ASSERT_FALSE(m1.empty()) << o1.out;
      const forms::FormModel after1 = forms::FormModel::Load(path);

      ASSERT_TRUE(os::WriteFileSafe(path, seeded));
      fill(path, analytics, [] { return 0.0; });
      const testing::RunOutcome o2 = import();
      ASSERT_EQ(o2.code, 0) << o2.out << o2.err;
      const std::string m2 = message(o2.out);
      ASSERT_FALSE(m2.empty()) << o2.out;
      const forms::FormModel after2 = forms::FormModel::Load(path);

      const auto idsBefore = RowIds(before), ids1 = RowIds(after1), ids2 = RowIds(after2);
      std::set<std::string> all;
      for (const auto* ids : {&idsBefore, &ids1, &ids2})
        for (const auto& [rec, id] : *ids) all.insert(id);
      auto named = [&all](const std::string& m, const std::vector<std::string>& ids, int col) {
        return NamesCell(m, all, ids, col);
      };
      std::vector<std::string> unnamed;
      for (long r = 1; r <= before.RecCount(); ++r) {
        if (before.Deleted(r)) continue;
        for (int k = 1; k <= before.NCount(); ++k) {
          const std::string cell = ids1.at(r) + " N" + std::to_string(k) + " ";
          // The unchanged form: every change named.
          if (!AmountsEqual(before.N(r, k), after1.N(r, k)) && !named(m1, {idsBefore.at(r), ids1.at(r)}, k))
            unnamed.push_back("unchanged: " + cell + treasury::AmountText(before.N(r, k)) + " -> " +
                              treasury::AmountText(after1.N(r, k)));
          // The emptied copy: what differs from the form as it was is named by one of the two
          // runs (the file's own gaps by the first), and what differs from the first run by the second.
          if (!AmountsEqual(before.N(r, k), after2.N(r, k)) && !named(m2, {idsBefore.at(r), ids2.at(r)}, k) &&
              !named(m1, {idsBefore.at(r), ids1.at(r)}, k))
            unnamed.push_back("emptied: " + cell + treasury::AmountText(before.N(r, k)) + " -> " +
                              treasury::AmountText(after2.N(r, k)));
          if (!AmountsEqual(after1.N(r, k), after2.N(r, k)) && !named(m2, {idsBefore.at(r), ids2.at(r)}, k))
            unnamed.push_back("emptied vs unchanged: " + cell + treasury::AmountText(after1.N(r, k)) + " -> " +
                              treasury::AmountText(after2.N(r, k)));
        }
      }
      EXPECT_TRUE(unnamed.empty()) << unnamed.size() << " cells: " << ::testing::PrintToString(unnamed) << "\n"
                                   << m1 << "\n" << m2;
    }
  }
}

}  // namespace
}  // namespace tamrel
