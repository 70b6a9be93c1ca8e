// SPDX-License-Identifier: MIT
// What the program takes from its environment.
#ifndef PAKLIST_RUN_ENVIRONMENT_H_
#define PAKLIST_RUN_ENVIRONMENT_H_

#include "services/dos_names.h"
#include "stage/run_state.h"

namespace paklist {

// The drives from entries "PAKLIST_DRIVE_X=/host/folder" (an upper-case
// letter) of an environment block.
DriveMap DrivesFromEnvironment(char** environment);

// The settings of an environment block, as given.
Settings SettingsFromEnvironment(char** environment);

}  // namespace paklist

#endif  // PAKLIST_RUN_ENVIRONMENT_H_
