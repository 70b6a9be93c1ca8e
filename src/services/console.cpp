// SPDX-License-Identifier: MIT
#include "services/console.h"

#include <algorithm>
#include <chrono>

namespace paklist {
namespace {

constexpr char kBellCharacter = '\a';

// Control characters would move a real terminal's cursor behind the
// layout's back (or start an escape sequence), so they show as '?'.
char Shown(char c) {
  // Where char is signed, a byte from 0x80 up is negative and would pass the test for control
  // characters; the cast lets such bytes through unchanged.
  unsigned char code = static_cast<unsigned char>(c);
  return code < 0x20 || code == 0x7f ? '?' : c;
}

}  // namespace

Console::Console(Screen& screen, Keyboard& keyboard, const BreakWatch& watch)
    : screen_(screen), keyboard_(keyboard), watch_(watch) {}

// The screen's last row stays outside the scrolling text: 25 rows give 24 text rows. A screen of
// one row still has one.
int Console::TextRows() const { return std::max(1, screen_.Rows() - 1); }

void Console::ClearScreen() {
  watch_.Check();
  screen_.ClearTextArea();
  row_ = 1;
  column_ = 1;
  screen_.Flush();
}

void Console::SetColours(int foreground, int background) {
  watch_.Check();
  screen_.SetColours(Colours{foreground, background});
  screen_.Flush();
}

void Console::PlaceCursor(int row, int column) {
  watch_.Check();
  // The clamp runs to the whole screen, so the cursor can be put on the row below the text area,
  // which printing alone doesn't reach.
  row_ = std::clamp(row, 1, screen_.Rows());
  column_ = std::clamp(column, 1, screen_.Columns());
  screen_.MoveCursor(row_, column_);
  screen_.Flush();
}

void Console::Print(std::string_view text) {
  watch_.Check();
  Lay(text);
  screen_.Flush();
}

void Console::PrintLine(std::string_view text) {
  watch_.Check();
  Lay(text);
  EndLine();
  screen_.Flush();
}

void Console::Pause(int seconds) {
  watch_.Check();
  screen_.Flush();
  keyboard_.Pause(std::chrono::seconds(seconds));
}

void Console::DiscardWaitingKeys() { keyboard_.DiscardWaiting(); }

void Console::TakeKey() {
  screen_.Flush();
  keyboard_.TakeKey();
}

void Console::Lay(std::string_view text) {
  const int columns = screen_.Columns();
  // The columns left, counting the current one: at column 71 of 80 there is room for 10, and at
  // column 81, a full row, for 0.
  const std::size_t room =
      static_cast<std::size_t>(columns) + 1 - static_cast<std::size_t>(column_);
  // A text that doesn't fit moves to the next row as a whole. At column 1 that would gain nothing,
  // so a longer text starts there and is broken by the loop below.
  if (!text.empty() && text.size() > room && column_ != 1) EndLine();
  run_.clear();
  auto write_run = [this] {
    if (run_.empty()) return;
    screen_.Write(run_);
    column_ += static_cast<int>(run_.size());
    run_.clear();
  };
  for (char c : text) {
    if (c == kBellCharacter) {
      // What came before the bell is written first, so that the bell keeps its place in the
      // output; it takes no column.
      write_run();
      screen_.Bell();
      continue;
    }
    // `column_` moves only when the run is written, so the waiting characters are added. The row
    // ends only when another character follows: a text that just fills it leaves the cursor one
    // past the last column.
    if (column_ + static_cast<int>(run_.size()) > columns) {
      write_run();
      EndLine();
    }
    run_.push_back(Shown(c));
  }
  write_run();
}

void Console::EndLine() {
  const Scroll scroll = row_ == TextRows() ? Scroll::kTextArea : Scroll::kNo;
  screen_.NewLine(scroll);
  // On the last text row the text scrolls and the row number stays. On the screen's last row,
  // below the text, nothing scrolls and the row stays too.
  if (scroll == Scroll::kNo && row_ < screen_.Rows()) ++row_;
  column_ = 1;
}

}  // namespace paklist
