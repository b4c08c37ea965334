/*
 * Checks the 0503769 writer from the inside out: first the row lines and amounts on rows built in
 * memory, then the whole file text, then real files written from small DBF tables. Expected lines
 * are spelled out in full, so a change of order, spacing or attribute name shows up as a failure.
 * The file-level tests share a fixture that fixes the clock, the settings and the working context
 * the header is built from. They also check what surrounds the file: the messages shown, the note
 * of rows left out, and the caller's open tables.
 */
#include "xml/tax/fo769.h"

#include <cstdlib>

#include "platform/os/clock.h"
#include "platform/os/testing.h"
#include "platform/text/codepage.h"
#include "xml/export/settings.h"
#include "xml/tax/tax_fixture.h"

namespace tamrel {
namespace {

using testing::Row;

// Amounts fill N from N1 on; those not given stay zero, so {100, 0, 0, -7} sets N1 and N4 only.
// recNo stays 0, since these rows come from no table.
Row769 R(double k1, std::vector<double> n, double kodpokaz = 0, std::string name = {}) {
  Row769 r;
  r.K1 = k1;
  r.KODPOKAZ = kodpokaz;
  r.NAME = std::move(name);
  for (std::size_t i = 0; i < n.size() && i < 13; ++i) r.N[i] = n[i];
  return r;
}

// Chapter, budget code, expense type and account, parted by blanks. The file carries it without
// the chapter and the blanks, as the 26 characters 07020000000000244420531000.
const char* kDetail = "075 07020000000000 244 420531000";

TEST(Fo769Lines, GroupsTotalsAndDetails) {
  // The opening line is there even with no rows, because Text769 adds its closing tag in any case.
  EXPECT_EQ(ZABOXML({}, "4").lines, std::vector<std::string>{"<СвЗадолж>"});
  EXPECT_FALSE(ZABOXML({}, "4").totalFound);
  // A total row of zeros gives the same bare line as no total row, so only totalFound tells the
  // two apart.
  const Lines769 zero = ZABOXML({R(88000000, {})}, "4");
  EXPECT_EQ(zero.lines, std::vector<std::string>{"<СвЗадолж>"});
  EXPECT_TRUE(zero.totalFound);

  // The order is deliberately unlike that of the output: the synthetic total precedes the analytic
  // one, and the form's total stands in the middle. Each odd row tests one reason for leaving a
  // row out.
  const std::vector<Row769> rows = {
      R(20500000, {100}),
      R(20531, {100}),
      R(20500, {1}),  // the bounds are no analytic totals
      R(20599, {1}),
      R(20600000, {}),  // totals without amounts are left out
      R(20626, {}),
      R(88000000, {100, 0, 0, -7}),  // the form's total, stored before the detail lines
      R(0, {100}, 244420531000, kDetail),
      R(0, {}, 244420531560, kDetail),                                      // no amount
      R(0, {3}, 244499999000, "075 07020000000000 244 499999000"),          // no group
      R(0, {3}, 5000, kDetail),                                             // not an indicator
      R(20500000, {5}),                                                     // a second synthetic total
      R(0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2.5}, 244420531000, "07020123456789 244 420531000"),  // no chapter
  };
  // The activity "4" is put before the total's number: K1 20531 gives 4 + 20531 + 000 = 420531000,
  // and K1 20500000 gives 420500000. Detail numbers carry their own digit.
  const Lines769 l = ZABOXML(rows, "4");
  EXPECT_TRUE(l.totalFound);
  // Within a group come analytic totals, then the synthetic total, then details. Zero amounts give
  // no attribute: of the 13 amounts of the last detail only N13, 2.5, is written.
  const std::vector<std::string> expected = {
      "<СвЗадолж ЗадНачВсегоВс=\"100.00\" ЗадУвлВсегоВс=\"-7.00\">",
      "<ИтогоСчетБУ>",
      "<ИтогоСчет НомСчетБУчИт=\"420531000\" ЗадНачВсегоИт=\"100.00\"/>",
      "<ИтогоСинСчет НомСчетБУчИт=\"420500000\" ЗадНачВсегоИт=\"100.00\"/>",
      "<ЗадолжСч НомСчетБУч=\"07020000000000244420531000\" ЗадНачВсего=\"100.00\"/>",
      "<ЗадолжСч НомСчетБУч=\"07020123456789244420531000\" ЗадКонАнПрсч=\"2.50\"/>",
      "</ИтогоСчетБУ>",
  };
  EXPECT_EQ(l.lines, expected);
  // Every row with amounts the file does not carry is named with why.
  ASSERT_EQ(l.leftOut.size(), 5u) << ::testing::PrintToString(l.leftOut);
  // leftOut keeps the order of the rows, so index 0 is K1 20500, 1 is 20599, 2 the account of no
  // group, 3 the KODPOKAZ of 5000 and 4 the second total.
  EXPECT_NE(l.leftOut[0].find("итог K1 20500 не относится ни к одной группе"), std::string::npos) << l.leftOut[0];
  EXPECT_NE(l.leftOut[2].find("счет 99999 не относится ни к одной группе"), std::string::npos) << l.leftOut[2];
  EXPECT_NE(l.leftOut[3].find("KODPOKAZ 5000: строка не относится ни к счетам, ни к их итогам"), std::string::npos)
      << l.leftOut[3];
  EXPECT_NE(l.leftOut[4].find("второй итог группы (K1 20500000), в файл записан первый; ЗадНачВсего 5.00"),
            std::string::npos)
      << l.leftOut[4];

