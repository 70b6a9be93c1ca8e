// SPDX-License-Identifier: MIT
#include "stage/command_shell.h"

#include <string>
#include <vector>

#include "services/text.h"
#include "texts/texts.h"

namespace paklist {
namespace {

std::vector<std::string_view> SplitAtBlanks(std::string_view command) {
  std::vector<std::string_view> words;
  while (!command.empty()) {
    auto start = command.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    command.remove_prefix(start);
    auto end = std::min(command.find(' '), command.size());
    words.push_back(command.substr(0, end));
    command.remove_prefix(end);
  }
  return words;
}

bool IsWord(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (UpperAscii(word[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

void CommandShell::RunCommand(std::string_view command) { Run(command, std::nullopt); }

void CommandShell::RunCommand(std::string_view command, const FileIdentity& unchanged_target) {
  Run(command, unchanged_target);
}

void CommandShell::Run(std::string_view command,
                       const std::optional<FileIdentity>& unchanged_target) {
  watch_.Check();
  std::vector<std::string_view> words = SplitAtBlanks(command);
  const std::size_t wanted = words.empty()              ? 0
                             : IsWord(words[0], "COPY") ? 3
                             : IsWord(words[0], "DEL")  ? 2
                                                        : 0;
  if (wanted == 0) Refuse(texts::kBadCommand, {});
  if (words.size() < wanted) Refuse(texts::kParameterMissing, {});
  if (words.size() > wanted) {
    Refuse(Join({texts::kTooManyParameters, words[wanted]}), words[wanted]);
  }
  if (wanted == 3) {
    Copy(words[1], words[2], unchanged_target);
  } else {
    Delete(words[1]);
  }
}

void CommandShell::Copy(std::string_view from, std::string_view to,
                        const std::optional<FileIdentity>& unchanged_target) {
  std::string from_path;
  std::string to_path;
  try {
    from_path = names_.HostPath(from);
  } catch (const RunError& error) {
    Fail(error, from);
  }
  try {
    to_path = names_.HostPath(to);
    files_.Copy(from_path, to_path, unchanged_target);
  } catch (const RunError& error) {
    Fail(error, error.file() == from_path ? from : to);
  }
  console_.PrintLine(texts::kFileCopied);
}

void CommandShell::Delete(std::string_view name) {
  try {
    files_.Remove(names_.HostPath(name));
  } catch (const RunError& error) {
    Fail(error, name);
  }
}

void CommandShell::Refuse(std::string_view message, std::string_view name) {
  console_.PrintLine(message);
  RaiseError(error::kIllegalFunctionCall, std::string(name));
}

void CommandShell::Fail(const RunError& error, std::string_view name) {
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
  RaiseError(error.number(), error.file().empty() ? std::string(name) : error.file(),
             error.cause());
}

}  // namespace paklist
