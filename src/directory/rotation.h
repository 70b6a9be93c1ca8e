// SPDX-License-Identifier: MIT
// The rotation of the directory file: a backup to PAKLIST.OLD before the
// scan, and PAKLIST.NEW copied over the directory after it.
#ifndef PAKLIST_DIRECTORY_ROTATION_H_
#define PAKLIST_DIRECTORY_ROTATION_H_

#include "stage/run_context.h"

namespace paklist {

void BackUpDirectory(RunContext& run);
void CopyBackDirectory(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_ROTATION_H_
