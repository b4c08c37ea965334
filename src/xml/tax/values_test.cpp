#include "xml/tax/values.h"

#include "platform/xbase/memvars.h"
#include "xml/export/settings.h"
#include "xml/tax/tax_fixture.h"

namespace tamrel {
namespace {

using testing::Row;
using testing::TRow;

class TaxValuesTest : public testing::TaxTest {
 protected:
  void SetUp() override {
    TaxTest::SetUp();
    vars_.DeclarePublic("DASE", Value(Date::FromYmd(2026, 10, 15)));
    saved_ = ExportSettings();
  }
  void TearDown() override {
    ExportSettings() = saved_;
    TaxTest::TearDown();
  }
  XmlExportSettings saved_;
};

TEST_F(TaxValuesTest, FixedAttributesByKind) {
  ctx_.ry5 = "12345";
  ctx_.koKPP = "7701 ";
  ctx_.Imma = "МБОУ \"Школа\"";
  ctx_.ry2 = "Иванов Иван Иванович";
  ctx_.ry3 = "Гришина Л.А.";
  ctx_.kokop = " 41234501 ";
  ctx_.OKTMOkod = "99701000001";
  ExportSettings().P_UH_UH = " \"Управление\" ";
  ExportSettings().P_UH_INN = " 9901000115";
  struct Case {
    const char* path;
    const char* att;
    int kind;
    const char* value;
  } cases[] = {
      {"Файл", "ИдФайл", 8, "NO_X"},  // a path without ";" is its own local name
      {"Файл", "ВерсПрог", 8, "Trelvik-XML 1.2"},
      {"Файл;Документ", "ДатаДок", 8, "15.10.2026"},
      {"Файл;Документ", "ОтчетГод", 8, "2026"},
      {"Файл;Документ", "КНД", 8, ""},
      {"Файл;Документ", "НаимБюдж", 8, "Муниципальный"},
      {"Файл;Документ;СвНП", "ОКПО", 8, "41234501"},
      {"Файл;Документ;СвНП", "ОКАТО", 8, "99701000001"},
      {"Файл;Документ;СвНП", "ОКТМО", 8, "99701000001"},
      {"Файл;Документ;СвНП", "ВидФО", 3, "5"},
      {"Файл;Документ;СвНП", "ВидФО", 8, ""},
      {"Файл;Документ;ОтчетПланФХД", "ВидФО", 1, "4"},
      {"Файл;Документ;СвНП;НПЮЛ", "НаимОрг", 1, "МБОУ Школа"},
      {"Файл;Документ;СвНП;НПЮЛ", "ИННЮЛ", 1, "0000012345"},
      {"Файл;Документ;СвНП;НПЮЛ", "КПП", 1, "000007701"},
      {"Файл;Документ;СвНП;НПЮЛ", "Учредит", 1, "Управление"},
      {"Файл;Документ;СвНП;НПЮЛ", "ИННЮЛ_Учр", 1, "9901000115"},
      {"Файл;Документ;Подписант;ФИО", "Фамилия", 1, "Иванов"},
      {"Файл;Документ;Подписант;ФИО", "Отчество", 1, "Иванович"},
      {"Файл;Документ;ФИОГлБух", "Имя", 1, "Л.А."},
      {"Файл;Документ;ФИОРукФЭС", "Фамилия", 1, ""},
      {"Файл;Документ;СвЗадолжУчр", "ВидДеят", 924, "4"},
      {"Файл;Документ;СвЗадолжУчр", "ВидДеят", 913, ""},
      {"Файл;Документ;СвЗадолжУчр", "ВидЗдлж", 924, "2"},
      {"Файл;Документ;СвЗадолжУчр", "ВидЗдлж", 914, "1"},
      {"Файл;Документ;СвЗадолжУчр", "ВидЗдлж", 8, ""},
      {"Файл;Документ;СвОстатДС", "ВидДеят", 102, "2"},
      {"Файл;Документ;СвОстатДС;СчетФинОрг;НомСчет", "НомСчет", 101, "00000000000000000000"},
      {"Файл;Документ;СвОстатДС;СчетФинОрг;НомСчет", "НомСчет", 7, ""},
      {"А;Б", "ДатаОтч", 8, "15.10.2026"},
  };
  for (const auto& c : cases) {
    // A template row of the same path and attribute is never consulted.
    std::vector<xml::TemplateRow> rows = {TRow(c.path, c.att, "010", "N1")};
    TaxValues v(rows, c.kind, 2026, {"NO_X"});
    EXPECT_EQ(v.FHD_SetValAtt(c.path, c.att, true), c.value) << c.path << " " << c.att << " " << c.kind;
    EXPECT_FALSE(rows[0].lUsed) << c.path << " " << c.att;
  }
  // The head's full name wins over the short one.
  ctx_.RYKOV_POLN = "Петрова Анна";
  std::vector<xml::TemplateRow> none;
  TaxValues v(none, 1, 2026, {});
  EXPECT_EQ(v.FHD_SetValAtt("Файл;Документ;Подписант;ФИО", "Имя", false), "Анна");
  EXPECT_EQ(v.FHD_SetValAtt("Файл", "ИдФайл", true), "");
}

TEST_F(TaxValuesTest, TemplateRowsAndReportCells) {
  const table::Structure s = {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}, {"N2", 'N', 10, 0},
                              {"NAME", 'C', 40, 0}, {"D", 'D', 8, 0}};
  const int db = Open("F.DBF", s,
                      {{Value("010"), Value(1234.5), Value(7.0), Value(" первая "), Value(Date::FromYmd(2026, 3, 5))},
                       {Value("020"), Value(0.0), Value(0.0), Value("")},
                       {Value(" 010 "), Value(-1234.5), Value(0.0), Value("  текст  "), Value(Date::FromYmd(2026, 4, 1))}},
                      "A_DB");
  const int db2 = Open("F2.DBF", {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}}, {{Value("010"), Value(55.0)}}, "A_DB2");
  const int kodan = Open("K.DBF", {{"KODAN", 'C', 10, 0}}, {{Value("a1")}, {Value("a2")}}, "A_KODAN");
  std::vector<xml::TemplateRow> rows = {
      TRow("A;B", "x", "010", "N1"),      TRow("A;C", "y", "010", "N2"),    TRow("A;B", "x", "020", "N1"),
      TRow("A;B", "x", "999", "N1"),      TRow("A;C", "t", "010", "NAME"),  TRow("A;C", "k", "020", "KODAN"),
      TRow("A;C", "k", "010", "KODAN"),   TRow("A;C", "d", "010", "D"),     TRow("A;C", "z", "010", "N99"),
      TRow("A;C", "e", "010", ""),        TRow("A;C", "w", "010", "N1", "2"), TRow("A;C", "w", "010", "N1", "2"),
  };
  rows[8].ID = 9;
  auto fresh = [&rows] {
    for (auto& r : rows) r.lUsed = false;
  };
  TaxValues v(rows, 7, 2026, {});
  v.LoadTables(db, db2, kodan);
  // Three rows of one path and attribute, in template order; the later record of a code wins.
  EXPECT_EQ(v.FHD_SetValAtt("A;B", "x", false), "-1234.50");
  EXPECT_EQ(v.FHD_SetValAtt("A;B", "x", true), "0.00");  // zero, required
  EXPECT_EQ(v.FHD_SetValAtt("A;B", "x", false), "");     // no such line: empty, the row used all the same
  EXPECT_TRUE(rows[3].lUsed);
  EXPECT_EQ(v.FHD_SetValAtt("A;B", "x", false), "");  // none left
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "y", false), "");  // the last record of 010 holds 0
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "t", false), "текст");
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "k", false), "a2");  // the analytic code at the record's number
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "k", false), "");    // record 3 has no analytic record
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "d", false), "01/04/2026");
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "e", true), "");
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "w", false), "55.00");  // DB_NAME 2 reads the second table of a balance
  EXPECT_TRUE(v.problems().empty());
  // A column the table lacks: the value is empty and the row is named once.
  EXPECT_EQ(v.FHD_SetValAtt("A;C", "z", true), "");
  ASSERT_EQ(v.problems().size(), 1u);
  EXPECT_EQ(v.problems()[0], "строка 9 (A;C, атрибут z): поля N99 нет в таблице F.DBF");

  fresh();
  TaxValues v8(rows, 8, 2026, {});
  v8.LoadTables(db, db2, kodan);
  EXPECT_EQ(v8.FHD_SetValAtt("A;C", "w", false), "-1234.50");  // other kinds: the first table
  EXPECT_EQ(v8.FHD_SetValAtt("A;C", "y", false), "");
  // A column's own decimals.
  table::Areas().Select(db);
  table::Areas().Current()->GoTo(3);
  table::Areas().Current()->RLock();
  table::Areas().Current()->Put("N2", Value(-12.0));
  fresh();
  TaxValues w(rows, 8, 2026, {});
  w.LoadTables(db, 0, 0);
  EXPECT_EQ(w.FHD_SetValAtt("A;C", "y", true), "-12");
  EXPECT_EQ(w.FHD_SetValAtt("A;C", "k", false), "");  // no analytic-codes table: named as a problem
  EXPECT_EQ(w.problems().size(), 1u);
}

