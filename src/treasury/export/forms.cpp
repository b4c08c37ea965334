#include "treasury/export/forms.h"

#include <map>

namespace tamrel::treasury {

namespace {
using Make = FormBuilder (*)();
// The forms whose rows are built, by the rows name of their report kinds. A kind whose form
// is not listed here is refused by the driver.
const std::map<std::string, Make>& Makers() {
  static const std::map<std::string, Make> makers{
      {"0503737", &Rows0503737},
      {"0503730", &Rows0503730},
      {"0503721", &Rows0503721},
      {"0503768", &Rows0503768},
      {"0503710", &Rows0503710},
      {"0503779", &Rows0503779},
      {"0503723", &Rows0503723},
      {"0503773", &Rows0503773},
      {"0503769", &Rows0503769},
      {"0503738", &Rows0503738},
      {"0503775", &Rows0503775},
      {"0503766", &Rows0503766},
  };
  return makers;
}
}  // namespace

const FormBuilder* FindFormBuilder(const std::string& rows) {
  static std::map<std::string, FormBuilder> built;
  auto it = built.find(rows);
  if (it != built.end()) return &it->second;
  auto m = Makers().find(rows);
  if (m == Makers().end()) return nullptr;
  return &built.emplace(rows, m->second()).first->second;
}

}  // namespace tamrel::treasury
