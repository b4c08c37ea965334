#pragma once
// A real FAT file system for a case: an image made by mkfs.vfat in the case's own folder and
// mounted with fusefat, unmounted when the object goes. Where users carry their files away (a
// flash drive), names ignore letter case and there are no hard links, no symbolic links and no
// permissions; the outputs are written and read back there.
#include <string>

namespace tamrel::testing {

class FatMount {
 public:
  // Makes "<folder>/fat.img" of the given size and mounts it at "<folder>/fat"; when the image
  // cannot be made or mounted (no /dev/fuse, no mkfs.vfat or fusefat), mounted() is false and
  // why() says why, for the case to skip by name.
  explicit FatMount(const std::string& folder, int megabytes = 64);
  ~FatMount();
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  bool mounted() const { return mounted_; }
  // Unmounted and mounted again from its image: what is read afterwards is what the image holds,
  // not what a cache kept. False (why() says why) when it does not come back.
  bool Remount();
  // A folder made on the drive, room for `entries` names in it made ahead: fusefat 0.1a leaves a
  // stray entry behind a rename that grows a folder past its first cluster (the kernel's FAT
  // does not), which would be taken for a file the program left. Its path; empty when it
  // cannot be made.
  std::string MakeFolder(const std::string& name, int entries = 120);
  const std::string& path() const { return path_; }  // the mount point, no closing separator
  const std::string& why() const { return why_; }

 private:
  bool Mount();
  void Unmount();

  std::string path_, image_, folder_, why_;
  bool mounted_ = false;
};

}  // namespace tamrel::testing

// Skips the case, saying why, when the FAT file system is not there.
#define TAMREL_SKIP_WITHOUT_FAT(mount) \
  if (!(mount).mounted()) GTEST_SKIP() << "No FAT file system for the case: " << (mount).why()