TEST_F(TaxValuesTest, Receivables2015Record83) {
  std::vector<Row> recs(83, Row{Value("000"), Value(0.0)});
  recs[4] = {Value("100"), Value(5.0)};
  recs[9] = {Value("110"), Value(10.0)};
  recs[82] = {Value("100"), Value(83.0)};
  const int db = Open("F69.DBF", {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}}, recs, "A_DB");
  struct Case {
    int year, kind;
    const char* code;
    const char* value;
  } cases[] = {{2015, 914, "110", "83.00"}, {2015, 914, "100", "5.00"},  {2016, 914, "100", "83.00"},
               {2016, 914, "110", "10.00"}, {2015, 924, "100", "83.00"}, {2015, 924, "110", "10.00"}};
  for (const auto& c : cases) {
    std::vector<xml::TemplateRow> rows = {TRow("A", "x", c.code, "N1")};
    TaxValues v(rows, c.kind, c.year, {});
    v.LoadTables(db, 0, 0);
    EXPECT_EQ(v.FHD_SetValAtt("A", "x", false), c.value) << c.year << " " << c.kind << " " << c.code;
  }
}

TEST_F(TaxValuesTest, AccountConversions) {
  EXPECT_EQ(GetNomSchetZab("01 имущество"), "01");
  EXPECT_EQ(GetNomSchetZab("1"), "");
  EXPECT_EQ(GetKodSchet10("ABCDEF000123"), "ABCDEF000");
  EXPECT_EQ(GetKodSchet10("AB000CDEF"), "");
  // The account in parentheses, not another number of the name.
  EXPECT_EQ(GetKodSchet10("Денежные средства в кассе учреждения (020134000)"), "020134000");
  EXPECT_EQ(GetKodSchet10("Остаток 123456000 на счете (020211000)"), "020211000");
  EXPECT_EQ(GetKodSchet10("Остаток 123456000 на счете 020211000"), "020211000");
  EXPECT_EQ(GetKodSchet10("Остаток 1000 на счете (020211000) за 2026"), "020211000");
  EXPECT_EQ(GetKodSchet10("ABC"), "");
  struct Case {
    const char* in;
    int kind;
    const char* out;
  } cases[] = {
      {"итого по счета 20531000", 914, "20531000"},
      {"0 0702 00000000000000 244", 912, "0070200000000000000244"},
      {"123456000789", 914, "42345600078"},  // "000" at 7: all but the last character
      {"12345678000999", 925, "545678000999"},
      {"12345678000999", 913, "245678000999"},
      {"07020000000000244420626000", 914, "07020000000000244420626000"},  // "000" before 7
      {"20531", 914, "20531"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetKodSchet103(c.in, c.kind), c.out) << c.in;

  const int db = Open("F.DBF", {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}},
                      {{Value("01"), Value(" 01 забалансовый ")},
                       {Value("02"), Value("Касса 020134000 руб")},
                       {Value("03"), Value("итого по счета 221000000")}},
                      "A_DB");
  struct Lookup {
    int kind;
    const char* path;
    const char* att;
    const char* code;
    const char* value;
  } lookups[] = {
      {7, "Б;Счет01", "НомСчетЗаб", "01", "01"},
      {8, "Б;Счет01", "НомСчетЗаб", "01", "01 забалансовый"},
      {101, "С;НомСчет", "КодСчет", "02", "020134000"},
      {101, "С;Счет", "КодСчет", "02", "Касса 020134000 руб"},
      {914, "С;ИтогоСинСчет", "НомСчетБУчИт", "03", "221005000"},
      {914, "С;ИтогоСчет", "НомСчетБУчИт", "03", "221000000"},
  };
  for (const auto& l : lookups) {
    std::vector<xml::TemplateRow> rows = {TRow(l.path, l.att, l.code, "NAME")};
    TaxValues v(rows, l.kind, 2026, {});
    v.LoadTables(db, 0, 0);
    EXPECT_EQ(v.FHD_SetValAtt(l.path, l.att, false), l.value) << l.kind << " " << l.path;
  }
}

