/*
 * Tests the filling of the tax document on three levels: the occurrence counts alone, the walk
 * over a hand-built tree with a small table, and the final step with its messages. El and Add
 * build trees in which a repeating element stands once with its flag set, and the walk has to
 * multiply it. Each walk gets a new ExportState, since the holders would otherwise keep elements
 * of an earlier tree. Rows of one path and attribute are used up in turn, so the order in which a
 * test adds them is part of its expectation.
 */
#include "xml/tax/fill.h"

#include <memory>

#include "platform/xbase/memvars.h"
#include "xml/tax/tax_fixture.h"

namespace tamrel {
namespace {

using testing::Row;
using testing::TRow;
using xml::MyXMLElement;

// The strings are only pointed to, so a text built at run time must outlive the call of El.
struct Att {
  const char* name;
  const char* value = "";
  bool required = false;
};

std::unique_ptr<MyXMLElement> El(const char* name, std::vector<Att> atts = {}, bool repeating = false,
                                 int minOccurs = 1) {
  auto e = std::make_unique<MyXMLElement>(name);
  for (const auto& a : atts) e->AddAtt(a.name, a.value, a.required);
  e->SetMaxOccurs(repeating);
  e->SetNumMinOccurs(minOccurs);
  return e;
}

// Element counts from 1, so Count() is the position of the child just added. The tests go on using
// these references after the walk has inserted further elements.
MyXMLElement& Add(MyXMLElement& parent, std::unique_ptr<MyXMLElement> child) {
  parent.AddElement(std::move(child));
  return parent.Element(parent.Count());
}

// Names of the direct children in order show both how many copies there are and where they were
// put.
std::vector<std::string> Names(const MyXMLElement& e) {
  std::vector<std::string> n;
  for (const auto& c : e.aElements) n.push_back(c->oName);
  return n;
}

// 26 characters whose 19th to 23rd are `at19`.
std::string Account(const std::string& at19) {
  // Eighteen fixed characters put the argument at position 19, and ones fill the rest: "206" is
  // followed by five of them. More than 8 characters must not be passed, or the unsigned 26 -
  // a.size() would wrap round.
  std::string a = "070200000000002444" + at19;
  return a + std::string(26 - a.size(), '1');
}

// RepeatCount is called directly, so the attributes stand as given and neither table nor walk is
// needed. Kind 8 lies outside every range of kinds, so its rows show what year and names decide
// alone: ИтогоСчетБУ occurs 7 times in 2015 and once in 2016.
TEST(TaxFillCounts, RulesByKindYearAndAccount) {
  struct Case {
    int kind, year;
    const char* parent;
    std::vector<Att> parentAtts;
    const char* child;
    std::vector<Att> childAtts;
    int count;
  } cases[] = {
      {3, 2026, "ОтчетПланФХД", {}, "ДоходПок", {}, 12},
      {101, 2026, "ОтчетПланФХД", {}, "ДоходПок", {}, 1},
      {1, 2026, "ОтчетПланФХД", {}, "РасхПок", {}, 45},
      {2, 2026, "ОтчетПланФХД", {}, "ВнутрИстПок", {}, 7},
      {5, 2026, "ОтчетПланФХД", {}, "ВозврРасхПрЛетКА", {}, 2},
      {1, 2026, "ОтчетПланФХД", {}, "Прочее", {}, 1},
      {101, 2026, "СчетФинОрг", {}, "НомСчет", {}, 4},
      {102, 2026, "СчетКредОрг", {}, "НомСчет", {}, 3},
      {103, 2026, "СредКасУчр", {}, "НомСчет", {}, 2},
      {8, 2026, "СчетФинОрг", {}, "НомСчет", {}, 1},
      // Before 2015, by the parent's account.
      {914, 2014, "ЗдлжКодСчет", {{"КодСчет", "1205"}}, "НомСчетБУ", {}, 14},
      {914, 2014, "ЗдлжКодСчет", {{"КодСчет", "130402"}}, "НомСчетБУ", {}, 1},
      {914, 2014, "ЗдлжКодСчет", {{"КодСчет", "1302"}}, "НомСчетБУ", {}, 23},
      {914, 2014, "ЗдлжКодСчет", {{"КодСчет", "12"}}, "НомСчетБУ", {}, 1},
      {914, 2014, "ЗдлжКодСчет", {{"Код", "1205"}}, "НомСчетБУ", {}, 1},
      {914, 2014, "ЗдлжКодСчет", {}, "НомСчетБУ", {}, 1},
      {914, 2014, "СвЗадолжУчр", {}, "ЗдлжКодСчет", {}, 5},
      {924, 2014, "ИтогоСчетБУ", {{"НомСчетБУчИт", "2302"}}, "ЗадолжСч", {}, 23},  // C and D both hold
      // Before 2016.
      {8, 2015, "СвЗадолжУчр", {}, "ИтогоСчетБУ", {}, 7},
      {914, 2015, "ИтогоСчетБУ", {{"НомСчетБУчИт", "2205"}}, "ЗадолжСч", {}, 14},
      {924, 2015, "ИтогоСчетБУ", {{"НомСчетБУчИт", "2205"}}, "ЗадолжСч", {}, 15},
      {8, 2015, "ИтогоСчетБУ", {{"НомСчетБУчИт", "2205"}}, "ЗадолжСч", {}, 1},
      {914, 2015, "ИтогоСчетБУ", {{"НомСчетБУчИт", "221010"}}, "ЗадолжСч", {}, 2},
      {914, 2015, "ИтогоСчетБУ", {{"НомСчетБУчИт", "230400"}}, "ЗадолжСч", {}, 3},
      {914, 2015, "ИтогоСчетБУ", {{"НомСчетБУчИт", "230401"}}, "ЗадолжСч", {}, 1},
      // From 2016, 0503769, by the child's own account.
      {914, 2016, "СвЗадолжУчр", {}, "ИтогоСчетБУ", {}, 7},
      {924, 2016, "СвЗадолжУчр", {}, "ИтогоСчетБУ", {}, 6},
      {8, 2016, "СвЗадолжУчр", {}, "ИтогоСчетБУ", {}, 1},
      {914, 2016, "ИтогоСчетБУ", {}, "ИтогоСчет", {{"НомСчетБУчИт", "4206"}}, 20},
      {924, 2016, "ИтогоСчетБУ", {}, "ИтогоСчет", {{"НомСчетБУчИт", "4206"}}, 1},
      {924, 2016, "ИтогоСчетБУ", {}, "ИтогоСчет", {{"НомСчетБУчИт", "4304"}}, 3},
      {914, 2016, "ИтогоСчетБУ", {}, "ИтогоСчет", {{"НомСчетБУчИт", "42101"}}, 3},
      {914, 2016, "ИтогоСчетБУ", {}, "ИтогоСчет", {{"НомСчетБУчИт", "421005"}}, 1},
      {914, 2016, "ИтогоСчетБУ", {}, "ИтогоСчет", {{"Сумма", "4206"}}, 1},
      {914, 2016, "ИтогоСчетБУ", {}, "ЗадолжСч", {{"НомСчетБУч", "x"}}, 1},
      {914, 2016, "ИтогоСчетБУ", {{"НомСчетБУчИт", "2205"}}, "ЗадолжСч", {}, 1},  // D ends in 2015
      {-1, 2026, "X", {}, "ВозврПрЛетКА", {}, 2},
  };
  for (const auto& c : cases) {
    auto parent = El(c.parent, c.parentAtts);
    // The repeat flag plays no part in RepeatCount; FillXML_FHD tests it before asking.
    auto child = El(c.child, c.childAtts, true);
    EXPECT_EQ(RepeatCount(*parent, *child, c.kind, c.year), c.count) << c.kind << " " << c.year << " " << c.child;
  }
  // Details stand apart from the table above because their code sits at character 19 of a long
  // account. "206" there gives 44 for kind 914 and 1 for kind 924, whose list lacks it.
  struct Detail {
    int kind;
    const char* at19;
    int count;
  } details[] = {{914, "206", 44}, {924, "206", 1}, {924, "302", 47}, {914, "2101", 8}, {914, "21005", 2},
                 {924, "304", 12}, {914, "303", 41}};
  for (const auto& d : details) {
    auto parent = El("ИтогоСчетБУ");
    const std::string account = Account(d.at19);
    auto child = El("ЗадолжСч", {{"НомСчетБУч", account.c_str()}}, true);
    EXPECT_EQ(RepeatCount(*parent, *child, d.kind, 2016), d.count) << d.kind << " " << d.at19;
  }
}

class TaxFillTest : public testing::TaxTest {};

// Codes 101 to 112 with amounts 10 to 120 feed twelve ДоходПок through one path, so occurrence 5
// has to carry 105 and 50.00. A row taken out of turn would shift the values after it.
TEST_F(TaxFillTest, RepeatedRowsTakeTheTemplateRowsInDocumentOrder) {
  std::vector<Row> recs;
  std::vector<xml::TemplateRow> rows;
  const std::string path = "Файл;Документ;ОтчетПланФХД;ДоходПок";
  for (int i = 1; i <= 12; ++i) {
    const std::string code = std::to_string(100 + i);
    recs.push_back({Value(code), Value(i * 10.0)});
    rows.push_back(TRow(path, "КодСтр", code, "KODSTR"));
    rows.push_back(TRow(path, "Сумма", code, "N1"));
  }
  // Two rows for one attribute: ВидДеят is looked up twice and must end with the amount of code
  // 102.
  rows.push_back(TRow("Файл;Документ;ОтчетПланФХД", "ВидДеят", "101", "N1"));
  rows.push_back(TRow("Файл;Документ;ОтчетПланФХД", "ВидДеят", "102", "N1"));
  // After the 24 rows of the loop and the two above, these three are rows 26 to 28, the numbers
  // used in the checks at the end.
  rows.push_back(TRow("Файл;Документ;ИнфНеВз", "Текст", "101", "N1"));
  rows.push_back(TRow("Файл;Документ;ИнфПрсчЗадДоп", "Текст", "101", "N1"));
  rows.push_back(TRow("Файл;Документ;ИнфНе", "Текст", "103", "N1"));
  const int db = Open("F.DBF", {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}}, recs, "A_DB");

