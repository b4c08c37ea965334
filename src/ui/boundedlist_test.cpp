#include <gtest/gtest.h>

#include "support/main/temp_folder.h"
#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/paths.h"
#include "ui/boundedlist.h"

namespace tamrel {
namespace {

std::vector<std::string> Entries(int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) out.push_back("строка " + std::to_string(i));
  return out;
}

// Up to the bound the list is shown whole and kept nowhere; past it the message names the
// count left out and the file that holds all of them.
TEST(BoundedList, ShowsTheFirstAndKeepsTheWholeList) {
  tamrel::testing::TempDir dir;
  const std::string log = dir.path().toStdString() + "/list.log";
  struct Case {
    int entries;
    bool kept;
  };
  for (const Case& k : {Case{0, false}, Case{20, false}, Case{21, true}, Case{500, true}}) {
    SCOPED_TRACE(k.entries);
    os::EraseFile(log);
    const std::vector<std::string> e = Entries(k.entries);
    const std::string kept = KeepWholeList(log, "Список:", e);
    EXPECT_EQ(kept, k.kept ? log : "");
    const std::string text = BoundedList(e, kept);
    const std::size_t shown = std::min<std::size_t>(e.size(), kShownInMessage);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r')), shown + (k.kept ? 1 : 0));
    if (k.kept) {
      EXPECT_NE(text.find("строка 20\r... и еще " + std::to_string(k.entries - 20) + " (весь список: " + log + ")\r"),
                std::string::npos)
          << text;
      EXPECT_EQ(text.find("строка 21\r"), std::string::npos);
      const std::string whole = os::ReadFile(log).value_or("");
      EXPECT_EQ(whole.rfind("Список:\nстрока 1\n", 0), 0u) << whole;
      EXPECT_NE(whole.find("строка " + std::to_string(k.entries) + "\n"), std::string::npos);
    } else {
      EXPECT_FALSE(os::FileExists(log));
      EXPECT_EQ(text.find("и еще"), std::string::npos);
    }
  }
  // A list that could not be kept says so instead of naming a file that is not there.
  EXPECT_EQ(KeepWholeList(dir.path().toStdString() + "/no/such/folder/x.log", "", Entries(30)), "");
  EXPECT_NE(BoundedList(Entries(30), "").find("(весь список: не записан)"), std::string::npos);
}

}  // namespace
}  // namespace tamrel
