// SPDX-License-Identifier: MIT
#include "stage/command_shell.h"

#include <string>
#include <vector>

#include "services/text.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// Carries out a COPY command. Parse splits the command and checks its form, HostPathOf turns each
// DOS name into a host path, and the FileSystem then begins the copy or the replacement, which a
// RunningCopy or ReplacingCopy carries to its end. The names as the command gave them travel along
// beside the host paths, because the messages are worded with them. A refusal or a failed file
// operation is printed on the console first and raised as a RunError after that.
constexpr char kQuote = '"';

// Words end at blanks, except between double quotes, which are not part of
// the word. A quote left open runs to the end of the command.
std::vector<std::string> SplitWords(std::string_view command) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < command.size()) {
    if (command[at] == ' ') {
      ++at;
      continue;
    }
    std::string word;
    // A quote may open or close in the middle of a word: a"b c"d gives the one word ab cd. Two
    // quotes with nothing between them give an empty word, which still counts as an argument.
    for (bool quoted = false; at < command.size() && (quoted || command[at] != ' '); ++at) {
      if (command[at] == kQuote) {
        quoted = !quoted;
      } else {
        word.push_back(command[at]);
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Only the first argument is folded to upper case, so the second must be given in upper case
// already.
bool IsWord(std::string_view word, std::string_view upper) {
  if (word.size() != upper.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (UpperAscii(word[i]) != upper[i]) return false;
  }
  return true;
}

}  // namespace

std::string CommandWord(std::string_view name) {
  if (name.find(kQuote) != std::string_view::npos) {
    throw RunError(error::kBadFileName, {}, ErrorCause::kDoubleQuote).Named(name);
  }
  if (name.find(' ') == std::string_view::npos) return std::string(name);
  return Join({std::string_view(&kQuote, 1), name, std::string_view(&kQuote, 1)});
}

RunningCopy CommandShell::StartCopy(std::string_view command) {
  CopyNames names = Parse(command);
  std::string from_path = HostPathOf(names.from);
  const std::string to_path = HostPathOf(names.to);
  std::unique_ptr<CopyUnderWay> copy;
  try {
    copy = files_.BeginCopy(from_path, to_path);
  } catch (const RunError& error) {
    // The host path in the error tells which of the two files failed; one that is not the source's
    // is put down to the target. Fail does not return, so past this block the copy has begun.
    Fail(error, error.host_path() == from_path ? names.from : names.to);
  }
  // The source's host path goes along so that Finish can make the same comparison when the copy
  // fails later.
  return RunningCopy(*this, std::move(copy), std::move(from_path), std::move(names.from),
                     std::move(names.to));
}

void RunningCopy::Finish() {
  try {
    copy_->Finish();
  } catch (const RunError& error) {
    shell_.Fail(error, error.host_path() == from_path_ ? from_ : to_);
  }
  shell_.console_.PrintLine(texts::kFileCopied);
}

ReplacingCopy CommandShell::StartReplace(std::string_view command, const AsRead& read) {
  CopyNames names = Parse(command);
  const std::string from_path = HostPathOf(names.from);
  const std::string to_path = HostPathOf(names.to);
  std::unique_ptr<Replacement> replacement;
  try {
    replacement = files_.Replace(from_path, to_path, read);
  } catch (const RunError& error) {
    Fail(error, error.host_path() == from_path ? names.from : names.to);
  }
  return ReplacingCopy(*this, std::move(replacement), std::move(names.to));
}

ReplacingCopy CommandShell::StartReplace(std::string_view command, const AsRead& read,
                                         std::unique_ptr<BegunReplacement> begun) {
  CopyNames names = Parse(command);
  const std::string from_path = HostPathOf(names.from);
  const std::string to_path = HostPathOf(names.to);
  try {
    begun->Complete(from_path, read);
  } catch (const RunError& error) {
    Fail(error, error.host_path() == from_path ? names.from : names.to);
  }
  return ReplacingCopy(*this, std::move(begun), std::move(names.to));
}

CommandShell::CopyNames CommandShell::Parse(std::string_view command) {
  watch_.Check();
  std::vector<std::string> words = SplitWords(command);
  constexpr std::size_t kCopyWords = 3;
  // Refuse does not return, so each check can rely on the one before it, and past them there are
  // exactly three words for the moves below. Of a command with more, the first one too many,
  // words[3], is named.
  if (words.empty() || !IsWord(words[0], "COPY")) Refuse(texts::kBadCommand, {});
  if (words.size() < kCopyWords) Refuse(texts::kParameterMissing, {});
  if (words.size() > kCopyWords) {
    Refuse(Join({texts::kTooManyParameters, words[kCopyWords]}), words[kCopyWords]);
  }
  return {std::move(words[1]), std::move(words[2])};
}

std::string CommandShell::HostPathOf(std::string_view name) {
  try {
    return names_.HostPath(name);
  } catch (const RunError& error) {
    Fail(error, name);
  }
}

void CommandShell::Refuse(std::string_view message, std::string_view name) {
  console_.PrintLine(message);
  // The error number is the same for each refusal; which one it was is told only by the message
  // just printed.
  throw RunError(error::kIllegalFunctionCall).Named(name);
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
  // The caught error is const, so a copy of it takes the name the command used.
  RunError named = error;
  throw named.Named(name);
}

void ReplacingCopy::Swap() {
  try {
    replacement_->Swap();
  } catch (const RunError& error) {
    // The source's name is not kept this far, so a failed swap is laid to the target whatever path
    // the error holds.
    shell_.Fail(error, to_);
  }
}

void ReplacingCopy::Answer() { shell_.console_.PrintLine(texts::kFileCopied); }

}  // namespace paklist
