/*
 * Checks listing, judging, unpacking and packing of archives against two outside tools: Python's
 * zipfile writes the odd and damaged zips, and 7zz makes ordinary archives and reads back what
 * PackFolder wrote. The fixture gives a test its own temporary folder, its helpers put files and
 * run programs there, and the folder is removed at the end. Snapshot and Tree turn a folder into a
 * sorted map, so that one comparison shows a missing, extra or changed file. Refusals are judged
 * by the entry named in the result and by an unchanged disk, not just by ok being false.
 */
#include "platform/os/archive.h"
#include "platform/os/leftovers.h"

#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <cstdlib>
#include <map>

#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/hang_guard.h"

namespace tamrel::os {
namespace {

// The interpreter can be replaced through the environment; a variable that is set but empty counts
// as unset, so the fallback path is used then too.
std::string Python() {
  const char* p = std::getenv("TAMREL_TEST_PYTHON");
  return p && *p ? p : "/usr/bin/python3";
}

// Every file and folder under a folder with the hash of its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  // Keys are full paths, so two snapshots compare equal only for the same folder. A folder that
  // does not exist gives an empty map.
  std::map<std::string, std::string> out;
  // Hidden and System are asked for so that dot files and special entries show up as well; a plain
  // listing would let such a leftover pass unseen.
  QDirIterator it(QString::fromStdString(folder), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QString path = it.next();
    QFileInfo info = it.fileInfo();
    std::string hash = "dir";
    // The link test must come first: isFile() follows a link, so a link to a file would otherwise
    // be hashed as its target.
    if (info.isSymLink()) hash = "link";
    else if (info.isFile()) {
      QFile f(path);
      f.open(QIODevice::ReadOnly);
      hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
    }
    out[path.toStdString()] = hash;
  }
  return out;
}

// Files only, relative to the folder, with their bytes.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::string base = WithSeparator(folder);
  for (const auto& [path, hash] : Snapshot(folder)) {
    // Folders are kept too, with a trailing '/' and no bytes, so a lost empty folder breaks the
    // comparison. Taking base with its separator off the path leaves relative keys, which lets
    // trees in different places be compared.
    if (hash == "dir") out[path.substr(base.size()) + "/"] = "";
    else out[path.substr(base.size())] = *ReadFile(path);
  }
  return out;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tamrel::testing::TempFolder("archive-test");
    // A fatal failure in SetUp keeps the test body from running, so no test builds its paths on an
    // empty folder name.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { RemoveFolderTree(dir_); }

  // Writes a file under the test folder, making its parent folders first, and returns the full
  // path for passing on to the archive functions.
  std::string Put(const std::string& rel, const std::string& bytes) {
    std::string p = JoinPath(dir_, rel);
    MakeFolders(FolderOf(p));
    EXPECT_TRUE(WriteFileSafe(p, bytes));
    return p;
  }
  ProcessResult Run(const std::string& program, const std::vector<std::string>& args) {
    // The working folder is the test folder, so commands may use bare names such as list.txt. Only
    // a failure to start is reported here; the exit code is left to the caller, and the time limit
    // ends a program that hangs.
    ProcessResult r = RunProgram(program, args, dir_, os::HangGuardMs());
    EXPECT_TRUE(r.started) << program << ": " << r.error;
    return r;
  }
  // Runs python code with `out` bound to the zip path to write.
  std::string MakeZip(const std::string& name, const std::string& code) {
    std::string path = JoinPath(dir_, name);
    // The path travels as an argument rather than inside the script text, so it needs no Python
    // quoting.
    std::string script = "import sys, zipfile, os\nout = sys.argv[1]\n" + code;
    ProcessResult r = Run(Python(), {"-c", script, path});
    EXPECT_EQ(r.exitCode, 0) << code;
    return path;
  }
  // A folder of forms: a subfolder, an empty file, binary bytes and a Cyrillic name.
  std::string MakeForms(const std::string& rel) {
    std::string binary;
    // Gives bytes 0 to 250 in a scattered order (0, 138, 25, ...) that repeats after 251 bytes. It
    // includes zero bytes and line ends, which a text-mode copy would spoil, and is the same on
    // each run.
    for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7919) % 251);
    Put(rel + "/F0503730_263.dbf", binary);
    Put(rel + "/empty.txt", "");
    Put(rel + "/Отчёт.txt", "строка\r\n");
    Put(rel + "/sub/deep.dbf", std::string(5000, 'x'));
    return JoinPath(dir_, rel);
  }
  std::string dir_;
};

