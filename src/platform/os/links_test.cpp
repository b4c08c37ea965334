// Links planted where the program clears a work folder or creates a file: the link is removed
// as a link or the step refused with a message, and what the link points to stays as it was.
#include <gtest/gtest.h>

#include "support/main/temp_folder.h"

#include <filesystem>
#include <functional>
#include <map>

#include "platform/os/archive.h"
#include "platform/os/file.h"
#include "platform/os/paths.h"

namespace tamrel::os {
namespace {

namespace fs = std::filesystem;

// Every entry under the folder with its bytes ("dir" for a folder, "-> x" for a link).
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    if (fs::is_symlink(it->symlink_status()))
      out[p.string()] = "-> " + fs::read_symlink(p).string();
    else if (it->is_directory())
      out[p.string()] = "dir";
    else
      out[p.string()] = ReadFile(p.string()).value_or("?");
  }
  return out;
}

class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tamrel::testing::TempFolder("links-test");
    ASSERT_FALSE(dir_.empty());
    root_ = dir_ + "/root/";
    outside_ = dir_ + "/outside/";
    ASSERT_TRUE(MakeFolders(root_ + "EXPORT"));
    ASSERT_TRUE(MakeFolders(outside_ + "tree/sub"));
    ASSERT_TRUE(WriteFileSafe(outside_ + "tree/F110263.DBF", "the institution's form"));
    ASSERT_TRUE(WriteFileSafe(outside_ + "tree/sub/kept.txt", "kept"));
    ASSERT_TRUE(WriteFileSafe(outside_ + "file.txt", "outside file"));
    ASSERT_TRUE(MakeFolders(root_ + "pack/A1012343"));
    ASSERT_TRUE(WriteFileSafe(root_ + "pack/A1012343/F1263.DBF", "form"));
  }
  void TearDown() override { RemoveFolderTree(dir_); }
  void Link(const std::string& target, const std::string& at) { fs::create_symlink(target, WithoutSeparator(at)); }

  std::string dir_, root_, outside_;
};

TEST_F(Links, ClearsAndCreatesNeverReachWhatALinkPointsTo) {
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::function<bool(std::string* error)> run;
    bool ok;                // the step went through (the link replaced) or was refused
    std::string place;      // where the link stood: no link there afterwards when ok
    const char* says = "";  // the refusal names this
  };
  const std::vector<Case> cases = {
      {"work folder is a link to a tree", [&] { Link(outside_ + "tree", root_ + "EXPORT/A1012343"); },
       [&](std::string* e) { return ClearWorkFolder(root_ + "EXPORT/A1012343/", e); }, true,
       root_ + "EXPORT/A1012343"},
      {"work folder is a dangling link", [&] { Link(outside_ + "none", root_ + "EXPORT/A1012343"); },
       [&](std::string* e) { return ClearWorkFolder(root_ + "EXPORT/A1012343", e); }, true, root_ + "EXPORT/A1012343"},
      {"work folder holds links, deep too",
       [&] {
         MakeFolders(root_ + "ARH/deep/er");
         Link(outside_ + "tree", root_ + "ARH/tree");
         Link(outside_ + "file.txt", root_ + "ARH/deep/er/O0000002.ZIP");
         WriteFileSafe(root_ + "ARH/deep/stale.part", "stale");
       },
       [&](std::string* e) { return ClearWorkFolder(root_ + "arh", e) && ListFolder(root_ + "ARH", "*", ListKind::Both).empty(); },
       true, root_ + "ARH"},
      {"a file where the work folder goes", [&] { WriteFileSafe(root_ + "EXPORT/A1012343", "a user's file"); },
       [&](std::string* e) { return ClearWorkFolder(root_ + "EXPORT/A1012343/", e); }, false, "",
       "лежит файл"},
      {"folder removed through a link", [&] { Link(outside_ + "tree", root_ + "unpack-1"); },
       [&](std::string*) { return RemoveFolderTree(root_ + "unpack-1/") && KindAt(root_ + "unpack-1") == EntryKind::Missing; },
       true, ""},
      {"file created over a link", [&] { Link(outside_ + "file.txt", root_ + "IMPORT.part"); },
       [&](std::string* e) {
         File f;
         return f.Create(root_ + "IMPORT.part", e) && f.WriteAt(0, "download", 8);
       },
       true, root_ + "IMPORT.part"},
      {"file created over a dangling link", [&] { Link(outside_ + "new.txt", root_ + "new.part"); },
       [&](std::string* e) {
         File f;
         return f.Create(root_ + "new.part", e) && f.WriteAt(0, "x", 1) && KindAt(outside_ + "new.txt") == EntryKind::Missing;
       },
       true, root_ + "new.part"},
      {"file written whole over a link", [&] { Link(outside_ + "file.txt", root_ + "EXPORT/DONE.zip"); },
       [&](std::string* e) { return WriteFileSafe(root_ + "EXPORT/DONE.zip", "archive", e); }, true,
       root_ + "EXPORT/DONE.zip"},
      {"file copied over a link", [&] { Link(outside_ + "file.txt", root_ + "copy.dbf"); },
       [&](std::string* e) { return CopyFileSafe(root_ + "pack/A1012343/F1263.DBF", root_ + "copy.dbf", e); }, true,
       root_ + "copy.dbf"},
      {"plain copy over a link", [&] { Link(outside_ + "file.txt", root_ + "sdisk.dbf"); },
       [&](std::string* e) { return CopyPlainFile(root_ + "pack/A1012343/F1263.DBF", root_ + "sdisk.dbf", 1000, e); },
       true, root_ + "sdisk.dbf"},
      {"small file read through a link", [&] { Link(outside_ + "file.txt", root_ + "REINN.DBF"); },
       [&](std::string* e) {
         std::string bytes;
         return ReadPlainFile(root_ + "REINN.DBF", 1000, &bytes, e);
       },
       false, "", "это символическая ссылка"},
      {"archive packed over a link at its part", [&] { Link(outside_ + "file.txt", root_ + "EXPORT/A1012343.zip.part"); },
       [&](std::string* e) {
         return PackFolder(root_ + "pack/A1012343/", root_ + "EXPORT/A1012343.zip", e) &&
                ListArchive(root_ + "EXPORT/A1012343.zip").ok;
       },
       true, root_ + "EXPORT/A1012343.zip"},
      // A hard link is a name of the outside file itself: the file made at the scratch name is
      // a new one, the outside file keeps its bytes.
      {"scratch file created over a hard link",
       [&] { fs::create_hard_link(outside_ + "file.txt", root_ + "IMPORT.zip.part"); },
       [&](std::string* e) {
         File f;
         return f.Create(root_ + "IMPORT.zip.part", e) && f.WriteAt(0, "download", 8);
       },
       true, ""},
      {"archive packed over a hard link at its part",
       [&] { fs::create_hard_link(outside_ + "file.txt", root_ + "EXPORT/A1012343.zip.part"); },
       [&](std::string* e) {
         return PackFolder(root_ + "pack/A1012343/", root_ + "EXPORT/A1012343.zip", e) &&
                ListArchive(root_ + "EXPORT/A1012343.zip").ok;
       },
       true, ""},
      {"plain copy over a hard link", [&] { fs::create_hard_link(outside_ + "file.txt", root_ + "sdisk.dbf"); },
       [&](std::string* e) {
         return CopyPlainFile(root_ + "pack/A1012343/F1263.DBF", root_ + "sdisk.dbf", 1000, e) &&
                ReadFile(root_ + "sdisk.dbf") == "form";
       },
       true, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    k.plant();
    const auto before = Tree(outside_);
    std::string error;
    EXPECT_EQ(k.run(&error), k.ok) << error;
    EXPECT_EQ(Tree(outside_), before);
    if (k.ok && !k.place.empty()) { EXPECT_NE(KindAt(k.place), EntryKind::Link); }
    if (!k.ok) { EXPECT_NE(error.find(k.says), std::string::npos) << error; }
  }
}

