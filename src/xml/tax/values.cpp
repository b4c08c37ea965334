/*
 * Turns an attribute request, given as an element path and attribute name, into the text the
 * document carries. FHD_SetValAtt tries the fixed attributes first, then the report date, then the
 * template rows, which point at cells of report tables held in memory by ReportCells. The tables
 * must be loaded and then indexed by line code before template lookups can find a record. Lookups
 * change state: they use up template rows and note placed cells, problems and refusals.
 * UnplacedFigures compares those placed cells with the tables, so it is meaningful after the
 * document's attributes have been requested.
 */
#include "xml/tax/values.h"

#include <array>

#include "platform/os/paths.h"
#include "platform/xbase/context.h"
#include "platform/xbase/date.h"
#include "platform/xbase/functions.h"
#include "xml/export/driver.h"
#include "xml/export/names.h"
#include "xml/export/settings.h"

namespace tamrel {

namespace {

// An entry with an empty placeholder still ends the lookup: PlaceholderValue matches nothing and
// returns empty text, so a template row for the same pair is not consulted.
struct FixedEntry {
  const char* element;
  const char* attribute;
  const char* placeholder;
};

// The document-level attributes; the first entry of an element and attribute decides.
constexpr std::array<FixedEntry, 42> kFixed = {{
    {"Файл", "ИдФайл", "V_IDFAIL"},
    {"Файл", "ВерсПрог", "V_PROGVER"},
    {"Файл", "ВерсФорм", ""},
    {"Документ", "КНД", ""},
    {"Документ", "ДатаДок", "V_DATEDOC"},
    {"Документ", "Период", ""},
    {"Документ", "ОтчетГод", "V_REPYEAR"},
    {"Документ", "НомКорр", "V_NUMKORR"},
    {"Документ", "НаимБюдж", "V_NAMEBUDJ"},
    {"СвНП", "ОКПО", "V_OKPO"},
    {"СвНП", "ОКАТО", "V_OKATO"},
    {"СвНП", "ОКТМО", "V_OKATO"},
    {"СвНП", "ОКПО_Учр", "V_OKPO_UH"},
    {"СвНП", "ВидФО", "V_VIDFO"},
    {"СвНП", "ГлаваБК", "V_GLAVBK"},
    {"ОтчетПланФХД", "ВидФО", "V_VIDFO"},
    {"ОтчетПланФХД", "ГлаваБК", "V_GLAVBK"},
    {"НПЮЛ", "НаимОрг", "V_NAMEORG"},
    {"НПЮЛ", "ИННЮЛ", "V_INN"},
    {"НПЮЛ", "КПП", "V_KPP"},
    {"НПЮЛ", "НаимОП", "V_NAME_OP"},
    {"НПЮЛ", "КПП_ОП", "V_KPP_OP"},
    {"НПЮЛ", "Учредит", "V_UHER"},
    {"НПЮЛ", "УчредПолн", "V_UHERPOLN"},
    {"НПЮЛ", "ИННЮЛ_Учр", "V_INN_UH"},
    {"НПЮЛ", "КПП_Учр", "V_KPP_UH"},
    {"Подписант", "ПрПодп", ""},
    {"Подписант", "Тлф", "PODP_TLF"},
    {"Подписант", "E-mail", "PODP_MAIL"},
    {"ФИО", "Фамилия", "V_RYKF"},
    {"ФИО", "Имя", "V_RYKI"},
    {"ФИО", "Отчество", "V_RYKO"},
    {"ФИОГлБух", "Фамилия", "V_BUHF"},
    {"ФИОГлБух", "Имя", "V_BUHI"},
    {"ФИОГлБух", "Отчество", "V_BUHO"},
    {"ФИОРукФЭС", "Фамилия", "V_FESF"},
    {"ФИОРукФЭС", "Имя", "V_FESI"},
    {"ФИОРукФЭС", "Отчество", "V_FESO"},
    {"СвОстатДС", "ВидДеят", "V_VIDD"},
    {"СвЗадолжУчр", "ВидДеят", "V_VIDD"},
    {"СвЗадолжУчр", "ВидЗдлж", "V_ZADOLJ"},
    {"НомСчет", "НомСчет", "V_NOMSCHET"},
}};

// Both ends are included.
bool In(int k, int lo, int hi) { return k >= lo && k <= hi; }

std::string HeadName() {
  const WorkContext& c = Ctx();
  // A full name made of blanks counts as missing, so the shorter ry2 is used instead.
  return AllTrim(c.RYKOV_POLN).empty() ? c.ry2 : c.RYKOV_POLN;
}

std::string PlaceholderValue(std::string_view ph, int nType, int godd, const std::vector<std::string>& aValues) {
  const WorkContext& c = Ctx();
  const XmlExportSettings& s = ExportSettings();
  if (ph == "V_IDFAIL") return aValues.empty() ? std::string() : aValues[0];
  if (ph == "V_PROGVER") return "Trelvik-XML 1.2";
  if (ph == "V_DATEDOC") return WorkingDateDots();
  if (ph == "V_REPYEAR") return Str(godd, 4);
  if (ph == "V_NUMKORR") return "0";
  if (ph == "V_NAMEBUDJ") return "Муниципальный";
  if (ph == "V_OKPO") return AllTrim(c.kokop);
  if (ph == "V_OKATO") return c.OKTMOkod;
  if (ph == "V_OKPO_UH") return AllTrim(s.P_UH_OKPO);
  if (ph == "V_VIDFO") {
    static const char* kinds[] = {"4", "2", "5", "6", "7"};
    // The table is 0-based while kinds start at 1: kind 3 reads kinds[2] and gives "5". The range
    // check comes first because other kinds, such as 8, would index outside the array.
    return In(nType, 1, 5) ? kinds[nType - 1] : "";
  }
  if (ph == "V_NAMEORG") return DelKavychki(AllTrim(AllTrim(c.ORG_POLN).empty() ? c.Imma : c.ORG_POLN));
  if (ph == "V_INN") return GetXML_INN(AllTrim(c.ry5));
  if (ph == "V_KPP") return GetXML_KPP(AllTrim(c.koKPP));
  if (ph == "V_UHER") return DelKavychki(AllTrim(s.P_UH_UH));
  if (ph == "V_UHERPOLN") return DelKavychki(AllTrim(s.P_UH_NAME));
  if (ph == "V_INN_UH") return AllTrim(s.P_UH_INN);
  if (ph == "V_KPP_UH") return AllTrim(s.P_UH_KPP);
  if (ph == "V_RYKF") return GetStrFIO(HeadName(), 1);
  if (ph == "V_RYKI") return GetStrFIO(HeadName(), 2);
  if (ph == "V_RYKO") return GetStrFIO(HeadName(), 3);
  if (ph == "V_BUHF") return GetStrFIO(c.ry3, 1);
  if (ph == "V_BUHI") return GetStrFIO(c.ry3, 2);
  if (ph == "V_BUHO") return GetStrFIO(c.ry3, 3);
  if (ph == "V_VIDD") {
    // Kinds 101 to 104 map to 1 to 4, so 102 gives "2". In the 912 and 922 groups the last digit
    // is the answer: 924 gives "4", while 913 and 923 give empty text.
    if (In(nType, 101, 104)) return std::to_string(nType - 100);
    const int d = nType % 10;
    if ((In(nType, 912, 917) || In(nType, 922, 927)) && d != 3) return std::to_string(d);
    return "";
  }
  if (ph == "V_ZADOLJ") return In(nType, 912, 917) ? "1" : In(nType, 922, 927) ? "2" : "";
  if (ph == "V_NOMSCHET") return In(nType, 101, 104) ? "00000000000000000000" : "";
  // V_GLAVBK, V_NAME_OP, V_KPP_OP, PODP_TLF, PODP_MAIL, and the head of the financial
  // service (V_FESF/I/O), for whom the program keeps no name.
  return "";
}

std::string Key(std::string_view path, std::string_view att) {
  std::string k(path);
  // The separator keeps different pairs apart: without it, path "AB" with attribute "C" and path
  // "A" with attribute "BC" would share one key.
  k += '\x1f';
  k += att;
  return k;
}

}  // namespace

// ---- ReportCells ----

void ReportCells::Load(table::WorkArea& area) {
  // A repeated Load replaces the rows but leaves the code index alone, so IndexCodes has to run
  // again after it.
  loaded_ = true;
  fileName_ = os::FileNameOf(area.path());
  structure_ = area.structure();
  recNos_.clear();
  rows_.clear();
  byRecNo_.clear();
  const int n = area.FieldCount();
  for (area.GoTop(); !area.Eof(); area.Skip()) {
    std::vector<Value> row;
    row.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) row.push_back(area.Get(i));
    // Stored before the push, so the size is the index the new row is about to get. Record numbers
    // may have gaps when records are not visible, hence the map instead of arithmetic.
    byRecNo_[area.RecNo()] = rows_.size();
    recNos_.push_back(area.RecNo());
    rows_.push_back(std::move(row));
  }
}

