// SPDX-License-Identifier: MIT
// Opens text files by the names the caller writes: each name becomes a host
// path (DosNames), and what an open raises is named with it.
#ifndef PAKLIST_SERVICES_TEXT_FILES_H_
#define PAKLIST_SERVICES_TEXT_FILES_H_

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "services/break_watch.h"
#include "services/dos_names.h"
#include "services/file_system.h"
#include "services/line_reader.h"
#include "services/text_input.h"
#include "services/text_output.h"

namespace paklist {

class TextFiles {
 public:
  TextFiles(FileSystem& files, DosNames& names, const BreakWatch& watch)
      : files_(files), names_(names), watch_(watch) {}

  // Read only, its lines ending by `ends`. Linux has no sharing modes: a
  // file others may write meanwhile is opened the same way.
  TextInput OpenInput(std::string_view name, LineEnds ends);
  // Write only, a file of the program's own (FileSystem::OpenOutput);
  // created, or emptied when it exists.
  TextOutput OpenOutput(std::string_view name, std::optional<mode_t> permissions = std::nullopt);
  // A new file under a temporary name, to take another's place once
  // complete (FileSystem::CreateTemporary), written through 16 KiB.
  TextOutput CreateTemporary(std::string_view name, mode_t mode);
  // As OpenOutput, each byte going to the new file of `copy` too
  // (FileSystem::OpenOutputFor).
  TextOutput OpenOutputFor(std::string_view name, std::optional<mode_t> permissions,
                           BegunReplacement& copy);

 private:
  FileSystem& files_;
  DosNames& names_;
  const BreakWatch& watch_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEXT_FILES_H_
