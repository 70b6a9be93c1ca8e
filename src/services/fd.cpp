// SPDX-License-Identifier: MIT
#include "services/fd.h"

#include <unistd.h>

#include <cerrno>

namespace paklist {

int Fd::Close() {
  if (fd_ < 0) return 0;
  // fd_ becomes -1 before close runs, so even after a failure Reset won't close the number again.
  const int result = close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

void Fd::Reset() {
  if (fd_ >= 0) close(std::exchange(fd_, -1));
}

}  // namespace paklist
