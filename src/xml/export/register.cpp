#include "ui/actions.h"
#include "xml/export/dialog.h"
#include "xml/export/driver.h"
#include "xml/export/register_doc.h"

namespace tamrel {

void RegisterXmlExportActions() {
  InstallRegisterDocument();
  // Menu items pass the main window (NIL) and the report kind.
  RegisterAction("CreateXML", [](const ActionArgs& a) {
    const Value& kind = a.size() > 1 ? a[1] : (a.empty() ? Value() : a[0]);
    CreateXML(kind.IsNum() ? static_cast<int>(kind.num()) : 0);
    return Value();
  });
  RegisterAction("ChangeParam2", [](const ActionArgs&) {
    ChangeParam2();
    return Value();
  });
}

}  // namespace tamrel
