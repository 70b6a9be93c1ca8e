// SPDX-License-Identifier: MIT
// Follows a traced run through the two copies of the rotation (the backup to
// PAKLIST.OLD and the copy-back over the directory) by the files its system
// calls open and rename, so a test knows where each of its faults landed.
// The copy-back's new file is made as the scan's files are opened, and
// written beside PAKLIST.NEW during the scan; the copy-back itself begins
// when it opens PAKLIST.NEW to check the copy's source. The new file stands
// under the name beside the directory that it is swapped in from; the swap
// (or, where the file system can't swap, the rename of that name) is what
// replaces the directory.
//
// It is fed the stops of every thread, in the order the tracer shows them,
// and a phase is where the calls entered so far in any thread have brought
// the run. The backup's copy may be written by a thread of its own while
// the scan reads: its temporary file is made and renamed by the first
// thread, so kBackupCopy then spans the scan, and kScan is left with what
// follows the backup's rename.
#ifndef PAKLIST_TESTS_SUPPORT_ROTATION_WATCH_H_
#define PAKLIST_TESTS_SUPPORT_ROTATION_WATCH_H_

#include <fcntl.h>
#include <sys/syscall.h>

#include <string>

#include "support/traced_run.h"

namespace paklist::testing {

class RotationWatch {
 public:
  enum class Phase {
    kBeforeBackup,  // the backup's temporary file is not made yet
    kBackupCopy,    // made, not yet renamed to PAKLIST.OLD
    kScan,          // from the backup's rename to the copy-back's start
    kCopyBackCopy,  // the copy-back's new file being made ready, not yet swapped in
    kReplaced,      // the copy-back's swap has run
  };

  // Call at every stop, in order. Gives the phase the run is in as the
  // stopped system call is about to run.
  Phase See(const SyscallStop& stop) {
    if (fsync_entered_) durable_ = true;
    const Phase now = phase_;
    const std::string opened = PathArgument(stop, kOpens);
    const std::string renamed = PathArgument(stop, kRenames);
    if (IsBackup(opened)) {
      phase_ = Phase::kBackupCopy;
    } else if (phase_ == Phase::kScan && opened.ends_with("/PAKLIST.NEW") && OpensToRead(stop)) {
      phase_ = Phase::kCopyBackCopy;
    } else if (IsTemporary(renamed) && IsBackup(renamed)) {
      phase_ = Phase::kScan;
    } else if (renamed.ends_with(".paklist-swap")) {
      phase_ = Phase::kReplaced;
    } else if (phase_ == Phase::kReplaced && stop.number == SYS_fsync) {
      // The flush of the folder that makes the rename last.
      fsync_entered_ = true;
    }
    return now;
  }

  // The phase once the last system call seen has run.
  Phase Now() const { return phase_; }

  // Whether the folder's flush after the copy-back's rename has run to its
  // end: from then on a power cut must leave the new directory.
  bool Durable() const { return durable_; }

 private:
  enum Kind { kOpens, kRenames };

  static bool IsTemporary(const std::string& path) { return path.ends_with(".paklist-tmp"); }
  static bool IsBackup(const std::string& path) {
    return path.ends_with("/.PAKLIST.OLD.paklist-tmp");
  }

  // Whether an open is for reading only.
  static bool OpensToRead(const SyscallStop& stop) {
    const std::size_t flags = stop.number == SYS_openat ? 2 : 1;
    return (stop.args[flags] & O_ACCMODE) == O_RDONLY;
  }

  // The path that an open names, or the old name of a rename; empty for
  // other system calls.
  static std::string PathArgument(const SyscallStop& stop, Kind kind) {
    int argument = -1;
    if (kind == kOpens) {
#ifdef SYS_open
      if (stop.number == SYS_open) argument = 0;
#endif
      if (stop.number == SYS_openat) argument = 1;
#ifdef SYS_openat2
      if (stop.number == SYS_openat2) argument = 1;
#endif
    } else {
#ifdef SYS_rename
      if (stop.number == SYS_rename) argument = 0;
#endif
      if (stop.number == SYS_renameat || stop.number == SYS_renameat2) argument = 1;
    }
    if (argument < 0) return {};
    return ReadTracedString(stop.pid, stop.args[static_cast<std::size_t>(argument)]);
  }

  Phase phase_ = Phase::kBeforeBackup;
  bool fsync_entered_ = false;
  bool durable_ = false;
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_ROTATION_WATCH_H_
