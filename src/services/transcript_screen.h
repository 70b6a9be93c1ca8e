// SPDX-License-Identifier: MIT
// A screen for output that is not a terminal (a log, a pipe, a network
// connection): only text and line ends, laid out as on an 80-column screen.
// Clearing and cursor placement write nothing but end the current line, so
// texts never run together.
#ifndef PAKLIST_SERVICES_TRANSCRIPT_SCREEN_H_
#define PAKLIST_SERVICES_TRANSCRIPT_SCREEN_H_

#include <string>

#include "services/outlet.h"
#include "services/screen.h"

namespace paklist {

// What a transcript ends its lines with.
enum class TranscriptEnds {
  kLf,
  kCrLf,
};

// The line ends for a transcript written to `fd`: CR LF on an IPv4 or IPv6
// socket, whose far end is a terminal program that no terminal driver
// turns a LF into CR LF for (a bare LF would stair-step its screen); LF on
// anything else, such as a pipe, a file or a Unix socket (a journal).
TranscriptEnds TranscriptEndsFor(int fd);

class TranscriptScreen : public Screen {
 public:
  explicit TranscriptScreen(Outlet& out, TranscriptEnds ends = TranscriptEnds::kLf)
      : out_(out), ends_(ends) {}

  int Rows() const override { return 25; }
  int Columns() const override { return 80; }
  void ClearTextArea() override { EndOpenLine(); }
  void MoveCursor(int, int) override { EndOpenLine(); }
  void SetColours(Colours) override {}
  void Write(std::string_view characters) override;
  void NewLine(Scroll scroll) override;
  void Bell() override {}
  void Flush() override;

 private:
  void EndOpenLine();

  Outlet& out_;
  TranscriptEnds ends_;
  bool line_open_ = false;
  std::string pending_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TRANSCRIPT_SCREEN_H_