  // Characters 19-23 "88899" put a detail into every group.
  const Lines769 every = ZABOXML({R(0, {1}, 244488899000, "07020000000000244488899000")}, "2");
  // Each of the nine groups gives an opening tag, one detail and a closing tag; the СвЗадолж line
  // makes it 28.
  EXPECT_EQ(every.lines.size(), 1u + 9 * 3);

  // The last two are 16 and 18 characters long, wider than an N(15,2) column, and still must come
  // out in digits.
  struct Amount {
    double v;
    const char* text;
  } amounts[] = {{1234.5, "1234.50"}, {-7, "-7.00"}, {0.5, "0.50"}, {1234567890123.45, "1234567890123.45"},
                 {-98765432109876.5, "-98765432109876.50"}};
  for (const auto& a : amounts) EXPECT_EQ(Amount769(a.v), a.text);
}

// Each test gets its own three-record table, and the process-wide export settings are put back
// afterwards so that no other test sees these.
class Fo769Test : public testing::TaxTest {
 protected:
  void SetUp() override {
    TaxTest::SetUp();
    // The header's ДатаДок of 15.10.2026 depends on this fixed date.
    os::SetClockForTests(os::DateTime{2026, 10, 15, 9, 30, 5});
    saved_ = ExportSettings();
    ExportSettings() = XmlExportSettings();
    // Quotes and an ampersand in one name: the header must drop the former and escape the latter.
    ctx_.Imma = "МБОУ \"Школа\" & сад";
    ctx_.koKPP = "770101001";
    // The double blank is intended: splitting the name must not yield an empty first name.
    ctx_.RYKOV_POLN = "Соколова  Ирина Петровна";
    ctx_.ry3 = "Гришина Л.А.";
    table_ = P("F69G264.DBF");
    // Only N1 and N4 of the thirteen amount columns exist, so reading must accept a table without
    // the others.
    const table::Structure s = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0},
                                {"K1", 'N', 9, 0},      {"N1", 'N', 15, 2},    {"N4", 'N', 15, 2}};
    // Values are given in column order and may stop early; N4 is left unset in all three records.
    testing::MakeDbf(table_, s,
                     {{Value("205"), Value("Расчеты"), Value(0.0), Value(20500000.0), Value(100.0)},
                      {Value("900"), Value("Итого"), Value(0.0), Value(88000000.0), Value(100.0)},
                      {Value("20531000"), Value(kDetail), Value(244420531000.0), Value(0.0), Value(100.0)}});
  }
  void TearDown() override {
    ExportSettings() = saved_;
    TaxTest::TearDown();
  }
  // A missing file reads as empty text, so the searches that follow fail instead of the test
  // crashing.
  std::string Read(const std::string& path) {
    return text::Decode(os::ReadFile(path).value_or(""), text::CodePage::CP1251);
  }
  XmlExportSettings saved_;
  std::string table_;
};