int ReportCells::FieldPos(std::string_view name) const {
  // The requested name is trimmed and uppercased, then compared with the stored name as it is.
  const std::string up = Upper(AllTrim(name));
  for (std::size_t i = 0; i < structure_.size(); ++i) {
    if (structure_[i].name == up) return static_cast<int>(i) + 1;
  }
  return 0;
}

Value ReportCells::Get(long recNo, int pos) const {
  auto it = byRecNo_.find(recNo);
  // The position must come from a successful FieldPos: 0 would wrap around to a huge index. An
  // unknown record number, by contrast, is allowed and falls through to the empty value.
  if (it != byRecNo_.end()) return rows_[it->second][static_cast<std::size_t>(pos - 1)];
  // The phantom record: an empty value of the field's type.
  switch (Field(pos).type) {
    case 'N': return Value(0.0);
    case 'D': return Value(Date());
    case 'L': return Value(false);
    default: return Value(std::string());
  }
}

void ReportCells::IndexCodes(const std::unordered_map<long, std::string>& remap) {
  codes_.clear();
  lastOfCode_.clear();
  const int kod = FieldPos("KODSTR");
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const long rec = recNos_[i];
    std::string code = kod > 0 ? AllTrim(rows_[i][static_cast<std::size_t>(kod - 1)].str()) : std::string();
    // The remap applies only while the record still reads "100", so a table with another code in
    // that record keeps its own code.
    if (auto r = remap.find(rec); r != remap.end() && code == "100") code = r->second;
    // Overwriting is what makes the last record win. It must precede the next line, which moves
    // the string away.
    lastOfCode_[code] = rec;
    codes_.emplace_back(rec, std::move(code));
  }
}

