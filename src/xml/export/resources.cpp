/*
 * The getters hand fixed file names to one of two builders, Year for files kept in a folder per
 * year and Common for files that do not depend on it, while the report getters pass the caller's
 * name to Report. Year asks for the period and Report reads the work context on each call, so a
 * path built earlier does not follow a later change of either.
 */
#include "xml/export/resources.h"

#include "catalog/paths.h"
#include "platform/xbase/context.h"

namespace tamrel {

namespace {
// With PeriodYYYY() giving 2023, Year("XSD_721.xsd") asks DataPath for XML/XML2023/XSD_721.xsd.
// The view is copied into a string because it cannot be joined with + directly.
std::string Year(std::string_view file) { return DataPath("XML/XML" + PeriodYYYY() + "/" + std::string(file)); }
std::string Common(std::string_view file) { return DataPath("XML/" + std::string(file)); }
// A chosen consolidated kind reads its own tables, never the last chosen institution's.
std::string Report(std::string_view name) {
  const WorkContext& c = Ctx();
  // Only CHE == 3 takes the folder from nKvart and NUFA; any other value falls to the folder of
  // kodorg. The name is joined on without a separator, so both folder functions have to return one
  // at the end.
  const std::string folder = c.CHE == 3 ? KindFolder(c.nKvart, c.NUFA) : InstitutionFolder(c.kodorg);
  return folder + std::string(name) + ".DBF";
}
}  // namespace

std::string GetDir_XSDOB_FHD() { return Year("XSD_FHD.xsd"); }
std::string GetDir_XSDOB_BAL_KZ() { return Year("XSD_BAL_0503130.xsd"); }
std::string GetDir_XSDOB_BAL_AV() { return Year("XSD_BAL_0503730.xsd"); }
std::string GetDir_XSDOB_721() { return Year("XSD_721.xsd"); }
std::string GetDir_XSDOB_769() { return Year("XSD_769.xsd"); }
std::string GetDir_XSDOB_779() { return Year("XSD_779.xsd"); }
std::string GetDir_XSDOB_177() { return Common("XSD_GOV_737.xsd"); }
std::string GetDir_XSDOB_GOV_KZ() { return Common("XSD_GOV_130.xsd"); }
std::string GetDir_XSDOB_GOV_AV() { return Common("XSD_GOV_730.xsd"); }

std::string GetDir_XMLDBF_FHD() { return Year("XML_FHD.DBF"); }
std::string GetDir_XMLDBF_BALKZ() { return Year("XML_BALKZ.DBF"); }
std::string GetDir_XMLDBF_BALAV() { return Year("XML_BALAV.DBF"); }
std::string GetDir_XMLDBF_721() { return Year("XML_721.DBF"); }
std::string GetDir_XMLDBF_769_1() { return Year("XML_7691.DBF"); }
std::string GetDir_XMLDBF_769_2() { return Year("XML_7692.DBF"); }
std::string GetDir_XMLDBF_779() { return Year("XML_779.DBF"); }
std::string GetDir_XMLDBF_177() { return Common("XML_GOV_737.DBF"); }
std::string GetDir_XMLDBF_GOVKZ() { return Common("XML_GOV_130.DBF"); }
std::string GetDir_XMLDBF_GOVAV() { return Common("XML_GOV_730.DBF"); }

std::string GetDir_XMLDBF_FHDkod() { return Year("F737.DBF"); }
std::string GetDir_XMLDBF_721kod() { return Year("F721.DBF"); }
std::string GetDir_XMLDBF_177kod() { return Common("F177.DBF"); }

// All three share Report, so the same cNameDB gives the same path whichever is called. The name
// comes without its extension.
std::string GetDir737Dbf(std::string_view cNameDB) { return Report(cNameDB); }
std::string GetDir721Dbf(std::string_view cNameDB) { return Report(cNameDB); }
std::string GetDir177Dbf(std::string_view cNameDB) { return Report(cNameDB); }

}  // namespace tamrel
