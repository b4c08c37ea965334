/*
 * Builds skeleton tables in a temporary folder and reads them back from disk, to pin which records
 * are written and in what order. It also checks the row lookup and count on plain vectors, and the
 * transfer of cell references between two tables. The fixture swaps in its own work context and
 * workspace, so paths and open tables stay within the test.
 */
#include "xml/model/skeleton.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include "platform/gui/ui_port.h"
#include "platform/os/paths.h"
#include "platform/table/testing.h"
#include "platform/xbase/context.h"
#include "platform/xbase/functions.h"
#include "platform/xbase/testing.h"
#include "support/dbf_fixture.h"

namespace tamrel::xml {
namespace {

// The order in SetUp and TearDown matters. MARV must point to the folder, and its XML subfolder
// must exist, before a skeleton is written. At the end the tables are closed while the workspace
// is still installed, and the folder is removed last, when no table holds its files open.
class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tamrel::testing::TempFolder("xmlskel");
    SetContextForTests(&ctx_);
    table::SetWorkspaceForTests(&ws_);
    ctx_.MARV = os::WithSeparator(root_);
    os::MakeFolders(root_ + "/XML");
  }
  void TearDown() override {
    ws_.CloseAll();
    table::SetWorkspaceForTests(nullptr);
    SetContextForTests(nullptr);
    os::RemoveFolderTree(root_);
  }
  // Turns each record into "ID path attribute". A leaf record has an empty attribute and so ends
  // in a space, as in "1 R ".
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (const auto& r : testing::ReadDbf(GetDir_XMLDBFOB(), nullptr, kTemplateCodePage)) {
      out.push_back(std::to_string(static_cast<int>(r[0].num())) + " " + AllTrim(r[1].str()) + " " +
                    AllTrim(r[2].str()));
    }
    return out;
  }
  std::string root_;
  WorkContext ctx_;
  table::Workspace ws_;
  gui::ScriptedUi ui_;
  gui::ScopedUi scoped_{ui_};
};

// The plain variant gives three records for three attributes; the leaf variant adds a fourth for
// the childless second element, after its attribute. IDs start from 1 again on each run because
// the file is made anew.
TEST_F(SkeletonTest, RecordsInTreeOrder) {
  MyXMLElement root("Файл");
  root.AddAtt("ИдФайл").AddAtt("ВерсПрог");
  root.AddElement(std::make_unique<MyXMLElement>("Документ"));
  root.Element(1).AddAtt("КНД");
  EXPECT_EQ(GetDir_XMLDBFOB(), root_ + "/XML/OB_XML.DBF");
  EXPECT_EQ(&MakeDBFob(root), &root);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Файл ИдФайл", "2 Файл ВерсПрог", "3 Файл;Документ КНД"}));
  MakeDBFob177(root);  // replaces the old skeleton
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1 Файл ИдФайл", "2 Файл ВерсПрог", "3 Файл;Документ КНД",
                                              "4 Файл;Документ "}));
  // An element with neither attributes nor children shows the difference at its smallest: no
  // record in the plain variant, one in the leaf variant.
  MyXMLElement bare("R");
  MakeDBFob(bare);
  EXPECT_TRUE(Rows().empty());
  MakeDBFob177(bare);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1 R "}));
}

// Rows 1, 2 and 5 share path and attribute, so the count is 3, and lowercase "p" finds nothing.
// Marking row 1 as used moves the next lookup on to row 2.
TEST(SkeletonRows, CountElementOccursAndFind) {
  std::vector<TemplateRow> rows = {{1, "P", "X"}, {2, "P", "X"}, {3, "Q", "X"}, {4, "P", "Y"}, {5, "P", "X"}};
  EXPECT_EQ(CountElementOccurs(rows, "P"), 3);
  EXPECT_EQ(CountElementOccurs(rows, "Q"), 1);
  EXPECT_EQ(CountElementOccurs(rows, "p"), 0);
  TemplateRow* first = FindTemplateRow(rows, "P", "X");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ID, 1);
  first->lUsed = true;
  EXPECT_EQ(FindTemplateRow(rows, "P", "X")->ID, 2);
  EXPECT_EQ(FindTemplateRow(rows, "P", "Z"), nullptr);
}

// The first source row has spaces around its path and still matches, since both sides are trimmed.
// The second row repeats the path with other values, which must not reach file2.
TEST_F(SkeletonTest, TransXMLCarriesTheFirstRowOfEachPath) {
  const auto& s = TemplateStructure();
  testing::MakeDbf(root_ + "/file1.dbf", s,
                   {{Value(1.0), Value(" A;B "), Value("x"), Value("010"), Value("N1"), Value("")},
                    {Value(2.0), Value("A;B"), Value("x"), Value("020"), Value("N2"), Value("2")},
                    {Value(3.0), Value(""), Value("y"), Value("999"), Value("N9"), Value("")}},
                   kTemplateCodePage);
  testing::MakeDbf(root_ + "/file2.dbf", s,
                   {{Value(1.0), Value("A;B"), Value("x")},
                    {Value(2.0), Value("A;B"), Value("x")},
                    {Value(3.0), Value(""), Value("y"), Value("keep")},
                    {Value(4.0), Value("A;C"), Value("x"), Value("keep")}},
                   kTemplateCodePage);
  EXPECT_EQ(TransXML(root_), 0);
  const auto rows = testing::ReadDbf(root_ + "/file2.dbf", nullptr, kTemplateCodePage);
  // Index 3 is DB_ROW and index 4 is DB_CLM in the template layout. Both A;B records take "010"
  // and "N1" from the first source row.
  EXPECT_EQ(AllTrim(rows[0][3].str()), "010");
  EXPECT_EQ(AllTrim(rows[1][4].str()), "N1");  // every match takes the first row
  // The source has a row with an empty path and the same attribute y, so "keep" shows that empty
  // paths aren't matched. The next check covers a path the source doesn't have at all.
  EXPECT_EQ(AllTrim(rows[2][3].str()), "keep");
  EXPECT_EQ(AllTrim(rows[3][3].str()), "keep");
  EXPECT_EQ(ui_.texts("message"), std::vector<std::string>{"fin"});
  EXPECT_EQ(TransXML(root_ + "/none"), 0);  // missing files: nothing but "fin"
  EXPECT_EQ(ui_.texts("message").size(), 2u);
}

}  // namespace
}  // namespace tamrel::xml
