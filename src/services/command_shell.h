// SPDX-License-Identifier: MIT
// The command interpreter, built in: it understands "COPY a b" and "DEL a"
// (the word in any letter case, arguments split at blanks) and nothing else.
// No shell and no other program is ever started, so no text read from a file
// can make the program run anything.
#ifndef PAKLIST_SERVICES_COMMAND_SHELL_H_
#define PAKLIST_SERVICES_COMMAND_SHELL_H_

#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/console.h"
#include "services/dos_names.h"
#include "services/file_identity.h"

namespace paklist {

// Whether a command did its work; when not, the error number and file that
// say why.
struct CommandOutcome {
  int error = 0;
  std::string file;
  std::string detail;
  bool succeeded() const { return error == 0; }
};

class CommandShell {
 public:
  CommandShell(DosNames& names, Console& console, const BreakWatch& watch)
      : names_(names), console_(console), watch_(watch) {}

  // Runs the command to its end; its messages go to the console. With
  // `unchanged_target`, a COPY replaces its target only while the target is
  // still that file in that state.
  CommandOutcome RunCommand(std::string_view command,
                            const FileIdentity* unchanged_target = nullptr);

 private:
  CommandOutcome Copy(std::string_view from, std::string_view to, const FileIdentity* unchanged);
  CommandOutcome Delete(std::string_view name);
  CommandOutcome Refuse(std::string_view message, const std::string& name);
  CommandOutcome Failed(const class RunError& error, std::string_view name);

  DosNames& names_;
  Console& console_;
  const BreakWatch& watch_;
};

// Raises the outcome's error when the command did not do its work.
void RaiseUnlessSucceeded(const CommandOutcome& outcome);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_COMMAND_SHELL_H_