  // Kind 3 multiplies ДоходПок to 12 and kind 101 leaves it single, with the same table and
  // template.
  for (int kind : {3, 101}) {
    auto root = El("Файл", {{"ИдФайл", "", true}});
    MyXMLElement& doc = Add(*root, El("Документ"));
    MyXMLElement& plan = Add(doc, El("ОтчетПланФХД", {{"ВидФО", "9"}, {"ВидДеят"}}));
    Add(plan, El("ДоходПок", {{"КодСтр", "", true}, {"Вид", "Х"}, {"Сумма"}}, true, 0));
    // РасхПок has a count of 45 for kind 3 but is not marked as repeating, so it must stay single.
    // Прочее is marked but has no rule, which also leaves one.
    Add(plan, El("РасхПок", {{"КодСтр"}}));
    Add(plan, El("Прочее", {{"КодСтр"}}, true));
    Add(doc, El("ИнфНеВз", {{"Текст"}}));
    Add(doc, El("ИнфПрсчЗадДоп", {{"Текст"}}));
    Add(doc, El("ИнфНе", {{"Текст"}}));
    // Both passes share the rows and the walk marks them, so the marks of the first pass are
    // cleared here.
    for (auto& r : rows) r.lUsed = false;
    ExportState st;
    TaxValues v(rows, kind, 2026, {"ID"});
    v.LoadTables(db, 0, 0);
    FillXML_FHD(*root, v, st);

    EXPECT_EQ(root->FindAtt("ИдФайл")->oValue, "ID");
    // Kind 101 yields no value for ВидФО, and the schema's 9 still gives way, to an empty string.
    EXPECT_EQ(plan.FindAtt("ВидФО")->oValue, kind == 3 ? "5" : "");  // set although the schema gave one
    EXPECT_EQ(plan.FindAtt("ВидДеят")->oValue, "20.00");             // looked up twice: the second row
    if (kind == 101) {
      EXPECT_EQ(Names(plan), (std::vector<std::string>{"ДоходПок", "РасхПок", "Прочее"}));
      continue;
    }
    std::vector<std::string> expected(12, "ДоходПок");
    expected.push_back("РасхПок");
    expected.push_back("Прочее");
    // The copies must stand together in front of РасхПок. A mismatch ends the test here, because
    // the loop below goes through twelve elements by position.
    ASSERT_EQ(Names(plan), expected);
    for (int i = 1; i <= 12; ++i) {
      MyXMLElement& d = plan.Element(i);
      EXPECT_EQ(d.FindAtt("КодСтр")->oValue, std::to_string(100 + i)) << i;
      EXPECT_EQ(d.FindAtt("Сумма")->oValue, std::to_string(i * 10) + ".00") << i;
      EXPECT_EQ(d.FindAtt("Вид")->oValue, i == 1 ? "Х" : "") << i;  // the schema's value stays
      // Only the first occurrence may still bear the repeat flag; Prototype cleared it on the
      // copies.
      EXPECT_FALSE(d.lMaxOccurs && i > 1);
    }
    // Nothing below the texts for people is filled; a name that is only the start of one is.
    EXPECT_FALSE(rows[26].lUsed);
    EXPECT_FALSE(rows[27].lUsed);
    EXPECT_TRUE(rows[28].lUsed);
    EXPECT_EQ(doc.Element(4).FindAtt("Текст")->oValue, "30.00");
  }
}

TEST_F(TaxFillTest, AccountGroupsOf0503769From2016) {
  // Group 1's first total account is 206 (20 totals), its first detail 206 (44 details); group 2
  // starts with one of each from the next rows (208: 16 and 32); the others keep one of each.
  std::vector<Row> recs;
  std::vector<xml::TemplateRow> rows;
  const std::string base = "Файл;Документ;СвЗадолжУчр;ИтогоСчетБУ;";
  // Each call makes one record and one template row that points at it, with the running number as
  // the code. The path names no particular group, so the groups draw from the same rows in turn.
  auto add = [&](const std::string& element, const std::string& att, const std::string& value) {
    const std::string code = std::to_string(recs.size() + 1);
    recs.push_back({Value(code), Value(value)});
    rows.push_back(TRow(base + element, att, code, "NAME"));
  };
  // The first record alone decides the count, since only the first occurrence repeats: "420600000"
  // gives "206" from position 2 and so 20 totals. The other 19 rows go to the copies, which leaves
  // the 208 row for group 2.
  for (int i = 0; i < 20; ++i) add("ИтогоСчет", "НомСчетБУчИт", i == 0 ? "420600000" : "4206");
  add("ИтогоСчет", "НомСчетБУчИт", "420800000");
  // Details work the same way: 44 rows for group 1, then one 208 row for group 2, whose other 31
  // details find no row left.
  for (int i = 0; i < 44; ++i) add("ЗадолжСч", "НомСчетБУч", Account(i == 0 ? "206" : "999"));
  add("ЗадолжСч", "НомСчетБУч", Account("208"));
  const int db = Open("F.DBF", {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}}, recs, "A_DB");

