/*
 * Walks an element tree in document order, writes in the attribute values that a TaxValues object
 * hands out, and multiplies repeating elements on the way. FillTaxDocument loads the tables, runs
 * FillXML_FHD from the root and then judges from what the values object collected whether the
 * export may go on. FillXML_FHD asks RepeatCount how often a child occurs and inserts the copies
 * right behind it, where the same loop picks them up. Models for some copies are kept in
 * ExportState, so one state has to serve the whole walk. Failure shows in a message and st.stop,
 * not in the return value.
 */
#include "xml/tax/fill.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"

namespace tamrel {

namespace {

using xml::MyXMLElement;

bool In(int k, int lo, int hi) { return k >= lo && k <= hi; }
// A string shorter than the prefix compares unequal, so "ИнфНе" does not start with "ИнфНеВз".
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The value of the element's first attribute when it bears that name.
std::optional<std::string> FirstAttr(const MyXMLElement& e, std::string_view name) {
  // Only the first attribute is looked at: the wanted name in second place counts as absent.
  if (e.aAttributs.empty() || e.aAttributs.front()->oName != name) return std::nullopt;
  return e.aAttributs.front()->oValue;
}

struct CodeRule {
  const char* code;
  int count;
};

// The first rule whose code stands at position `from` of the value.
std::optional<int> ByCode(const std::optional<std::string>& value, int from, std::initializer_list<CodeRule> rules) {
  if (!value) return std::nullopt;
  for (const auto& r : rules) {
    // Positions count from 1 and the rule's own length sets how much is compared: "130402" from
    // position 2 fails the three-digit rules as "304" and then meets "30402".
    if (SubStr(*value, from, Len(r.code)) == r.code) return r.count;
  }
  // No rule fits, or the value ends too early: "12" from position 2 gives "2", which equals no
  // code.
  return std::nullopt;
}

// The repeat flag is cleared on the copy because the loop in FillXML_FHD visits the copy too and
// would multiply it again. Repeating children inside it keep their flag and are expanded when the
// copy is filled.
std::unique_ptr<MyXMLElement> Prototype(const MyXMLElement& e) {
  auto copy = e.Clone();
  copy->SetMaxOccurs(false);
  return copy;
}

// The prototype rules, in their order; a holder once set stays.
void TakePrototypes(MyXMLElement& parent, MyXMLElement& child, ExportState& st) {
  const std::string& n = child.oName;
  if (n == "ЗдлжКодСчет" && !st.P_oZdlKSchet) st.P_oZdlKSchet = Prototype(child);
  if (n == "НомСчетБУ" && !st.P_oNomSchetBU) st.P_oNomSchetBU = Prototype(child);
  if (n == "ИтогоСчетБУ" && !st.P_oZdlKSchet) st.P_oZdlKSchet = Prototype(child);
  // The parent is cloned before copies of this child are inserted, so the holder keeps a group
  // with a single detail. Cloned later, it would carry the multiplied details into each further
  // group. A holder for НомСчетБУ switches this rule off.
  if (n == "ЗадолжСч" && !st.P_oNomSchetBU) {
    if (!st.P_oNomSchetBU3) st.P_oNomSchetBU3 = Prototype(child);
    if (!st.P_oZdlKSchet) st.P_oZdlKSchet = Prototype(parent);
  }
  // Where a repeating ИтогоСчет precedes ЗадолжСч in the group, the group holder is set here and
  // the ЗадолжСч rule only adds its own.
  if (n == "ИтогоСчет" && !st.P_oZdlKSchet) {
    if (!st.P_oNomSchetBU2) st.P_oNomSchetBU2 = Prototype(child);
    st.P_oZdlKSchet = Prototype(parent);
  }
}

// The model of the added occurrences: the holder of the name, or the child itself (also when
// a schema of another shape left the holder empty).
const MyXMLElement& ModelOf(const MyXMLElement& child, const ExportState& st) {
  const MyXMLElement* m = nullptr;
  if (child.oName == "ИтогоСчетБУ") m = st.P_oZdlKSchet.get();
  if (child.oName == "ЗадолжСч") m = st.P_oNomSchetBU3.get();
  if (child.oName == "ИтогоСчет") m = st.P_oNomSchetBU2.get();
  return m ? *m : child;
}

// For these names FillXML_FHD asks for a value again, even where the schema gave one. With two
// template rows the later one wins: 10.00 and then 20.00 leave 20.00.
bool LookedUpTwice(std::string_view att) {
  return att == "ВидФО" || att == "ВидДеят" || att == "ВидЗдлж" || att == "НомСчет";
}

}  // namespace

// The blocks run in order and a later one overwrites an earlier count, so their sequence is part
// of the rules. A code that matches nothing leaves the count as it was.
int RepeatCount(const MyXMLElement& parent, const MyXMLElement& child, int nType, int godd) {
  const std::string& c = child.oName;
  const bool debit = In(nType, 912, 917), credit = In(nType, 922, 927);
  int count = 1;
  auto set = [&count](std::optional<int> n) {
    if (n) count = *n;
  };
  // A: 0503737.
  if (In(nType, 1, 5)) {
    if (c == "ДоходПок") count = 12;
    else if (c == "РасхПок") count = 45;
    else if (c == "ВнутрИстПок") count = 7;
    else if (c == "ВозврСубПрЛетКА" || c == "ВозврРасхПрЛетКА") count = 2;
  }
  // B: 0503779, by the account list.
  if (In(nType, 101, 104) && c == "НомСчет") {
    if (parent.oName == "СчетКредОрг") count = 3;
    else if (parent.oName == "СчетФинОрг") count = 4;
    else if (parent.oName == "СредКасУчр") count = 2;
  }
  // C: before 2015.
  if (godd < 2015) {
    if (c == "ЗдлжКодСчет") count = 5;
    // The parent's attributes are filled before its children are visited, so the code is already
    // there: КодСчет "1205" gives "205" and 14 occurrences.
    if (c == "НомСчетБУ") {
      set(ByCode(FirstAttr(parent, "КодСчет"), 2,
                 {{"205", 14}, {"206", 21}, {"208", 16}, {"209", 6}, {"210", 1}, {"302", 23}, {"303", 13},
                  {"30402", 1}, {"30403", 1}, {"30404", 1}}));
    }
  }
  // D: before 2016.
  if (godd < 2016) {
    if (c == "ИтогоСчетБУ") count = 7;
    if (c == "ЗадолжСч") {
      const auto v = FirstAttr(parent, "НомСчетБУчИт");
      // 205 is the one code here whose count depends on the kind: 914 gives 14, 924 gives 15, and
      // a kind outside both ranges keeps 1.
      if (v && SubStr(*v, 2, 3) == "205") {
        if (debit) count = 14;
        if (credit) count = 15;
      } else {
        set(ByCode(v, 2, {{"206", 21}, {"208", 16}, {"209", 9}, {"21010", 2}, {"21005", 1}, {"302", 23}, {"303", 13},
                          {"30400", 3}, {"30401", 1}}));
      }
    }
  }
  // E: 0503769 from 2016.
  if (godd >= 2016 && (debit || credit)) {
    if (c == "ИтогоСчетБУ") count = debit ? 7 : 6;
    // The code now comes from the child, which FillXML_FHD has filled before asking. "4206" gives
    // "206": 20 for kind 914, but 1 for 924, whose list has no 206.
    if (c == "ИтогоСчет") {
      const auto v = FirstAttr(child, "НомСчетБУчИт");
      set(debit ? ByCode(v, 2, {{"205", 12}, {"206", 20}, {"208", 16}, {"209", 9}, {"2101", 3}, {"21005", 1}, {"303", 13}})
                : ByCode(v, 2, {{"302", 21}, {"303", 13}, {"304", 3}, {"205", 15}, {"208", 16}, {"209", 9}}));
    }
    if (c == "ЗадолжСч") {
      const auto v = FirstAttr(child, "НомСчетБУч");
      set(debit ? ByCode(v, 19, {{"205", 13}, {"206", 44}, {"208", 32}, {"209", 13}, {"2101", 8}, {"21005", 2}, {"303", 41}})
                : ByCode(v, 19, {{"302", 47}, {"303", 41}, {"304", 12}, {"205", 15}, {"208", 32}, {"209", 13}}));
    }
  }
  // F.
  if (c == "ВозврПрЛетКА") count = 2;
  return count;
}

MyXMLElement& FillXML_FHD(MyXMLElement& oXML, TaxValues& values, ExportState& st, const std::string& oParentName) {
  // The argument is the full path of oXML itself, for instance "Файл;Документ"; only the root
  // falls back to its own name.
  const std::string path = oParentName.empty() ? oXML.oName : oParentName;
  for (auto& a : oXML.aAttributs) {
    if (!a->lNotEmpty) a->SetValue(values.FHD_SetValAtt(path, a->oName, a->lRequired));
    if (LookedUpTwice(a->oName)) a->SetValue(values.FHD_SetValAtt(path, a->oName, a->lRequired));
  }
  int n = oXML.Count();
  for (int i = 1; i <= n; ++i) {
    MyXMLElement& child = oXML.Element(i);
    // Texts for people, not data: left as the schema gave them.
    if (StartsWith(child.oName, "ИнфНеВз") || StartsWith(child.oName, "ИнфПрсчЗад")) continue;
    // The child is filled before it is counted and copied: RepeatCount may need its account, and
    // its template rows come before those of its copies.
    FillXML_FHD(child, values, st, path + ";" + child.oName);
    if (!child.lMaxOccurs) continue;
    const int count = RepeatCount(oXML, child, values.nType(), values.godd());
    TakePrototypes(oXML, child, st);
    const MyXMLElement& model = ModelOf(child, st);
    // For a count of 12, 11 copies go in, still to be filled. Raising n below lets the loop reach
    // them next, ahead of the following siblings.
    for (int k = 1; k < count; ++k) oXML.InsertElement(Prototype(model), i + 1);
    n = oXML.Count();
  }
  return oXML;
}

MyXMLElement& FillTaxDocument(MyXMLElement& root, ExportState& st) {
  TaxValues values(st.aValDBF, st.nTypeRep, Ctx().GODD, st.aValues);
  try {
    values.LoadTables(st.A_DB, st.A_DB2, st.A_KODAN);
  } catch (const table::TableError& e) {
    gui::Ui().Message(std::string("Не удалось прочитать таблицу отчета:\r") + e.what(), "Ошибка");
    st.stop = true;
    return root;
  }
  FillXML_FHD(root, values, st);
  // 0503769 from 2018 is written from its table: the tree's template does not reach the file.
  const int k = st.nTypeRep;
  // The tree is walked for these kinds as well, but with this flag false none of the checks below
  // can stop the export.
  const bool treeWritten = !(((k >= 912 && k <= 917) || (k >= 922 && k <= 927)) && Ctx().GODD >= 2018);
  // A schema whose elements none of the template's paths name would give a file of no figure.
  const bool mapped = std::any_of(st.aValDBF.begin(), st.aValDBF.end(), [](const xml::TemplateRow& r) { return r.lUsed; });
  // The walk marks lUsed in st.aValDBF itself, and one marked row is enough. An empty template
  // stops here too, as any_of over no rows is false.
  if (treeWritten && !mapped) {
    gui::Ui().Message("Ни одна строка шаблона " + os::FileNameOf(st.res.cDirValDBF) + " не нашла своего элемента в схеме " +
                          os::FileNameOf(st.res.cDirOB) + " (документ " + root.oName +
                          "): выгружать нечего.\rФайл XML не сформирован.",
                      "Ошибка");
    st.stop = true;
    return root;
  }
  if (treeWritten && !values.problems().empty()) {
    // A figure the template names cannot be read: the filing would be wrong.
    std::string text = "Шаблон " + os::FileNameOf(st.res.cDirValDBF) + " называет поля, которых нет в таблицах отчета:";
    const auto& p = values.problems();
    // The list is cut at ten entries: 13 problems give ten lines and then the number 3.
    for (std::size_t i = 0; i < p.size() && i < 10; ++i) text += "\r" + p[i];
    if (p.size() > 10) text += "\r… и еще строк: " + std::to_string(p.size() - 10);
    text += "\rФайл XML не сформирован.";
    gui::Ui().Message(text, "Ошибка");
    st.stop = true;
  }
  // st.stop is not cleared in this function, so a state that arrives stopped gets neither this
  // list nor the refusal message.
  if (!st.stop && treeWritten) st.notCarried = values.UnplacedFigures();
  if (!st.stop && treeWritten && !values.refusals().empty()) {
    const auto& p = values.refusals();
    std::string text = "В таблице отчета " + values.first().fileName() + " есть строки, которые нельзя записать в файл:";
    for (std::size_t i = 0; i < p.size() && i < 10; ++i) text += "\r" + p[i];
    if (p.size() > 10) text += "\r… и еще строк: " + std::to_string(p.size() - 10);
    text += "\rФайл XML не сформирован.";
    gui::Ui().Message(text, "Ошибка");
    st.stop = true;
  }
  return root;
}

}  // namespace tamrel