TEST_F(Fo769Test, HeaderLayout) {
  // The ФИО line is indented by 22 blanks, while the lines around it use tabs.
  const std::string tabs22(22, ' ');
  Lines769 rows;
  rows.lines = {"<СвЗадолж>"};
  // ИдФайл is the file's name without folder and extension. Kind 924 gives ВидДеят 4 and ВидЗдлж
  // 2. The row lines go in without indentation, and no line break follows the last tag.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"windows-1251\" ?>\r\n"
      "<Файл ИдФайл=\"renamed\" ВерсПрог=\"Trelvik-XML 1.2\" ВерсФорм=\"5.05\" >\r\n"
      "\t<Документ КНД=\"0503769\" ДатаДок=\"15.10.2026\" Период=\"34\" ОтчетГод=\"2026\" НомКорр=\"0\" >\r\n"
      "\t\t<СвНП >\r\n"
      "\t\t\t<НПЮЛ НаимОрг=\"МБОУ Школа &amp; сад\" ИННЮЛ=\"\" КПП=\"770101001\" />\r\n"
      "\t\t</СвНП>\r\n"
      "\t\t<Подписант ПрПодп=\"1\" >\r\n" +
      tabs22 +
      "<ФИО Фамилия=\"Соколова\" Имя=\"Ирина\" Отчество=\"Петровна\"/>\r\n"
      "\t\t\t<ФИОГлБух Фамилия=\"Гришина\" Имя=\"Л.А.\" />\r\n"
      "\t\t</Подписант>\r\n"
      "\t\t<СвЗадолжУчр ВидДеят=\"4\" ВидЗдлж=\"2\" ДатаОтч=\"01.01.2027\" ОКЕИ=\"383\" >\r\n"
      "<СвЗадолж>\r\n"
      "\t\t\t</СвЗадолж>\r\n"
      "\t\t</СвЗадолжУчр>\r\n"
      "\t</Документ>\r\n"
      "</Файл>";
  EXPECT_EQ(Text769("/x/renamed.xml", 924, rows), expected);
  // Учредит appears only now that this setting is filled; it is trimmed and loses its quotes.
  ExportSettings().P_UH_UH = " Управление \"ГО\" ";
  // The full name takes the place of Imma used above, and apostrophes are dropped like quotes.
  ctx_.ORG_POLN = "Школа 'Полная'";
  // Five digits are padded with zeros on the left to ten: 0000012345.
  ctx_.ry5 = "12345";
  // Only the last extension is cut, in capitals too; the dots inside 9.6.1 stay.
  const std::string t = Text769("/x/NO_BOUCHR9.6.1_a.XML", 916, rows);
  EXPECT_NE(t.find("<НПЮЛ НаимОрг=\"Школа Полная\" ИННЮЛ=\"0000012345\" КПП=\"770101001\" Учредит=\"Управление ГО\" />"),
            std::string::npos);
  EXPECT_NE(t.find("ИдФайл=\"NO_BOUCHR9.6.1_a\""), std::string::npos);
  EXPECT_NE(t.find("<СвЗадолжУчр ВидДеят=\"6\" ВидЗдлж=\"1\""), std::string::npos);
}

TEST_F(Fo769Test, WritesTheChosenFile) {
  // A renamed file keeps the activity of its kind; an older file of that name is replaced.
  const std::string out = P("out/mine.xml");
  os::MakeFolders(P("out"));
  os::WriteFileSafe(out, "old");
  // Opening the report table selects another work area, so the writer has to select this one again
  // before it returns.
  const int keep = Open("K.DBF", {{"A", 'C', 1, 0}}, {}, "KEEP");  // the caller's table stays open and current
  ASSERT_TRUE(WRIT_FO769(table_, out, 914));
  EXPECT_EQ(table::Areas().CurrentNumber(), keep);
  EXPECT_NE(table::Areas().Find("KEEP"), nullptr);
  EXPECT_TRUE(messages().empty());
  const std::string text = Read(out);
  EXPECT_NE(text.find("ИдФайл=\"mine\""), std::string::npos);
  EXPECT_NE(text.find("ВидДеят=\"4\" ВидЗдлж=\"1\""), std::string::npos);
  // The table has no analytic total, so the group goes straight from its synthetic total to the
  // detail.
  EXPECT_NE(text.find("<СвЗадолж ЗадНачВсегоВс=\"100.00\">\r\n<ИтогоСчетБУ>\r\n<ИтогоСинСчет НомСчетБУчИт=\"420500000\" "
                      "ЗадНачВсегоИт=\"100.00\"/>\r\n<ЗадолжСч НомСчетБУч=\"07020000000000244420531000\" "
                      "ЗадНачВсего=\"100.00\"/>\r\n</ИтогоСчетБУ>\r\n\t\t\t</СвЗадолж>"),
            std::string::npos)
      << text;
  EXPECT_EQ(table::Areas().Find("A_DB"), nullptr);
  // xmllint must be on the path: the exit code is 0 only when it runs and finds the file well
  // formed.
  EXPECT_EQ(std::system(("xmllint --noout " + out + " 2>/dev/null").c_str()), 0);
}

TEST_F(Fo769Test, WithoutTotalRowStillWellFormed) {
  // NAME and KODPOKAZ are absent as well. A missing total row brings a message but does not stop
  // the file.
  testing::MakeDbf(table_, {{"K1", 'N', 9, 0}, {"N1", 'N', 15, 2}}, {{Value(20500000.0), Value(3.0)}});
  const std::string out = P("t.xml");
  ASSERT_TRUE(WRIT_FO769(table_, out, 915));
  EXPECT_EQ(messages(), std::vector<std::string>{"В таблице отчета F69G264.DBF нет итоговой строки (K1 = 88000000): "
                                                 "итоговые суммы по форме (СвЗадолж) в файл не записаны."});
  EXPECT_NE(Read(out).find("<СвЗадолж>\r\n<ИтогоСчетБУ>\r\n<ИтогоСинСчет"), std::string::npos);
  EXPECT_EQ(std::system(("xmllint --noout " + out + " 2>/dev/null").c_str()), 0);
}

