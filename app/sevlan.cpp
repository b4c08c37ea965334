// Sevlan: the update installer (see installer/installer.h). Started by the main program from
// the program folder; it takes no notice of its command line.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

#include "installer/installer.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Тамрель: установка обновлений");
  window.setFixedSize(600, 400);
  QRect desktop = window.screen() ? window.screen()->geometry() : QRect(0, 0, 1024, 768);
  window.move((desktop.width() - 600) / 2, (desktop.height() - 400) / 2);
  QLabel caption(&window);
  caption.setGeometry(20, 20, 560, 40);
  QTextEdit news(&window);
  news.setGeometry(20, 80, 560, 280);
  news.setReadOnly(true);
  news.setLineWrapMode(QTextEdit::WidgetWidth);
  window.show();
  QApplication::processEvents();
  tamrel::installer::InstallerView view;
  view.caption = [&](const std::string& text) {
    caption.setText(QString::fromStdString(text));
    QApplication::processEvents();
  };
  view.news = [&](const std::string& text) {
    news.setPlainText(QString::fromStdString(text).replace('\r', ""));
    QApplication::processEvents();
  };
  return tamrel::installer::RunInstaller(view, tamrel::installer::ReadInstallerSettings());
}
