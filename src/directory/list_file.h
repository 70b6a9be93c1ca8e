// SPDX-License-Identifier: MIT
// PAKLIST.LST, the list of the caller's waiting files for the mail packer,
// in the current folder. It appears complete or not at all: it is written
// under a temporary name and moved into place when the scan is done, and a
// run that does not go through leaves none, so a board that packs after a
// failed run never hands one caller's files to the next.
#ifndef PAKLIST_DIRECTORY_LIST_FILE_H_
#define PAKLIST_DIRECTORY_LIST_FILE_H_

#include "stage/run_context.h"

namespace paklist {

// Removes a list that an earlier run left in the current folder, and what a
// killed one left under the temporary name. A folder of that name is left
// alone: opening the list fails on it later.
void RemoveStaleList(RunContext& run);

// Opens `channel` on the list's temporary name.
void OpenList(RunContext& run, int channel);

// The list, closed, moved into place; or, when nothing was listed, its
// temporary file removed.
void PlaceList(RunContext& run);

// The directory has been replaced: from here on the list stays.
void DeliverList(RunContext& run);

// For a run that ends without going through: removes the list it wrote,
// unless it has been delivered. Tries once.
void RemoveUndeliveredList(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_LIST_FILE_H_
