// SPDX-License-Identifier: MIT
// The lock that makes the runs of a board's nodes take turns at the
// personal files folder, whose PAKLIST.NEW and PAKLIST.OLD they share. It
// is a record lock on PAKLIST.LCK in that folder (FileSystem::LockFile),
// which every machine that shares the folder over NFS or SMB honours.
//
// While it is held, nothing the run writes to the screen or the log may
// wait for the caller's terminal: every other node would wait with it. So
// the output is held back from the moment the lock is taken and goes out,
// in order, once it has been let go.
#ifndef PAKLIST_STAGE_NODE_LOCK_H_
#define PAKLIST_STAGE_NODE_LOCK_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/console.h"
#include "services/dos_names.h"
#include "services/file_system.h"
#include "services/outlet.h"
#include "services/wait_clock.h"
#include "stage/board_files.h"

namespace paklist {

// The run that holds the lock, as it wrote itself into the lock file.
struct LockHolder {
  std::string host;
  std::string process;
};

// What a run writes into the lock file once it holds the lock: its host's
// name and its process id, "node2 4711" and a line end.
std::string HolderText(std::string_view host, std::int64_t process);
// The holder a lock file's text names, or nothing when it names none.
std::optional<LockHolder> ParseHolder(std::string_view text);

class NodeLock {
 public:
  // How long the wait goes on before the caller is told why the screen is
  // still, and how often the lock is tried meanwhile.
  static constexpr std::chrono::seconds kNoticeAfter{1};
  static constexpr std::chrono::milliseconds kRetry{20};

  // `output` is what is held back while the lock is held.
  NodeLock(FileSystem& files, DosNames& names, Console& console, HoldableOutput& output,
           WaitClock& clock, const BreakWatch& watch)
      : files_(files),
        names_(names),
        console_(console),
        output_(output),
        clock_(clock),
        watch_(watch) {}
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;

  // Takes the lock on the board's lock file, made like the directory file
  // (or its folder) when it is missing, and writes this run into it. A lock
  // on a file that the name no longer names is let go and taken again on
  // the one it names. Waits up to
  // `patience` for the run that holds it, showing kWaitingForNode once the
  // wait has lasted kNoticeAfter; a break ends the wait. Raises "Permission
  // denied" (StageCause::kLockBusy, with the holder's text as found()) when
  // the wait runs out. What it raises is named with the lock file's name.
  void Acquire(const BoardFiles& board, std::chrono::milliseconds patience);
  // Lets go of the lock, then of the output held back, which goes out now
  // (and may raise as the console does). Nothing happens when nothing is
  // held.
  void Release();
  bool Held() const { return held_ != nullptr; }
  // Raises "Permission denied" (StageCause::kLockLost, named with the lock
  // file's name) when the lock file's name no longer names the file held:
  // it was removed meanwhile, and another run may hold the one that took
  // its name. Nothing happens when nothing is held.
  void CheckStillHeld();

 private:
  std::optional<FileStatus> MadeLike(const BoardFiles& board, const std::string& path);
  bool StillNamed(const std::string& path, LockFile& file);

  FileSystem& files_;
  DosNames& names_;
  Console& console_;
  HoldableOutput& output_;
  WaitClock& clock_;
  const BreakWatch& watch_;
  std::unique_ptr<LockFile> held_;
  std::string held_path_;
  std::string held_name_;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_NODE_LOCK_H_
