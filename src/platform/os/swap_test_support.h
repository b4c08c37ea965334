#pragma once
// What the swap engine's tests share: a root of their own, the test run kinds, the old and new
// sets, a run killed at its n-th change, record helpers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include "support/main/temp_folder.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <map>
#include <set>
#include "platform/os/file.h"
#include "platform/os/paths.h"
#include "platform/os/testing.h"
#include "platform/os/swap.h"

namespace tamrel::os::swap_testing {

namespace fs = std::filesystem;

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The kinds of run these tests use, stated as the subsystems state theirs: "RECEIVE-D<n>" and
// "CARRY-<folder>" write the tables right in their folder under "DBF/", "UPDATE" the files
// under "WED/" and the plain files at the top.
class TestRunKinds : public ::testing::Environment {
 public:
  void SetUp() override {
    auto folderRun = [](const std::string& prefix, bool digits) {
      auto folderOf = [prefix, digits](const std::string& name) -> std::string {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
        const std::string f = name.substr(prefix.size());
        if (digits && f.find_first_not_of("0123456789") != std::string::npos) return {};
        return (digits ? "D" : "") + f;
      };
      RunKind k;
      k.owns = [folderOf](const std::string& n) { return !folderOf(n).empty(); };
      k.words = [prefix](const std::string& n) { return "Прием отчетов: подразделение " + n.substr(prefix.size()); };
      k.writes = [folderOf](const std::string&, const std::string& n) {
        return std::function<bool(const std::string&)>([folder = Upper(folderOf(n))](const std::string& t) {
          const std::string u = Upper(t), head = "DBF/" + folder + "/";
          return u.compare(0, head.size(), head) == 0 && u.find('/', head.size()) == std::string::npos &&
                 u.size() > head.size() + 4 && u.compare(u.size() - 4, 4, ".DBF") == 0;
        });
      };
      k.folders = [folderOf](const std::string&, const std::string& n) {
        return std::vector<std::string>{"DBF/" + folderOf(n)};
      };
      return k;
    };
    RegisterRunKind("receive", folderRun("RECEIVE-D", true));
    RegisterRunKind("carry", folderRun("CARRY-", false));
    RunKind update;
    update.owns = [](const std::string& n) { return n == "UPDATE"; };
    update.words = [](const std::string&) { return std::string("Установка обновления"); };
    update.writes = [](const std::string&, const std::string&) {
      return std::function<bool(const std::string&)>([](const std::string& t) {
        const std::string u = Upper(t);
        return u.compare(0, 4, "WED/") == 0 || (u.find('/') == std::string::npos && u.find(".DBF") == std::string::npos);
      });
    };
    update.folders = [](const std::string&, const std::string&) { return std::vector<std::string>{"WED"}; };
    RegisterRunKind("update", update);
  }
};
struct Root {
  std::string dir = tamrel::testing::TempFolder("swaptest");
  ~Root() {
    tamrel::os::RemoveFolderTree(dir);
    // A run's source or blank staged from beside the root, left by a kill with its unfinished
    // temporaries, goes with it: nothing of a case stays in the system's temporary folder.
    const fs::path p(dir);
    std::error_code ec;
    if (!dir.empty())
      for (const auto& e : fs::directory_iterator(p.parent_path(), ec))
        if (e.path().filename().string().rfind(p.filename().string() + "-", 0) == 0) fs::remove(e.path(), ec);
  }
  std::string At(const std::string& rel) const { return dir + "/" + rel; }
};

inline void Put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(WriteFileSafe(path, bytes));
}

// Every regular file under dir, relative name → bytes; the run's lock file stays on purpose
// (removing it would let two runs lock two different files of one name).
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".SWAPLCK") out[fs::relative(e.path(), dir).string()] = *ReadFile(e.path().string());
  return out;
}

// The old set: A, B, C in the forms' folder. The new one: A and B changed, C removed, D added.
inline void MakeOld(const Root& r) {
  Put(r.At("DBF/D1/A.DBF"), "old A");
  Put(r.At("DBF/D1/B.DBF"), "old B");
  Put(r.At("DBF/D1/C.DBF"), "old C");
}

