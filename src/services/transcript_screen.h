// SPDX-License-Identifier: MIT
// A screen for output that is not a terminal (a log, a pipe): only text and
// line ends, laid out as on an 80-column screen. Clearing and cursor
// placement write nothing but end the current line, so texts never run
// together.
#ifndef PAKLIST_SERVICES_TRANSCRIPT_SCREEN_H_
#define PAKLIST_SERVICES_TRANSCRIPT_SCREEN_H_

#include <string>

#include "services/outlet.h"
#include "services/screen.h"

namespace paklist {

class TranscriptScreen : public Screen {
 public:
  explicit TranscriptScreen(Outlet& out) : out_(out) {}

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
  bool line_open_ = false;
  std::string pending_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TRANSCRIPT_SCREEN_H_
