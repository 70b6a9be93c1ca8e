// SPDX-License-Identifier: MIT
// How the host's errno values map onto the program's error numbers.
#ifndef PAKLIST_SERVICES_HOST_ERRORS_H_
#define PAKLIST_SERVICES_HOST_ERRORS_H_

#include <string>

namespace paklist {

// The error number for errno value `err`.
int ErrorNumberFor(int err);

// As ErrorNumberFor, but a missing file whose folder is missing too is
// "Path not found" rather than "File not found".
int ErrorNumberForPath(int err, const std::string& host_path);

// Raises the error for errno value `err` on `host_path`.
[[noreturn]] void RaiseHostError(int err, const std::string& host_path);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_HOST_ERRORS_H_
