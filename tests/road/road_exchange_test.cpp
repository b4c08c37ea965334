// The exchange legs of the road on a fresh state-owned demo root: every institution, checked,
// sends its forms by medium (whole and by choice) and by archive, and the body, whose copy is
// absent, receives them each way; the body consolidates all five and sends the consolidated
// report onward by medium, and a second fresh body receives it into a folder that holds its own
// older forms. Each leg compares every code, text and amount of every form with what was sent,
// as dbfread reads the tables (the formula column of a form written line by line stays the
// receiver's blank's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "road_root.h"

namespace tamrel {
namespace {

constexpr int kInstitutions = 5;

class RoadExchange : public road::RoadRoot {
 protected:
  RoadExchange() : RoadRoot("tamrel-road-exchange") {}

  void SetUp() override {
    RoadRoot::SetUp();
    NoTransferSettings();
  }

  // A fresh state-owned demo root with the transfer programs in its program folder.
  void Make(const std::string& name, std::string& root, std::string& program) {
    MakeIn(road::StateOwnedSources(), name, root, program, road::Program::WithTransfer);
  }

  testing::RunOutcome Run(const std::string& program, const std::vector<std::string>& tail) const {
    return RoadRoot::Run(3, road::kNamedInTail, tail, program);
  }

  // What differs between the tables sent (folder a) and arrived (folder b); "" when nothing.
  static std::string Differences(const std::string& a, const std::string& b, const std::vector<std::string>& files,
                                 bool formulaToo) {
    return RoadRoot::Differences(a, b, files, formulaToo ? "" : "FORMULA");
  }

  void CopyForms(const std::string& from, const std::string& to, const std::vector<std::string>& files) const {
    ASSERT_TRUE(os::MakeFolders(to));
    for (const std::string& f : files) ASSERT_TRUE(os::CopyFileSafe(os::ResolveOrSame(from + "/" + f), to + "/" + f)) << f;
  }
};

TEST_F(RoadExchange, TheStateOwnedRootSendsReceivesConsolidatesAndSendsOnwardWithEveryCodeAndText) {
  std::string root, program;
  Make("body", root, program);
  const std::vector<std::string> forms = Forms(root, 3);
  ASSERT_EQ(forms.size(), 5u);
  const std::string count = "Записано отчетов - " + std::to_string(forms.size());

  for (int org = 1; org <= kInstitutions; ++org) {
    SCOPED_TRACE("institution " + std::to_string(org));
    const std::string folder = root + "/DBF/D" + std::to_string(org);
    const std::string sent = base_ + "/sent/d" + std::to_string(org);
    const std::string medium = base_ + "/medium/d" + std::to_string(org);
    ASSERT_TRUE(os::MakeFolders(medium));

    // Checked, then sent by archive (the upload fails: it waits in the export folder) and by medium.
    testing::RunOutcome o = Run(program, {"--org", std::to_string(org), "Proverk2", "2299", ".T.", "--", "ArhData"});
    ASSERT_EQ(o.code, 0) << o.out << o.err;
    ASSERT_NE(o.out.find("Обнаружено ошибок -   0"), std::string::npos) << o.out;
    ASSERT_NE(o.out.find("Архив сформирован: 5 форм."), std::string::npos) << o.out;
    const std::vector<std::string> archives = os::ListFolder(root + "/EXPORT/", "K*.zip", os::ListKind::Files);
    ASSERT_EQ(archives.size(), 1u) << o.out;
    o = Run(program, {"--org", std::to_string(org), "--choose", medium, "PRIEM", "2"});
    ASSERT_NE(o.out.find(count), std::string::npos) << o.out;
    EXPECT_EQ(Differences(folder, medium, forms, false), "");
    CopyForms(folder, sent, forms);

    // At the body whose copy is absent: by medium…
    EraseForms(folder, forms);
    o = Run(program, {"--role", "1", "--org", std::to_string(org), "--choose", medium, "PRIEM", "1"});
    EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
    EXPECT_EQ(Differences(sent, folder, forms, false), "");

    // …by choice, every form chosen…
    const std::string chosen = base_ + "/medium/choice-d" + std::to_string(org);
    ASSERT_TRUE(os::MakeFolders(chosen));
    o = Run(program, {"--org", std::to_string(org), "--choose", "*," + chosen, "ViborOTH", "2"});
    EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
    EXPECT_EQ(Differences(sent, chosen, forms, false), "");
    EraseForms(folder, forms);
    o = Run(program, {"--role", "1", "--org", std::to_string(org), "--choose", "*," + chosen, "ViborOTH", "1"});
    EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
    EXPECT_EQ(Differences(sent, folder, forms, false), "");

    // …and by archive.
    EraseForms(folder, forms);
    ASSERT_TRUE(os::MakeFolders(root + "/IMPORT"));
    ASSERT_TRUE(os::CopyFileSafe(root + "/EXPORT/" + archives[0], root + "/IMPORT/" + archives[0]));
    os::EraseFile(root + "/EXPORT/" + archives[0]);
    o = Run(program, {"--role", "1", "ReArh"});
    EXPECT_TRUE(o.has("message: Загрузка завершена. Загружено 1 подразделений.")) << o.out;
    EXPECT_EQ(Differences(sent, folder, forms, true), "");
  }

  // The body consolidates all five.
  testing::RunOutcome o = Run(program, {"--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"});
  ASSERT_EQ(o.code, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("Сформировано сводных отчетов: 5 из 5."), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("не сформирован"), std::string::npos) << o.out;

  // And sends the consolidated report onward by medium.
  const std::string consolidated = root + "/DBF/S31";
  const std::string onward = base_ + "/medium/onward";
  ASSERT_TRUE(os::MakeFolders(onward));
  o = Run(program, {"--role", "1", "--kind", "1", "--choose", onward, "PRIEM", "2"});
  ASSERT_NE(o.out.find(count), std::string::npos) << o.out;
  EXPECT_EQ(Differences(consolidated, onward, forms, false), "");

  // A second fresh body takes it into a folder holding its own older forms: every code and
  // text arrives as sent, none of the folder's old ones stays.
  std::string root2, program2;
  Make("onward", root2, program2);
  const std::string into = root2 + "/DBF/D1";
  ASSERT_FALSE(Differences(consolidated, into, forms, false).empty());
  o = Run(program2, {"--role", "1", "--org", "1", "--answers", "n", "--choose", onward, "PRIEM", "1"});
  EXPECT_NE(o.out.find(count), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("не принят"), std::string::npos) << o.out;
  EXPECT_EQ(Differences(consolidated, into, forms, false), "");

  // The received institution's forms consolidate again, at the second body, with the codes the
  // consolidation keys its lines by.
  o = Run(program2, {"--role", "1", "--answers", "y,y", "--choose", "1", "MakeAllSvod"});
  EXPECT_NE(o.out.find("Сформировано сводных отчетов: 5 из 5."), std::string::npos) << o.out;
}

}  // namespace
}  // namespace tamrel
