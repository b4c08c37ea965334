#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("Отчетность учреждений"));
  w.resize(1020, 760);
  w.show();
  return app.exec();
}
