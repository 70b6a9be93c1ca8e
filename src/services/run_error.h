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
inline constexpr int kAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace error

class RunError {
 public:
  explicit RunError(int number, std::string file = {}, std::string detail = {})
      : number_(number), file_(std::move(file)), detail_(std::move(detail)) {}

  int number() const { return number_; }
  // The host file concerned, when there is one; only diagnostics show it.
  const std::string& file() const { return file_; }
  // What the number alone can't say; only diagnostics show it.
  const std::string& detail() const { return detail_; }

 private:
  int number_;
  std::string file_;
  std::string detail_;
};

[[noreturn]] inline void RaiseError(int number, std::string file = {}, std::string detail = {}) {
  throw RunError(number, std::move(file), std::move(detail));
}

}  // namespace paklist

#endif  // PAKLIST_SERVICES_RUN_ERROR_H_
