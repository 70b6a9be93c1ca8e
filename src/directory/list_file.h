// SPDX-License-Identifier: MIT
// PAKLIST.LST in the current folder: where it stands, a stale one removed,
// and its PendingList made and put in place.
#ifndef PAKLIST_DIRECTORY_LIST_FILE_H_
#define PAKLIST_DIRECTORY_LIST_FILE_H_

#include "stage/run_context.h"

namespace paklist {

// Removes a list that an earlier run left in the current folder, and what a
// killed one left under the temporary name. A folder of that name is left
// alone: opening the list fails on it later.
void RemoveStaleList(RunContext& run);

// `run.list`, a new file under the list's temporary name.
void OpenList(RunContext& run);

// The list, closed, moved into place; or, when nothing was listed, its
// temporary file removed.
void PlaceList(RunContext& run);

// Once the list is delivered: one notice that names every listed file as
// the list names it, and, for a list in the DOS form whose folder is a host
// path, one more when a Linux packer could not open a name as written
// (trailing blanks, the directory's letter case). Nothing when nothing was
// listed.
void NoteDelivery(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_LIST_FILE_H_
