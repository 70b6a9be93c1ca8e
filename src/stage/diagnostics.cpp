// SPDX-License-Identifier: MIT
#include "stage/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "services/dos_names.h"
#include "services/text.h"
#include "stage/node_lock.h"
#include "stage/stage_cause.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// Words the log's lines and holds the escaping that the delivery record uses too. WriteDiagnostic
// builds its text from a RunError through WhatText and DetailText, while the notices bring their
// own words. They all go out through WriteLine, which puts the program's name and process id in
// front, escapes the rest so that one message stays one line, and flushes the stream. Unescaped
// turns escaped text back into bytes, or gives nothing when it finds a form it does not accept.
void WriteLine(std::ostream& out, std::string_view where, const std::string& rest) {
  out << texts::kProgram << '[' << getpid() << "]: " << Escaped(where) << ": " << Escaped(rest)
      << '\n';
  out.flush();
}

// For a few causes their words say what went wrong better than the number's
// text does.
std::string_view WhatText(const RunError& error) {
  switch (StageCauseOf(error)) {
    case StageCause::kNoConfigValue: return texts::kNoConfigValue;
    case StageCause::kConfigValueNotEnded: return texts::kConfigValueNotEnded;
    case StageCause::kNoDoorInfoOption: return texts::kNoDoorInfoOption;
    default: return texts::ErrorText(error.number());
  }
}

// Gives -1 for anything but a hex digit, which Unescaped takes as a broken escape. Digits above 9
// are read in either case, though AppendEscaped writes them in lower case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string LineText(std::size_t line) { return std::string(texts::kLine) + std::to_string(line); }

// What a cause of this program's adds to the number's text, or nothing.
std::string StageDetailText(const RunError& error) {
  switch (StageCauseOf(error)) {
    case StageCause::kLockBusy: {
      // The holder's details come as text inside the error. When they can't be read, the message
      // still says that another run has the lock, with the holder given as unknown.
      const std::optional<LockHolder> holder = ParseHolder(error.found());
      if (!holder) return Join({texts::kLockedByAnotherRun, texts::kHolderUnknown});
      return Join({texts::kLockedByAnotherRun, texts::kHeldByProcess, holder->process,
                   texts::kHeldOnHost, holder->host, texts::kHeldByLastWriter, texts::kHeldEnd});
    }
    case StageCause::kBadLineEnds: return std::string(texts::kBadLineEnds);
    case StageCause::kBadListForm: return std::string(texts::kBadListForm);
    case StageCause::kBadMatchRule: return std::string(texts::kBadMatchRule);
    case StageCause::kBadNameField: return std::string(texts::kBadNameField);
    case StageCause::kDirectoryHardLinked: return std::string(texts::kDirectoryHardLinked);
    case StageCause::kFolderOpenToOthers: return std::string(texts::kFolderOpenToOthers);
    case StageCause::kFolderOwnerUnknown:
      return Join({texts::kFolderOwnerUnknown, error.found(), texts::kFolderOwnerUnknownAfter});
    case StageCause::kOwnerNotBecome: return Join({texts::kOwnerNotBecome, error.found()});
    case StageCause::kLinkedFolderNotRoots: return std::string(texts::kLinkedFolderNotRoots);
    case StageCause::kLockLost: return std::string(texts::kLockLost);
    // Causes that WhatText already words, such as kNoConfigValue, end here and add nothing.
    default: return {};
  }
}

// What the cause adds to the number's text, or nothing.
std::string DetailText(const RunError& error) {
  // A stage cause goes first: once there is one, the error's general cause is not looked at, even
  // when StageDetailText has nothing to add.
  if (StageCauseOf(error) != StageCause::kNone) return StageDetailText(error);
  switch (error.cause()) {
    case ErrorCause::kLockFileIsLink: return std::string(texts::kLockFileIsLink);
    case ErrorCause::kLockFileIsFolder: return std::string(texts::kLockFileIsFolder);
    case ErrorCause::kLockFileNotPlain: return std::string(texts::kLockFileNotPlain);
    case ErrorCause::kLockFileUnopenable: return std::string(texts::kLockFileUnopenable);
    case ErrorCause::kLocksRefused: return std::string(texts::kLocksRefused);
    case ErrorCause::kNotRegularFile: return std::string(texts::kNotRegularFile);
    case ErrorCause::kTargetChanged: return std::string(texts::kDirectoryChanged);
    case ErrorCause::kSwappedOutLeft: return std::string(texts::kSwappedOutLeft);
    case ErrorCause::kDriveNotMapped: {
      const char drive = SplitDosName(error.name()).drive;
      // Without a drive letter in the name there is no variable to point to, so no detail is
      // given.
      if (drive == 0) return {};
      return std::string(texts::kDriveVariable) + UpperAscii(drive) + std::string(texts::kIsNotSet);
    }
    case ErrorCause::kSeveralFilesAnswer: return Join({error.found(), texts::kAlsoAnswers});
    case ErrorCause::kLineTooLong:
      return LineText(error.line()) + std::string(texts::kLongerThanAText);
    case ErrorCause::kDoubleQuote:
      // An error that carries no line number above 0 is worded as being about the name instead of
      // a line.
      return (error.line() > 0 ? LineText(error.line()) : std::string(texts::kTheName)) +
             std::string(texts::kHoldsDoubleQuote);
    case ErrorCause::kHoldsNul: return LineText(error.line()) + std::string(texts::kHoldsNul);
    case ErrorCause::kEndsBeforeLine:
      return std::string(texts::kEndsBeforeLine) + std::to_string(error.line());
    default: return {};
  }
}

}  // namespace

