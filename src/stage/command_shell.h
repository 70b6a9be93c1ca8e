// SPDX-License-Identifier: MIT
// The command interpreter, built in: it understands "COPY a b" (the word in
// any letter case, arguments split at blanks, a name that holds blanks in
// double quotes) and nothing else, and answers on the console as DOS's did. No shell and no other
// program is ever started, so no text read from a file can make the program run anything.
#ifndef PAKLIST_STAGE_COMMAND_SHELL_H_
#define PAKLIST_STAGE_COMMAND_SHELL_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

class CommandShell;

// A COPY begun by CommandShell::StartCopy: its bytes go in while the run
// goes on (FileSystem::BeginCopy). Dropped unfinished, it stops and leaves
// nothing.
class RunningCopy {
 public:
  RunningCopy(CommandShell& shell, std::unique_ptr<CopyUnderWay> copy, std::string from_path,
              std::string from, std::string to)
      : shell_(shell),
        copy_(std::move(copy)),
        from_path_(std::move(from_path)),
        from_(std::move(from)),
        to_(std::move(to)) {}

  // Waits for the copy, puts it in place and answers as the interpreter
  // does; a failure is answered as the interpreter answers one, then
  // raised.
  void Finish();

 private:
  CommandShell& shell_;
  std::unique_ptr<CopyUnderWay> copy_;
  std::string from_path_;
  std::string from_;  // the names as the command gave them
  std::string to_;
};

// A COPY onto the board's file, begun by CommandShell::StartReplace: the new
// file stands ready beside its target, and nothing else has changed.
class ReplacingCopy {
 public:
  ReplacingCopy(CommandShell& shell, std::unique_ptr<Replacement> replacement, std::string to)
      : shell_(shell), replacement_(std::move(replacement)), to_(std::move(to)) {}

  // The instant the target is replaced (Replacement::Swap). A failure is
  // answered as the interpreter answers one, then raised, the target as
  // it was.
  void Swap();
  // Once replaced, what is left of the copy (Replacement::Finish): what
  // could not be done, which raises nothing.
  std::vector<RunError> Finish() { return replacement_->Finish(); }
  // The interpreter's answer to a COPY that went through; raises as the
  // console does.
  void Answer();

 private:
  CommandShell& shell_;
  std::unique_ptr<Replacement> replacement_;
  std::string to_;  // as the command named it
};

class CommandShell {
 public:
  CommandShell(FileSystem& files, DosNames& names, Console& console, const BreakWatch& watch)
      : files_(files), names_(names), console_(console), watch_(watch) {}

  // Runs the command to its end; its messages go to the console. A command
  // that does not do its work raises, after its message: 5 for one the
  // interpreter refuses, else the failure of the file operation. A COPY
  // makes its target a copy of the program's own (FileSystem::BeginCopy).
  void RunCommand(std::string_view command) { StartCopy(command).Finish(); }
  // Begins the COPY the command asks for, and returns it once what can be
  // looked at first has been: the caller finishes it. Refuses and fails as
  // RunCommand does.
  RunningCopy StartCopy(std::string_view command);
  // Begins a COPY that replaces the board's file that is its target, only
  // while it is still as the run `read` it (FileSystem::Replace), and
  // returns it: the caller swaps it in, so it sees the instant the target
  // is replaced. Refuses and fails as RunCommand does.
  ReplacingCopy StartReplace(std::string_view command, const AsRead& read);
  // The same, for a COPY whose new file `begun` was written as its source
  // was (FileSystem::BeginReplace): it is completed instead of copied.
  ReplacingCopy StartReplace(std::string_view command, const AsRead& read,
                             std::unique_ptr<BegunReplacement> begun);

 private:
  friend class ReplacingCopy;
  friend class RunningCopy;

  // The two names of a COPY command; refuses any other command.
  struct CopyNames {
    std::string from;
    std::string to;
  };
  CopyNames Parse(std::string_view command);
  std::string HostPathOf(std::string_view name);
  [[noreturn]] void Refuse(std::string_view message, std::string_view name);
  [[noreturn]] void Fail(const RunError& error, std::string_view name);

  FileSystem& files_;
  DosNames& names_;
  Console& console_;
  const BreakWatch& watch_;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_COMMAND_SHELL_H_
