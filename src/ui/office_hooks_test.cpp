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

}  // namespace
}  // namespace tamrel
