// The update download and the receive through the program's own main loop on a fresh demo
// root, against a server that takes the connection and never answers: the wait shows its
// window in front of the main window, "Прервать" ends the real Pulvar or Morvit, and nothing is
// downloaded, loaded or installed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "catalog/settings.h"
#include "platform/gui/events.h"
#include "platform/gui/parts.h"
#include "platform/os/leftovers.h"
#include "platform/os/paths.h"
#include "network_wait_fixture.h"
#include "support/silent_server.h"
#include "support/test_control.h"

namespace tamrel {
namespace {

// Per wait: the program it runs, its log, the menu item, its window's title and what is said.
TEST_F(NetworkWait, EachWaitIsShownInFrontAndStopped) {
  struct Case {
    const char* program;
    const char* log;
    int menu;
    const char* item;
    int role;
    const char* title;
    const char* says;
  };
  const std::vector<Case> cases = {
      {TAMREL_PULVAR, "PulvarReport.log", 6, "Обновление программы по интернету ", 2,
       "Установка обновлений с сервера", "Загрузка обновления прервана.\r\rОбновление не установлено."},
      {TAMREL_MORVIT, "FTPReportReceiver.log", 2, "Прием отчетов из интернета", 1, "Прием отчетов из интернета",
       "Прием отчетов из интернета прерван.\r\rОтчеты не загружены, формы подразделений не изменены."},
  };
  SilentServer silent;
  ASSERT_GT(silent.port, 0);
  const std::string program = os::WithSeparator(program_);
  ServeSilently(silent.port);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.item);
    const std::string name = os::FileNameOf(k.program);
    ASSERT_TRUE(QFile::copy(k.program, QString::fromStdString(program + name)));
    const std::map<std::string, std::string> forms = Forms();
    ui_.clear();
    ResetQuitForTests();

    int step = 0;
    QTimer idle;
    WaitSteps(idle, step, k.role, k.menu, k.item);
    // While the program runs: the wait's window, in front of the disabled main window, then stopped.
    struct Seen {
      bool window = false, mainDisabled = false;
    } seen;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      gui::Part* wait = gui::AppWindow();
      if (step != 2 || !wait || wait == RootWindow() || !os::FileExists(program + k.log)) return;
      QWidget* w = wait->widget() ? wait->widget()->window() : nullptr;
      if (!w || w->windowTitle() != QString::fromUtf8(k.title)) return;
      for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() != "Прервать" || !b->isVisible()) continue;
        watch.stop();
        seen.window = wait->owner() == RootWindow();
        seen.mainDisabled = !RootWindow()->widget()->isEnabled();
        b->click();
        return;
      }
    });
    watch.start();
    RunOnFirstInstitution(idle, watch);

    EXPECT_EQ(step, 3);
    EXPECT_TRUE(seen.window);
    EXPECT_TRUE(seen.mainDisabled);
    EXPECT_TRUE(ui_.anyTextContains(k.says)) << (ui_.texts("message").empty() ? "" : ui_.texts("message").back());
    // The program ended by itself on the request, and left nothing; no form changed.
    const std::string log = os::ReadFile(program + k.log).value_or("");
    EXPECT_NE(log.find("Причина: передача прервана пользователем"), std::string::npos) << log;
    EXPECT_TRUE(os::ListFolder(root_ + "/ARH/", "*").empty());
    for (const std::string& f : os::ListFolder(root_ + "/IMPORT/", "*", os::ListKind::Files)) {
      EXPECT_FALSE(os::MarkOf(f)) << f << ": a partial download left";
      EXPECT_EQ(f.find(".part"), std::string::npos) << f;
    }
    for (const auto& [f, bytes] : forms) EXPECT_EQ(os::ReadFile(root_ + "/DBF/D1/" + f).value_or(""), bytes) << f;
    EXPECT_FALSE(os::FileExists(program + "sevlan-started"));
    DestroyMainWindow();
    gui::ResetEventQueue();
    ws_.CloseAll();
  }
}

}  // namespace
}  // namespace tamrel
