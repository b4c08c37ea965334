#include "xml/tax/prune.h"

#include <gtest/gtest.h>

#include <memory>

#include "xml/model/marking.h"

namespace tamrel {
namespace {

using xml::MyXMLElement;

// An element with attributes (name, value, required) and its occurrences.
std::unique_ptr<MyXMLElement> El(const char* name, std::vector<std::tuple<const char*, const char*, bool>> atts,
                                 int minOccurs) {
  auto e = std::make_unique<MyXMLElement>(name);
  for (const auto& [n, v, r] : atts) {
    e->AddAtt(n, "", r);
    e->aAttributs.back()->SetValue(v);
  }
  e->SetNumMinOccurs(minOccurs);
  return e;
}

MyXMLElement& Add(MyXMLElement& parent, std::unique_ptr<MyXMLElement> child) {
  parent.AddElement(std::move(child));
  return parent.Element(parent.Count());
}

TEST(TaxPrune, KeyAttributeAloneIsNoContent) {
  // Analytic codes: a row with its code only is empty, and so is an optional group of such rows.
  auto root = El("Файл", {}, 1);
  MyXMLElement& group = Add(*root, El("Группа", {}, 0));
  MyXMLElement& row = Add(group, El("Стр", {{"КодАналит", "120", false}, {"Сумма", "", false}}, 0));
  MyXMLElement& second = Add(*root, El("Стр2", {{"КодСтр", "", false}, {"КодАналит", "120", false}}, 0));
  MyXMLElement& bare = Add(*root, El("Пусто", {}, 0));
  MyXMLElement& bareRequired = Add(*root, El("Обяз", {}, 1));
  CheckFHD_EmptyKodAn(*root);
  EXPECT_FALSE(row.lNotEmpty);
  EXPECT_FALSE(group.lNotEmpty);
  EXPECT_TRUE(second.lNotEmpty);  // the key counts only in first place
  EXPECT_FALSE(bare.lNotEmpty);
  EXPECT_TRUE(bareRequired.lNotEmpty);
  EXPECT_TRUE(root->lNotEmpty);
  row.Attribute(2).SetValue("10.00");
  CheckFHD_EmptyKodAn(*root);
  EXPECT_TRUE(row.lNotEmpty);
  EXPECT_TRUE(group.lNotEmpty);
}

TEST(TaxPrune, AccountNumbersBeforeAndFrom2016) {
  for (const bool from2016 : {false, true}) {
    auto root = El("Файл", {}, 1);
    MyXMLElement& head = Add(*root, El("Заголовок", {{"А", "", true}}, 1));
    MyXMLElement& group = Add(*root, El("ИтогоСчетБУ", {{"НомСчетБУчИт", "420600000", true}}, 0));
    MyXMLElement& detail = Add(group, El("ЗадолжСч", {{"НомСчетБУч", "0702", true}, {"Сумма", "", false}}, 1));
    MyXMLElement& total = Add(group, El("ИтогоСчет", {{"КодСчет", "1", true}, {"Сумма", "5.00", false}}, 0));
    const auto r = CheckFHD_EmptyNomShetBU(*root, "НомСчетБУч", from2016 ? std::optional<bool>(false) : std::nullopt);
    EXPECT_EQ(r.second, root.get());
    EXPECT_EQ(head.lNotEmpty, !from2016) << from2016;  // required below the root counts only before 2016
    EXPECT_EQ(root->lNotEmpty, !from2016 || r.first);
    EXPECT_FALSE(detail.lNotEmpty);  // required, but inside an optional group
    EXPECT_TRUE(total.lNotEmpty);
    EXPECT_TRUE(group.lNotEmpty);
  }
}

TEST(TaxPrune, OffBalanceAccountsAndRequiredChildren) {
  auto root = El("Файл", {}, 1);
  MyXMLElement& a = Add(*root, El("Счет01", {{"НомСчетЗаб", "01", true}, {"Нач", "", false}}, 0));
  MyXMLElement& b = Add(*root, El("Счет02", {{"НомСчетЗаб", "02", true}, {"Нач", "7.00", false}}, 0));
  CheckFHD_EmptySchetZab(*root);
  EXPECT_FALSE(a.lNotEmpty);
  EXPECT_TRUE(b.lNotEmpty);

  // A required child inside an optional element: filled for the analytic-code walk only.
  for (const bool kodan : {true, false}) {
    auto r = El("Файл", {}, 1);
    MyXMLElement& opt = Add(*r, El("Опц", {}, 0));
    MyXMLElement& req = Add(opt, El("Обяз", {{"КодСтр", "", true}}, 1));
    if (kodan) {
      CheckFHD_EmptyKodAn(*r);
    } else {
      CheckFHD_EmptySchetZab(*r);
    }
    EXPECT_EQ(opt.lNotEmpty, kodan);
    EXPECT_EQ(req.lNotEmpty, kodan);
  }
}

TEST(TaxPrune, DispatchByKind) {
  struct Case {
    int kind, year;
    bool kept;  // the analytic row with its code only stays marked as the general marking left it
  } cases[] = {{1, 2026, false}, {8, 2026, false}, {101, 2026, true}, {1772, 2026, true}};
  for (const auto& c : cases) {
    xml::MyXML doc;
    doc.oRoot = El("Файл", {}, 1);
    MyXMLElement& row = Add(*doc.oRoot, El("Стр", {{"КодАналит", "120", false}}, 0));
    doc.CheckEmpty();
    ASSERT_TRUE(row.lNotEmpty);
    PruneTaxDocument(doc, c.kind, c.year);
    EXPECT_EQ(row.lNotEmpty, c.kept) << c.kind;
  }
  // 0503769: the flag is false from 2016, so a required element under the root can be empty.
  for (const int year : {2015, 2016}) {
    xml::MyXML doc;
    doc.oRoot = El("Файл", {}, 1);
    MyXMLElement& head = Add(*doc.oRoot, El("Заголовок", {{"А", "", true}}, 1));
    doc.CheckEmpty();
    PruneTaxDocument(doc, 914, year);
    EXPECT_EQ(head.lNotEmpty, year == 2015);
  }
}

}  // namespace
}  // namespace tamrel

