// SPDX-License-Identifier: MIT
// What the program takes from its environment.
#ifndef PAKLIST_RUN_ENVIRONMENT_H_
#define PAKLIST_RUN_ENVIRONMENT_H_

#include "services/dos_names.h"

namespace paklist {

// The drives from entries "PAKLIST_DRIVE_X=/host/folder" (an upper-case
// letter) of an environment block.
DriveMap DrivesFromEnvironment(char** environment);

}  // namespace paklist

#endif  // PAKLIST_RUN_ENVIRONMENT_H_
