#pragma once
// The one temporary folder of a fuzz target's run: made at the first input, removed with what is
// in it when the program ends (the replay's return, libFuzzer's exit), so that a replay leaves
// nothing behind in the system's temporary folder. A crash leaves it, with the input beside it.
#include <string>
#include <string_view>

#include "platform/os/paths.h"

namespace tamrel::fuzz {

class RunFolder {
 public:
  explicit RunFolder(std::string_view prefix) : path_(os::MakeTempFolder(prefix)) {}
  ~RunFolder() { os::RemoveFolderTree(path_); }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tamrel::fuzz
