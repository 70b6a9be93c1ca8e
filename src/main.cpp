// SPDX-License-Identifier: MIT
// Wires the real services to the run.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "run/environment.h"
#include "run/options.h"
#include "run/run.h"
#include "run/standard_options.h"
#include "services/posix_file_system.h"
#include "services/stdin_keyboard.h"
#include "services/terminal_screen.h"
#include "services/transcript_screen.h"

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
  if (std::optional<int> answered = AnswerStandardOption(argc, argv, std::cout)) return *answered;
  BreakWatch watch(InstallBreakHandlers());

  const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  std::unique_ptr<Screen> screen;
  if (output_is_terminal && !dumb) {
    screen = std::make_unique<TerminalScreen>(STDOUT_FILENO, ColourModeFromEnvironment());
  } else {
    screen = std::make_unique<TranscriptScreen>(STDOUT_FILENO);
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
  FolderLock lock(files, names);

  // On the terminal of the screens a diagnostic line would land in the middle
  // of them: there it waits until the screen is left.
  const bool hold_diagnostics = output_is_terminal && isatty(STDERR_FILENO) == 1;
  std::ostringstream held;
  std::ostream& diagnostics = hold_diagnostics ? held : std::cerr;

  Services services{console, channels, finder, shell, lock, watch, diagnostics};
  Run run(services, TakeCommandLine(argc, argv));
  const int status = run.Execute();
  screen->Restore();
  if (hold_diagnostics) std::cerr << held.str() << std::flush;
  return status;
}
