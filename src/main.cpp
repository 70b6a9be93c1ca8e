// Wires the real services to the run.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "run/run.h"
#include "run/options.h"
#include "services/stdin_keyboard.h"
#include "services/terminal_screen.h"
#include "services/transcript_screen.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace paklist;
  BreakWatch watch(InstallBreakHandlers());

  const bool output_is_terminal = isatty(STDOUT_FILENO) == 1;
  const char* term = std::getenv("TERM");
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  std::unique_ptr<Screen> screen;
  if (output_is_terminal && !dumb) {
    screen = std::make_unique<TerminalScreen>(STDOUT_FILENO, std::getenv("NO_COLOR") == nullptr);
  } else {
    screen = std::make_unique<TranscriptScreen>(STDOUT_FILENO);
  }
  StdinKeyboard keyboard(STDIN_FILENO, output_is_terminal && isatty(STDIN_FILENO) == 1, watch);
  Console console(*screen, keyboard, watch);
  DosNames names(DriveMap::FromEnvironment(environ));
  TextChannels channels(names, watch);
  FileFinder finder(names);
  CommandShell shell(names, console, watch);
  FolderLock lock(names, watch);

  Services services{console, channels, finder, shell, lock, watch, std::cerr};
  Run run(services, TakeCommandLine(argc, argv));
  const int status = run.Execute();
  screen->Restore();
  return status;
}