  auto root = El("Файл");
  MyXMLElement& doc = Add(*root, El("Документ"));
  MyXMLElement& debts = Add(doc, El("СвЗадолжУчр", {{"ВидДеят", "", true}}));
  MyXMLElement& group = Add(debts, El("ИтогоСчетБУ", {}, true, 0));
  Add(group, El("ИтогоСчет", {{"НомСчетБУчИт", "", true}}, true, 0));
  Add(group, El("ЗадолжСч", {{"НомСчетБУч", "", true}}, true, 0));
  ExportState st;
  TaxValues v(rows, 914, 2016, {});
  v.LoadTables(db, 0, 0);
  FillXML_FHD(*root, v, st);

  EXPECT_EQ(debts.FindAtt("ВидДеят")->oValue, "4");
  ASSERT_EQ(debts.Count(), 7);
  // Groups 3 to 7 find the rows used up. An empty account matches no rule, which leaves them one
  // total and one detail.
  const int totals[] = {20, 16, 1, 1, 1, 1, 1}, details[] = {44, 32, 1, 1, 1, 1, 1};
  for (int g = 1; g <= 7; ++g) {
    const MyXMLElement& e = debts.Element(g);
    int t = 0, d = 0;
    for (const auto& c : e.aElements) (c->oName == "ИтогоСчет" ? t : d)++;
    EXPECT_EQ(t, totals[g - 1]) << g;
    EXPECT_EQ(d, details[g - 1]) << g;
  }
  EXPECT_EQ(debts.Element(2).Element(1).FindAtt("НомСчетБУчИт")->oValue, "420800000");
  // Element 17 follows the 16 totals and is thus the first detail of group 2.
  EXPECT_EQ(debts.Element(2).Element(17).FindAtt("НомСчетБУч")->oValue, Account("208"));
  EXPECT_EQ(debts.Element(3).Element(1).FindAtt("НомСчетБУчИт")->oValue, "");
  ASSERT_TRUE(st.P_oZdlKSchet && st.P_oNomSchetBU2 && st.P_oNomSchetBU3);
  // The group holder was cloned before its totals were multiplied, so it has one of each child.
  // With 20 totals in it, group 2 could not come out with 16.
  EXPECT_EQ(Names(*st.P_oZdlKSchet), (std::vector<std::string>{"ИтогоСчет", "ЗадолжСч"}));
  for (const auto& r : rows) EXPECT_TRUE(r.lUsed);
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// The tree is a root with one attribute and no children, so the problem has to arise from the
// root's own lookup. Of the two alike rows the message names the first, the one with ID 4.
TEST_F(TaxFillTest, TemplateNamingNoFieldStopsTheExport) {
  struct Case {
    int kind, year;
    bool stops;
  } cases[] = {{8, 2026, true}, {914, 2017, true}, {914, 2026, false}};  // 0503769 from 2018 is not the tree
  for (const auto& c : cases) {
    // Messages and the year live in the fixture and are shared by the three cases, so both are set
    // anew for each.
    ui_.clear();
    ctx_.GODD = c.year;
    ExportState st;
    st.nTypeRep = c.kind;
    st.res.cDirValDBF = P("XML/XML_721.DBF");
    st.aValDBF = {TRow("Файл", "Итого", "010", "N9"), TRow("Файл", "Итого", "010", "N9")};
    st.aValDBF[0].ID = 4;
    st.A_DB = Open("F2.DBF", {{"KODSTR", 'C', 10, 0}, {"N1", 'N', 15, 2}}, {{Value("010"), Value(1.0)}}, "A_DB");
    auto root = El("Файл", {{"Итого"}});
    FillTaxDocument(*root, st);
    EXPECT_EQ(st.stop, c.stops) << c.kind << " " << c.year;
    if (c.stops) {
      EXPECT_EQ(messages(), std::vector<std::string>{"Шаблон XML_721.DBF называет поля, которых нет в таблицах отчета:\r"
                                                     "строка 4 (Файл, атрибут Итого): поля N9 нет в таблице F2.DBF\r"
                                                     "Файл XML не сформирован."});
      EXPECT_EQ(ui_.titles("message")[0], "Ошибка");
    } else {
      EXPECT_TRUE(messages().empty());
    }
    // Each pass opens F2.DBF under the alias A_DB, so the area is given back before the next one.
    table::Areas().Close(st.A_DB);
  }
}

}  // namespace
}  // namespace tamrel
