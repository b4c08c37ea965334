// A treasury export that refuses changes no table: on a copy of a fresh demo root, institution
// 1, nine months of 2026, each case damages one form the way a user could, the export is
// refused naming the line, and every file of the institution's folder is byte for byte as it
// was (0503723's export recodes its second part in the stored table only once its file is written).
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/table/table.h"
#include "runaction_run.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

struct Put {
  long rec;
  const char* field;
  Value value;
};

class RefusedTreasuryExport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = tamrel::testing::TempFolder("tamrel-fk-refused");
    made_ = os::RunProgram(TAMREL_MAKE_DEMO, {TAMREL_DEMO_SOURCES, base_ + "/pristine"}, base_, os::HangGuardMs());
  }
  static void TearDownTestSuite() { os::RemoveFolderTree(base_); }
  void SetUp() override { ASSERT_TRUE(made_.started && !made_.timedOut && made_.exitCode == 0) << "make_demo: " << made_.error; }

  static inline std::string base_;
  static inline os::ProcessResult made_;
};

TEST_F(RefusedTreasuryExport, ARefusedExportChangesNoTable) {
  const struct {
    const char* what;
    int kind;
    const char* stem;
    std::vector<Put> puts;
    const char* said;  // a part of the refusal
  } cases[] = {
      // Record 6 (КОСГУ 290, КВР 851) is one the recode rewrites to 291.
      {"0503723: a section too wide for its places", 723, "F724", {{6, "N3", Value(12345.0)}},
       "запись 6, поле N3: код раздела-подраздела 12345 не помещается в 4 знака"},
      {"0503723: one payment given twice", 723, "F724",
       {{9, "N1", Value(290.0)}, {9, "N2", Value(851.0)}, {9, "N3", Value(702.0)}, {9, "N4", Value(60000.0)}},
       "выгружается дважды"},
      {"0503738: a detail line without its expense kind", 384, "F384",
       {{3, "KODPOKAZ", Value(0.0)}, {3, "NAME", Value("оплата труда")}},
       "запись 3, поле KODPOKAZ: у строки нет кода вида расходов (KODPOKAZ 0)"},
      {"0503738: an expense kind of two digits", 384, "F384", {{3, "KODPOKAZ", Value(45.0)}},
       "запись 3, поле KODPOKAZ: код вида расходов 45 не пишется тремя цифрами"},
      // Line 210 sums records 3 to 6: twice the widest figure does not fit its column, so the
      // recalculation leaves the old total, which must not go out as the sum of its lines.
      {"0503738: a total the recalculation cannot compute", 384, "F384",
       {{3, "N1", Value(999999999999.99)}, {6, "N1", Value(999999999999.99)}},
       "строка 210, графа 4, формула A3+A4+A5+A6: значение 1999999999999.98 не помещается в графу"},
      {"0503769: a mistyped account code in a name", 925, "F39", {{13, "NAME", Value("075 00000000000000 000 5401x0000")}},
       "Выгрузка невозможна"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string root = base_ + "/root";
    os::RemoveFolderTree(root);
    fs::copy(base_ + "/pristine", root, fs::copy_options::recursive);
    const std::string folder = os::ResolveOrSame(root + "/DBF/D1");
    {
      table::Workspace ws;
      table::WorkArea& a = ws.Use(os::ResolveOrSame(folder + "/" + c.stem + "263.DBF"));
      for (const Put& p : c.puts) {
        a.GoTo(p.rec);
        ASSERT_TRUE(a.RLock(p.rec));
        a.Put(p.field, p.value);
        a.Commit();
        a.Unlock(p.rec);
      }
      ws.CloseAll();
    }
    const auto before = testing::FileSnapshot(folder);
    const std::string file = base_ + "/out.txt";
    const testing::RunOutcome o = testing::RunTool({"--root", root, "--year", "2026", "--period", "3", "--org", "1", "--answers",
                                                    "y", "--choose", file, "CreatELBU", "0", std::to_string(c.kind)});
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(c.said), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("Отчет сформирован"), std::string::npos) << o.out;
    EXPECT_FALSE(os::FileExists(file));
    const auto after = testing::FileSnapshot(folder);
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [path, bytes] : before) {
      const auto it = after.find(path);
      EXPECT_TRUE(it != after.end() && it->second == bytes) << path << " changed";
    }
  }
}

}  // namespace
}  // namespace tamrel
