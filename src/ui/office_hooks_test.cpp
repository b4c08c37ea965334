// A printed workbook handed to the desktop's opener: a viewer that gives up on the book after
// the opener's first wait is reported, with the file where the book lies.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "platform/gui/events.h"
#include "platform/gui/ui_port.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/testing.h"
#include "ui/test_app.h"

namespace tamrel {
void InitOfficeHooks();  // office_hooks.cpp

namespace {

TEST(OfficeHooksTest, AViewerThatFailsLateIsReportedWithTheFile) {
  uitest::EnsureApp();
  const std::string dir = os::MakeTempFolder("office-hooks-test");
  // The opener keeps the book past its first wait, then ends with an error, as a viewer that
  // cannot take the file does.
  const std::string opener = dir + "/xdg-open";
  {
    std::ofstream f(opener);
    f << "#!/bin/sh\nsleep 7\nexit 1\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const QByteArray oldPath = qgetenv("PATH"), oldNoOpen = qgetenv("TAMREL_NO_DESKTOP_OPEN");
  qputenv("PATH", QByteArray::fromStdString(dir) + ":" + oldPath);
  qunsetenv("TAMREL_NO_DESKTOP_OPEN");
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  const OfficeHooks previous = CurrentOfficeHooks();
  InitOfficeHooks();
  const std::string book = dir + "/Баланс_20261218.xlsx";
  std::ofstream(book) << "x";
  std::string error;
  EXPECT_TRUE(CurrentOfficeHooks().openFile(book, &error)) << error;
  os::WaitUntil([&] { return ui.texts("message").size() >= 2; }, os::HangGuardMs(), [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    gui::ProcessPaintEvents();
  });
  SetOfficeHooks(previous);
  qputenv("PATH", oldPath);
  if (!oldNoOpen.isNull()) qputenv("TAMREL_NO_DESKTOP_OPEN", oldNoOpen);
  const auto said = ui.texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "Книга сохранена в файле «" + book + "» и передана программе просмотра.");
  EXPECT_EQ(said[1], "Программа просмотра завершилась с ошибкой (код 1) и книгу не показала. Книга сохранена в файле «" +
                         book + "».");
  std::filesystem::remove_all(dir);
}

// An opener that gives up at once, telling in English of each program it tried: the user reads
// where the book lies and where that output was kept, and not the output itself.
TEST(OfficeHooksTest, AnOpenerThatFailsAtOnceIsToldByItsLogOnly) {
  uitest::EnsureApp();
  const std::string dir = os::MakeTempFolder("office-hooks-test");
  const std::string opener = dir + "/xdg-open";
  {
    std::ofstream f(opener);
    f << "#!/bin/sh\necho 'xdg-open: trying the desktop default'\n"
         "for b in firefox chromium epiphany konqueror opera www-browser links2 elinks links lynx w3m "
         "mozilla netscape galeon x-www-browser sensible-browser; do echo \"/usr/bin/xdg-open: 882: $b: not found\" >&2; "
         "done\nexit 3\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  const QByteArray oldPath = qgetenv("PATH"), oldNoOpen = qgetenv("TAMREL_NO_DESKTOP_OPEN");
  qputenv("PATH", QByteArray::fromStdString(dir) + ":" + oldPath);
  qunsetenv("TAMREL_NO_DESKTOP_OPEN");
  const std::string oldProgram = os::ProgramFolder();
  os::SetProgramFolder(os::WithSeparator(dir + "/prog"));
  os::MakeFolders(dir + "/prog");
  gui::ScriptedUi ui;
  gui::ScopedUi scoped(ui);
  const OfficeHooks previous = CurrentOfficeHooks();
  InitOfficeHooks();
  SetOfficeOutputFolderForTests(dir + "/OUT");
  MyOffice office;
  ASSERT_EQ(office.Create(1), &office);
  office.Add();
  office.Visible(Value(true));
  SetOfficeOutputFolderForTests("");
  SetOfficeHooks(previous);
  os::SetProgramFolder(oldProgram);
  qputenv("PATH", oldPath);
  if (!oldNoOpen.isNull()) qputenv("TAMREL_NO_DESKTOP_OPEN", oldNoOpen);

  const std::string log = os::WithSeparator(dir + "/prog") + "tamrel_viewer.log";
  const auto said = ui.texts("message");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Книга сохранена в файле «" + office.ShownFile() +
                         "», но открыть её не удалось: на компьютере нет программы для просмотра файлов xlsx "
                         "(программа просмотра завершилась с кодом 3; что она ответила, записано в файле «" +
                         log + "»).");
  EXPECT_EQ(said[0].find("not found"), std::string::npos);
  const std::string kept = os::ReadFile(log).value_or("");
  EXPECT_NE(kept.find(office.ShownFile()), std::string::npos);
  EXPECT_NE(kept.find("trying the desktop default"), std::string::npos);
  EXPECT_NE(kept.find("sensible-browser: not found"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tamrel
