// SPDX-License-Identifier: MIT
#include "services/terminal_screen.h"

#include <sys/ioctl.h>

#include "services/run_error.h"

namespace paklist {
namespace {

// The sixteen console colours in their console order, as SGR codes.
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                     90, 94, 92, 96, 91, 95, 93, 97};

}  // namespace

TerminalScreen::TerminalScreen(Outlet& out, ColourMode colour) : out_(out), colour_(colour) {
  struct winsize size = {};
  if (ioctl(out.fd(), TIOCGWINSZ, &size) == 0 && size.ws_row >= 2 && size.ws_col >= 1) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
  }
}

void TerminalScreen::Begin() {
  if (begun_) return;
  begun_ = true;
  // Scroll region: every row but the last.
  pending_ += "\x1b[1;" + std::to_string(rows_ - 1) + "r";
}

void TerminalScreen::AppendCursor(int row, int column) {
  pending_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void TerminalScreen::ClearTextArea() {
  Begin();
  for (int row = 1; row < rows_; ++row) {
    AppendCursor(row, 1);
    pending_ += "\x1b[2K";
  }
  AppendCursor(1, 1);
}

void TerminalScreen::MoveCursor(int row, int column) {
  Begin();
  AppendCursor(row, column);
}

void TerminalScreen::SetColours(Colours colours) {
  Begin();
  if (colour_ == ColourMode::kMonochrome) return;
  pending_ += "\x1b[0;" + std::to_string(kAnsiForeground[colours.foreground & 15]) + ";" +
              std::to_string(40 + (colours.background & 7)) + "m";
}

void TerminalScreen::Write(std::string_view characters) {
  Begin();
  pending_.append(characters);
}

void TerminalScreen::NewLine(Scroll) {
  Begin();
  // CR LF: a raw terminal translates nothing, and a LF on the last row of
  // the scroll region scrolls that region only.
  pending_ += "\r\n";
}

void TerminalScreen::Bell() {
  Begin();
  pending_ += '\a';
}

void TerminalScreen::Flush() {
  if (pending_.empty()) return;
  std::string bytes;
  bytes.swap(pending_);
  out_.Write(bytes);
}

void TerminalScreen::Restore() {
  if (!begun_) return;
  // Save the cursor, reset the scroll region (which homes the cursor), come
  // back, then reset the attributes: the screen's content stays as it is.
  pending_ +=
      "\x1b"
      "7"
      "\x1b[r"
      "\x1b"
      "8"
      "\x1b[0m";
  try {
    Flush();
  } catch (const RunError&) {
    // Nothing is left to tell: the program is leaving.
  }
}

}  // namespace paklist
