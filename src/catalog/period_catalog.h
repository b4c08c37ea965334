#pragma once
// The one reader of a report catalogue (the period's OTHE<yy><q>.DBF, see CatalogPath):
// every subsystem that walks the catalogue row by row takes its rows from here and keeps
// its own trimming and item texts to itself.
#include <string>
#include <vector>

namespace tamrel {

// One catalogue row. Texts are as stored (padded to the field's width); a field the table
// lacks reads as "" / 0.
struct PeriodCatalogRow {
  long rec = 0;  // record number
  double kod = 0;
  std::string fail, name;
  double kolstolb = 0, gruppa = 0;
  double nstolb1 = 0;  // the first value column's number in the form
  std::string nam[17];  // NAM1 … NAM17
};

// Appends the rows of the catalogue at `path` in record order (deleted rows as the table's
// visibility shows them). False when the table cannot be opened; then `error` (when given)
// holds the table layer's reason and `rows` is unchanged.
bool ReadPeriodCatalog(const std::string& path, std::vector<PeriodCatalogRow>& rows, std::string* error);

// What a user reads when the catalogue at `path` is not to be had, the one wording of each case:
// "Не найден справочник отчетов <path>" when there is no such file (or no period chosen), and
// "Не читается справочник отчетов <path>" with the table layer's reason `why` when it does not read.
std::string CatalogueMissing(const std::string& path);
std::string CatalogueFault(const std::string& path, const std::string& why);
// ReadPeriodCatalog of a catalogue that must be there: false when it is missing or does not read,
// *error (when given) then CatalogueFault's message.
bool ReadCatalogue(const std::string& path, std::vector<PeriodCatalogRow>& rows, std::string* error);

}  // namespace tamrel
