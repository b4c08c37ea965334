// Sevlan: the update installer (see installer/installer.h). Started by the main program from
// the program folder; it takes no notice of its command line.
#include <QApplication>

#include "installer/installer.h"
#include "installer/library.h"
#include "installer/mainform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tamrel::installer::AppSys();
  tamrel::installer::MainForm form = tamrel::installer::BuildMainForm();
  QApplication::processEvents();
  return tamrel::installer::RunInstaller(form.view, tamrel::installer::ReadInstallerSettings());
}
