// SPDX-License-Identifier: MIT
// A file of our own under a temporary name, made new for one write: whatever
// an earlier, killed write left under the name goes first, and O_EXCL makes
// sure the bytes go into a new file and not through a planted link. It is
// removed when it goes, unless it has been put in place, so a write that
// fails leaves nothing behind.
#ifndef PAKLIST_SERVICES_TEMPORARY_FILE_H_
#define PAKLIST_SERVICES_TEMPORARY_FILE_H_

#include <sys/types.h>

#include <string>

#include "services/fd.h"

namespace paklist {

class FileSystem;

class TemporaryFile {
 public:
  // Made at `path` with the permission bits `mode`, less the umask. What
  // this and Flush raise names `target`, the file it is written for; a
  // missing folder is "Path not found", as `files` sees it.
  TemporaryFile(std::string path, const std::string& target, mode_t mode, FileSystem& files);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  const Fd& fd() const { return fd_; }
  // The bytes and what was set on the file are on disk; it stays open.
  void Sync(const std::string& target);
  // Synced, and closed.
  void Flush(const std::string& target);
  // Closed, its bytes not yet known to be on disk; the close's errno, or 0.
  int Close() { return fd_.Close(); }
  // It has a name of its own now, or none: nothing to remove.
  void Placed() { placed_ = true; }

 private:
  std::string path_;
  Fd fd_;
  bool placed_ = false;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEMPORARY_FILE_H_
