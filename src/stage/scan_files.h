// SPDX-License-Identifier: MIT
// The files the scan holds open beside the directory: the directory as it
// reads it and PAKLIST.NEW as it writes it. Both go at once, without what
// is still buffered, when the run leaves the folder to another node. A dry
// run writes no PAKLIST.NEW.
#ifndef PAKLIST_STAGE_SCAN_FILES_H_
#define PAKLIST_STAGE_SCAN_FILES_H_

#include <optional>

#include "services/text_input.h"
#include "services/text_output.h"

namespace paklist {

struct ScanFiles {
  TextInput directory;
  std::optional<TextOutput> new_directory;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_SCAN_FILES_H_
