// SPDX-License-Identifier: MIT
#include "services/outlet.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <utility>

#include "services/run_error.h"

namespace paklist {
namespace {

bool IsRegularFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

Outlet::Outlet(int fd, const BreakWatch& watch)
    : fd_(fd), watch_(watch), may_wait_(!IsRegularFile(fd)) {}

void Outlet::Write(std::string_view bytes) {
  const bool held = holds_ > 0 && may_wait_;
  // Once one write is left out, so is every later one: what goes out stays
  // in order, with the gap at its end.
  if (held && (leaving_out_ || waiting_.size() + bytes.size() > held_limit_)) {
    leaving_out_ = true;
    left_out_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    return;
  }
  // Only what is held waits: the rest goes as it is, with no copy made.
  if (held) {
    waiting_.append(bytes);
  } else {
    Send(bytes);
  }
}

void Outlet::LetGo() {
  if (holds_ > 0) --holds_;
  if (holds_ > 0) return;
  if (leaving_out_ && count_line_) waiting_.append(count_line_(left_out_));
  leaving_out_ = false;
  left_out_ = 0;
  std::string waiting;
  waiting.swap(waiting_);
  Send(waiting);
}

void Outlet::BoundHeld(std::size_t limit, std::function<std::string(std::uint64_t)> count_line) {
  held_limit_ = limit;
  count_line_ = std::move(count_line);
}

void Outlet::Send(std::string_view rest) {
  while (!rest.empty()) {
    if (watch_.Requested()) {
      SendWithoutWaiting(rest);
      break;
    }
    const ssize_t written = write(fd_, rest.data(), rest.size());
    if (written > 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;  // the loop looks at the break
    if (written == 0 || errno == EAGAIN) {
      // Someone else made the descriptor non-blocking: wait as a write
      // would, until it takes more or a signal comes.
      struct pollfd ready = {fd_, POLLOUT, 0};
      poll(&ready, 1, -1);
      continue;
    }
    RaiseError(error::kDeviceIoError);
  }
}

void Outlet::SendWithoutWaiting(std::string_view bytes) {
  const Way way = WayWithoutWaiting();
  const int fd = without_waiting_.valid() ? without_waiting_.get() : fd_;
  while (way != Way::kNone && !bytes.empty()) {
    const ssize_t written = way == Way::kSend
                                ? send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                : write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // held up, or gone: the rest is dropped
    }
  }
}

Outlet::Way Outlet::WayWithoutWaiting() {
  if (way_ != Way::kUnknown) return way_;
  struct stat info;
  if (fstat(fd_, &info) != 0) return way_ = Way::kNone;
  if (!may_wait_) return way_ = Way::kWrite;
  if (S_ISSOCK(info.st_mode)) return way_ = Way::kSend;
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return way_ = Way::kWrite;
  // A terminal, a pipe or a device: opened once more, as a file of its own
  // that does not wait. O_NONBLOCK on `fd_` itself would be set for every
  // process that shares it, and would stay if this one were killed.
  char name[32];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd_);
  without_waiting_ = Fd(open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return way_ = without_waiting_.valid() ? Way::kWrite : Way::kNone;
}

void OutputGroup::Hold() {
  for (HoldableOutput* output : outputs_) output->Hold();
}

void OutputGroup::LetGo() {
  std::exception_ptr failure;
  for (HoldableOutput* output : outputs_) {
    try {
      output->LetGo();
    } catch (const RunError&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

OutletStream::OutletStream(Outlet& outlet) : std::ostream(nullptr), buffer_(outlet) {
  rdbuf(&buffer_);
}

OutletStream::Buffer::int_type OutletStream::Buffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    pending_.push_back(traits_type::to_char_type(c));
  }
  return traits_type::not_eof(c);
}

std::streamsize OutletStream::Buffer::xsputn(const char* text, std::streamsize count) {
  const std::string_view bytes(text, static_cast<std::size_t>(count));
  // Whole lines written at once go as they are, in that one write, with no
  // copy made of them: a line can be long.
  if (pending_.empty() && bytes.ends_with('\n')) {
    Send(bytes);
  } else {
    pending_.append(bytes);
  }
  return count;
}

int OutletStream::Buffer::sync() {
  std::string bytes;
  bytes.swap(pending_);
  Send(bytes);
  return 0;
}

void OutletStream::Buffer::Send(std::string_view bytes) {
  try {
    outlet_.Write(bytes);
  } catch (const RunError&) {
    // The log's reader went away: nothing can say so.
  }
}

}  // namespace paklist
