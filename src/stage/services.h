// SPDX-License-Identifier: MIT
// What the run may use of the machine. The run reaches the console, the files,
// the command interpreter and its own identity only through these, so tests
// can hand it an in-memory screen and file system.
#ifndef PAKLIST_STAGE_SERVICES_H_
#define PAKLIST_STAGE_SERVICES_H_

#include <ostream>

#include "services/break_watch.h"
#include "services/byte_sink.h"
#include "services/console.h"
#include "services/dos_names.h"
#include "services/file_finder.h"
#include "services/file_system.h"
#include "services/process_identity.h"
#include "services/text_files.h"
#include "stage/command_shell.h"
#include "stage/node_lock.h"

namespace paklist {

struct Services {
  Console& console;
  FileSystem& files;
  DosNames& names;
  TextFiles& text_files;
  FileFinder& finder;
  CommandShell& shell;
  NodeLock& lock;  // held from the backup until the copy-back is done
  BreakWatch& watch;
  std::ostream& diagnostics;  // standard error: the board's log
  ProcessIdentity& identity;  // who the run works on the board's files as
  ByteSink& output;           // standard output as plain bytes: what a dry run prints
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_SERVICES_H_
