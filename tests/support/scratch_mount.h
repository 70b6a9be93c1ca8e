// SPDX-License-Identifier: MIT
// File systems mounted for one test: a small tmpfs to fill up, an ext4
// image on a loop device to cut the power of, or an XFS image whose files
// share blocks. Mounting needs root; where it
// is refused, the test is told why, so it can skip loudly.
#ifndef PAKLIST_TESTS_SUPPORT_SCRATCH_MOUNT_H_
#define PAKLIST_TESTS_SUPPORT_SCRATCH_MOUNT_H_

#include <cstddef>
#include <string>

namespace paklist::testing {

class ScratchMount {
 public:
  ScratchMount() = default;
  ~ScratchMount() { Unmount(); }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  // Each gives an empty text, or why the mount could not be made.
  std::string MountTmpfs(const std::string& folder, std::size_t bytes);
  // `image` as made by MakeExt4Image (or MakeXfsImage, with `type` "xfs"),
  // through a loop device, with the file system's `options` (mount -o)
  // besides.
  std::string MountImage(const std::string& image, const std::string& folder,
                         const std::string& options = "", const std::string& type = "ext4");
  // Nothing happens when nothing is mounted.
  void Unmount();

  bool mounted() const { return !folder_.empty(); }

 private:
  std::string folder_;
};

// An empty ext4 file system of `bytes` in the file `image`. Empty text, or
// why it could not be made.
std::string MakeExt4Image(const std::string& image, std::size_t bytes);

// An empty XFS file system of `bytes` (300 MB at least) in the file
// `image`, whose copies clone (reflink=1). Empty text, or why it could not
// be made.
std::string MakeXfsImage(const std::string& image, std::size_t bytes);

// The full path of a system tool (mkfs.ext4, mount), also looked for in the
// sbin folders; empty when there is none.
std::string FindTool(const std::string& name);

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_SCRATCH_MOUNT_H_
