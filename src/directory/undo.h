// SPDX-License-Identifier: MIT
// The undo's own steps, around the run's backup and copy-back: the record
// of the last delivery read and checked, the directory written with what
// it marked put back to "*" (in place of the scan), and, once the directory
// is replaced, the list and its record removed.
#ifndef PAKLIST_DIRECTORY_UNDO_H_
#define PAKLIST_DIRECTORY_UNDO_H_

#include "stage/run_context.h"

namespace paklist {

// `run.undo` from PAKLIST.DLV, when it is whole and records a delivery to
// this caller from this directory; otherwise one notice says why there is
// nothing to undo, and false.
bool ReadDelivery(RunContext& run);

// PAKLIST.NEW: the directory with every recorded line put back that still
// stands byte for byte as recorded, at its recorded place or as the one
// line anywhere equal to it, and one notice for each that does not. The
// scan's files, as OpenDirectoryFiles opened them, are closed.
void PutBackEntries(RunContext& run);

// After the commit: PAKLIST.LST and PAKLIST.DLV removed, and the notice of
// what was put back.
void TakeBackList(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_UNDO_H_
