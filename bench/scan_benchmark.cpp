// SPDX-License-Identifier: MIT
// The scan's inner loop in bytes of directory per second: the real
// OpenDirectoryFiles, ScanDirectory and FinishScan on a directory file in a
// scratch folder (tmpfs when there is one, so the disk stays out of it), and
// the line rule alone on bytes in memory.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "directory/scan.h"
#include "services/console.h"
#include "services/dos_names.h"
#include "services/file_finder.h"
#include "services/line_reader.h"
#include "services/outlet.h"
#include "services/posix_file_system.h"
#include "services/process_identity.h"
#include "services/silent_screen.h"
#include "services/text_files.h"
#include "services/wait_clock.h"
#include "stage/command_shell.h"
#include "stage/node_lock.h"
#include "stage/run_context.h"

namespace paklist {
namespace {

constexpr std::string_view kCaller = "JOHN SMITH";

// Directory lines like a board's: 105 columns and CR LF, one in a thousand
// waiting for the caller.
std::string DirectoryBytes(int lines) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(lines) * 107);
  char line[160];
  for (int i = 1; i <= lines; ++i) {
    const bool caller = i % 1000 == 0;
    std::snprintf(line, sizeof line, "F%07d.ZIP%10d  %02d-%02d-%02d  %-39s%-31s%c\r\n", i,
                  (i * 7919) % 9999991, i % 12 + 1, i % 28 + 1, 90 + i % 10, "Personal download",
                  caller ? "JOHN SMITH" : "MARY JONES", caller || i % 3 != 0 ? '*' : '!');
    bytes += line;
  }
  return bytes;
}

class NoKeyboard : public Keyboard {
 public:
  void Pause(std::chrono::milliseconds) override {}
  void DiscardWaiting() override {}
  void TakeKey() override {}
  bool Interactive() const override { return false; }
};

class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/paklist-bench.XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_ScanDirectory(benchmark::State& state) {
  const std::string directory = DirectoryBytes(static_cast<int>(state.range(0)));
  ScratchFolder folder;
  std::ofstream(folder.path() + "/PERSONAL.FMS", std::ios::binary) << directory;
  // PAKLIST.LST goes to the current folder.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());

  volatile std::sig_atomic_t no_break = 0;
  BreakWatch watch(no_break);
  SilentScreen screen;  // the scan shows nothing
  NoKeyboard keyboard;
  Console console(screen, keyboard, watch);
  PosixFileSystem files(watch);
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

  for (auto _ : state) {
    RunContext run(services);
    run.state.PersonalFilesPath = folder.path() + "/";
    run.state.PersonalFms = "PERSONAL.FMS";
    run.state.Files = BoardFiles::Named(run.state.PersonalFilesPath, run.state.PersonalFms);
    run.state.CallerName = kCaller;
    OpenDirectoryFiles(run);
    ScanDirectory(run);
    FinishScan(run);
    benchmark::DoNotOptimize(run.state.ListedCount);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(directory.size()));
  std::filesystem::current_path(previous);
}
BENCHMARK(BM_ScanDirectory)->Arg(200)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ReadLine(benchmark::State& state) {
  const std::string directory = DirectoryBytes(100000);
  KeptLine line;
  for (auto _ : state) {
    MemorySource source(directory);
    LineReader reader(source, LineEnds::kFirstEnd);
    std::size_t lines = 0;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(directory.size()));
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace paklist

BENCHMARK_MAIN();
