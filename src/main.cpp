// SPDX-License-Identifier: MIT
// Wires the real services to the run.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "run/environment.h"
#include "run/options.h"
#include "run/run.h"
#include "run/standard_options.h"
#include "services/outlet.h"
#include "services/posix_file_system.h"
#include "services/stdin_keyboard.h"
#include "services/terminal_screen.h"
#include "services/transcript_screen.h"
#include "services/wait_clock.h"

extern char** environ;

namespace {

// NO_COLOR counts only when it holds something.
paklist::ColourMode ColourModeFromEnvironment() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && *no_color != '\0' ? paklist::ColourMode::kMonochrome
                                                  : paklist::ColourMode::kColour;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace paklist;
  // A reader of --help that went away is told on standard error, as any
  // other failed write is, rather than by a silent SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (std::optional<int> answered = AnswerStandardOption(argc, argv, STDOUT_FILENO, std::cerr)) {
    return *answered;
  }
  BreakWatch watch(InstallBreakHandlers());

  // The screens and the log, each through an outlet: held back while the
  // node lock is held, and never waiting for a terminal after a break.
  Outlet screen_out(STDOUT_FILENO, watch);
  Outlet log_out(STDERR_FILENO, watch);
  OutletStream diagnostics(log_out);
  OutputGroup held_while_locked({&screen_out, &log_out});

  const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  std::unique_ptr<Screen> screen;
  if (output_is_terminal && !dumb) {
    screen = std::make_unique<TerminalScreen>(screen_out, ColourModeFromEnvironment());
  } else {
    screen = std::make_unique<TranscriptScreen>(screen_out);
  }
  const Presence presence =
      output_is_terminal && isatty(STDIN_FILENO) == 1 ? Presence::kPerson : Presence::kNobody;
  StdinKeyboard keyboard(STDIN_FILENO, presence, watch);
  Console console(*screen, keyboard, watch);
  PosixFileSystem files(watch);
  DosNames names(files, DrivesFromEnvironment(environ));
  TextChannels channels(files, names, watch);
  FileFinder finder(files, names);
  CommandShell shell(files, names, console, watch);
  SteadyWaitClock clock;
  NodeLock lock(files, names, console, held_while_locked, clock, watch);

  // On the terminal of the screens a diagnostic line would land in the middle
  // of them: there it waits until the screen is left.
  const bool hold_diagnostics = output_is_terminal && isatty(STDERR_FILENO) == 1;
  if (hold_diagnostics) log_out.Hold();

  Services services{console, files, names, channels, finder, shell, lock, watch, diagnostics};
  Run run(services, TakeTypedCommandLine(argc, argv), SettingsFromEnvironment(environ));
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
