// SPDX-License-Identifier: MIT
// Every service a run is given, in memory: the file system, the screen and
// keyboard, the log and a dry run's standard output, a clock that never
// waits and a user who is not root. A fixture derives from it, sets up the
// files, and runs the program's stages on Services().
#ifndef PAKLIST_TESTS_SUPPORT_MEMORY_SERVICES_H_
#define PAKLIST_TESTS_SUPPORT_MEMORY_SERVICES_H_

#include <csignal>
#include <sstream>

#include "services/break_watch.h"
#include "services/byte_sink.h"
#include "services/console.h"
#include "services/dos_names.h"
#include "services/file_finder.h"
#include "services/text_files.h"
#include "stage/command_shell.h"
#include "stage/node_lock.h"
#include "stage/services.h"
#include "support/fake_process_identity.h"
#include "support/fake_wait_clock.h"
#include "support/memory_file_system.h"
#include "support/memory_screen.h"
#include "support/scripted_keyboard.h"

namespace paklist::testing {

class MemoryServices {
 protected:
  Services services() {
    return Services{console_, files_, names_,       text_files_, finder_, shell_,
                    lock_,    watch_, diagnostics_, identity_,   output_};
  }

  MemoryFileSystem files_;
  MemoryScreen screen_;
  ScriptedKeyboard keyboard_;
  volatile std::sig_atomic_t flag_ = 0;
  volatile std::sig_atomic_t signals_ = 0;  // how many came, where a test counts them
  BreakWatch watch_{flag_, signals_};
  Console console_{screen_, keyboard_, watch_};
  DosNames names_{files_, DriveMap{}};
  TextFiles text_files_{files_, names_, watch_};
  FileFinder finder_{files_, names_};
  CommandShell shell_{files_, names_, console_, watch_};
  FakeWaitClock clock_;
  NodeLock lock_{files_, names_, console_, screen_, clock_, watch_};
  std::ostringstream diagnostics_;
  StringSink output_;  // a dry run's preview
  FakeProcessIdentity identity_{MemoryFileSystem::kUser};
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_MEMORY_SERVICES_H_