// A row with amounts the file does not carry (an account of no group, a line of no known
// kind) is named with why and its amounts, and nothing is said of totals it may be in.
TEST_F(Fo769Test, LinesLeftOutAreNamedWithTheirAmounts) {
  EXPECT_TRUE(LeftOutNote769(ZABOXML({R(0, {1}, 244420531000, kDetail)}, "4")).empty());
  const table::Structure s = {{"NAME", 'C', 150, 0}, {"KODPOKAZ", 'N', 15, 0}, {"K1", 'N', 9, 0},
                              {"N1", 'N', 15, 2},    {"N4", 'N', 15, 2},       {"N6", 'N', 15, 2},
                              {"N8", 'N', 15, 2}};
  // Record 3 has 99999 as characters 19-23 of its number, which fits no group. Record 4 is neither
  // account nor total. Record 5 has no amounts, so it neither refuses the file nor enters the
  // note.
  testing::MakeDbf(table_, s,
                   {{Value("Итого"), Value(0.0), Value(88000000.0), Value(90000.0), Value(450000.0),
                     Value(427500.0), Value(112500.0)},
                    {Value(kDetail), Value(244420531000.0), Value(0.0), Value(1.0)},
                    {Value("075 07020000000000 244 499999000"), Value(244499999000.0), Value(0.0), Value(90000.0),
                     Value(450000.0), Value(427500.0), Value(112500.0)},
                    {Value("Прочие"), Value(0.0), Value(0.0), Value(0.0), Value(3.0)},
                    {Value("без сумм 075 07020000000000 244 4302260"), Value(100030226000.0), Value(0.0)}});
  const std::string out = P("left.xml");
  std::string note;
  ASSERT_TRUE(WRIT_FO769(table_, out, 914, &note));
  // Only nonzero amounts are listed: record 4 has N1 = 0 and N4 = 3, so ЗадУвлВсего alone is
  // named.
  EXPECT_EQ(note,
            "Строки с суммами, которых нет в файле XML (2):"
            "\rзапись 3 «075 07020000000000 244 499999000»: счет 99999 не относится ни к одной группе счетов формы "
            "(205, 206, 208, 209, 210, 302, 303, 304, 401); ЗадНачВсего 90000.00, ЗадУвлВсего 450000.00, "
            "ЗадУменВсего 427500.00, ЗадКонВсего 112500.00"
            "\rзапись 4 (Прочие): K1 0, KODPOKAZ 0: строка не относится ни к счетам, ни к их итогам; ЗадУвлВсего 3.00");
  const std::string text = Read(out);
  EXPECT_EQ(text.find("99999"), std::string::npos);
  EXPECT_NE(text.find("НомСчетБУч=\"07020000000000244420531000\""), std::string::npos);
  EXPECT_TRUE(messages().empty());
  EXPECT_FALSE(os::FileExists(out + ".log"));  // a short list keeps no log
}

TEST_F(Fo769Test, RefusalsWriteNothing) {
  // An empty path, of the table or of the file, ends the call without a message.
  EXPECT_FALSE(WRIT_FO769("", P("a.xml"), 914));
  EXPECT_FALSE(WRIT_FO769(table_, "", 914));
  EXPECT_TRUE(messages().empty());

  EXPECT_FALSE(WRIT_FO769(P("none.DBF"), P("b.xml"), 914));
  ASSERT_EQ(messages().size(), 1u);
  // rfind with position 0 tests that the message starts with this text; the details after it are
  // free.
  EXPECT_EQ(messages()[0].rfind("Не удалось прочитать таблицу отчета:\r", 0), 0u);

  // This character has no place in windows-1251. The refusal must come before anything is on disk,
  // which the check for c.xml below confirms.
  ctx_.ORG_POLN = "Школа 中";
  EXPECT_FALSE(WRIT_FO769(table_, P("c.xml"), 914));
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_NE(messages()[1].find("нельзя записать в кодировке windows-1251"), std::string::npos);
  // Without clearing the name, the next call would fail on the encoding again and not reach the
  // missing folder.
  ctx_.ORG_POLN.clear();

  EXPECT_FALSE(WRIT_FO769(table_, P("no/such/folder/d.xml"), 914));
  ASSERT_EQ(messages().size(), 3u);
  EXPECT_EQ(messages()[2].rfind("Не удалось записать файл XML:\r", 0), 0u);
  for (const char* f : {"a.xml", "b.xml", "c.xml"}) EXPECT_FALSE(os::FileExists(P(f))) << f;
  // The report table must be closed after failures too, not only after success.
  EXPECT_EQ(table::Areas().Find("A_DB"), nullptr);
}

}  // namespace
}  // namespace tamrel