// Packs over an existing file, then compares the result with the source twice: by the bytes 7zz
// unpacks and by the paths it lists.
TEST_F(ArchiveTest, PackedZipReadsTheSameWithSevenZip) {
  std::string forms = MakeForms("src/A1234567");
  std::string zip = JoinPath(dir_, "A1234567.zip");
  Put("A1234567.zip", "old archive");  // replaced
  std::string error;
  // The trailing '/' must not lose the folder's own name: entries still start with "A1234567/".
  ASSERT_TRUE(PackFolder(forms + "/", zip, &error)) << error;
  // The zip is built under a temporary name and renamed, so after success no name beside it may
  // still carry a temporary mark.
  for (const std::string& name : FolderEntryNames(WithSeparator(dir_))) EXPECT_FALSE(MarkOf(name)) << name << " left";

  ASSERT_TRUE(MakeFolders(JoinPath(dir_, "by7z")));
  ProcessResult x = Run("7zz", {"x", "-y", "-o" + JoinPath(dir_, "by7z"), zip});
  EXPECT_EQ(x.exitCode, 0);
  EXPECT_EQ(Tree(JoinPath(dir_, "by7z")), Tree(JoinPath(dir_, "src")));

  ArchiveResult list = ListArchive(zip);
  ASSERT_TRUE(list.ok) << list.error;
  std::vector<std::string> names;
  for (const ArchiveEntry& e : list.entries) names.push_back(e.name);
  // The order is part of the check: a folder comes before its contents and names go by byte value,
  // which puts the Cyrillic name last, as its UTF-8 bytes lie above ASCII.
  EXPECT_EQ(names, (std::vector<std::string>{"A1234567/", "A1234567/F0503730_263.dbf", "A1234567/empty.txt",
                                             "A1234567/sub/", "A1234567/sub/deep.dbf", "A1234567/Отчёт.txt"}));
  // 7-Zip lists the same paths.
  ProcessResult l = Run("sh", {"-c", "7zz l -slt -ba A1234567.zip | sed -n 's/^Path = //p' | sort > list.txt"});
  EXPECT_EQ(l.exitCode, 0);
  std::string expected;
  // A separate list is needed because 7zz prints folders without the trailing '/' that ListArchive
  // keeps.
  std::vector<std::string> sorted = {"A1234567", "A1234567/F0503730_263.dbf", "A1234567/empty.txt",
                                     "A1234567/sub", "A1234567/sub/deep.dbf", "A1234567/Отчёт.txt"};
  for (const std::string& n : sorted) expected += n + "\n";
  auto listed = ReadFile(JoinPath(dir_, "list.txt"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, expected);
  EXPECT_EQ(Run("7zz", {"t", zip}).exitCode, 0);
}

// An entry with no name is refused and told as one without a name, not as a pair of empty quotes.
TEST_F(ArchiveTest, AnEntryWithNoNameIsToldAsSuch) {
  const std::string zip = MakeZip("noname.zip",
                                  "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/ok.txt', 'ok')\n"
                                  "z.writestr(zipfile.ZipInfo(''), 'x')\nz.close()\n");
  ArchiveLimits limits;
  limits.topFolder = "T";
  ASSERT_TRUE(MakeFolders(JoinPath(dir_, "out")));
  // Both paths are tried, since checking and unpacking must refuse with the same kind of message.
  // The valid T/ok.txt ahead of the nameless entry shows that a good start does not let the
  // archive through.
  for (const ArchiveResult& r : {CheckArchive(zip, limits), UnpackArchive(zip, limits, JoinPath(dir_, "out"))}) {
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("элемент без имени"), std::string::npos) << r.error;
    EXPECT_EQ(r.error.find("\"\""), std::string::npos) << r.error;
  }
}

