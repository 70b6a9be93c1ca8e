// SPDX-License-Identifier: MIT
// A screen in memory: a grid of cells with colours and a cursor, so tests can
// assert what stands where. It can be held as the real screens' output is
// (HoldableOutput), so a test can tell whether a text came while it was.
#ifndef PAKLIST_TESTS_SUPPORT_MEMORY_SCREEN_H_
#define PAKLIST_TESTS_SUPPORT_MEMORY_SCREEN_H_

#include <functional>
#include <string>
#include <vector>

#include "services/outlet.h"
#include "services/screen.h"

namespace paklist::testing {

class MemoryScreen : public Screen, public HoldableOutput {
 public:
  struct Cell {
    char character = ' ';
    Colours colours;
  };

  MemoryScreen() : MemoryScreen(25, 80) {}
  MemoryScreen(int rows, int columns);

  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  void ClearTextArea() override;
  void MoveCursor(int row, int column) override;
  void SetColours(Colours colours) override;
  void Write(std::string_view characters) override;
  void NewLine(Scroll scroll) override;
  void Bell() override { ++bells_; }
  void Flush() override {}
  void Hold() override { ++holds_; }
  void LetGo() override {
    if (holds_ > 0) --holds_;
  }
  bool Held() const { return holds_ > 0; }

  // The characters of a row (1-based), trailing blanks included.
  std::string Row(int row) const;
  // The characters of a row without trailing blanks.
  std::string TrimmedRow(int row) const;
  const Cell& At(int row, int column) const;
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  int Bells() const { return bells_; }
  // Every text written and every line end, in order ('\n' for a line end):
  // what scrolled off the top stays readable here.
  const std::string& History() const { return history_; }

  // Called with every text written, before it is shown: a test can raise a
  // failure there (as a console write to a closed output does) or request a
  // break at a chosen point.
  void OnWrite(std::function<void(std::string_view)> hook) { on_write_ = std::move(hook); }

 private:
  Cell& CellAt(int row, int column);
  std::size_t Index(int row, int column) const;

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int column_ = 1;
  Colours colours_;
  int bells_ = 0;
  int holds_ = 0;
  std::string history_;
  std::function<void(std::string_view)> on_write_;
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_MEMORY_SCREEN_H_
