// SPDX-License-Identifier: MIT
// The one error type of the operations. They never return a status: they
// raise a RunError, with its number and what the number alone can't say, and
// the room above decides what a failure means.
#ifndef PAKLIST_SERVICES_RUN_ERROR_H_
#define PAKLIST_SERVICES_RUN_ERROR_H_

#include <any>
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

// What the number alone can't say, in words of the file system, names and
// lines; a cause only a room above can name travels in RunError::tag().
enum class ErrorCause {
  kNone,
  kLockFileIsLink,      // the lock file is a symbolic link
  kLockFileIsFolder,    // the lock file is a folder
  kLockFileNotPlain,    // the lock file is a FIFO, a device, or a file with a second name
  kLockFileUnopenable,  // the lock file can't be opened for reading and writing
  kLocksRefused,        // the file system takes no record locks
  kNotRegularFile,      // a file to be read is a FIFO, a device, a socket or a folder
  kTargetChanged,       // a copy's target was written by someone else meanwhile
  kSwappedOutLeft,      // a file that a stopped Replace swapped out of its target is still there
  kDriveNotMapped,      // the name's drive letter has no host folder
  kSeveralFilesAnswer,  // another file answers the name in other letter case; found(): its path
  kLineTooLong,         // line() is longer than a text may be
  kDoubleQuote,         // the name, or line(), holds a double quote
  kHoldsNul,            // line() holds a NUL byte
  kEndsBeforeLine,      // the file ends before line()
};

// Built by the place that raises it and by the places it passes on its way
// up: each of Named, Located, Because, OnLine, Found and Tagged sets its
// value only while it is unset (empty, kNone, 0), so the first value given
// stays. The place nearest the failure knew best which name, line or cause
// it was.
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
  // A cause in the terms of a room above, of that room's own type: carried
  // here and never read here. Empty for none.
  const std::any& tag() const { return tag_; }

  RunError& Named(std::string_view name) {
    if (name_.empty()) name_ = name;
    return *this;
  }
  RunError& Located(std::string_view host_path) {
    if (host_path_.empty()) host_path_ = host_path;
    return *this;
  }
  RunError& OnLine(std::size_t line) {
    if (line_ == 0) line_ = line;
    return *this;
  }
  RunError& Because(ErrorCause cause) {
    if (cause_ == ErrorCause::kNone) cause_ = cause;
    return *this;
  }
  RunError& Found(std::string_view text) {
    if (found_.empty()) found_ = text;
    return *this;
  }
  RunError& Tagged(std::any tag) {
    if (!tag_.has_value()) tag_ = std::move(tag);
    return *this;
  }

 private:
  int number_;
  std::string name_;
  std::string host_path_;
  ErrorCause cause_;
  std::size_t line_ = 0;
  std::string found_;
  std::any tag_;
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