// A folder held for one run: a second hold of it, by this process or another, is busy until the
// first is let go; the hold writes nothing into the folder.
TEST_F(Links, AFolderIsHeldByOneRunAtATime) {
  const auto before = Tree(root_);
  {
    FolderHold first, second;
    ASSERT_EQ(first.Take(root_), FolderHold::Result::Held);
    EXPECT_EQ(second.Take(root_), FolderHold::Result::Busy);
  }
  FolderHold again;
  EXPECT_EQ(again.Take(root_), FolderHold::Result::Held);
  EXPECT_EQ(Tree(root_), before);
  FolderHold none;
  EXPECT_EQ(none.Take(root_ + "no-such-folder"), FolderHold::Result::Unheld);
}

TEST_F(Links, AClearedWorkFolderIsRealAndEmpty) {
  Link(outside_ + "tree", root_ + "EXPORT/A1012343");
  std::string error;
  ASSERT_TRUE(ClearWorkFolder(root_ + "EXPORT/A1012343/", &error)) << error;
  EXPECT_EQ(KindAt(root_ + "EXPORT/A1012343"), EntryKind::Folder);
  EXPECT_TRUE(ListFolder(root_ + "EXPORT/A1012343", "*", ListKind::Both).empty());
  // A missing one is made, its parents too.
  ASSERT_TRUE(ClearWorkFolder(root_ + "new/ARH/", &error)) << error;
  EXPECT_EQ(KindAt(root_ + "new/ARH"), EntryKind::Folder);
  // A plain file made over a link keeps nothing of the link's target.
  Link(outside_ + "file.txt", root_ + "x.part");
  File f;
  ASSERT_TRUE(f.Create(root_ + "x.part", &error)) << error;
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(ReadFile(outside_ + "file.txt"), "outside file");
  // A plain file of its own is emptied in place: a lock another handle holds on it still meets
  // the new handle's.
  ASSERT_TRUE(WriteFileSafe(root_ + "mark", "old"));
  File holder;
  ASSERT_TRUE(holder.Open(root_ + "mark", true));
  ASSERT_TRUE(holder.TryLock(0, 1, File::LockKind::Exclusive));
  File again;
  ASSERT_TRUE(again.Create(root_ + "mark", &error)) << error;
  EXPECT_EQ(again.Size(), 0);
  EXPECT_FALSE(again.TryLock(0, 1, File::LockKind::Exclusive));
}

}  // namespace
}  // namespace tamrel::os