long ReportCells::LastOfCode(const std::string& code) const {
  auto it = lastOfCode_.find(code);
  // 0 can mean "none" because record numbers start at 1. The code is compared exactly, without
  // trimming.
  return it == lastOfCode_.end() ? 0 : it->second;
}

// ---- TaxValues ----

TaxValues::TaxValues(std::vector<xml::TemplateRow>& rows, int nType, int godd, std::vector<std::string> aValues)
    : rows_(rows), nType_(nType), godd_(godd), aValues_(std::move(aValues)) {
  // Slots hold indexes into the caller's vector, which is kept by reference. That vector must
  // outlive this object and must not be reordered or resized.
  for (std::size_t i = 0; i < rows_.size(); ++i) slots_[Key(rows_[i].EL_NAME, rows_[i].EL_ATTR)].rows.push_back(i);
  reported_.assign(rows_.size(), false);
}

void TaxValues::LoadTables(int aDb, int aDb2, int aKodan) {
  table::Workspace& ws = table::Areas();
  // Loading selects other work areas, so the caller's selection is remembered here and restored
  // before indexing. The record pointers of the loaded tables are not restored.
  const int current = ws.CurrentNumber();
  auto load = [&ws](int number, ReportCells& cells) {
    if (number <= 0) return;
    if (table::WorkArea* a = ws.Select(number)) cells.Load(*a);
  };
  load(aDb, first_);
  load(aDb2, second_);
  load(aKodan, kodan_);
  ws.Select(current);
  Index();
}

