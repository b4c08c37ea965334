/*
 * Checks the parts of the transfer code that need no server: finding a login, reading the
 * settings, and judging hosts, ports, folders and file names. The tests on plain strings call the
 * functions directly, while the two that read files work in a temporary folder which they remove
 * at the end. Those two rewrite one file and reuse one error string from step to step, so the
 * order of their steps matters. ASSERT stands where later lines depend on the result, such as a
 * login about to be dereferenced.
 */
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QFile>

#include "platform/os/paths.h"
#include "transfer/config.h"
#include "transfer/ftps.h"
#include "transfer/programs.h"

namespace tamrel::transfer {
namespace {

TEST(Netrc, FindsTheLoginOfTheHost) {
  const std::string text =
      "# comment lines are not tokens in practice\n"
      "machine files.example.org login other password x1\n"
      "machine 127.0.0.1\n  login inst\n  password \"pa ss\\\"word\"\n  account acc\n"
      "macdef init\ncd /x\n\n"
      "default login anon password guest\n";
  auto login = FindLogin(text, "127.0.0.1");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "inst");
  // In the file the password is "pa ss\"word": the quotes keep the space inside one token, and the
  // backslash keeps the inner quote from ending it.
  EXPECT_EQ(login->password, "pa ss\"word");
  // Host names match without regard to letter case.
  login = FindLogin(text, "FILES.example.org");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->password, "x1");
  // No machine entry names this host, so the default entry answers; it stands after the macdef,
  // whose body ends at the blank line and must not be taken for entries.
  login = FindLogin(text, "elsewhere");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->user, "anon");
  EXPECT_FALSE(FindLogin("machine a login b password c\n", "z"));
  EXPECT_FALSE(FindLogin("", "z"));
}

TEST(Netrc, OnlyAPrivateFileIsRead) {
  std::string dir = tamrel::testing::TempFolder("netrc-test");
  std::string path = os::JoinPath(dir, "netrc");
  std::string error;
  EXPECT_FALSE(LoadLogin(dir, "h", &error));
  EXPECT_NE(error.find("netrc"), std::string::npos);
  ASSERT_TRUE(os::WriteFileSafe(path, "machine h login u password secret-1\n"));
  // setPermissions replaces the whole set, so read access for others is the one thing that differs
  // from the accepted set below.
  QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
  EXPECT_FALSE(LoadLogin(dir, "h", &error));
  EXPECT_NE(error.find("0600"), std::string::npos);
  QFile::setPermissions(QString::fromStdString(path), QFile::ReadOwner | QFile::WriteOwner);
  auto login = LoadLogin(dir, "h", &error);
  ASSERT_TRUE(login) << error;
  EXPECT_EQ(login->user, "u");
  EXPECT_FALSE(LoadLogin(dir, "other", &error));
  // The message of the failed lookup just above must not carry a password read from the file.
  EXPECT_EQ(error.find("secret-1"), std::string::npos);
  os::RemoveFolderTree(dir);
}

TEST(Settings, ReadsTheConfigurationFile) {
  std::string dir = tamrel::testing::TempFolder("conf-test");
  Settings s;
  std::string error;
  EXPECT_TRUE(LoadSettings(dir, &s, &error));  // no file: defaults
  EXPECT_TRUE(s.caFile.empty());
  std::string ca = os::JoinPath(dir, "ca.pem");
  ASSERT_TRUE(os::WriteFileSafe(ca, "x"));
  ASSERT_TRUE(os::WriteFileSafe(os::JoinPath(dir, "transfer.conf"),
                                "# demo\ncafile = " + ca + "\nconnect_timeout=5\nidle_timeout=7\n"));
  EXPECT_TRUE(LoadSettings(dir, &s, &error)) << error;
  EXPECT_EQ(s.caFile, ca);
  EXPECT_EQ(s.connectTimeoutSeconds, 5);
  EXPECT_EQ(s.idleTimeoutSeconds, 7);
  // A relative CA file is the configuration folder's own, wherever that folder was copied to.
  ASSERT_TRUE(os::MakeFolders(os::JoinPath(dir, "tls")));
  ASSERT_TRUE(os::WriteFileSafe(os::JoinPath(dir, "tls/ca.pem"), "x"));
  // One level below dir, so "../ca.pem" must come out as dir's own ca.pem, with the ".." resolved
  // away.
  std::string conf = os::JoinPath(dir, "conf");
  ASSERT_TRUE(os::MakeFolders(conf));
  for (const auto& [line, expected] : std::vector<std::pair<std::string, std::string>>{
           {"cafile=../tls/ca.pem\n", os::JoinPath(dir, "tls/ca.pem")},
           {"cafile = ../ca.pem\n", ca}}) {
    ASSERT_TRUE(os::WriteFileSafe(os::JoinPath(conf, "transfer.conf"), line));
    Settings r;
    EXPECT_TRUE(LoadSettings(conf, &r, &error)) << error;
    EXPECT_EQ(r.caFile, expected) << line;
  }
  // In turn: a missing absolute file, a missing relative one, a negative time-out, an unknown key,
  // and a key without "=".
  for (const char* bad : {"cafile=/no/such/ca.pem\n", "cafile=no/such/ca.pem\n", "connect_timeout=-1\n", "what=1\n",
                          "cafile\n"}) {
    ASSERT_TRUE(os::WriteFileSafe(os::JoinPath(dir, "transfer.conf"), bad));
    Settings t;
    EXPECT_FALSE(LoadSettings(dir, &t, &error)) << bad;
  }
  os::RemoveFolderTree(dir);
}

