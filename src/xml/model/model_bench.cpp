// Reading a large schema and writing a large document.
#include <benchmark/benchmark.h>

#include "support/main/temp_folder.h"

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "xml/model/schema.h"
#include "xml/model/writer.h"

namespace tamrel::xml {
namespace {

// About 500 KB: a root of 400 sections, each a named type of 12 rows of 8 attributes.
std::string BigSchema() {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                  "<xs:element name=\"Файл\"><xs:complexType><xs:sequence>\n";
  // Sections refer to their types by number before those are defined further down, so the reader
  // has to resolve the names across the whole text. The numbering must match that of the second
  // loop.
  for (int i = 0; i < 400; ++i) {
    s += "<xs:element name=\"Раздел" + std::to_string(i) + "\" type=\"РазделТип" + std::to_string(i) +
         "\" minOccurs=\"0\"></xs:element>\n";
  }
  s += "</xs:sequence><xs:attribute name=\"ИдФайл\" use=\"required\" type=\"xs:string\"></xs:attribute>"
       "</xs:complexType></xs:element>\n";
  for (int i = 0; i < 400; ++i) {
    s += "<xs:complexType name=\"РазделТип" + std::to_string(i) + "\"><xs:sequence>\n";
    // The 400 × 12 = 4,800 rows all name the one type СтрТип, so its eight attributes stand for
    // 38,400 once each reference is filled in.
    for (int r = 0; r < 12; ++r) s += "<xs:element name=\"Стр" + std::to_string(r) + "\" type=\"СтрТип\" maxOccurs=\"unbounded\"></xs:element>\n";
    s += "</xs:sequence></xs:complexType>\n";
  }
  s += "<xs:complexType name=\"СтрТип\">";
  for (int a = 0; a < 8; ++a) s += "<xs:attribute name=\"Сумма" + std::to_string(a) + "\" type=\"xs:decimal\" use=\"optional\"></xs:attribute>\n";
  s += "</xs:complexType>\n</xs:schema>\n";
  return s;
}

void BM_ReadSchema500KB(benchmark::State& state) {
  // The text is built once, outside the timed loop, so only reading is measured.
  const std::string text = BigSchema();
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    // The reader state and the root are new on each pass, so no pass starts from a tree that is
    // already filled.
    SchemaRead read(text);
    MyXMLElement root;
    MakeXMLFile(root, text, read);
    benchmark::DoNotOptimize(root.Count());
  }
}
BENCHMARK(BM_ReadSchema500KB)->Unit(benchmark::kMillisecond);

// Hostile schemas, refused by their bounds: 20 levels of types that each double the tree,
// and 20,000 chained extensions read by the derived-type reader.
std::string Hostile(bool chain) {
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xs:schema>\n<xs:element name=\"R\"><xs:complexType>"
                  "<xs:sequence><xs:element name=\"X\" type=\"T0\"></xs:element></xs:sequence></xs:complexType></xs:element>";
  // In the doubling form T0 holds two elements of type T1, each of those two of T2, and so on:
  // after T19 that would be 2^20 = 1,048,576 elements from a text of only 20 types. In the chained
  // form each type extends the next, so the depth grows and not the breadth.
  for (int i = 0; i < (chain ? 20000 : 20); ++i) {
    const std::string me = "T" + std::to_string(i), next = "T" + std::to_string(i + 1);
    if (chain)
      t += "<xs:complexType name=\"" + me + "\"><xs:complexContent><xs:extension base=\"" + next +
           "\"><xs:attribute name=\"a\"></xs:attribute></xs:extension></xs:complexContent></xs:complexType>";
    else
      t += "<xs:complexType name=\"" + me + "\"><xs:sequence><xs:element name=\"a\" type=\"" + next +
           "\"></xs:element><xs:element name=\"b\" type=\"" + next + "\"></xs:element></xs:sequence></xs:complexType>";
  }
  return t + "\n</xs:schema>\n";
}
void RefuseHostile(benchmark::State& state, bool chain) {
  const std::string text = Hostile(chain);
  for (auto _ : state) {
    SchemaRead read(text);
    MyXMLElement root;
    // Both forms go through MakeXMLFile2, not the MakeXMLFile of the benchmark above. Reading
    // Problem() keeps the outcome in use, so the work cannot be optimised away.
    MakeXMLFile2(root, text, read);
    benchmark::DoNotOptimize(read.Problem());
  }
}
// BENCHMARK registers functions that take only the state, so each form gets its own wrapper.
void BM_RefuseDoublingSchema20Levels(benchmark::State& state) { RefuseHostile(state, false); }
void BM_Refuse20000ChainedExtensions(benchmark::State& state) { RefuseHostile(state, true); }
BENCHMARK(BM_RefuseDoublingSchema20Levels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refuse20000ChainedExtensions)->Unit(benchmark::kMillisecond);

void BM_Write3000Attributes(benchmark::State& state) {
  // Messages from the writer go to this scripted interface. It is declared before the scope that
  // installs it and so outlives it.
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  const std::string dir = tamrel::testing::TempFolder("xmlbench");
  MyXML doc;
  doc.oRoot = std::make_unique<MyXMLElement>("Файл");
  // 25 sections of 15 rows with 8 attributes each make the 3,000.
  for (int s = 0; s < 25; ++s) {
    auto sec = std::make_unique<MyXMLElement>("Раздел");
    for (int r = 0; r < 15; ++r) {
      auto row = std::make_unique<MyXMLElement>("Стр");
      // AddAtt gives back the element, so back() is the attribute just added.
      for (int a = 0; a < 8; ++a) row->AddAtt("Сумма" + std::to_string(a)).aAttributs.back()->SetValue("123456.78");
      sec->AddElement(std::move(row));
    }
    doc.oRoot->AddElement(std::move(sec));
  }
  // Marking has to follow the filling, as it is worked out from the data. Once is enough, because
  // the loop only writes and does not change the tree.
  doc.CheckEmpty();
  for (auto _ : state) {
    // Each pass writes the same file again. An error ends the loop but not the function, so the
    // folder below is still removed.
    if (!doc.WriteXML(dir + "/out.xml")) state.SkipWithError("not written");
  }
  os::RemoveFolderTree(dir);
}
BENCHMARK(BM_Write3000Attributes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tamrel::xml
