// A screen in memory: a grid of cells with colours and a cursor, so tests can
// assert what stands where.
#ifndef PAKLIST_SERVICES_MEMORY_SCREEN_H_
#define PAKLIST_SERVICES_MEMORY_SCREEN_H_

#include <string>
#include <vector>

#include "services/screen.h"

namespace paklist {

class MemoryScreen : public Screen {
 public:
  struct Cell {
    char character = ' ';
    Colours colours;
  };

  MemoryScreen(int rows = 25, int columns = 80);

  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  void ClearTextArea() override;
  void MoveCursor(int row, int column) override;
  void SetColours(Colours colours) override;
  void Write(std::string_view characters) override;
  void NewLine(bool scroll) override;
  void Bell() override { ++bells_; }
  void Flush() override;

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

  // Makes the next flush fail (as a console write to a closed output does)
  // once a write containing `text` has been made.
  void FailAfterWriting(std::string text) { fail_after_ = std::move(text); }

 private:
  Cell& CellAt(int row, int column);

  int rows_;
  int columns_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int column_ = 1;
  Colours colours_;
  int bells_ = 0;
  std::string history_;
  std::string fail_after_;
  bool failing_ = false;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_MEMORY_SCREEN_H_
