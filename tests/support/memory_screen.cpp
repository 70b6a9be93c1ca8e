// SPDX-License-Identifier: MIT
#include "support/memory_screen.h"

#include <algorithm>

namespace paklist::testing {

// Keeps the cells row after row in one vector, which Index addresses by row and column counted
// from 1. Write puts characters at the cursor in the current colours, NewLine moves the cursor or
// scrolls, and both add to the history. Clearing and scrolling leave the last row as it is.
MemoryScreen::MemoryScreen(int rows, int columns)
    : rows_(rows),
      columns_(columns),
      cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}

MemoryScreen::Cell& MemoryScreen::CellAt(int row, int column) { return cells_[Index(row, column)]; }

const MemoryScreen::Cell& MemoryScreen::At(int row, int column) const {
  return cells_[Index(row, column)];
}

std::size_t MemoryScreen::Index(int row, int column) const {
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
         static_cast<std::size_t>(column - 1);
}

void MemoryScreen::ClearTextArea() {
  for (int row = 1; row < rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) CellAt(row, column) = Cell{' ', colours_};
  }
  row_ = 1;
  column_ = 1;
}

void MemoryScreen::MoveCursor(int row, int column) {
  row_ = row;
  column_ = column;
}

void MemoryScreen::SetColours(Colours colours) { colours_ = colours; }

void MemoryScreen::Write(std::string_view characters) {
  // The hook goes first, so if it throws, neither the cells, the cursor nor the history has
  // changed.
  if (on_write_) on_write_(characters);
  for (char c : characters) {
    // Nothing wraps: with 80 columns, 82 characters from column 1 lose the last two, yet leave
    // column_ at 83.
    if (column_ <= columns_) CellAt(row_, column_) = Cell{c, colours_};
    ++column_;
  }
  history_.append(characters);
}

void MemoryScreen::NewLine(Scroll scroll) {
  history_.push_back('\n');
  column_ = 1;
  if (scroll == Scroll::kNo) {
    row_ = std::min(row_ + 1, rows_);
    return;
  }
  const int text_rows = rows_ - 1;
  // With 25 rows of 80, cells 80 to 1919 move to 0 to 1839; row_ stays put.
  std::move(cells_.begin() + columns_,
            cells_.begin() + static_cast<std::ptrdiff_t>(text_rows) * columns_, cells_.begin());
  for (int column = 1; column <= columns_; ++column)
    CellAt(text_rows, column) = Cell{' ', colours_};
}

std::string MemoryScreen::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text.push_back(At(row, column).character);
  return text;
}

std::string MemoryScreen::TrimmedRow(int row) const {
  std::string text = Row(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace paklist::testing
