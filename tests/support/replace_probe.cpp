// SPDX-License-Identifier: MIT
// One Replace by the machine's file system in a process of its own, so that a
// test can trace it and act at one of its system calls:
//   paklist_replace_probe FROM TO COPY
// TO is taken as read (with COPY holding its bytes) when the probe starts.
// The line "replacing" comes right before the Replace and its steps; then
// "replaced", or the number and the cause of what its steps raised, or of
// the first thing its Finish could not do.
#include <csignal>
#include <iostream>
#include <memory>
#include <vector>

#include "services/break_watch.h"
#include "services/posix_file_system.h"
#include "services/run_error.h"

int main(int argc, char** argv) {
  using namespace paklist;
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " FROM TO COPY\n";
    return 2;
  }
  volatile std::sig_atomic_t no_break = 0;
  const BreakWatch watch(no_break);
  PosixFileSystem files(watch);
  const AsRead read{files.LookAt(argv[2], Links::kFollow).status.identity, argv[3]};
  std::cout << "replacing" << std::endl;
  try {
    const std::unique_ptr<Replacement> replacement = files.Replace(argv[1], argv[2], read);
    replacement->Swap();
    const std::vector<RunError> left = replacement->Finish();
    if (!left.empty()) throw left.front();
    std::cout << "replaced\n";
  } catch (const RunError& error) {
    std::cout << error.number() << ' ' << static_cast<int>(error.cause()) << '\n';
  }
  return 0;
}
