// SPDX-License-Identifier: MIT
#include "services/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace paklist {

int WriteAll(int fd, std::string_view bytes) {
  std::size_t written = 0;
  return WriteAll(fd, bytes, written);
}

int WriteAll(int fd, std::string_view bytes, std::size_t& written) {
  while (!bytes.empty()) {
    ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // With 10 bytes left and 4 taken, the next round offers the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(count));
    // Added after each successful write, so the caller's count holds even if a later one fails.
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t count = read(fd, buffer, size);
    // errno counts only when the read failed, so 0 at the end returns at once.
    if (count >= 0 || errno != EINTR) return count;
  }
}

ssize_t ReadFully(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t count = ReadSome(fd, buffer + got, size - got);
    // A failure midway gives -1, and the count of bytes already in buffer is lost.
    if (count < 0) return -1;
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace paklist
