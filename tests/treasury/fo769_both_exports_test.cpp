// Form 0503769 goes out twice: as the treasury file and as the tax service's XML. A line that
// one export refuses the other refuses in the same words; a line with amounts that neither
// can place is named by both; a line both can write is written by both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/text/codepage.h"
#include "platform/xbase/context.h"
#include "platform/xbase/memvars.h"
#include "support/dbf_fixture.h"
#include "support/test_control.h"
#include "treasury/export/export_context.h"
#include "treasury/export/kinds.h"
#include "treasury/export/rules.h"
#include "xml/tax/fo769.h"

namespace tamrel {
namespace {

class Both769 : public ::testing::Test {
 protected:
  void SetUp() override {
    SetContextForTests(&ctx_);
    SetMemvarsForTests(&vars_);
    table::SetWorkspaceForTests(&ws_);
    ctx_.GODD = 2026, ctx_.nKvart = 3, ctx_.MEDIKI = 1, ctx_.CHE = 1;
    ctx_.MARV = os::WithSeparator(root_.path());
    ctx_.kodorg = 1, ctx_.GLAVVA = "075", ctx_.ry5 = "7701234567", ctx_.Imma = "Учреждение 1";
  }
  void TearDown() override {
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetMemvarsForTests(nullptr);
    SetContextForTests(nullptr);
  }
  // The table of one detail line among the form's totals.
  void Table(const std::string& name, double kodpokaz, double k1) {
    table::Structure s{{"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0}, {"K1", 'N', 9, 0}};
    for (int k = 1; k <= 13; ++k) s.push_back({"N" + std::to_string(k), 'N', 15, 2});
    auto row = [](const std::string& n, double kp, double k, double n1) {
      testing::Row r{Value(n), Value(kp), Value(k), Value(n1)};
      for (int c = 2; c <= 13; ++c) r.push_back(Value(c == 4 ? 900000.0 : 0.0));
      return r;
    };
    testing::MakeDbf(table_, s,
                     {row("Расчеты по авансам", 0, 20600000, 5), row("Итого", 0, 88000000, 5), row(name, kodpokaz, k1, 5)});
  }
  // The treasury export's rows; false and `err` when refused.
  bool Treasury(std::vector<std::string>& rows, std::string& err, std::vector<std::string>& notes) {
    treasury::ExportContext x;
    x.nTypeRep = 914;
    x.kind = treasury::FindReportKind(914);
    x.GODD = ctx_.GODD, x.nKvart = ctx_.nKvart;
    x.TTTyeme = "263";
    x.consolidated = ctx_.CHE == 3;
    x.folder = os::WithSeparator(os::FolderOf(table_));
    x.cDirDB = table_;
    const bool ok = treasury::BuildRows(*treasury::FindFormBuilder(x.kind->rows), x, rows, &err);
    notes = x.notes;
    return ok;
  }

  testing::TempRoot root_{"tamrel-769"};
  WorkContext ctx_;
  MemVars vars_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
  const std::string table_ = root_.File("DBF/D1/F69G263.DBF");
};

TEST_F(Both769, ADetailOneExportRefusesTheOtherRefusesTheSameWay) {
  const double own = 244420626000;  // КВР 244, КФО 4, account 20626, КОСГУ 000
  const struct {
    const char* what;
    std::string name;
    double kodpokaz, k1;
    bool consolidated;
    const char* why;  // the refusal both give; "" both write the line; "note" both name it
  } cases[] = {
      {"the usual code", "075 07020000000000 244 420626000", own, 0, false, ""},
      {"without its chapter", "07020000000000 244 420626000", own, 0, false, ""},
      {"the account disagrees with KODPOKAZ", "075 07020000000000 244 420631000", own, 0, false,
       "счет 20631 в коде строки не совпадает со счетом 20626 строки бланка (KODPOKAZ 244420626000)"},
      // The import, the in-row rule and the check rewrite the КВР and КОСГУ of the name alone.
      {"the КОСГУ differs from KODPOKAZ's", "075 07020000000000 244 420626560", own, 0, false, ""},
      {"the КВР differs from KODPOKAZ's", "075 07020000000000 111 420626000", own, 0, false, ""},
      {"consolidated: КВР and КОСГУ in force may differ", "075 07020000000000 111 420626560", own, 0, true, ""},
      {"consolidated: the account must agree", "075 07020000000000 244 420631000", own, 0, true,
       "не совпадает со счетом 20626"},
      {"an eight-character account code", "4302260", 244430226000, 0, false, "в коде строки 7 знаков"},
      {"the account and КОСГУ alone", "20626000", own, 0, false, "в коде строки 8 знаков"},
      {"a code of 22 characters", "0702000000000024420626", own, 0, false, "в коде строки 22 знака, а не 29"},
      {"a piece a character short", "075 0702000000000 244 420626000", own, 0, false, "код строки записан не по образцу"},
      {"a bar in the code", "075 0702|000000000 244 420626000", own, 0, false, "знак \"|\" в коде строки"},
      {"letters in the account", "075 07020000000000 244 42O626000", own, 0, false, "пишутся цифрами"},
      {"KODPOKAZ 0 with figures", "075 07020000000000 244 420626000", 0, 0, false, "note"},
      {"an eight-digit KODPOKAZ", "075 07020000000000 244 420626000", 20626000, 0, false, "note"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.clear();
    ctx_.CHE = c.consolidated ? 3 : 1;
    Table(c.name, c.kodpokaz, c.k1);
    std::vector<std::string> rows, notes;
    std::string err;
    const bool treasuryOk = Treasury(rows, err, notes);
    const std::string xml = root_.File("XML_EXPORT/NO_BOUCHR9.4.xml");
    os::MakeFolders(os::FolderOf(xml));
    os::EraseFile(xml);
    std::string note;
    const bool xmlOk = WRIT_FO769(table_, xml, 914, &note);
    const std::string said = ui_.texts("message").empty() ? "" : ui_.texts("message").back();
    const std::string text = text::Decode(os::ReadFile(xml).value_or(""), text::CodePage::CP1251);
    if (std::string(c.why) == "note") {
      ASSERT_TRUE(treasuryOk) << err;
      ASSERT_TRUE(xmlOk) << said;
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_NE(note.find(notes[0]), std::string::npos) << note;  // named by both, the same words
      EXPECT_EQ(text.find("ЗадолжСч"), std::string::npos);
      EXPECT_EQ(note.find("входят в итоги"), std::string::npos) << note;
    } else if (*c.why == 0) {
      EXPECT_TRUE(treasuryOk) << err;
      EXPECT_TRUE(xmlOk) << said;
      EXPECT_EQ(rows.size(), 3u);
      EXPECT_NE(text.find("<ЗадолжСч НомСчетБУч=\"07020000000000"), std::string::npos) << text;
      EXPECT_TRUE(note.empty()) << note;
    } else {
      EXPECT_FALSE(treasuryOk);
      EXPECT_FALSE(xmlOk);
      EXPECT_FALSE(os::FileExists(xml));
      // The same record named, the same reason in the same words.
      const std::string named = "запись 3 \xC2\xAB" + c.name + "\xC2\xBB: ";
      const std::size_t at = err.find(named);
      ASSERT_NE(at, std::string::npos) << err;
      const std::string reason = err.substr(at, err.find(". Выгрузка невозможна.") - at);
      EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
      EXPECT_NE(said.find("Форма 0503769 (F69G263.DBF), " + reason + ". Выгрузка невозможна."), std::string::npos)
          << said << "\n" << err;
    }
  }
}

// The closing note of a long list of rows the XML does not carry: the first 20 and where the
// whole list is, as every bounded list of the program.
TEST_F(Both769, TheXmlNoteOfManyLeftOutRowsIsBounded) {
  table::Structure s{{"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0}, {"K1", 'N', 9, 0}, {"N1", 'N', 15, 2}};
  std::vector<testing::Row> rows{{Value("Итого"), Value(0.0), Value(88000000.0), Value(1.0)}};
  for (int i = 0; i < 300; ++i)
    rows.push_back({Value("Прочие " + std::to_string(i)), Value(0.0), Value(0.0), Value(1.0 + i)});
  testing::MakeDbf(table_, s, rows);
  const std::string xml = root_.File("XML_EXPORT/NO_BOUCHR9.4.xml");
  os::MakeFolders(os::FolderOf(xml));
  std::string note;
  ASSERT_TRUE(WRIT_FO769(table_, xml, 914, &note));
  EXPECT_LT(note.size(), 5000u);
  EXPECT_EQ(note.rfind("Строки с суммами, которых нет в файле XML (300):\r", 0), 0u) << note.substr(0, 200);
  EXPECT_NE(note.find("... и еще 280 (весь список: " + xml + ".log)"), std::string::npos) << note;
  const std::string log = os::ReadFile(xml + ".log").value_or("");
  EXPECT_NE(log.find("запись 301 (Прочие 299)"), std::string::npos);
}

}  // namespace
}  // namespace tamrel
