// SPDX-License-Identifier: MIT
// The one error type of the program. Operations never return a status: they
// raise a RunError, and the run hands it to the handler of the armed stage.
#ifndef PAKLIST_SERVICES_RUN_ERROR_H_
#define PAKLIST_SERVICES_RUN_ERROR_H_

#include <string>
#include <utility>

namespace paklist {

// Error numbers the operations raise.
namespace error {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kFeatureUnavailable = 73;
inline constexpr int kAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

// What the number alone can't say, for the room above to put into words.
enum class ErrorCause {
  kNone,
  kLockBusy,       // another holder kept the lock past the wait
  kTargetChanged,  // a copy's target was written by someone else meanwhile
};

class RunError {
 public:
  explicit RunError(int number, std::string file = {}, ErrorCause cause = ErrorCause::kNone)
      : number_(number), file_(std::move(file)), cause_(cause) {}

  int number() const { return number_; }
  // The file concerned, when there is one; only diagnostics show it.
  const std::string& file() const { return file_; }
  ErrorCause cause() const { return cause_; }

 private:
  int number_;
  std::string file_;
  ErrorCause cause_;
};

[[noreturn]] inline void RaiseError(int number, std::string file = {},
                                    ErrorCause cause = ErrorCause::kNone) {
  throw RunError(number, std::move(file), cause);
}

}  // namespace paklist

#endif  // PAKLIST_SERVICES_RUN_ERROR_H_
