// SPDX-License-Identifier: MIT
// Whole reads and writes on file descriptors, retried across signals.
#ifndef PAKLIST_SERVICES_FD_IO_H_
#define PAKLIST_SERVICES_FD_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace paklist {

// Writes every byte, retrying short writes and EINTR. Returns 0, or the
// errno of the write that failed.
int WriteAll(int fd, std::string_view bytes);
// As above; `written` grows by the bytes that went in, all or some.
int WriteAll(int fd, std::string_view bytes, std::size_t& written);

// Reads up to `size` bytes, retrying EINTR. Returns the count (0 at the end),
// or -1 with errno set.
ssize_t ReadSome(int fd, char* buffer, std::size_t size);

// Reads through ReadSome until `size` bytes are in or the file ends. Returns
// the count (less than `size` only at the end), or -1 with errno set.
ssize_t ReadFully(int fd, char* buffer, std::size_t size);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FD_IO_H_
