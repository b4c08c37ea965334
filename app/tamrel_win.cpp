#include <QApplication>

#include <clocale>

#include "shell/startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt takes the process locale from the environment; figures are written with a point.
  setlocale(LC_NUMERIC, "C");
  return tamrel::RunTamrel();
}