void TaxValues::Index() {
  // The 2015 receivables form: its record 83 carries line 110 under the code 100.
  std::unordered_map<long, std::string> remap;
  // For kind 914 with code 100 in records 5 and 83, year 2015 answers 100 from record 5 and 110
  // from record 83. In 2016 the same table answers 100 from record 83.
  if (godd_ == 2015 && In(nType_, 912, 917)) remap[83] = "110";
  first_.IndexCodes(remap);
  second_.IndexCodes(remap);
}

void TaxValues::Problem(const xml::TemplateRow& row, const std::string& table) {
  // The row's index comes from its address, so the argument must be an element of rows_ and not a
  // copy.
  const std::size_t i = static_cast<std::size_t>(&row - rows_.data());
  if (i < reported_.size()) {
    if (reported_[i]) return;
    reported_[i] = true;
  }
  problems_.push_back("строка " + AllTrim(Str(row.ID, 20, 0)) + " (" + row.EL_NAME + ", атрибут " + row.EL_ATTR +
                      "): поля " + row.DB_CLM + " нет в таблице " + table);
}

std::vector<std::string> TaxValues::UnplacedFigures() const {
  std::vector<std::string> out;
  // Kinds 6 and 7 are the ones whose template rows can read the second table, so its figures are
  // checked for them alone.
  const bool two = nType_ == 6 || nType_ == 7;
  for (int which = 0; which < (two ? 2 : 1); ++which) {
    const ReportCells& t = which == 0 ? first_ : second_;
    if (!t.loaded()) continue;
    // This walks all records, not just the last of a code. An earlier record under a repeated code
    // is therefore listed if it holds figures, since lookups read the last one.
    for (const auto& [rec, code] : t.codes()) {
      std::vector<std::string> cells;
      for (int p = 1; p <= t.FieldCount(); ++p) {
        const table::FieldDef& f = t.Field(p);
        if (!IsFigureField(f) || placed_.count({which, rec, p})) continue;
        const double v = t.Get(rec, p).num();
        if (v != 0) cells.push_back(f.name + " " + AllTrim(Str(v, 40, f.decimals)));
      }
      if (!cells.empty()) out.push_back(NotCarriedLine(code, rec, which == 0 ? std::string() : t.fileName(), cells));
    }
  }
  return out;
}

std::string TaxValues::FHD_SetValAtt(std::string_view cNameXML, std::string_view cNameAtt, bool lReq) {
  const std::size_t semi = cNameXML.rfind(';');
  // The last path segment is the element's own name: "Файл;Документ;СвНП" gives "СвНП", and a path
  // without a semicolon is used whole. Fixed attributes match on this name whatever the parents
  // are.
  const std::string_view local = semi == std::string_view::npos ? cNameXML : cNameXML.substr(semi + 1);
  if (const char* ph = FixedAttributePlaceholder(local, cNameAtt)) {
    return PlaceholderValue(ph, nType_, godd_, aValues_);
  }
  if (cNameAtt == "ДатаОтч") return WorkingDateDots();
  return FromTemplate(cNameXML, cNameAtt, local, lReq);
}

