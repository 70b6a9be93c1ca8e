// SPDX-License-Identifier: MIT
// The text screen and keyboard the run talks to. Holds the layout rules and
// hands the drawing to a Screen.
#ifndef PAKLIST_SERVICES_CONSOLE_H_
#define PAKLIST_SERVICES_CONSOLE_H_

#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/keyboard.h"
#include "services/screen.h"

namespace paklist {

class Console {
 public:
  Console(Screen& screen, Keyboard& keyboard, const BreakWatch& watch);

  void ClearScreen();
  void SetColours(int foreground, int background);
  void PlaceCursor(int row, int column);
  void Print(std::string_view text);
  void PrintLine(std::string_view text);
  void Pause(int seconds);

  // For the break and the failure report, which end the run.
  void DiscardWaitingKeys();
  void TakeKey();
  bool Interactive() const { return keyboard_.Interactive(); }

  int row() const { return row_; }
  int column() const { return column_; }

 private:
  int TextRows() const;
  void Lay(std::string_view text);
  void EndLine();

  Screen& screen_;
  Keyboard& keyboard_;
  const BreakWatch& watch_;
  int row_ = 1;
  // One past the last column means the row is full: the next character goes
  // to the next row, and a line end after it gives no empty row.
  int column_ = 1;
  std::string run_;  // characters of one row, reused between writes
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_CONSOLE_H_