// Every byte below 32, 127 and every byte from 128 up as \xhh, and a
// backslash as \\, so that nothing a caller chose reaches a terminal raw
// (no encoding's control sequence gets through), and an escaped byte is
// never taken for a name that spells one.
std::string Escaped(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendEscaped(escaped, text);
  return escaped;
}

// Adds to a string the caller already has, so that RecordLine can build its line without a
// temporary copy of the entry.
void AppendEscaped(std::string& to, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto as_is = [](char c) {
    const auto code = static_cast<unsigned char>(c);
    // The backslash is printable but must not pass as it is, since it opens each escape.
    return c != '\\' && code >= 0x20 && code < 0x7f;
  };
  while (!text.empty()) {
    // The bytes that stand for themselves go in a run at a time.
    const std::size_t run =
        static_cast<std::size_t>(std::find_if_not(text.begin(), text.end(), as_is) - text.begin());
    to.append(text.substr(0, run));
    text.remove_prefix(run);
    // The run may have reached the end of the text, and front() below needs a byte to read.
    if (text.empty()) break;
    // The byte must be unsigned before it is shifted: 0xe9 then gives the digits e and 9, while a
    // negative char would index outside kHex.
    const auto code = static_cast<unsigned char>(text.front());
    if (text.front() == '\\') {
      to += "\\\\";
    } else {
      to += "\\x";
      to.push_back(kHex[code >> 4]);
      to.push_back(kHex[code & 0xf]);
    }
    text.remove_prefix(1);
  }
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto code = static_cast<unsigned char>(text[at]);
    // Escaped text is printable ASCII throughout, so a raw control byte or a byte from 127 up
    // shows that the text was not written by Escaped.
    if (code < 0x20 || code >= 0x7f) return std::nullopt;
    if (text[at] != '\\') {
      bytes.push_back(text[at]);
    } else if (at + 1 < text.size() && text[at + 1] == '\\') {
      bytes.push_back('\\');
      // The loop's own step passes one backslash of the pair, and this passes the other.
      ++at;
    } else if (at + 3 < text.size() && text[at + 1] == 'x' && HexValue(text[at + 2]) >= 0 &&
               HexValue(text[at + 3]) >= 0) {
      // For \x0a this is 0 * 16 + 10 = 10, a LF, which is kept; for \x41 it is 4 * 16 + 1 = 65, a
      // plain A, which is turned away below.
      const int value = HexValue(text[at + 2]) * 16 + HexValue(text[at + 3]);
      // A byte Escaped() leaves as it is was not written so.
      if (value >= 0x20 && value < 0x7f) return std::nullopt;
      bytes.push_back(static_cast<char>(value));
      // Together with the loop's own step this passes the four characters of the escape.
      at += 3;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

void WriteDiagnostic(std::ostream& out, std::string_view where, const RunError& error) {
  std::string line = std::string(WhatText(error)) + " (" + std::to_string(error.number()) + ")";
  const std::string& name = error.name();
  const std::string& host_path = error.host_path();
  if (!name.empty()) line += ": " + name;
  // The host path is added only where it differs from the name, so the same text is not printed
  // twice.
  if (!host_path.empty() && host_path != name) line += ": " + host_path;
  // The detail comes last and only when there is one, so a line never ends in a bare colon for
  // want of it.
  if (const std::string detail = DetailText(error); !detail.empty()) line += ": " + detail;
  WriteLine(out, where, line);
}

void WriteNotice(std::ostream& out, std::string_view where, std::string_view what,
                 std::string_view file) {
  // The text is joined raw, since WriteLine does the escaping; escaping the file name here too
  // would double its backslashes.
  WriteLine(out, where, std::string(what) + ": " + std::string(file));
}

void WriteNotice(std::ostream& out, std::string_view where, std::string_view what) {
  WriteLine(out, where, std::string(what));
}

std::string LinesLeftOutLine(std::uint64_t count) {
  std::ostringstream line;
  // Writing to a string stream gives the caller a line of the same form as the others, process id
  // and final LF included, without putting it on the log.
  WriteLine(line, texts::kLogPlace, std::to_string(count) + std::string(texts::kLinesLeftOut));
  return line.str();
}

}  // namespace paklist
