// SPDX-License-Identifier: MIT
// The one record through which the stages hand their results on. Every text
// starts empty and the count at 0; a field read before its stage has filled
// it is empty.
#ifndef PAKLIST_STAGE_RUN_STATE_H_
#define PAKLIST_STAGE_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "services/file_identity.h"
#include "stage/board_files.h"

namespace paklist {

struct RunState {
  std::string CommandLine;        // as taken at the start
  std::string ConfigPath;         // value of "/CFG:"
  std::string DoorInfoPath;       // value of "/DOR:"
  std::string PersonalFilesPath;  // line 1 of the configuration file
  std::string PersonalFms;        // line 2: the directory file's name
  BoardFiles Files;               // named from the two lines above
  std::string CallerName;         // the match key
  // Files written to the list. Only whether it is 0 matters; an integer
  // never stops counting the way a float would.
  std::uint64_t ListedCount = 0;
  // The directory file as the scan opened it, so the copy-back can tell
  // whether the board has written it since.
  FileIdentity DirectoryIdentity;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_RUN_STATE_H_
