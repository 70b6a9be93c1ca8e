// SPDX-License-Identifier: MIT
// The files the scan holds open beside the directory: the directory as it
// reads it, PAKLIST.NEW as it writes it, and the copy-back's new directory,
// which gets PAKLIST.NEW's bytes as they are written. They go at once,
// without what is still buffered, when the run leaves the folder to another
// node. A dry run writes neither.
#ifndef PAKLIST_STAGE_SCAN_FILES_H_
#define PAKLIST_STAGE_SCAN_FILES_H_

#include <memory>
#include <optional>

#include "services/file_system.h"
#include "services/text_input.h"
#include "services/text_output.h"

namespace paklist {

struct ScanFiles {
  // The copy-back's new directory, written as PAKLIST.NEW is; first, so it
  // outlives the file that writes it.
  std::unique_ptr<BegunReplacement> copy_back;
  TextInput directory;
  std::optional<TextOutput> new_directory;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_SCAN_FILES_H_
