// SPDX-License-Identifier: MIT
// PAKLIST.LST and its delivery record, PAKLIST.DLV, in the current folder:
// where they stand, stale ones removed, their PendingList made and put in
// place, and, for an undo, a delivered one removed.
#ifndef PAKLIST_DIRECTORY_LIST_FILE_H_
#define PAKLIST_DIRECTORY_LIST_FILE_H_

#include <string>

#include "stage/run_context.h"

namespace paklist {

// The delivery record's host path, as spelled.
std::string RecordPath(RunContext& run);

// Removes a list and its record that an earlier run left in the current
// folder, and what a killed one left under their temporary names. A folder
// of either name is left alone: opening the list fails on it later.
void RemoveStaleList(RunContext& run);

// For an undo once the directory is replaced: the list, then its record.
void RemoveDeliveredList(RunContext& run);

// `run.list`, new files under the list's and the record's temporary names,
// the record's heading written.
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
