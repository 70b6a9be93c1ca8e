// SPDX-License-Identifier: MIT
// How the host's errno values map onto the program's error numbers.
#ifndef PAKLIST_SERVICES_HOST_ERRORS_H_
#define PAKLIST_SERVICES_HOST_ERRORS_H_

#include <string>

#include "services/file_system.h"

namespace paklist {

// The error number for errno value `err`.
int ErrorNumberFor(int err);

// As ErrorNumberFor, but a missing file whose folder is missing too is "Path
// not found" rather than "File not found". The folder is looked at through
// `files`, so every file system answers by the same rule.
int ErrorNumberForPath(int err, const std::string& host_path, FileSystem& files);

// Raises the error for errno value `err` on `host_path`, numbered by
// ErrorNumberForPath.
[[noreturn]] void RaiseHostError(int err, const std::string& host_path, FileSystem& files);

// Raises the error for errno value `err` alone, for a call that can't fail
// for want of a folder (one on an open file), or whose caller looks at the
// folder itself.
[[noreturn]] void RaiseHostError(int err, const std::string& host_path);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_HOST_ERRORS_H_
