// SPDX-License-Identifier: MIT
#include "stage/board_files.h"

#include "services/dos_names.h"
#include "texts/texts.h"

namespace paklist {
namespace {

std::string Joined(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  joined.append(name);
  return joined;
}

}  // namespace

// Plain joins: a name too long for a text is refused where it is shown or
// opened, as any text is.
BoardFiles BoardFiles::Named(std::string_view personal_files_path, std::string_view personal_fms) {
  return BoardFiles{
      Joined(personal_files_path, personal_fms), Joined(personal_files_path, texts::kNewName),
      Joined(personal_files_path, texts::kOldName), Joined(personal_files_path, texts::kLockName)};
}

void BoardFiles::SettleSpellings(DosNames& names) const {
  names.Settle(Directory, Spelling::kOnlyOne);
  for (const std::string& work_file : {NewDirectory, OldDirectory, Lock}) {
    names.Settle(work_file, Spelling::kAsSpelled);
  }
}

}  // namespace paklist