std::string TaxValues::FromTemplate(std::string_view path, std::string_view att, std::string_view local, bool lReq) {
  auto it = slots_.find(Key(path, att));
  if (it == slots_.end()) return {};
  Slot& slot = it->second;
  while (slot.next < slot.rows.size() && rows_[slot.rows[slot.next]].lUsed) ++slot.next;
  if (slot.next >= slot.rows.size()) return {};
  // The row is used up before its cell is read, so an empty result still consumes it and the next
  // request for the same pair moves on to the following row. Repeated elements rely on this to
  // stay in step with the template.
  xml::TemplateRow& row = rows_[slot.rows[slot.next++]];
  row.lUsed = true;

  const ReportCells& table = ((nType_ == 6 || nType_ == 7) && row.DB_NAME.value_or("") == "2") ? second_ : first_;
  if (row.DB_CLM.empty() || !table.loaded()) return {};
  // For KODAN the line code is still looked up in the report table, and the record number found
  // there is then read in the analytic-codes table. If the code is in record 3 and that table has
  // two records, the result is empty.
  const bool kodan = row.DB_CLM == "KODAN";
  const ReportCells& source = kodan ? kodan_ : table;
  const int pos = source.loaded() ? source.FieldPos(kodan ? "KODAN" : row.DB_CLM) : 0;
  // Checked before the record search, so a missing column is reported even when the table has no
  // such line.
  if (pos == 0) {
    Problem(row, source.loaded() ? source.fileName() : std::string("кодов аналитики"));
    return {};
  }
  const long rec = table.LastOfCode(row.DB_ROW);
  if (rec == 0) return {};
  std::string value = Format(source, rec, pos, att, local, lReq);
  // Analytic codes are left out because their record and position belong to another table and
  // would mark the wrong report cell as placed.
  if (!kodan && !value.empty()) placed_.insert({&table == &second_ ? 1 : 0, rec, pos});
  if (!value.empty() && In(nType_, 101, 104) && att == "КодСчет" && local == "НомСчет" &&
      !(value.size() == 9 && value.find_first_not_of("0123456789") == std::string::npos)) {
    // The key names the account the line's figures are booked to: a code that is not its nine
    // digits would book them to another account or to none.
    refusals_.push_back("строка " + AllTrim(row.DB_ROW) + " (запись " + std::to_string(rec) + " \u00AB" +
                        AllTrim(source.Get(rec, pos).str()) + "\u00BB): код счета \u00AB" + value +
                        "\u00BB в наименовании не из 9 цифр");
  }
  if (value.empty() && In(nType_, 101, 104) && att == "КодСчет" && local == "НомСчет") {
    // The account code is the line's key: a line with figures under an empty code would be
    // booked to no account.
    bool figures = false;
    // One nonzero numeric field whose name begins with N is enough, so the loop stops there.
    for (int p = 1; p <= source.FieldCount() && !figures; ++p) {
      const table::FieldDef& f = source.Field(p);
      figures = f.type == 'N' && Upper(Left(f.name, 1)) == "N" && source.Get(rec, p).num() != 0;
    }
    if (figures)
      refusals_.push_back("строка " + AllTrim(row.DB_ROW) + " (запись " + std::to_string(rec) + " \u00AB" +
                          AllTrim(source.Get(rec, pos).str()) +
                          "\u00BB): в наименовании нет кода счета (9 знаков, оканчивающихся на 000), а в строке есть суммы");
  }
  return value;
}

std::string TaxValues::Format(const ReportCells& t, long recNo, int pos, std::string_view att, std::string_view local,
                              bool lReq) const {
  const Value v = t.Get(recNo, pos);
  if (v.IsNum()) {
    // A required zero is written as "0.00" whatever the field's decimals. Other numbers use the
    // field's own: 1234.5 with two decimals gives "1234.50", and -12 with none gives "-12".
    if (v.num() == 0) return lReq ? "0.00" : "";
    return AllTrim(Str(v.num(), 40, t.Field(pos).decimals));
  }
  if (v.IsDate()) return v.date().IsEmpty() ? std::string() : DToC(v.date());
  if (v.IsLogical()) return v.logical() ? "true" : "false";
  if (!v.IsChar()) return {};
  std::string r = AllTrim(v.str());
  if ((nType_ == 6 || nType_ == 7) && att == "НомСчетЗаб") r = GetNomSchetZab(r);
  if (In(nType_, 101, 104) && att == "КодСчет" && local == "НомСчет") r = GetKodSchet10(r);
  if (In(nType_, 912, 927)) {
    if ((att == "НомСчетБУчИт" && (local == "ИтогоСчетБУ" || local == "ИтогоСчет" || local == "ИтогоСинСчет")) ||
        (att == "НомСчетБУч" && local == "ЗадолжСч")) {
      r = GetKodSchet103(r, nType_);
      // Here 221000000 becomes 221005000: the first digit is kept and the other eight are
      // replaced. For ИтогоСчет the same text stays as it is.
      if (local == "ИтогоСинСчет" && SubStr(r, 2, 8) == "21000000") r = Left(r, 1) + "21005000";
    }
  }
  return r;
}

