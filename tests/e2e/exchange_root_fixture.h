#pragma once
// A demo root whose program folder holds the real transfer programs, with the settings and
// catalogue helpers the exchange suites share.
#include <QFile>

#include <string>
#include <vector>

#include "demo_root_fixture.h"
#include "platform/os/paths.h"
#include "platform/table/table.h"
#include "platform/xbase/functions.h"

namespace tamrel {

class ExchangeRootTest : public DemoRootTest {
 protected:
  void SetUp() override {
    DemoRootTest::SetUp();
    for (const char* name : {"Halvit", "Morvit"}) {
      const char* built = std::string(name) == "Halvit" ? TAMREL_HALVIT : TAMREL_MORVIT;
      ASSERT_TRUE(QFile::link(built, QString::fromStdString(program_ + "/" + name)));
    }
  }
  // One setting of PARAMB.dbf by key.
  void Setting(const std::string& key, const Value& value) {
    table::Workspace ws;
    table::WorkArea& t = ws.Use(os::ResolveOrSame(root_ + "/PARAMB.dbf"));
    for (t.GoTop(); !t.Eof(); t.Skip()) {
      if (AllTrim(t.Get("PARAMR").str()) != key) continue;
      ASSERT_TRUE(t.RLock());
      t.Put(value.IsLogical() ? "VAL_L" : "VAL_C", value);
      ws.CloseAll();
      return;
    }
    FAIL() << "no row " << key;
  }
  // The catalogue's form files of the period, upper case.
  std::vector<std::string> CatalogueFiles() const {
    std::vector<std::string> names;
    table::Workspace ws;
    table::OpenOptions ro;
    ro.readOnly = true;
    table::WorkArea& t = ws.Use(root_ + "/WED/OTHE263.DBF", ro);
    for (t.GoTop(); !t.Eof(); t.Skip()) {
      const std::string fail = Upper(AllTrim(t.Get("FAIL").str()));
      names.push_back(fail.substr(0, fail.size() - 4) + "263.DBF");
    }
    return names;
  }
  // Institution 2's form files of the period copied into `pack` (made here), as an archive that
  // carries other figures under institution 1's name; their names in `names`.
  void CopyInstitution2Forms(const std::string& pack, std::vector<std::string>& names) const {
    ASSERT_TRUE(os::MakeFolders(pack));
    for (const std::string& f : CatalogueFiles()) {
      const auto from = os::Resolve(root_ + "/DBF/D2/" + f);
      if (!from || !os::FileExists(*from)) continue;
      ASSERT_TRUE(os::CopyFileSafe(*from, pack + f));
      names.push_back(f);
    }
  }
};

}  // namespace tamrel
