/*
 * Builds a FAT image in a folder and mounts it through FUSE, keeping the first obstacle as text
 * instead of throwing. The constructor looks for /dev/fuse and the two programs, sizes and formats
 * the image, then calls Mount; Remount calls it again after Unmount. The image file stays between
 * mounts. mounted_ decides whether Remount and MakeFolder do their work and whether the destructor
 * unmounts.
 */
#include "support/fat_mount.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/hang_guard.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"

namespace tamrel::testing {

namespace {

// A program of the system by its name: PATH first, then the folders mkfs lives in for root.
std::string SystemProgram(const std::string& name) {
  if (std::string found = os::FindProgram(name); !found.empty()) return found;
  for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/"})
    if (::access((folder + name).c_str(), X_OK) == 0) return folder + name;
  return {};
}

// An empty result means success; otherwise the text names the program and what went wrong, ready
// to be kept in why_.
std::string Run(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
  const os::ProcessResult r = os::RunProgram(program, args, folder, os::HangGuardMs());
  if (!r.started) return program + " does not start: " + r.error;
  if (r.timedOut) return program + " did not end";
  if (r.exitCode != 0) return program + " ended with " + std::to_string(r.exitCode) + " " + r.error;
  return {};
}

}  // namespace

FatMount::FatMount(const std::string& folder, int megabytes)
    : path_(folder + "/fat"), image_(folder + "/fat.img"), folder_(folder) {
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    why_ = "/dev/fuse cannot be opened";
    return;
  }
  ::close(fuse);
  const std::string mkfs = SystemProgram("mkfs.vfat"), fusefat = SystemProgram("fusefat");
  if (mkfs.empty() || fusefat.empty()) {
    why_ = "mkfs.vfat or fusefat is not installed (scripts/install-deps)";
    return;
  }
  const std::string& image = image_;
  // An image already there is emptied, so that growing it below yields zeros only. truncate
  // creates no file, so a missing image is made here first.
  if (::truncate(image.c_str(), 0) != 0) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  // The shift turns megabytes into bytes: 64 becomes 67108864.
  if (::truncate(image.c_str(), static_cast<off_t>(megabytes) << 20) != 0 || !os::MakeFolders(path_)) {
    why_ = "the image or its mount point cannot be made in " + folder;
    return;
  }
  if (std::string failed = Run(mkfs, {image}, folder); !failed.empty()) {
    why_ = failed;
    return;
  }
  mounted_ = Mount();
}

bool FatMount::Mount() {
  if (std::string failed = Run(SystemProgram("fusefat"), {"-o", "rw+", image_, path_}, folder_); !failed.empty()) {
    why_ = failed;
    return false;
  }
  // Mounted when the mount point lies on another device than its folder.
  struct stat at {}, parent {};
  if (::stat(path_.c_str(), &at) != 0 || ::stat(folder_.c_str(), &parent) != 0 || at.st_dev == parent.st_dev) {
    why_ = "fusefat ended but " + path_ + " is not a mount";
    return false;
  }
  return true;
}

void FatMount::Unmount() {
  const std::string fusermount = SystemProgram("fusermount").empty() ? SystemProgram("fusermount3") : SystemProgram("fusermount");
  // A file a failed case left open keeps the mount busy: taken away lazily then.
  if (!Run(fusermount, {"-u", path_}, "/").empty()) Run(fusermount, {"-u", "-z", path_}, "/");
}

bool FatMount::Remount() {
  if (!mounted_) return false;
  Unmount();
  mounted_ = Mount();
  return mounted_;
}

std::string FatMount::MakeFolder(const std::string& name, int entries) {
  const std::string folder = path_ + "/" + name;
  if (!mounted_ || !os::MakeFolders(folder)) return {};
  // Each long name takes several entries: names of the longest kind the program writes.
  std::vector<std::string> made;
  // All names are made before the first is erased, so the folder has to grow to hold them
  // together; erasing each at once would let the same room be used again.
  for (int i = 0; i < entries; ++i) {
    const std::string pad = folder + "/room-made-ahead-" + std::to_string(i) + ".tamrel-tmp.padding";
    const int fd = ::open(pad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // A failure ends the padding early, and the folder is still returned, with less room than
    // asked for.
    if (fd < 0) break;
    ::close(fd);
    made.push_back(pad);
  }
  for (const std::string& pad : made) ::unlink(pad.c_str());
  return folder;
}

// Only the mount is undone: the image and the mount point stay in the caller's folder.
FatMount::~FatMount() {
  if (mounted_) Unmount();
}

}  // namespace tamrel::testing
