// SPDX-License-Identifier: MIT
#include "services/host_errors.h"

#include <cerrno>

#include "services/host_paths.h"
#include "services/run_error.h"

namespace paklist {

// Turns errno values into the program's error numbers and raises them with the host path; ENOENT
// alone may need a look at the folder, to tell a missing file from a missing path.
int ErrorNumberFor(int err) {
  switch (err) {
    case ENOENT: return error::kFileNotFound;
    case ENOTDIR: return error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY: return error::kPermissionDenied;
    case EISDIR: return error::kAccessError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return error::kDiskFull;  // a file size limit: the file can't grow
    case EMFILE:
    case ENFILE: return error::kTooManyFiles;
    case ENAMETOOLONG: return error::kBadFileName;
    case EIO: return error::kDeviceIoError;
    default: return error::kAccessError;
  }
}

int ErrorNumberForPath(int err, const std::string& host_path, FileSystem& files) {
  if (err != ENOENT) return ErrorNumberFor(err);
  // A bare name is relative to the current folder, which is not looked at.
  if (host_path.find('/') == std::string::npos) return error::kFileNotFound;
  // For "/a/b" this looks at "/a", links followed; a look that fails, or finds no folder, gives
  // kPathNotFound.
  if (files.LookAt(FolderOf(host_path), Links::kFollow).IsFolder()) return error::kFileNotFound;
  return error::kPathNotFound;
}

void RaiseHostError(int err, const std::string& host_path, FileSystem& files) {
  RaiseError(ErrorNumberForPath(err, host_path, files), host_path);
}

void RaiseHostError(int err, const std::string& host_path) {
  RaiseError(ErrorNumberFor(err), host_path);
}

}  // namespace paklist
