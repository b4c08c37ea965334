// A printed workbook handed to the desktop's opener: a viewer that gives up on the book after
// the opener's first wait is reported, with the file where the book lies.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <signal.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "platform/gui/events.h"
#include "platform/gui/geometry.h"
#include "platform/gui/parts.h"
#include "platform/gui/testing.h"
#include "platform/gui/ui_port.h"
#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/workbook/myoffice.h"
#include "platform/workbook/testing.h"
#include "ui/actions.h"
#include "ui/test_app.h"

namespace tamrel {
void InitOfficeHooks();  // office_hooks.cpp

namespace {

TEST(OfficeHooksTest, AViewerThatFailsLateIsReportedWithTheFile) {
  uitest::EnsureApp();
  const std::string dir = tamrel::testing::TempFolder("office-hooks-test");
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
  tamrel::os::RemoveFolderTree(dir);
}

// An opener that gives up at once, telling in English of each program it tried: the user reads
// where the book lies and where that output was kept, and not the output itself.
TEST(OfficeHooksTest, AnOpenerThatFailsAtOnceIsToldByItsLogOnly) {
  uitest::EnsureApp();
  const std::string dir = tamrel::testing::TempFolder("office-hooks-test");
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
  tamrel::os::RemoveFolderTree(dir);
}


// While the opener takes the book, its wait is on screen in front of the main window, which takes
// no input meanwhile; «Прервать» ends the wait only (the book stays the opener's), and a viewer
// that gives up afterwards is still told.
TEST(OfficeHooksTest, TheOpenersWaitIsOnScreenAndItsStopEndsTheWaitOnly) {
  uitest::EnsureApp();
  gui::ResetEventQueue();
  gui::SetDesktopSizeForTests({1280, 1024});
  auto main = gui::New<gui::Dialog>(gui::AppDesktop(), nullptr, gui::Point{0, 0}, gui::Size{1000, 700});
  main->create();
  main->show();
  RootWindow(main.get());
  gui::Part* previousWindow = gui::SetAppWindow(main.get());
  const std::string dir = tamrel::testing::TempFolder("office-hooks-test");
  const std::string opener = dir + "/xdg-open";
  {
    std::ofstream f(opener);
    f << "#!/bin/sh\necho $$ > \"" << dir << "/pid.tmp\" && mv \"" << dir << "/pid.tmp\" \"" << dir
      << "/pid\"\nexec sleep 600\n";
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
  struct Seen {
    bool window = false, text = false, mainDisabled = false;
  } seen;
  QTimer look;
  look.setInterval(20);
  QObject::connect(&look, &QTimer::timeout, [&] {
    gui::Part* wait = gui::AppWindow();
    if (!wait || wait == main.get() || !os::FileExists(dir + "/pid")) return;
    QWidget* w = wait->widget()->window();
    seen.window = w->isVisible() && w->windowTitle() == "Открытие книги";
    seen.mainDisabled = !main->widget()->isEnabled();
    for (QWidget* c : w->findChildren<QWidget*>())
      if (auto* p = dynamic_cast<gui::Static*>(gui::Part::FromWidget(c));
          p && p->caption == "Книга передается программе просмотра: Баланс_20261218.xlsx")
        seen.text = true;
    if (!seen.text) return;  // the window may be up before its text is set
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (b->text() == "Прервать") {
        look.stop();
        b->click();
      }
  });
  look.start();
  std::string error;
  EXPECT_TRUE(CurrentOfficeHooks().openFile(book, &error)) << error;
  look.stop();
  EXPECT_TRUE(seen.window);
  EXPECT_TRUE(seen.text);
  EXPECT_TRUE(seen.mainDisabled);
  EXPECT_EQ(gui::AppWindow(), main.get());
  EXPECT_TRUE(main->widget()->isEnabled());
  // The opener still has the book; when it gives up, the user learns where the book lies.
  const long pid = std::atol(os::ReadFile(dir + "/pid").value_or("0").c_str());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0) << "the stop ended the opener";
  kill(static_cast<pid_t>(pid), SIGKILL);
  os::WaitUntil([&] { return ui.texts("message").size() >= 2; }, os::HangGuardMs(), [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  });
  SetOfficeHooks(previous);
  qputenv("PATH", oldPath);
  if (!oldNoOpen.isNull()) qputenv("TAMREL_NO_DESKTOP_OPEN", oldNoOpen);
  const auto said = ui.texts("message");
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "Книга сохранена в файле «" + book + "» и передана программе просмотра.");
  EXPECT_EQ(said[1], "Программа просмотра завершилась с ошибкой и книгу не показала. Книга сохранена в файле «" +
                         book + "».");
  gui::SetAppWindow(previousWindow ? previousWindow : main.get());
  RootWindow(nullptr);
  main->destroy();
  gui::ResetEventQueue();
  gui::SetDesktopSizeForTests({0, 0});
  tamrel::os::RemoveFolderTree(dir);
}

}  // namespace
}  // namespace tamrel