TEST_F(ArchiveTest, SevenZipArchivesUnpackTheSame) {
  MakeForms("src/A1234567");
  for (std::string kind : {"zip", "7z"}) {
    SCOPED_TRACE(kind);
    std::string archive = JoinPath(dir_, "made." + kind);
    // Run is tied to the test folder, so RunProgram is called directly: 7zz must start in src for
    // the entries to begin with "A1234567/".
    ProcessResult a = RunProgram("7zz", {"a", "-r", archive, "A1234567/"}, JoinPath(dir_, "src"), os::HangGuardMs());
    ASSERT_EQ(a.exitCode, 0);
    std::string parent = JoinPath(dir_, "unpacked-" + kind);
    ASSERT_TRUE(MakeFolders(parent));
    ArchiveLimits limits;
    limits.topFolder = "a1234567";  // letter case does not matter; the asked spelling is written
    ArchiveResult r = UnpackArchive(archive, limits, parent);
    ASSERT_TRUE(r.ok) << r.error;
    // rfind with position 0 is a starts-with test: the fresh folder lies directly under the given
    // parent, and the rest of its name is free.
    EXPECT_EQ(r.folder.rfind(parent + "/unpack-", 0), 0u) << r.folder;
    EXPECT_EQ(r.top, r.folder + "a1234567/");
    std::map<std::string, std::string> want;
    // The first 8 characters are the name "A1234567"; replacing them turns "A1234567/sub/deep.dbf"
    // into "a1234567/sub/deep.dbf", the spelling asked for in topFolder.
    for (auto& [k, v] : Tree(JoinPath(dir_, "src"))) want["a1234567" + k.substr(8)] = v;
    EXPECT_EQ(Tree(r.folder), want);
    // Four files were made by MakeForms; the folder "sub" is not counted, as files holds no
    // folders.
    EXPECT_EQ(r.files.size(), 4u);
    EXPECT_TRUE(CheckArchive(archive, limits).ok);
  }
}