namespace tamrel {
namespace {

// A row with neither code nor amount is not written where the schema lets it go: an optional
// one, or a required copy beside a row of its name that stays. The fixed attributes (the
// account number of zeros) are not the row's data; a row of fixed attributes only stays.
TEST(TaxPrune, RowsWithoutCodeOrAmountAreLeftOut) {
  xml::MyXML doc;
  MyXMLElement& root = *doc.oRoot;
  MyXMLElement& plan = Add(root, El("Раздел", {}, 1));
  MyXMLElement& full = Add(plan, El("РасхПок", {{"КодСтр", "200", true}, {"ИспЛС", "5.00", false}}, 0));
  MyXMLElement& empty = Add(plan, El("РасхПок", {{"КодСтр", "", true}, {"ИспЛС", "", false}}, 0));
  MyXMLElement& account = Add(plan, El("НомСчет", {{"НомСчет", "00000000000000000000", true}, {"КодСчет", "020111000", true}}, 1));
  MyXMLElement& copy = Add(plan, El("НомСчет", {{"НомСчет", "00000000000000000000", true}, {"КодСчет", "", true}}, 1));
  MyXMLElement& alone = Add(root, El("Обяз", {{"КодСтр", "", true}}, 1));
  MyXMLElement& fixedOnly = Add(root, El("СвОстатДС", {{"ВидДеят", "", true}}, 1));
  doc.CheckEmpty();
  PruneTaxDocument(doc, 101, 2026);
  EXPECT_TRUE(full.lNotEmpty);
  EXPECT_FALSE(empty.lNotEmpty);
  EXPECT_TRUE(account.lNotEmpty);
  EXPECT_FALSE(copy.lNotEmpty);
  EXPECT_EQ(copy.nMinOccurs, 0);
  EXPECT_TRUE(alone.lNotEmpty);      // required and alone: the schema wants it
  EXPECT_TRUE(fixedOnly.lNotEmpty);  // no data of its own to judge by
}

}  // namespace
}  // namespace tamrel
