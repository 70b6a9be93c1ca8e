// SPDX-License-Identifier: MIT
#include "support/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace paklist::testing {

// Wraps a pipe whose read end doesn't block, so Drain can take what is there and return at once.
// Fill tops the pipe up through the write end, and CloseReadEnd marks the read end as gone so the
// destructor doesn't close it twice.
Pipe::Pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  read_ = ends[0];
  write_ = ends[1];
  fcntl(read_, F_SETFL, O_NONBLOCK);
}

Pipe::~Pipe() {
  if (read_ >= 0) close(read_);
  close(write_);
}

std::string Pipe::Drain() const {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(read_, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      return bytes;
    }
  }
}

std::size_t Pipe::Fill() const {
  const int flags = fcntl(write_, F_GETFL);
  // The mode belongs to the open pipe end, shared by duplicates of the descriptor, so it is put
  // back after filling.
  fcntl(write_, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(4096, '.');
  std::size_t filled = 0;
  for (ssize_t count; (count = write(write_, chunk.data(), chunk.size())) > 0;) {
    filled += static_cast<std::size_t>(count);
  }
  while (write(write_, ".", 1) == 1) ++filled;
  fcntl(write_, F_SETFL, flags);
  return filled;
}

void Pipe::CloseReadEnd() {
  close(read_);
  read_ = -1;
}

}  // namespace paklist::testing