TEST_F(ArchiveTest, HostileArchivesAreRefusedAndNothingIsWritten) {
  // A stored entry big enough that a cut lands inside its data.
  const std::string big = "data = bytes(range(256)) * 400\n";
  struct Case {
    const char* name;
    std::string code;
    const char* entry;  // what the message must name
  };
  // In the Unix cases the mode sits in the upper 16 bits of external_attr: 0o120777 is a link,
  // 0o020644 a character device, 0o010644 a pipe. The backslash name is expected in the message
  // with '/' separators. In bad-crc, byte 1000 lies inside the stored data, so the fault shows
  // only on reading. In declared-2GB the size is patched in both the central and the local header
  // to 0x80000000, above the default 512 MB for one file.
  const std::vector<Case> cases = {
      {"dotdot", "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/ok.txt', 'ok')\nz.writestr('../x', 'evil')\nz.close()\n", "../x"},
      {"inner-dotdot", "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/../../y', 'evil')\nz.close()\n", "T/../../y"},
      {"backslash", "z = zipfile.ZipFile(out, 'w')\nz.writestr('T\\\\..\\\\..\\\\w', 'evil')\nz.close()\n", "T/../../w"},
      {"absolute", "z = zipfile.ZipFile(out, 'w')\nz.writestr(zipfile.ZipInfo('/tmp/abs-tamrel'), 'evil')\nz.close()\n",
       "/tmp/abs-tamrel"},
      {"drive", "z = zipfile.ZipFile(out, 'w')\nz.writestr('C:/x', 'evil')\nz.close()\n", "C:/x"},
      {"symlink",
       "z = zipfile.ZipFile(out, 'w')\ni = zipfile.ZipInfo('T/link')\ni.create_system = 3\n"
       "i.external_attr = 0o120777 << 16\nz.writestr(i, '/etc/passwd')\nz.close()\n",
       "T/link"},
      {"device",
       "z = zipfile.ZipFile(out, 'w')\ni = zipfile.ZipInfo('T/dev')\ni.create_system = 3\n"
       "i.external_attr = 0o020644 << 16\nz.writestr(i, '')\nz.close()\n",
       "T/dev"},
      {"fifo",
       "z = zipfile.ZipFile(out, 'w')\ni = zipfile.ZipInfo('T/F1263.DBF')\ni.create_system = 3\n"
       "i.external_attr = 0o010644 << 16\nz.writestr(i, '')\nz.close()\n",
       "T/F1263.DBF"},
      {"outside", "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/ok.txt', 'ok')\nz.writestr('Other/x.dbf', 'x')\nz.close()\n",
       "Other/x.dbf"},
      {"beside-top", "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/ok.txt', 'ok')\nz.writestr('stray.dbf', 'x')\nz.close()\n",
       "stray.dbf"},
      {"duplicate", "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/a.dbf', 'one')\nz.writestr('T/a.dbf', 'two')\nz.close()\n",
       "T/a.dbf"},
      {"truncated",
       big + "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/a.txt', 'first')\nz.writestr('T/big.bin', data)\nz.close()\n"
             "b = open(out, 'rb').read()\nopen(out, 'wb').write(b[:len(b) // 2])\n",
       "T/big.bin"},
      {"bad-crc",
       big + "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/big.bin', data)\nz.close()\n"
             "b = bytearray(open(out, 'rb').read())\nb[1000] ^= 0xff\nopen(out, 'wb').write(b)\n",
       "T/big.bin"},
      {"declared-2GB",
       "z = zipfile.ZipFile(out, 'w')\nz.writestr('T/a.txt', 'ok')\nz.writestr('T/huge.dbf', 'small')\nz.close()\n"
       "b = bytearray(open(out, 'rb').read())\nimport struct\n"
       "c = b.rfind(b'PK\\x01\\x02')\nb[c+24:c+28] = struct.pack('<I', 0x80000000)\n"
       "l = b.rfind(b'PK\\x03\\x04')\nb[l+22:l+26] = struct.pack('<I', 0x80000000)\n"
       "open(out, 'wb').write(b)\n",
       "T/huge.dbf"},
  };
  std::string watched = JoinPath(dir_, "watched");
  std::string parent = JoinPath(watched, "unpack");
  ASSERT_TRUE(MakeFolders(parent));
  Put("watched/keep.dbf", "keep");
  // One python run writes every zip of the table.
  std::string script = "import sys, zipfile, os\n";
  for (const Case& c : cases) {
    script += "def make(out):\n";
    std::string code = c.code;
    // Indents each line by four spaces to form the function body. A last line without '\n' gives
    // npos, takes the rest of the text and ends the loop. Case code must therefore hold no
    // multi-line Python strings, which the indent would change.
    for (size_t start = 0; start < code.size();) {
      size_t end = code.find('\n', start);
      script += "    " + code.substr(start, end - start) + "\n";
      start = end == std::string::npos ? code.size() : end + 1;
    }
    // The call follows its definition at once, because the next case defines make again.
    script += "make(os.path.join(sys.argv[1], '" + std::string(c.name) + ".zip'))\n";
  }
  ASSERT_EQ(Run(Python(), {"-c", script, dir_}).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string zip = JoinPath(dir_, std::string(c.name) + ".zip");
    // The watched folder encloses the parent, so "../x" written from the fresh folder would appear
    // here as watched/unpack/x, and so would a fresh folder left behind.
    auto before = Snapshot(watched);
    auto tmpBefore = Snapshot("/tmp/abs-tamrel");
    ArchiveLimits limits;
    limits.topFolder = "T";
    ArchiveResult r = UnpackArchive(zip, limits, parent);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(std::string("\"") + c.entry + "\""), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(std::string(c.name) + ".zip"), std::string::npos) << r.error;
    EXPECT_TRUE(r.folder.empty());
    EXPECT_EQ(Snapshot(watched), before);
    EXPECT_FALSE(Exists("/tmp/abs-tamrel"));
    EXPECT_FALSE(Exists(JoinPath(dir_, "x")));
    // CheckArchive has to refuse the same table, including the cut and the altered data, which it
    // meets by reading without writing.
    ArchiveResult check = CheckArchive(zip, limits);
    EXPECT_FALSE(check.ok);
    EXPECT_NE(check.error.find(c.entry), std::string::npos) << check.error;
  }
}