// The account code of a 0503779 line is its key in the file: a line with figures whose name
// gives none (blank, or no nine-character account) is named and refuses the file; a line
// without figures under such a name is simply left empty. A code that is not nine digits
// refuses the file whatever the line holds: it would be written as the line's key.
TEST_F(TaxValuesTest, A0503779LineWithFiguresAndNoAccountCodeIsRefused) {
  const int db = Open("F79A.DBF", {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 60, 0}, {"N1", 'N', 15, 2}},
                      {{Value("011"), Value(""), Value(500.0)},
                       {Value("012"), Value("Касса"), Value(7.0)},
                       {Value("013"), Value(""), Value(0.0)},
                       {Value("031"), Value("Счет 020111000"), Value(9.0)},
                       {Value("032"), Value("Денежные средства (02O211000)"), Value(0.0)},
                       {Value("033"), Value("Денежные средства (21000)"), Value(3.0)}},
                      "A_DB");
  const struct {
    const char* code;
    const char* value;
    const char* refusal;  // "" none
  } cases[] = {
      {"011", "", "строка 011 (запись 1 \u00AB\u00BB): в наименовании нет кода счета"},
      {"012", "", "строка 012 (запись 2 \u00AB" "Касса\u00BB): в наименовании нет кода счета"},
      {"013", "", ""},
      {"031", "020111000", ""},
      // A code that is not the account's nine digits would book the line to another account.
      {"032", "02O211000", "строка 032 (запись 5 \u00AB" "Денежные средства (02O211000)\u00BB): код счета \u00AB" "02O211000\u00BB"},
      {"033", "ва (21000", "строка 033 (запись 6 \u00AB" "Денежные средства (21000)\u00BB): код счета \u00AB" "ва (21000\u00BB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::vector<xml::TemplateRow> rows = {TRow("С;НомСчет", "КодСчет", c.code, "NAME")};
    TaxValues v(rows, 101, 2026, {});
    v.LoadTables(db, 0, 0);
    EXPECT_EQ(v.FHD_SetValAtt("С;НомСчет", "КодСчет", false), c.value);
    if (!*c.refusal) {
      EXPECT_TRUE(v.refusals().empty());
      continue;
    }
    ASSERT_EQ(v.refusals().size(), 1u);
    EXPECT_EQ(v.refusals()[0].rfind(c.refusal, 0), 0u) << v.refusals()[0];
  }
}

}  // namespace
}  // namespace tamrel
