// SPDX-License-Identifier: MIT
#include "services/command_shell.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "services/durable_copy.h"
#include "services/host_errors.h"
#include "services/run_error.h"
#include "services/text.h"
#include "texts.h"

namespace paklist {
namespace {

// The words are views into `command`, so they stay valid only as long as its text does. Only the
// space character splits; a run of spaces counts as one gap, so "COPY  a b" gives three words, and
// an empty or blank command gives none.
std::vector<std::string_view> SplitAtBlanks(std::string_view command) {
  std::vector<std::string_view> words;
  while (!command.empty()) {
    auto start = command.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    command.remove_prefix(start);
    // After the last word `find` gives npos; the minimum turns that into the remaining length, so
    // `remove_prefix` stays in range and the loop ends.
    auto end = std::min(command.find(' '), command.size());
    words.push_back(command.substr(0, end));
    command.remove_prefix(end);
  }
  return words;
}

// `upper` must already be in upper case, since only `word` is folded.
bool IsWord(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (UpperAscii(word[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

CommandOutcome CommandShell::RunCommand(std::string_view command,
                                        const FileIdentity* unchanged_target) {
  watch_.Check();
  std::vector<std::string_view> words = SplitAtBlanks(command);
  // The count includes the command word itself: COPY with two names makes 3, DEL with one makes 2,
  // and 0 marks a command that isn't known or is blank.
  const std::size_t wanted = words.empty()              ? 0
                             : IsWord(words[0], "COPY") ? 3
                             : IsWord(words[0], "DEL")  ? 2
                                                        : 0;
  if (wanted == 0) return Refuse(texts::kBadCommand, {});
  if (words.size() < wanted) return Refuse(texts::kParameterMissing, {});
  // The first word too many is the one reported: for "DEL a b" that is words[2], "b".
  if (words.size() > wanted) {
    return Refuse(Join({texts::kTooManyParameters, words[wanted]}), std::string(words[wanted]));
  }
  return wanted == 3 ? Copy(words[1], words[2], unchanged_target) : Delete(words[1]);
}

// The source name is resolved in a try block of its own, so a failure there is reported against
// `from` and the target is not looked at.
CommandOutcome CommandShell::Copy(std::string_view from, std::string_view to,
                                  const FileIdentity* unchanged) {
  std::string from_path;
  std::string to_path;
  try {
    from_path = names_.HostPath(from);
  } catch (const RunError& error) {
    return Failed(error, from);
  }
  try {
    to_path = names_.HostPath(to);
    CopyFileDurably(from_path, to_path, watch_, unchanged);
  } catch (const RunError& error) {
    // The copy works on host paths, so the path in the error tells which of the two names to show;
    // anything but the source path is put down to the target.
    return Failed(error, error.file() == from_path ? from : to);
  }
  console_.PrintLine(texts::kFileCopied);
  return {};
}

CommandOutcome CommandShell::Delete(std::string_view name) {
  try {
    std::string path = names_.HostPath(name);
    // A file that is already gone counts as deleted, so ENOENT gives success without a message.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) RaiseHostError(errno, path);
  } catch (const RunError& error) {
    return Failed(error, name);
  }
  return {};
}

CommandOutcome CommandShell::Refuse(std::string_view message, const std::string& name) {
  console_.PrintLine(message);
  return {error::kIllegalFunctionCall, name, {}};
}

// The console shows the name as the command spelled it, while the outcome carries the error's own
// file when it has one and falls back to that name otherwise.
CommandOutcome CommandShell::Failed(const RunError& error, std::string_view name) {
  std::string message;
  switch (error.number()) {
    case error::kFileNotFound: message = Join({texts::kFileNotFound, name}); break;
    case error::kPathNotFound: message = Join({texts::kPathNotFound, name}); break;
    case error::kPermissionDenied:
    case error::kAccessError: message = Join({texts::kAccessDenied, name}); break;
    case error::kDiskFull: message = std::string(texts::kDiskSpace); break;
    default: message = Join({texts::ErrorText(error.number()), texts::kNameSeparator, name});
  }
  console_.PrintLine(message);
  return {error.number(), error.file().empty() ? std::string(name) : error.file(), error.detail()};
}

void RaiseUnlessSucceeded(const CommandOutcome& outcome) {
  if (!outcome.succeeded()) RaiseError(outcome.error, outcome.file, outcome.detail);
}

}  // namespace paklist
