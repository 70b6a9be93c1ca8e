// SPDX-License-Identifier: MIT
// A screen that shows nothing, for output that has no screen on it.
#ifndef PAKLIST_SERVICES_SILENT_SCREEN_H_
#define PAKLIST_SERVICES_SILENT_SCREEN_H_

#include <string_view>

#include "services/screen.h"

namespace paklist {

class SilentScreen : public Screen {
 public:
  int Rows() const override { return 25; }
  int Columns() const override { return 80; }
  void ClearTextArea() override {}
  void MoveCursor(int, int) override {}
  void SetColours(Colours) override {}
  void Write(std::string_view) override {}
  void NewLine(Scroll) override {}
  void Bell() override {}
  void Flush() override {}
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_SILENT_SCREEN_H_
