// The opening-balance carry through tools/runaction on a fresh demo root: every carried form
// kind takes its opening columns from the earlier table its finder names, line by line; a
// refused fallback or a line locked elsewhere leaves the form as it was.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <QFile>

#include "demo_root_fixture.h"
#include "forms/formmodel.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/table/internal.h"
#include "runaction_run.h"
#include "platform/os/hang_guard.h"

namespace tamrel {
namespace {

class BalancesOnDemo : public DemoRootTest {
 protected:
  std::string Run(const std::vector<std::string>& args, int* code) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
    EXPECT_TRUE(p.waitForFinished(os::HangGuardMs()));
    *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
  }
  // Four amount columns from N<first> of every line, by its code.
  static std::map<long, std::vector<double>> ByCode(const std::string& path, int first) {
    std::map<long, std::vector<double>> out;
    const forms::FormModel m = forms::FormModel::Load(path);
    for (long r = 1; r <= m.RecCount(); ++r) {
      std::vector<double> v;
      for (int k = first; k < first + 4; ++k) v.push_back(m.N(r, k));
      out.emplace(std::lround(m.Num(r, "KODN")), v);
    }
    return out;
  }
};

TEST_F(BalancesOnDemo, BalanceSheetOpensWithLastYearsClosingFigures) {
  const std::string folder = root_ + "/DBF/D2/";
  const std::string form = os::ResolveOrSame(folder + "F1263.DBF");
  const std::string last = os::ResolveOrSame(folder + "F1254.DBF");
  int code = -1;
  const std::string out = Run({"--puti", program_, "--year", "2026", "--period", "3", "--org", "2", "--file", "F1",
                               "--answers", "y,y", "GetOstPred"},
                              &code);
  ASSERT_EQ(code, 0) << out;
  const auto opening = ByCode(form, 1);
  const auto closing = ByCode(last, 5);
  ASSERT_FALSE(opening.empty());
  int compared = 0;
  for (const auto& [kod, v] : opening) {
    const auto it = closing.find(kod);
    const std::vector<double> want = it == closing.end() ? std::vector<double>(4, 0) : it->second;
    EXPECT_EQ(v, want) << "line " << kod;
    ++compared;
  }
  EXPECT_GT(compared, 10);
}


// One carried form kind: the form (catalogue position, file stem), its period, the earlier
// table, and which closing column of that table each opening column takes.
struct CarryCase {
  const char* what;
  int period;
  long org;
  int pos;
  const char* stem;
  const char* earlier;                      // file in the institution's folder
  std::vector<std::pair<int, int>> columns;  // form N<first> <- earlier N<second>
  bool byAccount;                           // 0503769: lines by the whole account code
  bool figures = true;                      // false: the demo's source column is all zero
};

std::string NoBlanks(const std::string& s) {
  std::string out;
  for (char ch : s)
    if (ch != ' ') out += ch;
  return out;
}

QByteArray Bytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CarryOnDemo : public DemoRootTest {
 protected:
  std::string Folder(long org) const { return root_ + "/DBF/D" + std::to_string(org) + "/"; }
  std::string FormPath(long org, const std::string& stem, int period) const {
    return os::ResolveOrSame(Folder(org) + stem + "26" + std::to_string(period) + ".DBF");
  }
  testing::RunOutcome Carry(int period, long org, int pos, const std::string& answers) {
    return testing::RunTool({"--puti", program_, "--year", "2026", "--period", std::to_string(period), "--org",
                             std::to_string(org), "--form", std::to_string(pos), "--answers", answers, "GetOstPred"});
  }
  // Empties the given columns of a filled form, as before the user carried anything, so that
  // every line with an earlier figure has something to take.
  void Empty(const std::string& path, const std::vector<int>& cols) {
    table::WorkArea& wa = ws_.Use(path);
    forms::FormModel m = forms::FormModel::Read(wa);
    for (long r = 1; r <= m.RecCount(); ++r)
      for (int c : cols) m.SetN(r, c, 0);
    ASSERT_TRUE(m.Write(wa).ok);
    ws_.CloseAll();
  }
};

TEST_F(CarryOnDemo, EveryFormKindTakesItsEarlierTable) {
  const std::vector<CarryCase> cases = {
      {"balance sheet, kindergarten 17", 3, 5, 1, "F1", "F1254.DBF", {{1, 5}, {2, 6}, {3, 7}, {4, 8}}, false},
      {"0503737 (4) from the half-year", 3, 1, 4, "F737", "F737262.DBF", {{1, 1}}, false},
      {"0503737 (5) from the half-year", 3, 3, 6, "F73C", "F73C262.DBF", {{1, 1}}, false},
      {"0503768 (4) at the year end", 4, 1, 9, "F68", "F68254.DBF", {{1, 8}}, false},
      {"0503768 (2) at the year end", 4, 2, 10, "F68P", "F68P254.DBF", {{1, 8}}, false},
      {"0503769 (4) receivables", 3, 1, 14, "F69G", "F69G254.DBF", {{1, 8}, {2, 9}, {3, 10}}, true},
      {"0503769 (4) payables", 3, 4, 16, "F39G", "F39G254.DBF", {{1, 8}, {2, 9}, {3, 10}}, true},
      {"0503779 (4)", 3, 1, 19, "F79B", "F79B254.DBF", {{1, 3}, {2, 4}}, false},
      {"0503779 (2)", 3, 6, 20, "F79P", "F79P254.DBF", {{1, 3}, {2, 4}}, false},
      {"0503773 (4) from last year's balance", 4, 1, 26, "F774", "F1254.DBF", {{1, 6}}, false},
      {"0503773 (2) from last year's balance", 4, 5, 27, "F74V", "F1254.DBF", {{1, 7}}, false},
      {"0503773 (5) from last year's balance", 4, 2, 28, "F773", "F1254.DBF", {{1, 5}}, false, false},
      // The year's report: the carries that run at the year end only, on filled forms.
      {"0503737 (4) at the year end from the nine months", 4, 1, 4, "F737", "F737263.DBF", {{1, 1}}, false},
      {"0503737 short edition at the year end", 4, 3, 51, "F747", "F747263.DBF", {{1, 1}}, false},
      {"off-balance by kind of support at the year end", 4, 1, 52, "F30", "F30254.DBF", {{1, 4}, {2, 5}, {3, 6}}, false},
      {"0503769 (2) payables at the year end", 4, 6, 18, "F39P", "F39P254.DBF", {{1, 8}, {2, 9}, {3, 10}}, true},
      {"0503779 (4) at the year end", 4, 7, 19, "F79B", "F79B254.DBF", {{1, 3}, {2, 4}}, false},
  };
  for (const CarryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string earlierPath = os::ResolveOrSame(Folder(c.org) + c.earlier);
    ASSERT_TRUE(os::FileExists(earlierPath)) << earlierPath;
    const std::string form = FormPath(c.org, c.stem, c.period);
    std::vector<int> opening;
    for (const auto& [to, from] : c.columns) opening.push_back(to);
    if (os::FileExists(form)) Empty(form, opening);  // the fourth period opens the blank
    const forms::FormModel before = os::FileExists(form) ? forms::FormModel::Load(form) : forms::FormModel();

    const testing::RunOutcome o = Carry(c.period, c.org, c.pos, "y,y,y");
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(o.out.find("Не найден:"), std::string::npos) << o.out;

    const forms::FormModel after = forms::FormModel::Load(form);
    const forms::FormModel earlier = forms::FormModel::Load(earlierPath);
    // Each earlier line serves one line of the form, the first with its key.
    std::multimap<std::string, long> lines;
    for (long r = 1; r <= earlier.RecCount(); ++r) {
      const std::string key =
          c.byAccount ? NoBlanks(earlier.Text(r, "NAME")) : std::to_string(std::lround(earlier.Num(r, "KODN")));
      lines.emplace(key, r);
    }
    int filled = 0;
    int matched = 0;
    for (long r = 1; r <= after.RecCount(); ++r) {
      const std::string key =
          c.byAccount ? NoBlanks(after.Text(r, "NAME")) : std::to_string(std::lround(after.Num(r, "KODN")));
      const auto it = lines.find(key);
      const long from = it == lines.end() ? 0 : it->second;
      if (it != lines.end()) {
        lines.erase(it);
        ++matched;
      }
      for (const auto& [to, col] : c.columns) {
        const double want = from > 0 ? earlier.N(from, col) : 0.0;
        EXPECT_DOUBLE_EQ(after.N(r, to), want) << "line " << after.TextTrim(r, "KODSTR") << " "
                                                << after.TextTrim(r, "NAME") << ", N" << to;
        if (want != 0) ++filled;
      }
      // Nothing but the opening columns changes (in the fourth period the form is a new blank).
      if (before.RecCount() == 0) continue;
      for (int k = 1; k <= after.NCount(); ++k) {
        if (std::find(opening.begin(), opening.end(), k) != opening.end()) continue;
        EXPECT_EQ(after.N(r, k), before.N(r, k)) << "line " << after.TextTrim(r, "KODSTR") << ", N" << k;
      }
    }
    if (c.figures) { EXPECT_GT(filled, 0) << "the earlier table gave nothing to carry"; }
    if (c.byAccount) {
      // The count is of the lines that took figures.
      char count[16];
      std::snprintf(count, sizeof count, "%10d", matched);
      EXPECT_TRUE(o.has(std::string("message: Загружено строк ") + count + " Нажмите кнопку ПЕРЕСЧИТАТЬ")) << o.out;
    }
  }
}

TEST_F(CarryOnDemo, FallbackQuarterIsNamedAndAsked) {
  // Last year's balance sheet removed: the half-year's is offered instead.
  const std::string folder = Folder(3);
  ASSERT_TRUE(QFile::remove(QString::fromStdString(os::ResolveOrSame(folder + "F1254.DBF"))));
  const std::string form = FormPath(3, "F1", 3);
  const std::string half = os::ResolveOrSame(folder + "F1262.DBF");
  const QByteArray bytes = Bytes(form);

  testing::RunOutcome o = Carry(3, 3, 1, "y,y,n");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const std::size_t ask = o.out.find("ask: Не найден файл за 4 квартал 2025г. Найден файл ");
  ASSERT_NE(ask, std::string::npos) << o.out;
  const std::string line = o.out.substr(ask, o.out.find('\n', ask) - ask);
  EXPECT_NE(line.find(half + " (2 квартал 2026г.)"), std::string::npos) << line;
  EXPECT_NE(line.find("-> Нет"), std::string::npos) << line;
  EXPECT_EQ(Bytes(form), bytes) << "the refused fallback changed the form";

  // A yes takes the half-year's closing figures.
  o = Carry(3, 3, 1, "y,y,y");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  const forms::FormModel after = forms::FormModel::Load(form);
  const forms::FormModel earlier = forms::FormModel::Load(half);
  ASSERT_EQ(after.RecCount(), earlier.RecCount());
  bool differs = false;
  for (long r = 1; r <= after.RecCount(); ++r) {
    ASSERT_EQ(after.Num(r, "KODN"), earlier.Num(r, "KODN"));
    for (int k = 1; k <= 4; ++k) {
      EXPECT_DOUBLE_EQ(after.N(r, k), earlier.N(r, k + 4)) << "line " << after.TextTrim(r, "KODSTR");
      differs = differs || earlier.N(r, k + 4) != earlier.N(r, k);
    }
  }
  EXPECT_TRUE(differs) << "the half-year's closing figures equal its opening ones: nothing was proved";
}

TEST_F(CarryOnDemo, LineLockedElsewhereLeavesTheFormAsItWas) {
  // The half-year's plan differs on line 010 (record 1). The test holds that record's lock as
  // another user's open table would (its lock byte), while runaction, another process, carries.
  const std::string form = FormPath(1, "F737", 3);
  const forms::FormModel earlier = forms::FormModel::Load(os::ResolveOrSame(Folder(1) + "F737262.DBF"));
  ASSERT_NE(forms::FormModel::Load(form).N(1, 1), earlier.N(1, 1));
  const QByteArray bytes = Bytes(form);
  os::File holder;
  ASSERT_TRUE(holder.Open(form, true));
  ASSERT_TRUE(holder.TryLock(table::detail::kLockBase + 1, 1, os::File::LockKind::Exclusive));

  const testing::RunOutcome o = Carry(3, 1, 4, "y,y,n");
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_TRUE(o.has("message: Строка 010 (запись 1) занята другим пользователем. Остатки не перенесены: отчет не "
                    "изменился."))
      << o.out;
  EXPECT_EQ(Bytes(form), bytes) << "a refused lock changed the form";

  // With the lock let go the same carry goes through.
  holder.Unlock(table::detail::kLockBase + 1, 1);
  holder.Close();
  EXPECT_EQ(Carry(3, 1, 4, "y,y").code, 0);
  EXPECT_EQ(forms::FormModel::Load(form).N(1, 1), earlier.N(1, 1));
}

}  // namespace
}  // namespace tamrel
