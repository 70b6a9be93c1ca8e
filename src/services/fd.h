// SPDX-License-Identifier: MIT
// The one owner of a file descriptor: it is closed when its Fd goes, and an
// Fd is handed on only by moving it.
#ifndef PAKLIST_SERVICES_FD_H_
#define PAKLIST_SERVICES_FD_H_

#include <utility>

namespace paklist {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now and gives the errno of a close that failed, else 0: some
  // file systems report a failed write only there.
  int Close();
  // Closes quietly, if open.
  void Reset();

 private:
  int fd_ = -1;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FD_H_
