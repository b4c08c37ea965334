// Filling a pre-2018 0503769 document: about 3,200 attributes fed from a report table of 400
// records (the tables read and indexed, the tree filled and multiplied, marked and pruned).
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include <memory>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"
#include "xml/tax/fill.h"
#include "xml/tax/prune.h"

namespace tamrel {
namespace {

using xml::MyXMLElement;

// The order matters: entry c is fed from column N(c+1), so ЗадУвлВсего at index 3 takes N4.
const char* const kAmounts[13] = {"ЗадНачВсего", "ЗадНачДлг",    "ЗадНачПрсч",   "ЗадУвлВсего",   "ЗадУвлНеДен",
                                  "ЗадУменВсего", "ЗадУменНеДен", "ЗадКонВсего",  "ЗадКонДлг",     "ЗадКонПрсч",
                                  "ЗадКонАнВсего", "ЗадКонАнДлг", "ЗадКонАнПрсч"};

std::unique_ptr<MyXMLElement> Row(const char* name, const char* key) {
  auto e = std::make_unique<MyXMLElement>(name);
  // The key has to be the first attribute, because the pruning looks for it only there; anywhere
  // else it would count as content and keep empty rows.
  e->AddAtt(key, "", true);
  for (const char* a : kAmounts) e->AddAtt(a);
  // Repeatable, so that filling can multiply the row, and optional, so that pruning may drop it.
  e->SetMaxOccurs(true);
  e->SetNumMinOccurs(0);
  return e;
}

// The bare skeleton holds one group with one total and one detail; filling multiplies them.
// Element counts from 1.
std::unique_ptr<MyXMLElement> Document() {
  auto root = std::make_unique<MyXMLElement>("Файл");
  root->AddAtt("ИдФайл", "", true);
  root->AddElement(std::make_unique<MyXMLElement>("Документ"));
  MyXMLElement& doc = root->Element(1);
  doc.AddAtt("ДатаДок", "", true);
  doc.AddElement(std::make_unique<MyXMLElement>("СвЗадолжУчр"));
  MyXMLElement& debts = doc.Element(1);
  debts.AddAtt("ВидДеят", "", true);
  debts.AddAtt("ВидЗдлж", "", true);
  auto group = Row("ИтогоСчетБУ", "НомСчетБУчИт");
  group->AddElement(Row("ИтогоСчет", "НомСчетБУчИт"));
  group->AddElement(Row("ЗадолжСч", "НомСчетБУч"));
  debts.AddElement(std::move(group));
  return root;
}

// Builds the table and the matching template rows once, for all rounds. The context and workspace
// it installs are its own members, so the destructor has to uninstall them before they go.
struct Fixture {
  Fixture() {
    SetContextForTests(&ctx);
    table::SetWorkspaceForTests(&ws);
    ctx.GODD = 2017;
    // Per group: the first total account and detail account decide the counts (914).
    const struct {
      // With one group row each, the seven groups make 7 + 74 + 153 = 234 occurrences.
      const char *total, *detail;
      int totals, details;
    } groups[] = {{"206", "206", 20, 44}, {"208", "208", 16, 32}, {"303", "303", 13, 41}, {"205", "205", 12, 13},
                  {"209", "209", 9, 13},  {"2101", "2101", 3, 8}, {"21005", "21005", 1, 2}};
    const std::string base = "Файл;Документ;СвЗадолжУчр;ИтогоСчетБУ";
    std::vector<testing::Row> recs;
    // Adds one table record and the 14 template rows that read it: the key from NAME, then N1 to
    // N13. The record's running number is its KODSTR and ties the two together.
    auto occurrence = [&](const std::string& path, const char* key, const std::string& account) {
      const std::string code = std::to_string(recs.size() + 1);
      testing::Row r = {Value(code), Value(account)};
      // Every third amount is zero, five of the 13, so both empty and filled attributes occur.
      for (int c = 0; c < 13; ++c) r.push_back(Value(c % 3 == 0 ? 0.0 : 1000.0 + c + recs.size()));
      recs.push_back(std::move(r));
      rows.push_back(xml::TemplateRow{0, path, key, code, "NAME", false, std::string()});
      for (int c = 0; c < 13; ++c)
        rows.push_back(xml::TemplateRow{0, path, kAmounts[c], code, "N" + std::to_string(c + 1), false, std::string()});
    };
    for (const auto& g : groups) {
      occurrence(base, "НомСчетБУчИт", std::string("4") + g.total + "00000");
      for (int i = 0; i < g.totals; ++i) occurrence(base + ";ИтогоСчет", "НомСчетБУчИт", std::string("4") + g.total + "01");
      // These 18 characters put the account at position 19, and ones fill the number up to 26: 206
      // gives 07020000000000244420611111. The longest account, 21005, reaches 23, so the padding
      // length cannot go below zero.
      const std::string account = std::string("070200000000002444") + g.detail;
      for (int i = 0; i < g.details; ++i)
        occurrence(base + ";ЗадолжСч", "НомСчетБУч", account + std::string(26 - account.size(), '1'));
    }
    while (recs.size() < 400) recs.push_back({Value("X"), Value("")});
    folder = tamrel::testing::TempFolder("taxbench");
    table::Structure s = {{"KODSTR", 'C', 10, 0}, {"NAME", 'C', 40, 0}};
    for (int c = 1; c <= 13; ++c) s.push_back({"N" + std::to_string(c), 'N', 15, 2});
    testing::MakeDbf(folder + "/F69G174.DBF", s, recs);
    table::OpenOptions o;
    o.alias = "A_DB";
    area = ws.Use(folder + "/F69G174.DBF", o).number();
  }
  ~Fixture() {
    // Tables are closed first, since their files lie in the folder removed below.
    ws.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetContextForTests(nullptr);
    os::RemoveFolderTree(folder);
  }
  WorkContext ctx;
  table::Workspace ws;
  gui::ScriptedUi ui;
  // Must stay declared after ui, which it refers to.
  gui::ScopedUi scoped{ui};
  std::vector<xml::TemplateRow> rows;
  std::string folder;
  int area = 0;
};

// Making the DBF is outside the timed loop; building the skeleton, filling, marking, pruning and
// counting are inside it.
void BM_Fill0503769Before2018(benchmark::State& state) {
  Fixture f;
  int attributes = 0;
  for (auto _ : state) {
    xml::MyXML doc;
    // Each round needs a new tree, as filling and pruning change it in place.
    doc.oRoot = Document();
    ExportState st;
    st.nTypeRep = 914;
    st.aValDBF = f.rows;
    st.A_DB = f.area;
    FillTaxDocument(*doc.oRoot, st);
    // The general marking comes first, because pruning corrects the marks it leaves.
    doc.CheckEmpty();
    PruneTaxDocument(doc, 914, 2017);
    // Reset each round, so the counter reports one document and not the sum of all rounds.
    attributes = 0;
    std::vector<const MyXMLElement*> stack = {doc.oRoot.get()};
    while (!stack.empty()) {
      const MyXMLElement* e = stack.back();
      stack.pop_back();
      attributes += e->CountAtt();
      for (const auto& c : e->aElements) stack.push_back(c.get());
    }
    benchmark::DoNotOptimize(attributes);
  }
  state.counters["attributes"] = attributes;
  // 234 occurrences of 14 template rows each make 3276.
  state.counters["template_rows"] = static_cast<double>(f.rows.size());
}
BENCHMARK(BM_Fill0503769Before2018)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel
