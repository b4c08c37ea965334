/*
 * Fills the element tree built from the register's schema and decides whether it may become a
 * file. The walk goes depth first, multiplies repeating elements and asks for one text per leaf,
 * which comes from the work context, the export settings, constants or the report table. Walk and
 * lookups share ExportState: a template row is marked used once a leaf takes it, and those marks
 * decide which row the next leaf of the same path gets and how many copies are made, so the
 * visiting order matters. Figures placed are recorded on the way, and those left over are listed
 * after the walk.
 */
#include "xml/export/register_doc.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/gui/ui_port.h"
#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "xml/export/names.h"
#include "xml/export/settings.h"
#include "xml/model/writer.h"

namespace tamrel {

// Bound below both as the default namespace and to ns2, so prefixed and unprefixed elements belong
// to one namespace. The schemaLocation entry spells the same value out again and has to change
// with it.
const char* const kRegisterTypesNs = "http://bus.gov.ru/types/1";

const std::vector<RegisterNamespace>& RegisterNamespaceValues() {
  // One namespace for the types and the external document, so that a single schema
  // describes the whole file.
  static const std::vector<RegisterNamespace> values = {
      {"xsi:schemaLocation", "http://bus.gov.ru/types/1 XSD_GOV_737.xsd"},
      {"xmlns", kRegisterTypesNs},
      {"xmlns:ns2", kRegisterTypesNs},
      {"xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"},
      {"xmlns:ns3", "http://bus.gov.ru/fk/1"},
  };
  return values;
}

std::string RegisterNamespaceDeclarations() {
  std::string s;
  // Each declaration brings its own leading space, so the result can follow the element name
  // directly. Values go in unescaped and must hold no quote, ampersand or less-than sign.
  for (const auto& n : RegisterNamespaceValues()) s += std::string(" ") + n.attribute + "=\"" + n.value + "\"";
  return s;
}

namespace {

// Pads to two digits, 5 giving "05"; a wider number keeps its digits within the seven characters
// the buffer can hold.
std::string Two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::string Now() {
  // The clock is read once, so the date and the time belong to the same instant even around
  // midnight.
  const os::DateTime t = os::Now();
  const Date today = Date::FromYmd(t.year, t.month, t.day);
  std::string d = GetStrDate_YYYYMMDD2(today);
  for (char& c : d) if (c == '/') c = '-';
  // The time is the local one: labelled with the local zone's offset, not as UTC.
  return d + "T" + Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second) + ".0" + os::UtcOffsetText(t);
}

// The full name wins, and Imma is used when the full name is blank after trimming. Quotation marks
// are taken out last, so МБОУ "Школа 'Радуга'" becomes МБОУ Школа Радуга.
std::string OrgName() {
  const WorkContext& c = Ctx();
  const std::string full = AllTrim(c.ORG_POLN);
  return DelKavychki(AllTrim(full.empty() ? c.Imma : full));
}

// Computes the text afresh at each call, so two identifier leaves of one document get different
// values. A code without a branch gives an empty text, which GOV177_SetVal returns as final
// without turning to the template.
std::string Special(const std::string& code, int nType) {
  const WorkContext& c = Ctx();
  const XmlExportSettings& s = ExportSettings();
  if (code == "V_IDFAIL") return Generate36();
  if (code == "V_NOW") return Now();
  if (code == "V_NUM_SVODREE") return c.REENUMkod;
  if (code == "V_NAMEORG") return OrgName();
  if (code == "V_INN") return GetXML_INN(AllTrim(c.ry5));
  if (code == "V_KPP") return GetXML_KPP(AllTrim(c.koKPP));
  if (code == "V_NUMKORR") return "0";
  if (code == "V_REPYEAR") {
    char b[8];
    std::snprintf(b, sizeof b, "%04d", c.GODD);
    return b;
  }
  if (code == "V_DATEDOC") {
    // Taken from the working date, not from the clock. The offset is asked for noon of that day,
    // clear of the night hours at which zones usually change: 1 January 2021 in Moscow gives
    // 2021-01-01+03:00.
    const Date d = WorkingDate();
    return std::to_string(d.Year()) + "-" + Two(d.Month()) + "-" + Two(d.Day()) +
           os::UtcOffsetText(os::DateTime{d.Year(), d.Month(), d.Day(), 12, 0, 0});
  }
  if (code == "V_PERIODIH") return "annual";
  if (code == "V_OKEI_KOD") return "383";
  if (code == "V_OKEI_NAME") return "руб";
  if (code == "V_OKPO") return AllTrim(c.kokop);
  if (code == "V_OKATO") return c.OKTMOkod;
  if (code == "V_UHER") return DelKavychki(AllTrim(s.P_UH_UH));
  if (code == "V_UHERPOLN") return DelKavychki(AllTrim(s.P_UH_NAME));
  if (code == "V_OKPO_UH") return AllTrim(s.P_UH_OKPO);
  if (code == "V_VIDFO") {
    // The report kind alone decides: 1772 gives "2" and 1777 gives "7", while a kind without a
    // case, such as 1710, leaves the leaf empty.
    switch (nType) {
      case 1772: return "2";
      case 1774: return "4";
      case 1775: return "5";
      case 1776: return "6";
      case 1777: return "7";
      default: return "";
    }
  }
  return "";  // V_OKATO_NAME, V_GRBS, V_UHERPOLN_REG
}

struct SpecialRow {
  const char* suffix;
  const char* code;
};
// Compared with the last two names of a leaf's path, leading separator included, so a row serves
// any depth: ";position;positionId" is found under
// "annualBalanceF0503737;body;position;positionId". A path listed here does not reach the
// template, even when its value is empty.
const SpecialRow kMassVal[] = {
    {";header;id", "V_IDFAIL"},
    {";header;createDateTime", "V_NOW"},
    {";position;positionId", "V_IDFAIL"},
    {";position;changeDate", "V_NOW"},
    {";placer;regNum", "V_NUM_SVODREE"},
    {";placer;fullName", "V_NAMEORG"},
    {";placer;inn", "V_INN"},
    {";placer;kpp", "V_KPP"},
    {";initiator;regNum", "V_NUM_SVODREE"},
    {";initiator;fullName", "V_NAMEORG"},
    {";initiator;inn", "V_INN"},
    {";initiator;kpp", "V_KPP"},
    {";position;versionNumber", "V_NUMKORR"},
    {";position;formationPeriod", "V_REPYEAR"},
    {";generalData;date", "V_DATEDOC"},
    {";generalData;periodicity", "V_PERIODIH"},
    {";okei;code", "V_OKEI_KOD"},
    {";okei;symbol", "V_OKEI_NAME"},
    {";generalData;okpo", "V_OKPO"},
    {";okato;code", "V_OKATO"},
    {";okato;name", "V_OKATO_NAME"},
    {";generalData;section", "V_GRBS"},
    {";generalData;founderName", "V_UHER"},
    {";founderAuthority;regNum", "V_UHERPOLN_REG"},
    {";founderAuthority;fullName", "V_UHERPOLN"},
    {";generalData;founderAuthorityOkpo", "V_OKPO_UH"},
    {";financialSupportData;typeFinancialSupport", "V_VIDFO"},
};

// A field's value as the document's text.
std::string FieldText(const Value& v, bool lReq) {
  if (v.IsNum()) {
    if (v.num() == 0) return lReq ? "0.00" : "";
    return AllTrim(Str(v));
  }
  if (v.IsDate()) {
    const Date d = v.date();
    // Tested before the date is split, so a blank date field yields no text instead of a made-up
    // day; 7 March 2021 gives 07/03/2021.
    if (d.IsEmpty()) return "";
    return Two(d.Day()) + "/" + Two(d.Month()) + "/" + std::to_string(d.Year());
  }
  if (v.IsChar()) return AllTrim(v.str());
  return {};
}

const std::string kP = "annualBalanceF0503737;body;position;generalData;financialSupportData;";

// A clone is required throughout; the copy of an item takes the schema's occurrence rules of
// the element it copies, so an empty copy is left out as the empty item itself is.
void KeepOccurs(const xml::MyXMLElement& from, xml::MyXMLElement& to) {
  to.SetNumMinOccurs(from.nMinOccurs);
  to.SetNumMaxOccurs(from.nMaxOccurs);
  to.SetReq(false);
  // Children are paired by position, up to the shorter list. aElements counts from 0 and Element()
  // from 1, hence the i - 1.
  for (int i = 1; i <= from.Count() && i <= to.Count(); ++i) KeepOccurs(*from.aElements[i - 1], to.Element(i));
}

}  // namespace

int GOV177_Occurs(const std::string& path, const xml::MyXMLElement& parent) {
  // The line code is read by position from the parent's second child, so that leaf must be filled
  // before the sub-items are counted; the walk in FillXML_GOV177 does this by going through the
  // children in order. The comparison is exact, and a missing or unlisted code falls to the
  // section's default.
  const std::string second = parent.Count() >= 2 ? parent.aElements[1]->oValue : std::string();
  if (path == kP + "fundingSources;reportItem" || path == kP + "income;reportItem") return 7;
  if (path == kP + "expense;reportItem") return 11;
  if (path == kP + "fundingSources;reportItem;reportSubItem") {
    if (second == "500") return 1;
    if (second == "520") return 5;
    if (second == "620") return 3;
    return 2;
  }
  if (path == kP + "income;reportItem;reportSubItem") {
    if (second == "030") return 1;
    if (second == "060") return 2;
    if (second == "090") return 7;
    if (second == "100") return 4;
    return 1;
  }
  if (path == kP + "expense;reportItem;reportSubItem") {
    static const std::pair<const char*, int> counts[] = {{"160", 3}, {"170", 6}, {"190", 2}, {"210", 2},
                                                         {"230", 2}, {"240", 2}, {"260", 4}, {"270", 3}};
    for (const auto& [code, n] : counts) {
      if (second == code) return n;
    }
    return 1;
  }
  return 1;
}

// Each call that finds a template row uses it up: two rows of one path serve two successive calls,
// and a third call gets an empty text. Special values are tried first and use up nothing.
std::string GOV177_SetVal(const std::string& cNameXML, const std::string& cNameAtt, ExportState& st, int nType, bool lReq) {
  std::string suffix = cNameXML;
  const std::size_t last = cNameXML.rfind(';');
  // Cuts the last two names off the path: "a;header;id" gives ";header;id". The test for last > 0
  // matters because last - 1 would wrap around at 0 and the search would find the same separator
  // again.
  if (last != std::string::npos && last > 0) {
    const std::size_t before = cNameXML.rfind(';', last - 1);
    if (before != std::string::npos) suffix = cNameXML.substr(before);
  }
  for (const auto& row : kMassVal) {
    if (suffix == row.suffix && cNameAtt.empty()) return Special(row.code, nType);
  }
  xml::TemplateRow* row = xml::FindTemplateRow(st.aValDBF, cNameXML, cNameAtt);
  if (!row) return "";
  std::string result;
  auto& areas = table::Areas();
  table::WorkArea* db = areas.Select("A_DB");
  if (db && !row->DB_CLM.empty()) {
    const bool kodan = row->DB_CLM == "KODAN";
    table::WorkArea* ka = areas.Find("A_KODAN");
    // A column the tables lack is a fault of the template: named, and the file is not made.
    const bool known = kodan ? (ka && ka->HasField("KODAN")) : db->HasField(row->DB_CLM);
    if (!known) {
      st.problems.push_back("строка " + AllTrim(Str(row->ID, 20, 0)) + " (" + row->EL_NAME + ", атрибут " +
                            row->EL_ATTR + "): поля " + row->DB_CLM + " нет в таблице " +
                            os::FileNameOf(kodan ? st.res.cDirKodAn : st.res.cDirDB));
    }
    if (known && db->HasField("KODSTR")) {
      long from = 0;
      // The scan does not stop at a match, so the last matching record decides: with 030 in record
      // 1 (1234.50) and record 3 (77), the text is 77.00.
      for (db->GoTop(); !db->Eof(); db->Skip()) {
        if (AllTrim(db->Get("KODSTR").str()) != AllTrim(row->DB_ROW)) continue;
        from = db->RecNo();
        if (kodan) {
          // The two tables are tied by record number, not by line code: the code for record 3 of
          // A_DB is read from record 3 of A_KODAN. When that table is shorter the text is empty.
          ka->GoTo(db->RecNo());
          result = ka->Eof() ? std::string() : FieldText(ka->Get("KODAN"), lReq);
        } else {
          result = FieldText(db->Get(row->DB_CLM), lReq);
        }
      }
      // The key is the record number and the upper-case column name, the same pair
      // RegisterFiguresNotCarried looks up. Just the record whose text was kept is noted.
      if (!kodan && from > 0 && !result.empty()) st.placed.emplace(from, Upper(row->DB_CLM));
    }
  }
  // Marked even when no record matched or the column is unknown, since the marks also tell
  // GOV177_TemplateOccurs how far the template has been worked through.
  row->lUsed = true;
  return result;
}

namespace {

// True when name is path plus exactly one more step: for path "a", "a;b" passes, while "a;b;c",
// "ab;c" and "a;" do not. The length test comes first and keeps the index within the string.
bool DirectLeafOf(const std::string& name, const std::string& path) {
  return name.size() > path.size() + 1 && name.compare(0, path.size(), path) == 0 && name[path.size()] == ';' &&
         name.find(';', path.size() + 1) == std::string::npos;
}

}  // namespace

// Call it once the parent's own leaves are filled and before the child's, because the used marks
// locate the current occurrence. Take rows 030, 031 to 034, 090, 091, each with two leaves: after
// 030 is filled the window runs from the first row of 031 to the last of 034, and listed is 4.
TemplateOccurs GOV177_TemplateOccurs(const std::vector<xml::TemplateRow>& rows, const std::string& parentPath,
                                    const std::string& path) {
  TemplateOccurs r;
  // In document order the rows of one occurrence of the parent come after its own rows and
  // before the next occurrence's; the child's rows then stand among the parent's.
  long lastOfParent = -1, firstOfChild = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (DirectLeafOf(rows[i].EL_NAME, parentPath)) lastOfParent = static_cast<long>(i);
    if (firstOfChild < 0 && DirectLeafOf(rows[i].EL_NAME, path)) firstOfChild = static_cast<long>(i);
  }
  r.documentOrder = firstOfChild >= 0 && firstOfChild < lastOfParent;
  long lo = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].lUsed && DirectLeafOf(rows[i].EL_NAME, parentPath)) lo = static_cast<long>(i);
  }
  std::size_t hi = rows.size();
  for (std::size_t i = static_cast<std::size_t>(lo + 1); i < rows.size(); ++i) {
    if (!rows[i].lUsed && DirectLeafOf(rows[i].EL_NAME, parentPath)) {
      hi = i;
      break;
    }
  }
  std::map<std::string, int> perLeaf;
  for (std::size_t i = static_cast<std::size_t>(lo + 1); i < hi; ++i) {
    const xml::TemplateRow& row = rows[i];
    // The maximum per leaf is taken, not the sum: two sub-items with a code and an amount each
    // make four rows but count as 2. The \x1f keeps name and attribute from running together in
    // the key.
    if (!row.lUsed && DirectLeafOf(row.EL_NAME, path))
      r.listed = std::max(r.listed, ++perLeaf[row.EL_NAME + '\x1f' + row.EL_ATTR]);
  }
  return r;
}

xml::MyXMLElement& FillXML_GOV177(xml::MyXMLElement& oXML, ExportState& st, const std::string& oParentName, int nType) {
  const std::string self = oParentName.empty() ? oXML.oName : oParentName;
  // Noted before the loop, since deleting children there may empty a container, which would then
  // be given a text as if it were a leaf.
  const bool leaf = oXML.Count() == 0;
  for (int i = 1; i <= oXML.Count(); ++i) {
    xml::MyXMLElement& child = oXML.Element(i);
    const std::string path = self + ";" + child.oName;
    // Copies are taken of the element as the schema gives it: a copy of the filled one would
    // carry the sub-items already multiplied for it, and every later item would get too many.
    std::unique_ptr<xml::MyXMLElement> pristine = child.lMaxOccurs ? child.Clone() : nullptr;
    if (pristine) KeepOccurs(child, *pristine);
    // Every line the template names reaches the file (the schema's repeating elements have room
    // for them): a template in document order gives each occurrence of the parent its own count,
    // one of fixed counts gets more when it lists more. An occurrence beyond its rows would take
    // the next one's, so a parent the template lists none for gets no optional child.
    int c = 1;
    if (pristine) {
      const TemplateOccurs t = GOV177_TemplateOccurs(st.aValDBF, self, path);
      // Item 090 with one listed sub-item gets 1 in document order and its fixed 7 otherwise. The
      // count has to precede the filling of the child, which marks the very rows counted here.
      c = t.documentOrder ? t.listed : std::max(GOV177_Occurs(path, oXML), t.listed);
      if (c == 0 && child.nMinOccurs == 0) {
        // The index is stepped back so that the loop's increment lands on the sibling that moved
        // into this place; child must not be used after the deletion.
        oXML.DeleteElement(i--);
        continue;
      }
    }
    FillXML_GOV177(child, st, path, nType);
    if (pristine) {
      // Starts at 1 because the filled child is itself the first occurrence: a count of 7 adds six
      // copies. They go in unfilled, and the outer loop fills them as it reaches them.
      for (int k = 1; k < c; ++k) {
        auto copy = pristine->Clone();
        KeepOccurs(*pristine, *copy);
        // Without this the loop would treat each copy as a repeating element of its own and
        // multiply it again.
        copy->SetMaxOccurs(false);
        oXML.InsertElement(std::move(copy), i + 1);
      }
    }
  }
  if (leaf) oXML.SetValue(GOV177_SetVal(self, "", st, nType, false));
  return oXML;
}

// Reads what GOV177_SetVal recorded, so it is meaningful only after the walk. A zero figure is not
// reported, and a record with several missed figures gives one line. The scan leaves A_DB at its
// end.
std::vector<std::string> RegisterFiguresNotCarried(const ExportState& st) {
  std::vector<std::string> out;
  table::WorkArea* db = table::Areas().Find("A_DB");
  if (!db) return out;
  const bool coded = db->HasField("KODSTR");
  for (db->GoTop(); !db->Eof(); db->Skip()) {
    std::vector<std::string> cells;
    for (int p = 1; p <= db->FieldCount(); ++p) {
      const table::FieldDef& f = db->Field(p);
      if (!IsFigureField(f) || st.placed.count({db->RecNo(), f.name})) continue;
      const Value v = db->Get(p);
      if (v.IsNum() && v.num() != 0) cells.push_back(f.name + " " + AllTrim(Str(v.num(), 40, f.decimals)));
    }
    if (cells.empty()) continue;
    const std::string code = coded ? AllTrim(db->Get("KODSTR").str()) : std::string();
    out.push_back(NotCarriedLine(code, db->RecNo(), {}, cells));
  }
  return out;
}

void InstallRegisterDocument() {
  XmlExportSteps& steps = XmlSteps();
  steps.LoadXMLShemaGOV = [](xml::MyXML& doc, const std::string& path) { return doc.LoadXMLShemaGOV(path); };
  steps.FillXML_GOV177 = [](xml::MyXMLElement& root, ExportState& st) -> xml::MyXMLElement& {
    FillXML_GOV177(root, st, "", st.nTypeRep);
    st.notCarried = RegisterFiguresNotCarried(st);
    // A schema whose elements the template's paths do not name would give a file of no figure.
    const bool mapped = std::any_of(st.aValDBF.begin(), st.aValDBF.end(),
                                    [](const xml::TemplateRow& r) { return r.lUsed || r.DB_CLM.empty(); });
    if (!mapped && st.problems.empty()) {
      gui::Ui().Message("Ни одна строка шаблона " + os::FileNameOf(st.res.cDirValDBF) +
                            " не нашла своего элемента в схеме " + os::FileNameOf(st.res.cDirOB) + " (документ " +
                            root.oName + "): выгружать нечего.\rФайл XML не сформирован.",
                        "Ошибка");
      st.stop = true;
      return root;
    }
    if (!st.problems.empty()) {
      // A figure the template names cannot be read: the filing would be wrong.
      std::string text = "Шаблон " + os::FileNameOf(st.res.cDirValDBF) + " называет поля, которых нет в таблицах отчета:";
      // Ten rows at most are spelled out and the rest are counted: 13 problems show ten lines and
      // then the number 3.
      for (std::size_t i = 0; i < st.problems.size() && i < 10; ++i) text += "\r" + st.problems[i];
      if (st.problems.size() > 10) text += "\r… и еще строк: " + std::to_string(st.problems.size() - 10);
      gui::Ui().Message(text + "\rФайл XML не сформирован.", "Ошибка");
      st.stop = true;
    }
    return root;
  };
  xml::SetRegisterNamespaces(RegisterNamespaceDeclarations());
}

}  // namespace tamrel
