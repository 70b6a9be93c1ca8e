// SPDX-License-Identifier: MIT
// A screen on a real terminal: ANSI/VT100 sequences on standard output. The
// text area is a scroll region of every row but the last, so the last row
// keeps what it shows.
#ifndef PAKLIST_SERVICES_TERMINAL_SCREEN_H_
#define PAKLIST_SERVICES_TERMINAL_SCREEN_H_

#include <string>

#include "services/outlet.h"
#include "services/screen.h"

namespace paklist {

// Whether the screen may set colours; kMonochrome when the user asked for
// none (NO_COLOR).
enum class ColourMode { kColour, kMonochrome };

class TerminalScreen : public Screen {
 public:
  // Writes through `out`, and reads the size from its terminal (80 by 25
  // when it can't).
  TerminalScreen(Outlet& out, ColourMode colour);

  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  void ClearTextArea() override;
  void MoveCursor(int row, int column) override;
  void SetColours(Colours colours) override;
  void Write(std::string_view characters) override;
  void NewLine(Scroll scroll) override;
  void Bell() override;
  void Flush() override;
  void Restore() override;

 private:
  void Begin();
  void AppendCursor(int row, int column);

  Outlet& out_;
  ColourMode colour_;
  int rows_ = 25;
  int columns_ = 80;
  bool begun_ = false;
  std::string pending_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TERMINAL_SCREEN_H_
