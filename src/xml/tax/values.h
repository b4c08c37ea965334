#pragma once
// The values of the tax-service documents: the fixed document attributes (the working
// context, the settings, constants and codes by report kind), the report date, and the
// template rows with the report cells they name.
//
// The report tables are read once per export and indexed by line code; the template rows
// by path and attribute. A lookup takes the first unused row of its path and attribute,
// marks it used, and gives the formatted value of the last record of that line code.
#include <cstddef>
#include <set>
#include <tuple>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/table/table.h"
#include "platform/xbase/value.h"
#include "xml/model/skeleton.h"

namespace tamrel {

// One report table as read: its fields and its visible records in record order.
class ReportCells {
 public:
  // Reads every visible record of the table open in that area (its pointer moves).
  void Load(table::WorkArea& area);
  bool loaded() const { return loaded_; }
  const std::string& fileName() const { return fileName_; }
  // 1-based position of a field, 0 when the table has none of that name.
  int FieldPos(std::string_view name) const;
  const table::FieldDef& Field(int pos) const { return structure_[static_cast<std::size_t>(pos - 1)]; }
  int FieldCount() const { return static_cast<int>(structure_.size()); }
  // The value of a field of record recNo (a record not read: an empty value of its type).
  Value Get(long recNo, int pos) const;
  // The last record (number) whose line code matches, 0 when none. The line code of a record
  // is its KODSTR, trimmed; `remap` gives single records of code "100" another code.
  void IndexCodes(const std::unordered_map<long, std::string>& remap);
  long LastOfCode(const std::string& code) const;
  // Record numbers in order with their trimmed KODSTR.
  const std::vector<std::pair<long, std::string>>& codes() const { return codes_; }

 private:
  bool loaded_ = false;
  std::string fileName_;
  table::Structure structure_;
  std::vector<long> recNos_;
  std::vector<std::vector<Value>> rows_;
  std::unordered_map<long, std::size_t> byRecNo_;
  std::vector<std::pair<long, std::string>> codes_;
  std::unordered_map<std::string, long> lastOfCode_;
};

// The value source of one tax-service export.
class TaxValues {
 public:
  // rows: the export's template rows (marked used as they are taken); aValues[0]: the
  // output file's name, written as the file identifier.
  TaxValues(std::vector<xml::TemplateRow>& rows, int nType, int godd, std::vector<std::string> aValues);

  // Reads the tables open in these work areas (0: none): the report table, the second
  // report table of the balance sheets and the analytic-codes table.
  void LoadTables(int aDb, int aDb2, int aKodan);
  // Tests and benchmarks give tables directly.
  ReportCells& first() { return first_; }
  ReportCells& second() { return second_; }
  ReportCells& kodan() { return kodan_; }
  // To be called once the tables are loaded (LoadTables does it).
  void Index();

  // The value of attribute cNameAtt of the element at path cNameXML; lReq the attribute's
  // required flag.
  std::string FHD_SetValAtt(std::string_view cNameXML, std::string_view cNameAtt, bool lReq);

  // Template rows whose column names no field of their table, one text each (naming the
  // row), in the order met; each row once.
  const std::vector<std::string>& problems() const { return problems_; }
  // Lines with figures whose key the file would carry empty (a 0503779 line whose name gives
  // no account code), one text each naming the line: the file is not written.
  const std::vector<std::string>& refusals() const { return refusals_; }
  // Figures of the report tables that reached no attribute of the document (0503737: the lines
  // 700, 710, 720 have no place in the tax service's file; 0503730: the "из них" lines of the
  // off-balance certificate), one text per line: "строка 700: N4 1000.00".
  std::vector<std::string> UnplacedFigures() const;
  int nType() const { return nType_; }
  int godd() const { return godd_; }

 private:
  std::string FromTemplate(std::string_view path, std::string_view att, std::string_view local, bool lReq);
  std::string Format(const ReportCells& t, long recNo, int pos, std::string_view att, std::string_view local,
                     bool lReq) const;
  void Problem(const xml::TemplateRow& row, const std::string& table);

  std::vector<xml::TemplateRow>& rows_;
  int nType_, godd_;
  std::vector<std::string> aValues_;
  ReportCells first_, second_, kodan_;
  // path + '\x1f' + attribute -> the rows in template order, and how many are certainly used.
  struct Slot {
    std::vector<std::size_t> rows;
    std::size_t next = 0;
  };
  std::unordered_map<std::string, Slot> slots_;
  std::vector<std::string> problems_;
  std::vector<std::string> refusals_;
  std::vector<bool> reported_;
  // The cells whose value an attribute took: table (0 first, 1 second) and record, the field's position.
  std::set<std::tuple<int, long, int>> placed_;
};

// The fixed attributes: the placeholder of (element name, attribute), or nullptr when the
// pair has no entry. An entry with an empty placeholder gives the empty text.
const char* FixedAttributePlaceholder(std::string_view element, std::string_view attribute);

// The account conversions of the report texts.
std::string GetNomSchetZab(std::string_view cVal);
std::string GetKodSchet10(std::string_view cVal);
std::string GetKodSchet103(std::string_view cVal, int nType);
// The activity digit of a 0503769 kind (912/922 "2" … 917/927 "7"; any other "2").
std::string ActivityDigit769(int nType);
// The working date as dd.mm.yyyy.
std::string WorkingDateDots();

}  // namespace tamrel
