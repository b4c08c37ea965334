#pragma once
// The one reader of the institutions table (the year's SCHOOL<yy>.DBF, see GetDirSchool):
// every run that walks the institutions takes its rows from here, so a table that does not
// read stops the run with the file named instead of reading as an empty list.
#include <string>
#include <vector>

namespace tamrel {

// One institution. Texts are as stored (padded to the field's width); a field the table lacks
// reads as "" / 0.
struct InstitutionRow {
  long rec = 0;  // record number
  double kod = 0, kodcity = 0;
  std::string name, inn, city, email;
  double load[13] = {};  // LOAD_K1 … LOAD_K12 at [1] … [12]
  bool hasLoad[13] = {};
};

// Appends the live rows of the table at `path` in record order. False when the table is
// missing or does not read; then `error` (when given) names the file and the reason, and
// `rows` is unchanged.
// `required` names fields beyond KOD and NAME that the caller cannot do without; `missing`
// (when given) receives them when that is the failure.
bool ReadInstitutions(const std::string& path, std::vector<InstitutionRow>& rows, std::string* error,
                      const std::vector<std::string>& required = {}, bool* missing = nullptr);

// The year's institutions table (GetDirSchool) read whole: false with the file named in `error`.
bool ReadCurrentInstitutions(std::vector<InstitutionRow>& rows, std::string* error);

}  // namespace tamrel
