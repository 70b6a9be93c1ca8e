// SPDX-License-Identifier: MIT
#include "services/transcript_screen.h"

#include "services/fd_io.h"
#include "services/run_error.h"

namespace paklist {

void TranscriptScreen::Write(std::string_view characters) {
  pending_.append(characters);
  line_open_ = line_open_ || !characters.empty();
}

void TranscriptScreen::NewLine(Scroll) {
  pending_.push_back('\n');
  line_open_ = false;
}

void TranscriptScreen::EndOpenLine() {
  if (line_open_) NewLine(Scroll::kNo);
}

void TranscriptScreen::Flush() {
  if (pending_.empty()) return;
  int err = WriteAll(fd_, pending_);
  pending_.clear();
  if (err != 0) RaiseError(error::kDeviceIoError);
}

}  // namespace paklist
