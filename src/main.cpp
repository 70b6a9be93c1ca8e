// SPDX-License-Identifier: MIT
// Wires the real services to the run.
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "run/environment.h"
#include "run/modes.h"
#include "run/run.h"
#include "run/standard_options.h"
#include "services/outlet.h"
#include "services/posix_file_system.h"
#include "services/process_identity.h"
#include "services/silent_screen.h"
#include "services/stdin_keyboard.h"
#include "services/terminal_screen.h"
#include "services/transcript_screen.h"
#include "services/wait_clock.h"
#include "stage/diagnostics.h"

extern char** environ;

namespace {

// What the log may keep in memory while it is held back.
constexpr std::size_t kHeldLogBytes = std::size_t{1} << 20;

// NO_COLOR counts only when it holds something.
paklist::ColourMode ColourModeFromEnvironment() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && *no_color != '\0' ? paklist::ColourMode::kMonochrome
                                                  : paklist::ColourMode::kColour;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace paklist;
  // A reader that went away, of --help or of a run, is told on standard
  // error, as any other failed write is, rather than by a silent SIGPIPE.
  // Ignored here only, before anything is written.
  signal(SIGPIPE, SIG_IGN);
  // Nothing stops the run for as long as someone likes: not the caller's
  // Ctrl+Z while it holds the lock every node waits for, nor the terminal
  // when it runs in the background. Every other signal still ends it.
  signal(SIGTSTP, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  // A file size limit fails the write (EFBIG), and its stage says so.
  signal(SIGXFSZ, SIG_IGN);
  if (std::optional<int> answered = AnswerStandardOption(argc, argv, STDOUT_FILENO, std::cerr)) {
    return *answered;
  }
  const Invocation invocation = TakeInvocation(argc, argv);
  // A dry run prints its preview on standard output and nothing else there:
  // no screen is drawn, on a terminal neither, and nobody is asked for a key.
  const bool dry_run = invocation.mode == RunMode::kDryRun;
  BreakWatch watch(InstallBreakHandlers(), BreakSignalCount());

  // The screens and the log, each through an outlet: held back while the
  // node lock is held, and never waiting for a terminal after a break.
  Outlet screen_out(STDOUT_FILENO, watch);
  Outlet log_out(STDERR_FILENO, watch);
  // Notices can come by the hundred thousand while the output is held; past
  // a mebibyte they are counted instead, and the count is logged. The
  // screens held meanwhile are a few lines.
  log_out.BoundHeld(kHeldLogBytes, LinesLeftOutLine);
  OutletStream diagnostics(log_out);
  OutputGroup held_while_locked({&screen_out, &log_out});

  const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  std::unique_ptr<Screen> screen;
  if (dry_run) {
    screen = std::make_unique<SilentScreen>();
  } else if (output_is_terminal && !dumb) {
    screen = std::make_unique<TerminalScreen>(screen_out, ColourModeFromEnvironment());
  } else {
    // Decided once: a board that hands the caller's connection to the door
    // gives it a socket, with a terminal program at its far end.
    screen = std::make_unique<TranscriptScreen>(screen_out, TranscriptEndsFor(STDOUT_FILENO));
  }
  // Nobody waits for a key in a dry run or an undo: a board's script calls
  // them.
  const bool undo = invocation.mode == RunMode::kUndo;
  const Presence presence = !dry_run && !undo && output_is_terminal && isatty(STDIN_FILENO) == 1
                                ? Presence::kPerson
                                : Presence::kNobody;
  StdinKeyboard keyboard(STDIN_FILENO, presence, watch);
  Console console(*screen, keyboard, watch);
  PosixFileSystem files(watch);
  DosNames names(files, DrivesFromEnvironment(environ));
  TextFiles text_files(files, names, watch);
  FileFinder finder(files, names);
  CommandShell shell(files, names, console, watch);
  SteadyWaitClock clock;
  NodeLock lock(files, names, console, held_while_locked, clock, watch);

  // On the terminal of the screens a diagnostic line would land in the middle
  // of them: there it waits until the screen is left.
  const bool hold_diagnostics = !dry_run && output_is_terminal && isatty(STDERR_FILENO) == 1;
  if (hold_diagnostics) log_out.Hold();

  PosixProcessIdentity identity;
  Services services{console, files, names,       text_files, finder,    shell,
                    lock,    watch, diagnostics, identity,   screen_out};
  Run run(services, invocation.command_line, SettingsFromEnvironment(environ), invocation.mode);
  const int status = run.Execute();
  screen->Restore();
  if (hold_diagnostics) {
    try {
      log_out.LetGo();
    } catch (const RunError&) {
      // Standard error went away: nothing is left to tell it.
    }
  }
  return status;
}
