// SPDX-License-Identifier: MIT
#include "services/transcript_screen.h"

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
  std::string bytes;
  bytes.swap(pending_);
  out_.Write(bytes);
}

}  // namespace paklist
