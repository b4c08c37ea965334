// xmlskeleton: template skeletons for the XML export, for the developer who makes the
// template tables. The schema is read by the program's own schema reader, so the rows come
// in the order in which the export asks for them.
//
//   xmlskeleton make SCHEMA.xsd OUT.DBF [--leaves]   one row per attribute (and per leaf; the
//                                                    register's reader of derived types)
//   xmlskeleton trans FOLDER                          DB_ROW/DB_CLM/DB_NAME of file1.dbf into file2.dbf
//   xmlskeleton count TEMPLATE.DBF PATH               rows the template gives one element
#include <iostream>
#include <string>
#include <vector>

#include "catalog/tables.h"
#include "platform/gui/ui_port.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"
#include "xml/model/skeleton.h"

using namespace tamrel;

namespace {

int Usage() {
  std::cerr << "xmlskeleton make SCHEMA.xsd OUT.DBF [--leaves]\n"
               "xmlskeleton trans FOLDER\n"
               "xmlskeleton count TEMPLATE.DBF PATH\n";
  return 2;
}

void PrintMessages(const gui::ScriptedUi& ui) {
  for (const auto& t : ui.texts("message")) {
    std::string line = t;
    for (char& c : line) {
      if (c == '\r') c = ' ';
    }
    std::cout << "message: " << line << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty()) return Usage();
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  if (a[0] == "make" && (a.size() == 3 || (a.size() == 4 && a[3] == "--leaves"))) {
    xml::MyXML doc;
    const bool leaves = a.size() == 4;
    const bool read = leaves ? doc.LoadXMLShemaGOV(a[1]) : doc.LoadXMLShema(a[1]);
    PrintMessages(ui);
    if (!read) return 1;
    std::string error;
    if (!xml::WriteSkeleton(*doc.oRoot, a[2], a.size() == 4, &error)) {
      std::cerr << "xmlskeleton: " << error << "\n";
      return 1;
    }
    table::OpenOptions ro;
    ro.readOnly = true;
    table::Areas().Use(a[2], ro);
    std::cout << a[2] << ": " << table::Areas().Current()->LastRec() << " rows\n";
    return 0;
  }
  if (a[0] == "trans" && a.size() == 2) {
    xml::TransXML(a[1]);
    PrintMessages(ui);
    return 0;
  }
  if (a[0] == "count" && a.size() == 3) {
    std::vector<xml::TemplateRow> rows;
    try {
      table::OpenOptions ro;
      ro.readOnly = true;
      auto& t = table::Areas().Use(a[1], ro);
      for (t.GoTop(); !t.Eof(); t.Skip()) {
        xml::TemplateRow r;
        r.EL_NAME = AllTrim(FieldText(t, "EL_NAME"));
        r.EL_ATTR = AllTrim(FieldText(t, "EL_ATTR"));
        rows.push_back(std::move(r));
      }
    } catch (const table::TableError& e) {
      std::cerr << "xmlskeleton: " << e.what() << "\n";
      return 1;
    }
    std::cout << xml::CountElementOccurs(rows, a[2]) << "\n";
    return 0;
  }
  return Usage();
}
