#include "xml/export/dialog.h"

#include <QImage>
#include <QWidget>
#include <algorithm>

#include "catalog/dialogs.h"
#include "platform/gui/events.h"
#include "platform/gui/testing.h"
#include "platform/xbase/functions.h"
#include "support/dbf_fixture.h"
#include "ui/actions.h"
#include "ui/test_app.h"
#include "xml/export/export_fixture.h"
#include "xml/export/settings.h"

namespace tamrel {
namespace {

class DialogTest : public testing::ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    uitest::EnsureApp();
    gui::SetDesktopSizeForTests({1280, 1024});
    main_ = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1020, 760});
    main_->create();
    gui::SetAppWindow(main_.get());
    RootWindow(main_.get());
  }
  void TearDown() override {
    RootWindow(nullptr);
    gui::SetAppWindow(nullptr);
    main_->destroy();
    gui::ResetEventQueue();
    gui::SetDesktopSizeForTests({0, 0});
    ExportTest::TearDown();
  }
  gui::Part* Dlg() { return FindPartByName(main_.get(), "ChangeParam2"); }
  gui::Sle* Field(const char* name) { return dynamic_cast<gui::Sle*>(FindPartByName(Dlg(), name)); }
  void Press(const char* name) {
    auto* b = FindPartByName(Dlg(), name);
    ASSERT_NE(b, nullptr);
    b->activate(Value(), Value(), b);
  }
  std::shared_ptr<gui::Dialog> main_;
};

TEST_F(DialogTest, FirstUseOkStoresTrimmedKeysAndReopens) {
  ChangeParam2();
  ASSERT_NE(Dlg(), nullptr);
  EXPECT_TRUE(os::FileExists(GetDir_PARAM()));
  EXPECT_EQ(Field("uh")->getData(), "");
  EXPECT_EQ(Field("dirsave")->getData(), root_ + "/XML_EXPORT/");
  EXPECT_EQ(Field("kodno")->bufferLength, 4);
  EXPECT_EQ(Field("uh")->bufferLength, 15);

  Field("uh")->setData("  075 ");
  Field("uhname")->setData(" Управление образования ");
  Field("kodno")->setData("9901");
  Field("dirsave")->setData(root_ + "/out");
  Press("ok");
  XmlExportSettings back;
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_UH_UH, "075");
  EXPECT_EQ(back.P_UH_NAME, "Управление образования");
  EXPECT_EQ(back.P_KOD_NALOG_ORG, "9901");
  EXPECT_EQ(back.P_DIR_SAVEXML, root_ + "/out/");  // the closing separator added
  EXPECT_TRUE(messages().empty());

  gui::ResetEventQueue();
  Dlg()->destroy();
  ChangeParam2();  // reopened: the stored values, not the default folder
  EXPECT_EQ(Field("dirsave")->getData(), root_ + "/out/");
  EXPECT_EQ(Field("uh")->getData(), "075");
}

// The long title of the window is drawn whole in its title strip ("…для выгрузки в XML"), not
// cut at the strip's end: the white of the text stops short of the room left for the close box.
TEST_F(DialogTest, TheLongTitleIsNotCutShort) {
  ChangeParam2();
  auto* dlg = dynamic_cast<gui::Dialog*>(Dlg());
  ASSERT_TRUE(dlg && dlg->widget());
  ASSERT_NE(dlg->title.find("для выгрузки в XML"), std::string::npos);
  const QImage shot = dlg->widget()->grab().toImage();
  const int top = dlg->frameWidth(), bottom = top + dlg->titleHeight();
  const int roomRight = shot.width() - dlg->frameWidth() - 24;  // the close box lies beyond
  int lastText = -1;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < roomRight; ++x)
      if (qGray(shot.pixel(x, y)) > 200) lastText = std::max(lastText, x);
  ASSERT_GT(lastText, 0) << "no title drawn";
  EXPECT_LT(lastText, roomRight - 3) << "the title runs into the end of its strip";
  gui::ResetEventQueue();
  Dlg()->destroy();
}

TEST_F(DialogTest, CancelStoresNothing) {
  ChangeParam2();
  Field("uh")->setData("075");
  Press("cancel");
  EXPECT_TRUE(testing::ReadDbf(GetDir_PARAM()).empty());
}

TEST_F(DialogTest, SetParam2Rules) {
  ASSERT_TRUE(EnsureXmlSettingsTable());
  // An empty folder stays empty: the export then refuses instead of writing to the root.
  ASSERT_TRUE(SetParam2("", "", "", "", "", "", ""));
  XmlExportSettings back;
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_DIR_SAVEXML, "");
  ASSERT_TRUE(SetParam2("", "", "", "", "", "9901", "/data/out/"));
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_DIR_SAVEXML, "/data/out/");  // stored unchanged
  // The tax office's code enters the file name: 4 digits.
  EXPECT_FALSE(SetParam2("", "", "", "", "", "99/1", "/data/out/"));
  EXPECT_NE(messages().back().find("4 цифр"), std::string::npos);
  // The body's ИНН and КПП by the tax service's types; empty ones stay allowed (asked for by the export).
  const struct {
    const char* inn;
    const char* kpp;
    const char* field;
  } wrong[] = {{"990100011", "990101001", "ИНН органа, осуществляющего полномочия учредителя должен состоять из 10 цифр"},
               {"990100011512", "990101001", "ИНН"},
               {"99O1000115", "990101001", "ИНН"},
               {"9901000115", "9901010011", "КПП органа, осуществляющего полномочия учредителя должен состоять из 9 знаков"},
               {"9901000115", "99010100A", "КПП"},
               {"0001000115", "990101001", "ИНН"},
               {"9901000115", "99010100", "КПП"},
               {"9901000115", "КПП", "КПП"},
               {"9901000115", "9901 1001", "КПП"}};
  for (const auto& w : wrong) {
    EXPECT_FALSE(SetParam2("", "", "", w.inn, w.kpp, "9901", "/data/other/")) << w.inn << " " << w.kpp;
    EXPECT_EQ(messages().back().rfind(w.field, 0), 0u) << messages().back();
    EXPECT_NE(messages().back().find("Настройки не сохранены."), std::string::npos);
    ASSERT_TRUE(Get_PARAMR(back));
    EXPECT_EQ(back.P_DIR_SAVEXML, "/data/out/");
  }
  ASSERT_TRUE(SetParam2("", "", "", " 9901000115 ", "990101001", "9901", "/data/out/"));
  ASSERT_TRUE(SetParam2("", "", "", "9901000115", "9901AZ001", "9901", "/data/out/"));
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_UH_KPP, "9901AZ001");
  // A folder that does not fit the table is refused, nothing stored.
  EXPECT_FALSE(SetParam2("x", "", "", "", "", "9901", "/" + std::string(70, 'd')));
  EXPECT_NE(messages().back().find("не помещается"), std::string::npos);
  ASSERT_TRUE(Get_PARAMR(back));
  EXPECT_EQ(back.P_UH_UH, "");
  EXPECT_EQ(back.P_DIR_SAVEXML, "/data/out/");
}

}  // namespace
}  // namespace tamrel
