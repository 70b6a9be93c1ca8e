// SPDX-License-Identifier: MIT
#include "services/host_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "services/host_paths.h"
#include "services/run_error.h"

namespace paklist {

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

int ErrorNumberForPath(int err, const std::string& host_path) {
  if (err != ENOENT) return ErrorNumberFor(err);
  if (host_path.find('/') == std::string::npos) return error::kFileNotFound;
  struct stat info;
  if (stat(FolderOf(host_path).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return error::kFileNotFound;
  }
  return error::kPathNotFound;
}

void RaiseHostError(int err, const std::string& host_path) {
  RaiseError(ErrorNumberForPath(err, host_path), host_path);
}

}  // namespace paklist
