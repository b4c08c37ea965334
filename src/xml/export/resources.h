#pragma once
// Where the XML export finds its files: schemas, template tables and analytic-codes tables
// under the data root's XML/ (the tax service's in a folder per year, XML/XML<yyyy>/), and the
// chosen institution's report tables. Builders only; nothing here touches the disk.
#include <string>
#include <string_view>

#include "xml/model/skeleton.h"  // GetDir_XMLDBFOB

namespace tamrel {

// Schemas.
std::string GetDir_XSDOB_FHD();       // XML/XML<yyyy>/XSD_FHD.xsd
std::string GetDir_XSDOB_BAL_KZ();    // XML/XML<yyyy>/XSD_BAL_0503130.xsd
std::string GetDir_XSDOB_BAL_AV();    // XML/XML<yyyy>/XSD_BAL_0503730.xsd
std::string GetDir_XSDOB_721();       // XML/XML<yyyy>/XSD_721.xsd
std::string GetDir_XSDOB_769();       // XML/XML<yyyy>/XSD_769.xsd
std::string GetDir_XSDOB_779();       // XML/XML<yyyy>/XSD_779.xsd
std::string GetDir_XSDOB_177();       // XML/XSD_GOV_737.xsd
std::string GetDir_XSDOB_GOV_KZ();    // XML/XSD_GOV_130.xsd
std::string GetDir_XSDOB_GOV_AV();    // XML/XSD_GOV_730.xsd
// Template tables.
std::string GetDir_XMLDBF_FHD();      // XML/XML<yyyy>/XML_FHD.DBF
std::string GetDir_XMLDBF_BALKZ();
std::string GetDir_XMLDBF_BALAV();
std::string GetDir_XMLDBF_721();
std::string GetDir_XMLDBF_769_1();
std::string GetDir_XMLDBF_769_2();
std::string GetDir_XMLDBF_779();
std::string GetDir_XMLDBF_177();      // XML/XML_GOV_737.DBF
std::string GetDir_XMLDBF_GOVKZ();    // XML/XML_GOV_130.DBF
std::string GetDir_XMLDBF_GOVAV();    // XML/XML_GOV_730.DBF
// Analytic-codes tables.
std::string GetDir_XMLDBF_FHDkod();   // XML/XML<yyyy>/F737.DBF
std::string GetDir_XMLDBF_721kod();   // XML/XML<yyyy>/F721.DBF
std::string GetDir_XMLDBF_177kod();   // XML/F177.DBF
// The chosen institution's report table cNameDB: DBF/D<kodorg>/<cNameDB>.DBF.
std::string GetDir737Dbf(std::string_view cNameDB);
std::string GetDir721Dbf(std::string_view cNameDB);
std::string GetDir177Dbf(std::string_view cNameDB);

}  // namespace tamrel
