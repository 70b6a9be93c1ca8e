// SPDX-License-Identifier: MIT
// The scan: reads the directory line by line, lists the caller's waiting
// files in PAKLIST.LST, marks them taken, and writes every line to
// PAKLIST.NEW as it stands but for the flags. One line is held at a time.
#ifndef PAKLIST_DIRECTORY_SCAN_H_
#define PAKLIST_DIRECTORY_SCAN_H_

#include <cstddef>

#include "stage/run_context.h"

namespace paklist {

// PAKLIST.NEW beside the directory, PAKLIST.LST (under its temporary name)
// in the current folder, and the directory, in that order: `run.scan` and
// `run.list`.
void OpenDirectoryFiles(RunContext& run);
void ScanDirectory(RunContext& run);
// Closes the scan's files; ends the list with its EPILOG entry and puts it
// in place, or removes it when nothing was listed.
void FinishScan(RunContext& run);

// The directory's next line into `line`; false at its end. Whatever
// WriteBack left in the reader's buffer is written out before the reader
// reads on.
bool NextLine(ScanFiles& scan, KeptLine& line);
// Writes `line` to PAKLIST.NEW as every line goes back, and gives the bytes
// written. A line read by NextLine must not change after this.
std::size_t WriteBack(ScanFiles& scan, const KeptLine& line);
// Writes what follows a Ctrl-Z into PAKLIST.NEW as it stands, unscanned; the
// sysop is told when it holds more than line ends, since no caller will see
// those entries until the mark is removed.
void CarryRest(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_SCAN_H_