TEST_F(ArchiveTest, LimitsAndBadInput) {
  std::string zip = MakeZip("sizes.zip",
                            "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                            "z.writestr('T/a.dbf', 'a' * 3000)\nz.writestr('T/b.dbf', 'b' * 3000)\nz.close()\n");
  ArchiveLimits one;
  // One byte below the 3000 of each file, so the first entry is already refused.
  one.maxEntryBytes = 2999;
  ArchiveResult r = UnpackArchive(zip, one, dir_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.entry, "T/a.dbf");
  ArchiveLimits total;
  // The first file fits (3000 of 5000); the second brings the sum to 6000, so the refusal names
  // T/b.dbf.
  total.maxTotalBytes = 5000;
  r = UnpackArchive(zip, total, dir_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.entry, "T/b.dbf");
  ArchiveLimits count;
  count.maxEntries = 1;
  EXPECT_EQ(CheckArchive(zip, count).entry, "T/b.dbf");
  EXPECT_TRUE(UnpackArchive(zip, {}, dir_).ok);

  // The expected top folder is judged as well, as it becomes part of the path written to.
  ArchiveLimits badTop;
  badTop.topFolder = "../T";
  EXPECT_FALSE(UnpackArchive(zip, badTop, dir_).ok);

  Put("junk.zip", "this is not an archive");
  r = ListArchive(JoinPath(dir_, "junk.zip"));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("junk.zip"), std::string::npos);
  EXPECT_FALSE(ListArchive(JoinPath(dir_, "missing.zip")).ok);

  // Damaged data inside an entry, and a file cut short: told in Russian words, never in the
  // archive library's English ("ZIP decompression failed (-5)").
  const std::string broken = MakeZip("broken.zip",
                                     "import random\nrandom.seed(7)\n"
                                     "z = zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED)\n"
                                     "z.writestr('T/a.dbf', bytes(random.randrange(256) for _ in range(20000)))\nz.close()\n"
                                     "data = bytearray(open(out, 'rb').read())\n"
                                     "for i in range(200, 2000): data[i] ^= 0x5A\n"
                                     "open(out, 'wb').write(bytes(data))\n");
  // The first 100 bytes hold the 30-byte local header, the 7-byte name and 63 bytes of data, so
  // the entry is known but its data breaks off.
  const std::string cut = Put("cut.zip", ReadFile(broken).value_or("").substr(0, 100));
  MakeFolders(dir_ + "/out");
  for (const std::string& path : {broken, cut}) {
    r = UnpackArchive(path, {}, dir_ + "/out");
    EXPECT_FALSE(r.ok) << path;
    // The message opens with the archive's name up to ": ", and that has Latin letters of its own;
    // it is cut off before the search for English words.
    const std::string named = r.error.substr(0, r.error.find(": ") + 2);
    std::string rest = r.error.substr(named.size());
    const std::size_t entry = rest.find("\"T/a.dbf\"");
    // Nine characters: the seven of T/a.dbf and its two quotes. The entry's name is allowed to be
    // Latin, the rest of the text is not.
    if (entry != std::string::npos) rest.erase(entry, 9);
    EXPECT_EQ(rest.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), std::string::npos) << r.error;
  }

  std::string error;
  EXPECT_FALSE(PackFolder(JoinPath(dir_, "no-such-folder"), JoinPath(dir_, "out.zip"), &error));
  EXPECT_FALSE(error.empty());
  Put("withlink/a.txt", "a");
  ASSERT_EQ(Run("ln", {"-s", "/etc/passwd", JoinPath(dir_, "withlink/l")}).exitCode, 0);
  EXPECT_FALSE(PackFolder(JoinPath(dir_, "withlink"), JoinPath(dir_, "out.zip"), &error));
  EXPECT_NE(error.find("withlink/l"), std::string::npos) << error;
  // Neither failed call may leave a zip, even though withlink also holds an ordinary file that
  // could be packed.
  EXPECT_FALSE(FileExists(JoinPath(dir_, "out.zip")));
}

TEST_F(ArchiveTest, OemNamesAndEmptyArchives) {
  // A name without the UTF-8 mark is read as code page 866 (7-Zip on Russian Windows).
  std::string zip = MakeZip("oem.zip",
                            "i = zipfile.ZipInfo('T/x.txt')\nz = zipfile.ZipFile(out, 'w')\nz.writestr(i, 'x')\nz.close()\n"
                            "b = open(out, 'rb').read().replace(b'T/x.txt', 'T/\\u0444.txt'.encode('cp866')[:7])\n"
                            "open(out, 'wb').write(b)\n");
  ArchiveResult r = ListArchive(zip);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.entries[0].name, "T/ф.txt");

  std::string empty = MakeZip("empty.zip", "zipfile.ZipFile(out, 'w').close()\n");
  ArchiveLimits limits;
  limits.topFolder = "T";
  // An archive without entries is a success, not damage: files is empty, yet the top folder is
  // made, so a caller may open r.top without a special case.
  r = UnpackArchive(empty, limits, dir_);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.files.empty());
  EXPECT_TRUE(FolderExists(r.top));
}

}  // namespace
}  // namespace tamrel::os
