// SPDX-License-Identifier: MIT
// The machine's file system, for tests of what runs on real disks, with a
// break flag of its own that nothing sets unless the test does.
#ifndef PAKLIST_TESTS_SUPPORT_REAL_FILE_SYSTEM_H_
#define PAKLIST_TESTS_SUPPORT_REAL_FILE_SYSTEM_H_

#include <csignal>

#include "services/break_watch.h"
#include "services/posix_file_system.h"

namespace paklist::testing {

struct RealFileSystem {
  volatile std::sig_atomic_t break_flag = 0;
  BreakWatch watch{break_flag};
  PosixFileSystem files{watch};
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_REAL_FILE_SYSTEM_H_
