// SPDX-License-Identifier: MIT
// The scan on any directory bytes, on an in-memory file system: PAKLIST.NEW
// is the directory byte for byte, but for the flag of each taken entry
// ("*" to "!", and only on a line waiting for the caller), a LF after each
// CR alone of a DOS file (not after a CR that follows a LF of the text: the
// model keeps that one in its line), and the file's own line end after a
// last line that had none; from a Ctrl-Z on, every byte comes through
// unchanged. The list names as many entries as were taken, then EPILOG, or
// is not there.
//
// Input: byte 0 says the line ends (0 the file's own, 1 DOS, 2 Unix); the
// caller's name runs to the first LF after it; the directory is the rest.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "directory/scan.h"
#include "fuzz_check.h"
#include "services/outlet.h"
#include "services/process_identity.h"
#include "services/run_error.h"
#include "services/text.h"
#include "services/wait_clock.h"
#include "stage/command_shell.h"
#include "stage/node_lock.h"
#include "support/line_model.h"
#include "support/memory_file_system.h"
#include "support/memory_screen.h"

namespace paklist {
namespace {

using testing::MemoryFileSystem;

constexpr std::size_t kFlagColumn = 105;
constexpr std::string_view kFolder = "/p/";

class NoKeyboard : public Keyboard {
 public:
  void Pause(std::chrono::milliseconds) override {}
  void DiscardWaiting() override {}
  void TakeKey() override {}
  bool Interactive() const override { return false; }
};

// Where the flag column of a line is among its bytes, NULs and all.
std::size_t FlagByte(std::string_view bytes) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0' && seen++ == kFlagColumn - 1) return i;
  }
  return std::string_view::npos;
}

bool WaitingFor(std::string_view text, std::string_view caller) {
  if (text.size() < kFlagColumn || text[kFlagColumn - 1] != '*') return false;
  return TrimBlanks(text.substr(73, 31)) == caller;
}

std::size_t CountLines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string_view::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  return lines;
}

}  // namespace
}  // namespace paklist

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace paklist;
  if (size < 1) return 0;
  const LineEnds ends = data[0] % 3 == 0   ? LineEnds::kFirstEnd
                        : data[0] % 3 == 1 ? LineEnds::kDos
                                           : LineEnds::kUnix;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t newline = input.find('\n');
  if (newline == std::string_view::npos) return 0;
  const std::string caller(input.substr(0, newline));
  const std::string_view directory = input.substr(newline + 1);
  const testing::ModelFile model = testing::ModelLines(directory, ends);

  MemoryFileSystem files;
  files.SetCurrentFolder("/node");
  files.WriteFile(std::string(kFolder) + "DIR", directory);
  // Every entry's file is there, so whatever is waiting may be listed.
  for (const testing::ModelLine& line : model.lines) {
    const std::string name(TrimTrailingBlanks(std::string_view(line.text).substr(0, 12)));
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
      continue;
    }
    if (!files.Exists(std::string(kFolder) + name))
      files.WriteFile(std::string(kFolder) + name, "");
  }

  volatile std::sig_atomic_t no_break = 0;
  BreakWatch watch(no_break);
  testing::MemoryScreen screen;
  NoKeyboard keyboard;
  Console console(screen, keyboard, watch);
  DosNames names(files, DriveMap());
  TextFiles text_files(files, names, watch);
  FileFinder finder(files, names);
  CommandShell shell(files, names, console, watch);
  OutputGroup no_output({});
  SteadyWaitClock clock;
  NodeLock lock(files, names, console, no_output, clock, watch);
  std::ostringstream diagnostics;
  StringSink output;              // written by a dry run only
  PosixProcessIdentity identity;  // never asked: the backup is not run here
  Services services{console, files, names,       text_files, finder, shell,
                    lock,    watch, diagnostics, identity,   output};
  RunContext run(services);
  run.state.PersonalFilesPath = std::string(kFolder);
  run.state.PersonalFms = "DIR";
  run.state.Files = BoardFiles::Named(run.state.PersonalFilesPath, run.state.PersonalFms);
  run.state.CallerName = caller;
  run.state.LineEndRule = ends;
  try {
    OpenDirectoryFiles(run);
    ScanDirectory(run);
    FinishScan(run);
  } catch (const RunError& e) {
    FUZZ_CHECK(e.number() == error::kIllegalFunctionCall);  // a line longer than a text
    return 0;
  }

  // An entry's file may be PAKLIST.NEW in another letter case: the names
  // rule makes that the work file, as it would on DOS.
  const std::string written = files.ReadFile(names.HostPath(run.state.Files.NewDirectory)).value();
  std::size_t at = 0;
  std::uint64_t taken = 0;
  for (const testing::ModelLine& line : model.lines) {
    FUZZ_CHECK(written.size() >= at + line.bytes.size());
    const std::string_view out = std::string_view(written).substr(at, line.bytes.size());
    const std::size_t flag =
        WaitingFor(line.text, caller) ? FlagByte(line.bytes) : std::string::npos;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i == flag && out[i] == '!') {
        ++taken;
        continue;
      }
      FUZZ_CHECK(out[i] == line.bytes[i]);
    }
    at += line.bytes.size();
    std::string_view added;
    if (line.end == LineEnd::kCr) added = "\n";
    if (line.end == LineEnd::kNone) {
      added = model.convention == LineEnds::kUnix ? "\n" : "\r\n";
    }
    FUZZ_CHECK(std::string_view(written).substr(at, added.size()) == added);
    at += added.size();
  }
  FUZZ_CHECK(std::string_view(written).substr(at) == model.rest);
  FUZZ_CHECK(run.state.ListedCount == taken);

  const std::optional<std::string> list = files.ReadFile("/node/PAKLIST.LST");
  const std::optional<std::string> record = files.ReadFile("/node/PAKLIST.DLV");
  if (taken == 0) {
    FUZZ_CHECK(!list && !record);
  } else {
    FUZZ_CHECK(list && CountLines(*list) == taken + 1);
    FUZZ_CHECK(list->ends_with(std::string(kFolder) + "EPILOG\r\n"));
    // Its heading (title, caller, directory), then a line for each entry
    // taken; every byte that could end a line is escaped.
    FUZZ_CHECK(record && static_cast<std::size_t>(
                             std::count(record->begin(), record->end(), '\n')) == taken + 3);
  }
  // The list and its record, and no temporary file of either left.
  FUZZ_CHECK(files.Names("/node").size() == (taken == 0 ? 0u : 2u));
  return 0;
}
