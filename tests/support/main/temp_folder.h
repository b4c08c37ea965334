#pragma once
// Every test's temporary folders come from here, and every case's environment is put back when
// it ends: a test never reaches outside its own folders, nor leaves a TMPDIR, HOME or TAMREL_*
// to the next case.
#include <QString>

#include <string>
#include <string_view>

namespace tamrel::testing {

// A fresh, empty folder of the case's own in the system's temporary folder, without a closing
// separator (the caller removes it, as before). One that cannot be made (TMPDIR naming no usable
// folder, no room) fails the case by name before its body runs: the failure is thrown, never
// returned as a path.
std::string TempFolder(std::string_view prefix = "tamrel-test");

// A case's folder removed when the object goes away, for the tests written with Qt's paths.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tamrel-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool isValid() const { return true; }  // one that cannot be made is thrown, never kept
  QString path() const { return QString::fromStdString(path_); }
  QString filePath(const QString& name) const { return path() + "/" + name; }

 private:
  std::string path_;
};

// Installs the guards of every case: the environment as it was when the case started is put back
// when it ends (and a suite's as it was when the suite started). The shared main calls it; a
// test program with a main of its own calls it after InitGoogleTest.
void InstallCaseGuards();

}  // namespace tamrel::testing