inline bool SwapToNew(const Root& r, std::string* error) {
  FileSwap swap(r.dir, "RECEIVE-D1", "Прием отчетов: учреждение 1");
  if (!swap.Begin(error)) return false;
  if (!swap.StageBytes("new A", r.At("DBF/D1/A.DBF"), error)) return false;
  if (!swap.StageBytes("new B", r.At("DBF/D1/B.DBF"), error)) return false;
  swap.StageRemoval(r.At("DBF/D1/C.DBF"));
  const std::string source = r.dir + "-source-D";
  if (!WriteFileSafe(source, "new D")) return false;
  const bool copied = swap.StageCopy(source, r.At("DBF/D1/D.DBF"), error);
  EraseFile(source);
  if (!copied) return false;
  return swap.Commit(error);
}

// Runs the swap (SwapToNew, or the run given) in a child process killed at its n-th change;
// true when the kill came.
inline bool KilledAtChange(const Root& r, long long n,
                    const std::function<bool(const Root&, std::string*)>& run = SwapToNew) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    KillAtWriteForTests(n);
    std::string error;
    run(r, &error);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// The changes a whole run makes.
inline long long ChangesOfAWholeRun() {
  Root r;
  MakeOld(r);
  const long long before = WritesCounted();
  std::string error;
  EXPECT_TRUE(SwapToNew(r, &error)) << error;
  return WritesCounted() - before;
}

inline const std::map<std::string, std::string> kOld = {
    {"DBF/D1/A.DBF", "old A"}, {"DBF/D1/B.DBF", "old B"}, {"DBF/D1/C.DBF", "old C"}};
inline const std::map<std::string, std::string> kNew = {
    {"DBF/D1/A.DBF", "new A"}, {"DBF/D1/B.DBF", "new B"}, {"DBF/D1/D.DBF", "new D"}};

inline std::map<std::string, std::string> FormsOf(const std::map<std::string, std::string>& all) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : all)
    if (k.rfind("DBF/", 0) == 0) out[k] = v;
  return out;
}

// The kills that leave a run record saying "planned" with some of the swaps made: the runs a
// sweep must undo by the record alone.
inline std::vector<long long> KillsLeavingAPlannedRun() {
  std::vector<long long> out;
  for (long long n = 1; n < 64; ++n) {
    Root r;
    MakeOld(r);
    if (!KilledAtChange(r, n)) break;
    const auto text = ReadFile(r.At("RECEIVE-D1.SWAP"));
    if (text && text->find("state\tplanned") != std::string::npos && !fs::exists(r.At("DBF/D1/C.DBF"))) out.push_back(n);
  }
  return out;
}

inline bool Whole(const std::map<std::string, std::string>& forms) { return forms == kOld || forms == kNew; }

inline std::string Joined(const std::vector<SwapRecovery>& rec) {
  std::string out;
  for (const SwapRecovery& x : rec) out += DescribeSwapRecovery(x) + "\n";
  return out;
}

inline std::uint64_t Fnv(const std::string& s) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

inline std::string Sealed(const std::string& body) { return body + "end\t" + std::to_string(Fnv(body)) + "\n"; }

// Holds the byte an open table holds (a workplace with the form open).
struct OpenElsewhere {
  int fd = -1;
  explicit OpenElsewhere(const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kTableOpenByte;
    fl.l_len = 1;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  }
  ~OpenElsewhere() { ::close(fd); }
};

// A kill after A was swapped in and before B was: the run waits with B's old file in place.
inline long long KillBetweenTheFirstTwoSwaps() {
  for (long long n = 1; n < 64; ++n) {
    Root r;
    MakeOld(r);
    if (!KilledAtChange(r, n)) break;
    if (fs::exists(r.At("RECEIVE-D1.SWAP")) && ReadFile(r.At("DBF/D1/A.DBF")).value_or("") == "new A" &&
        ReadFile(r.At("DBF/D1/B.DBF")).value_or("") == "old B")
      return n;
  }
  return 0;
}

inline void Append(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

}  // namespace tamrel::os::swap_testing
