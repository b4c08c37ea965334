#pragma once
// The period's catalogue as the period choice loaded it (public arrays KK, NAM, FAF…), and
// the working context of one of its forms as the report editor would set it.
#include <string>
#include <vector>

namespace tamrel::checks {

struct CatalogueForm {
  int position = 0;     // 1-based: the form's number in the full check and the links
  double kod = 0;       // KK
  std::string name;     // NAM
  std::string forma;    // NAMFFF
  std::string fail;     // FAF
  int columns = 0;      // KISTOL
  int firstColumn = 0;  // KNDOPP
  int group = 0;        // grup
};

std::vector<CatalogueForm> PeriodCatalogue();
// The form's table file name: stem of FAF + yy + q + ".DBF".
std::string FormFileName(const std::string& fail);
// IM, IZZ, ISTOLB, ndop, N, grupa, IMA, kstolb (and NSTA) for the form.
void SetFormContext(const CatalogueForm& f);

}  // namespace tamrel::checks
