// tools/runaction as a child process, for end-to-end tests on a fresh demo root
// (TAMREL_RUNACTION names the tool; tests/e2e/CMakeLists.txt defines it).
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "platform/os/hang_guard.h"

namespace tamrel::testing {

// Exit code (-1 when it crashed), standard output and error of one run.
struct RunOutcome {
  int code = -1;
  std::string out, err;
  // True when the output has this whole line ("message: …", "ask: … -> Да"…).
  bool has(const std::string& line) const { return ("\n" + out).find("\n" + line + "\n") != std::string::npos; }
};

// The success line of a treasury export to `path` that names the lines the layout has no place for.
inline std::string FkDoneWithNotes(const std::string& path, const std::string& lines) {
  return "message: Отчет сформирован\xC2\xA0 " + path +
         " Не выгружены строки с суммами, не подходящие ни под одно правило формы: " + lines;
}

inline RunOutcome RunTool(const std::vector<std::string>& args, int timeoutMs = os::HangGuardMs()) {
  QProcess p;
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  p.start(QString::fromUtf8(TAMREL_RUNACTION), list);
  EXPECT_TRUE(p.waitForFinished(timeoutMs)) << "runaction did not finish";
  RunOutcome o;
  o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  o.out = p.readAllStandardOutput().toStdString();
  o.err = p.readAllStandardError().toStdString();
  return o;
}

// Every file under a folder with its bytes (to prove that a run changed nothing).
inline std::map<std::string, QByteArray> FileSnapshot(const std::string& folder) {
  std::map<std::string, QByteArray> files;
  QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) files[path.toStdString()] = f.readAll();
  }
  return files;
}

}  // namespace tamrel::testing
