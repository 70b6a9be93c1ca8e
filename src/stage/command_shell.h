// SPDX-License-Identifier: MIT
// The command interpreter, built in: it understands "COPY a b" (the word in
// any letter case, arguments split at blanks, a name that holds blanks in
// double quotes) and nothing else, and answers on the console as DOS's did. No shell and no other
// program is ever started, so no text read from a file can make the program run anything.
#ifndef PAKLIST_STAGE_COMMAND_SHELL_H_
#define PAKLIST_STAGE_COMMAND_SHELL_H_

#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/console.h"
#include "services/dos_names.h"
#include "services/file_identity.h"
#include "services/file_system.h"
#include "services/run_error.h"

namespace paklist {

// `name` as one word of a command: in double quotes when it holds a blank.
// A name that holds the quote itself can't be one word, and raises "Bad file
// name" (ErrorCause::kDoubleQuote).
std::string CommandWord(std::string_view name);

class CommandShell {
 public:
  CommandShell(FileSystem& files, DosNames& names, Console& console, const BreakWatch& watch)
      : files_(files), names_(names), console_(console), watch_(watch) {}

  // Runs the command to its end; its messages go to the console. A command
  // that does not do its work raises, after its message: 5 for one the
  // interpreter refuses, else the failure of the file operation. A COPY
  // makes its target a copy of the program's own (FileSystem::Copy).
  void RunCommand(std::string_view command);
  // As above, but a COPY replaces the board's file that is its target, and
  // only while it is still as the run `read` it (FileSystem::Replace).
  void RunCommand(std::string_view command, const AsRead& read);

 private:
  void Run(std::string_view command, const AsRead* read);
  void Copy(std::string_view from, std::string_view to, const AsRead* read);
  [[noreturn]] void Refuse(std::string_view message, std::string_view name);
  [[noreturn]] void Fail(const RunError& error, std::string_view name);

  FileSystem& files_;
  DosNames& names_;
  Console& console_;
  const BreakWatch& watch_;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_COMMAND_SHELL_H_