// ---- shared routines ----

const char* FixedAttributePlaceholder(std::string_view element, std::string_view attribute) {
  for (const auto& e : kFixed) {
    if (element == e.element && attribute == e.attribute) return e.placeholder;
  }
  return nullptr;
}

// Text of one character gives an empty result, not a one-character account.
std::string GetNomSchetZab(std::string_view cVal) { return Len(cVal) > 1 ? Left(cVal, 2) : std::string(); }

std::string GetKodSchet10(std::string_view cVal) {
  // The account is a number of nine digits ending in "000", written in parentheses after the
  // line's text ("… в органе казначейства (020111000)"). A free line's name may hold another such
  // number before it ("Остаток 123456000 на счете (020211000)"): the one in parentheses is the
  // account, else the last one standing alone. Only a name with none falls back to the first
  // "000" and the six characters before it, which the export then refuses by name when they are
  // not nine digits.
  std::string bare, bracketed;
  for (std::size_t i = 0; i < cVal.size();) {
    if (cVal[i] < '0' || cVal[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < cVal.size() && cVal[j] >= '0' && cVal[j] <= '9') ++j;
    // The whole run of digits is measured, so nine digits inside a longer number do not count, nor
    // does a short one such as 1000. Later matches overwrite earlier ones.
    if (j - i == 9 && cVal.substr(j - 3, 3) == "000") {
      bare = std::string(cVal.substr(i, 9));
      if (i > 0 && cVal[i - 1] == '(' && j < cVal.size() && cVal[j] == ')') bracketed = bare;
    }
    i = j;
  }
  if (!bracketed.empty()) return bracketed;
  if (!bare.empty()) return bare;
  const int p = At("000", cVal);
  // Position 7 is the first with six characters before it: "ABCDEF000123" gives "ABCDEF000", while
  // "AB000CDEF" has its zeros at 3 and gives empty text.
  return p >= 7 ? SubStr(cVal, p - 6, 9) : std::string();
}

std::string ActivityDigit769(int nType) {
  switch (nType) {
    case 914: case 924: return "4";
    case 915: case 925: return "5";
    case 916: case 926: return "6";
    case 917: case 927: return "7";
    // Kinds 913 and 923 end up here too, along with 912 and 922.
    default: return "2";
  }
}

std::string GetKodSchet103(std::string_view cVal, int nType) {
  // Skips the five letters of the word and the space after it: "итого по счета 20531000" gives
  // "20531000". This test comes first, so such text keeps its own leading digit.
  if (const int p = At("счета", cVal); p > 0) return SubStr(cVal, p + 6);
  if (At("00000000000000", cVal) > 0) return StrTran(cVal, " ", "");
  const int p = At("000", cVal);
  if (p < 7) return std::string(cVal);
  // Starts six characters before the zeros, then swaps the first character for the activity digit.
  // For kind 925, "12345678000999" has its zeros at 9, is cut to "345678000999" and becomes
  // "545678000999". With the zeros at 7 the cut starts at 1 and drops the last character.
  std::string t = SubStr(cVal, p - 6, Len(cVal) - 1);
  if (Len(t) > 1) t = ActivityDigit769(nType) + SubStr(t, 2);
  return t;
}

std::string WorkingDateDots() { return StrTran(DToC(WorkingDate()), "/", "."); }

}  // namespace tamrel
