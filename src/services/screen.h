// SPDX-License-Identifier: MIT
// What the console draws on. The Console keeps the layout rules (cursor,
// wrapping, the text area); a Screen only carries out what it is told, on a
// terminal, into a transcript, or into memory for tests.
#ifndef PAKLIST_SERVICES_SCREEN_H_
#define PAKLIST_SERVICES_SCREEN_H_

#include <string_view>

namespace paklist {

// Whether a line end moves the cursor down a row, or scrolls the text area
// up one row under a cursor that stays on its last row.
enum class Scroll { kNo, kTextArea };

struct Colours {
  int foreground = 7;  // light grey
  int background = 0;  // black
  bool operator==(const Colours&) const = default;
};

class Screen {
 public:
  virtual ~Screen() = default;

  // Size in rows and columns; the text area is every row but the last.
  virtual int Rows() const = 0;
  virtual int Columns() const = 0;

  // Blanks the text area in the current colours; the cursor goes home.
  virtual void ClearTextArea() = 0;
  virtual void MoveCursor(int row, int column) = 0;
  virtual void SetColours(Colours colours) = 0;
  // Characters at the cursor; the Console never hands more than fits on the
  // cursor's row, and never a control character.
  virtual void Write(std::string_view characters) = 0;
  // The cursor goes to column 1 of the next row, or with Scroll::kTextArea
  // (the cursor is on the last row of the text area) the text area scrolls
  // up one row.
  virtual void NewLine(Scroll scroll) = 0;
  virtual void Bell() = 0;
  // Sends what the operations so far produced; raises 57 when that fails.
  virtual void Flush() = 0;
  // Leaves the display usable for whatever runs next; never raises.
  virtual void Restore() {}
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_SCREEN_H_
