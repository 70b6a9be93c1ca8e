// SPDX-License-Identifier: MIT
#include "services/transcript_screen.h"

#include <sys/socket.h>

namespace paklist {

// Collects screen output as plain text in pending_ and hands it to the outlet only on Flush;
// line_open_, set by Write and cleared by NewLine, tells EndOpenLine whether a line end is due.
TranscriptEnds TranscriptEndsFor(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // Anything but a socket answers ENOTSOCK.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return TranscriptEnds::kLf;
  }
  const bool network = address.ss_family == AF_INET || address.ss_family == AF_INET6;
  return network ? TranscriptEnds::kCrLf : TranscriptEnds::kLf;
}

void TranscriptScreen::Write(std::string_view characters) {
  pending_.append(characters);
  line_open_ = line_open_ || !characters.empty();
}

void TranscriptScreen::NewLine(Scroll) {
  if (ends_ == TranscriptEnds::kCrLf) pending_.push_back('\r');
  pending_.push_back('\n');
  line_open_ = false;
}

void TranscriptScreen::EndOpenLine() {
  if (line_open_) NewLine(Scroll::kNo);
}

void TranscriptScreen::Flush() {
  if (pending_.empty()) return;
  std::string bytes;
  // Swapping empties pending_ before the outlet is called, so if that write throws, a later Flush
  // does not send the same bytes again.
  bytes.swap(pending_);
  out_.Write(bytes);
}

}  // namespace paklist
