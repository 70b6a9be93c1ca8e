// SPDX-License-Identifier: MIT
// The one error type of the program. Operations never return a status: they
// raise a RunError, and the run hands it to the handler of the armed stage.
#ifndef PAKLIST_SERVICES_RUN_ERROR_H_
#define PAKLIST_SERVICES_RUN_ERROR_H_

#include <cstddef>
#include <string>
#include <string_view>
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
  kLockBusy,             // another holder kept the lock past the wait; found(): its text
  kLockFileIsLink,       // the lock file is a symbolic link
  kLockFileIsFolder,     // the lock file is a folder
  kLockFileNotPlain,     // the lock file is a FIFO, a device, or a file with a second name
  kLockFileUnopenable,   // the lock file can't be opened for reading and writing
  kLocksRefused,         // the file system takes no record locks
  kNotRegularFile,       // a file to be read is a FIFO, a device, a socket or a folder
  kTargetChanged,        // a copy's target was written by someone else meanwhile
  kSwappedOutLeft,       // a file a stopped run swapped out of its target is still there
  kBadLineEnds,          // a setting for line ends that is not one of its values
  kBadListForm,          // a setting for the list's form that is not one of its values
  kDriveNotMapped,       // the name's drive letter has no host folder
  kSeveralFilesAnswer,   // another file answers the name in other letter case; found(): its path
  kLineTooLong,          // line() is longer than a text may be
  kDoubleQuote,          // the name, or line(), holds the quote that commands put around names
  kNoConfigValue,        // the command line holds no "/CFG:"
  kConfigValueNotEnded,  // no option follows the "/CFG:" value, so it has no end
  kNoDoorInfoOption,     // the command line holds no "/DOR:"
};

class RunError {
 public:
  // `host_path`: the file concerned as the host names it, where there is one.
  explicit RunError(int number, std::string host_path = {}, ErrorCause cause = ErrorCause::kNone)
      : number_(number), host_path_(std::move(host_path)), cause_(cause) {}

  int number() const { return number_; }
  // The file as the command line or a file wrote it, set where that name was
  // made a host path; empty when the failure never came past such a place.
  const std::string& name() const { return name_; }
  const std::string& host_path() const { return host_path_; }
  ErrorCause cause() const { return cause_; }
  // The line of the file concerned, counted from 1; 0 for none.
  std::size_t line() const { return line_; }
  // What the failing place found there that the words should quote (the
  // text a lock's holder left in its lock file); empty for nothing.
  const std::string& found() const { return found_; }

  // Names the file as written, unless a place nearer the failure already has:
  // that one knew best which of its names failed.
  RunError& Named(std::string_view name) {
    if (name_.empty()) name_ = name;
    return *this;
  }
  // Gives the host path, unless the failure came with one.
  RunError& Located(std::string_view host_path) {
    if (host_path_.empty()) host_path_ = host_path;
    return *this;
  }
  RunError& OnLine(std::size_t line) {
    line_ = line;
    return *this;
  }
  RunError& Because(ErrorCause cause) {
    cause_ = cause;
    return *this;
  }
  RunError& Found(std::string_view text) {
    found_ = text;
    return *this;
  }

 private:
  int number_;
  std::string name_;
  std::string host_path_;
  ErrorCause cause_;
  std::size_t line_ = 0;
  std::string found_;
};

[[noreturn]] inline void RaiseError(int number, std::string host_path = {},
                                    ErrorCause cause = ErrorCause::kNone) {
  throw RunError(number, std::move(host_path), cause);
}

// Runs `operation`; what it raises is named `name` (see RunError::Named).
template <typename Operation>
auto NamedBy(std::string_view name, Operation operation) {
  try {
    return operation();
  } catch (RunError& failure) {
    failure.Named(name);
    throw;
  }
}

}  // namespace paklist

#endif  // PAKLIST_SERVICES_RUN_ERROR_H_