TEST(Names, ServerAddressPortAndFolder) {
  for (const char* good : {"127.0.0.1", "ftp.example.org", "srv-1", "[::1]"}) EXPECT_TRUE(IsValidHost(good)) << good;
  for (const char* bad : {"", "-x", "a b", "a/b", "a@b", "host:21", "[zz]", "a\r\nb"}) EXPECT_FALSE(IsValidHost(bad)) << bad;
  EXPECT_EQ(ParsePort("2121"), 2121);
  for (const char* bad : {"", "0", "65536", "21a", "-1", " 21"}) EXPECT_EQ(ParsePort(bad), 0) << bad;
  std::string out;
  EXPECT_TRUE(NormalizeRemoteFolder("BU_RECIV/OBN_AVT/", &out));
  EXPECT_EQ(out, "BU_RECIV/OBN_AVT");
  EXPECT_TRUE(NormalizeRemoteFolder("\\a\\\\b\\", &out));
  EXPECT_EQ(out, "a/b");
  EXPECT_TRUE(NormalizeRemoteFolder("", &out));
  EXPECT_EQ(out, "");
  // A line break ends an FTP command, so a folder holding one could carry a second command to the
  // server.
  for (const char* bad : {"../x", "a/../b", "a\r\nDELE x"}) EXPECT_FALSE(NormalizeRemoteFolder(bad, &out)) << bad;
}

TEST(Names, ArchivesTheProgramsTake) {
  struct Case {
    const char* name;
    bool report;
    long update;
  };
  // Every name goes through both functions, and none is accepted by both. O0000125 gives 125
  // because leading zeros add nothing, O00001250.zip fails as 13 characters instead of 12, and
  // A1234567.zip.part fails because everything after the first dot, "zip.part", counts as the
  // extension.
  const Case cases[] = {
      {"A1234567.zip", true, 0},   {"K1234567.ZIP", true, 0},  {"B1234567.rar", true, 0},
      {"B1234567.7Z", true, 0},    {"a1234567.zip", false, 0}, {"A0000000.zip", false, 0},
      {"A1234567", false, 0},      {"A7654321.SWAP", false, 0}, {"A1234567.sh", false, 0}, {"A1234567.", false, 0},
      {"A123456.zip", false, 0},   {"A1234567.zip.part", false, 0}, {"A1234567.part", false, 0},
      {"../A1234567.zip", false, 0}, {"A1234567.toolong", false, 0},
      {"O0000125.ZIP", false, 125}, {"O0000125.zip", false, 125}, {"o0000125.zip", false, 0},
      {"O000125.zip", false, 0},   {"O00001250.zip", false, 0}, {"O0000000.zip", false, 0},
      {"O0000125.sig", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReportArchiveName(c.name), c.report) << c.name;
    EXPECT_EQ(UpdateArchiveNumber(c.name), c.update) << c.name;
  }
  EXPECT_TRUE(IsSafeRemoteName("A1234567.zip"));
  for (const char* bad : {"", ".", "..", "../x", "/x", "a\\b", "x\r\nDELE y"}) EXPECT_FALSE(IsSafeRemoteName(bad)) << bad;
}

}  // namespace
}  // namespace tamrel::transfer
