// SPDX-License-Identifier: MIT
#include "texts/texts.h"

#include "services/run_error.h"

namespace paklist::texts {

// Maps the error constants of run_error.h to the wording shown for them, by a plain switch without
// state. The returned views refer to string literals, so a caller may keep them without copying.
std::string_view ErrorText(int number) {
  switch (number) {
    case error::kIllegalFunctionCall: return "Illegal function call";
    case error::kOutOfMemory: return "Out of memory";
    case error::kOutOfStringSpace: return "Out of string space";
    case error::kBadFileNameOrNumber: return "Bad file name or number";
    case error::kFileNotFound: return "File not found";
    case error::kFileAlreadyOpen: return "File already open";
    case error::kDeviceIoError: return "Device I/O error";
    case error::kDiskFull: return "Disk full";
    case error::kInputPastEnd: return "Input past end of file";
    case error::kBadFileName: return "Bad file name";
    case error::kTooManyFiles: return "Too many files";
    case error::kDeviceUnavailable: return "Device unavailable";
    case error::kPermissionDenied: return "Permission denied";
    case error::kDiskNotReady: return "Disk not ready";
    case error::kDiskMediaError: return "Disk-media error";
    case error::kFeatureUnavailable: return "Feature unavailable";
    // A failure with this number, 75, reads "Path/File access error (75)" in the log.
    case error::kAccessError: return "Path/File access error";
    case error::kPathNotFound: return "Path not found";
    // A constant added to run_error.h without a case above compiles and lands here, so its message
    // has to be added by hand.
    default: return "Unprintable error";
  }
}

}  // namespace paklist::texts
