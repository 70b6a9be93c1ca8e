// SPDX-License-Identifier: MIT
#include "support/scratch_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/program_runner.h"

namespace paklist::testing {
namespace {

// Mounts scratch file systems and makes the images for some of them, giving an empty text for
// success or the reason for a refusal. MakeExt4Image and MakeXfsImage size a sparse file and run a
// mkfs tool on it; MountImage then mounts the result, while MountTmpfs needs no image. The folder
// is remembered once a mount has succeeded, and Unmount relies on that to know what to undo. Tools
// are looked up by FindTool and run through RunProgram.
std::string Refusal(const std::string& what, int err) {
  std::string why = what + ": " + std::strerror(err);
  if (err == EPERM || err == EACCES) why += " (mounting needs root, as in CI)";
  return why;
}

// The output of a tool that failed, for the reason of a skip.
std::string ToolFailure(const std::string& what, const ProgramRun& run) {
  std::ostringstream why;
  why << what << " exited with " << run.status << ": " << run.err << run.out;
  return why.str();
}

// An empty (sparse) file of `bytes` at `image`: empty text, or why not.
std::string MakeEmptyImage(const std::string& image, std::size_t bytes) {
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Refusal("create " + image, errno);
  // errno is saved here because close may overwrite it.
  const int err = ftruncate(fd, static_cast<off_t>(bytes)) == 0 ? 0 : errno;
  close(fd);
  if (err != 0) return Refusal("size " + image, err);
  return {};
}

}  // namespace

std::string FindTool(const std::string& name) {
  const char* path_variable = std::getenv("PATH");
  std::string folders = path_variable != nullptr ? path_variable : "";
  // These come last, so a tool found through PATH wins; an ordinary user's PATH often lacks the
  // sbin folders.
  folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream split(folders);
  std::string folder;
  while (std::getline(split, folder, ':')) {
    // With PATH unset the list begins with ':', and the empty first entry would otherwise make the
    // path "/mount" for the tool "mount".
    if (folder.empty()) continue;
    std::string path = folder;
    path += '/';
    path += name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

std::string ScratchMount::MountTmpfs(const std::string& folder, std::size_t bytes) {
  const std::string data = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("paklist-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, data.c_str()) != 0) {
    return Refusal("mount -t tmpfs " + folder, errno);
  }
  // Only one folder is kept, so call Unmount before mounting again with the same object.
  folder_ = folder;
  return {};
}

std::string ScratchMount::MountImage(const std::string& image, const std::string& folder,
                                     const std::string& options, const std::string& type) {
  const std::string tool = FindTool("mount");
  if (tool.empty()) return "no mount tool on this machine";
  // mount(8) finds a free loop device and sets it to go away with the
  // mount, which is what losetup and the loop ioctls would do by hand.
  const ProgramRun run = RunProgram(
      tool, {"-t", type, "-o", options.empty() ? "loop" : "loop," + options, image, folder});
  if (run.status != 0) {
    // The tool leaves an exit status but no errno. For a user other than root, EPERM stands in as
    // the reason, which makes Refusal add its hint about root; the tool's own output is then left
    // out.
    if (geteuid() != 0) return Refusal("mount -o loop " + image, EPERM);
    return ToolFailure("mount -o loop " + image, run);
  }
  folder_ = folder;
  return {};
}

void ScratchMount::Unmount() {
  if (folder_.empty()) return;
  // A plain unmount fails while something still uses the folder. MNT_DETACH takes it out of the
  // tree at once and lets the file system go when its last user is done.
  if (umount2(folder_.c_str(), 0) != 0) umount2(folder_.c_str(), MNT_DETACH);
  folder_.clear();
}

std::string MakeExt4Image(const std::string& image, std::size_t bytes) {
  const std::string tool = FindTool("mkfs.ext4");
  if (tool.empty()) return "no mkfs.ext4 on this machine (Debian package e2fsprogs)";
  // The file must have its full length first: mkfs is given no size and takes it from the image.
  if (std::string why = MakeEmptyImage(image, bytes); !why.empty()) return why;
  // No lazy initialisation: nothing may write behind the test's back.
  const ProgramRun run =
      RunProgram(tool, {"-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", image});
  if (run.status != 0) return ToolFailure("mkfs.ext4", run);
  return {};
}

std::string MakeXfsImage(const std::string& image, std::size_t bytes) {
  const std::string tool = FindTool("mkfs.xfs");
  if (tool.empty()) return "no mkfs.xfs on this machine (Debian package xfsprogs)";
  if (std::string why = MakeEmptyImage(image, bytes); !why.empty()) return why;
  const ProgramRun run = RunProgram(tool, {"-q", "-f", "-m", "reflink=1", image});
  if (run.status != 0) return ToolFailure("mkfs.xfs", run);
  return {};
}

}  // namespace paklist::testing
