// SPDX-License-Identifier: MIT
// The file system, as the program uses it. Every open, look, folder read,
// removal, copy and lock goes through this one interface: PosixFileSystem is
// the machine's, and tests hand the run one that lives in memory.
//
// Operations raise a RunError (its number, and the host path concerned)
// instead of returning a status. Looks are not operations: what a look finds,
// "nothing there" and "can't be seen" included, is its answer, and the caller
// decides whether that is a failure.
#ifndef PAKLIST_SERVICES_FILE_SYSTEM_H_
#define PAKLIST_SERVICES_FILE_SYSTEM_H_

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_identity.h"
#include "services/line_reader.h"

namespace paklist {

enum class FileType { kRegular, kFolder, kLink, kOther };

// Whether a look at a path that is a symbolic link sees the link or what it
// points at.
enum class Links { kFollow, kDontFollow };

struct FileStatus {
  FileType type = FileType::kRegular;
  FileIdentity identity;
  mode_t mode = 0;  // the permission bits
  uid_t owner = 0;
  gid_t group = 0;
};

// What a look at a path found: `error` is 0 when something is there, else
// the errno that says why nothing can be seen (ENOENT: nothing is there).
struct Look {
  int error = ENOENT;
  FileStatus status;
  bool Found() const { return error == 0; }
  bool IsRegularFile() const { return Found() && status.type == FileType::kRegular; }
  bool IsFolder() const { return Found() && status.type == FileType::kFolder; }
};

// The names in a folder, in no order, without "." and ".."; or the errno
// that kept the folder from being read.
struct FolderRead {
  int error = 0;
  std::vector<std::string> names;
};

// A file open for reading from its start. Read raises.
class InputFile : public ByteSource {
 public:
  // The open file as it is now.
  virtual FileIdentity Identity() = 0;
};

// A file open for writing from its start.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Writes the last bytes and closes. The file is closed whatever happens;
  // the first failure is raised.
  virtual void Finish(std::string_view last_bytes) = 0;
};

// A lock held until it is destroyed.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Look LookAt(const std::string& path, Links links) = 0;
  virtual FolderRead ReadFolder(const std::string& path) = 0;
  // The absolute path of the current folder, or empty when it has none.
  virtual std::string CurrentFolder() = 0;

  // An existing file, read only. A folder raises "Path/File access error".
  virtual std::unique_ptr<InputFile> OpenInput(const std::string& path) = 0;
  // Write only; created, or emptied when it exists.
  virtual std::unique_ptr<OutputFile> OpenOutput(const std::string& path) = 0;
  // Removes a file; a path with nothing at it is no failure.
  virtual void Remove(const std::string& path) = 0;

  // Replaces `to` (or creates it) with the bytes of `from`, so that a crash
  // or a power cut at any moment leaves either its old content or all of
  // the new. The target keeps its permissions, and its owner where the
  // process may set it. With `unchanged_target`, the target is replaced only
  // while it is still that file in that state; otherwise this raises
  // "Permission denied" with ErrorCause::kTargetChanged and leaves it alone.
  virtual void Copy(const std::string& from, const std::string& to,
                    const std::optional<FileIdentity>& unchanged_target) = 0;

  // An exclusive lock on a folder, waiting up to `patience` for another
  // holder to let go. Raises "Permission denied" with ErrorCause::kLockBusy
  // when the wait runs out.
  virtual std::unique_ptr<HeldLock> LockFolder(const std::string& folder,
                                               std::chrono::milliseconds patience) = 0;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FILE_SYSTEM_H_
