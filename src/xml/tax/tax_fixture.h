#pragma once
// Fixture of the tax-service document tests: the export fixture with report tables opened
// under the driver's aliases and template rows built in place.
#include <string>
#include <vector>

#include "support/dbf_fixture.h"
#include "xml/export/export_fixture.h"
#include "xml/model/skeleton.h"

namespace tamrel::testing {

inline xml::TemplateRow TRow(std::string path, std::string attr, std::string dbRow = {}, std::string clm = {},
                             std::string dbName = {}) {
  xml::TemplateRow r;
  r.EL_NAME = std::move(path);
  r.EL_ATTR = std::move(attr);
  r.DB_ROW = std::move(dbRow);
  r.DB_CLM = std::move(clm);
  r.DB_NAME = std::move(dbName);
  return r;
}

class TaxTest : public ExportTest {
 protected:
  // The table made at name (under the root) and opened under the alias; its work area.
  int Open(const std::string& name, const table::Structure& s, const std::vector<Row>& rows, const std::string& alias) {
    MakeDbf(P(name), s, rows);
    table::OpenOptions o;
    o.alias = alias;
    return table::Areas().Use(P(name), o).number();
  }
};

}  // namespace tamrel::testing
