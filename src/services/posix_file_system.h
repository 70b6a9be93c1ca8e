// SPDX-License-Identifier: MIT
// The machine's file system: POSIX calls, errno turned into the program's
// error numbers (host_errors.h). The durable copies (BeginCopy, Replace,
// LeftBehind, FlushFolder) are in durable_copy.cpp.
#ifndef PAKLIST_SERVICES_POSIX_FILE_SYSTEM_H_
#define PAKLIST_SERVICES_POSIX_FILE_SYSTEM_H_

#include <sys/stat.h>

#include "services/break_watch.h"
#include "services/fd.h"
#include "services/file_system.h"

namespace paklist {

// The room a write may take back on a full disk: the new file of the
// replace begun last (BeginReplace), until it is completed or gone. It is
// the file written last and needed last, so the others' writes come first.
class SpareRoom {
 public:
  void Offer(BegunReplacement* copy) { copy_ = copy; }
  void Withdraw(const BegunReplacement* copy) {
    if (copy_ == copy) copy_ = nullptr;
  }
  // Whether room was given back, for a write that failed with `err`.
  bool Take(int err) { return copy_ != nullptr && copy_->GiveUp(err); }

 private:
  BegunReplacement* copy_ = nullptr;
};

class PosixFileSystem : public FileSystem {
 public:
  // A copy looks at `watch` between chunks and a read before each read, so
  // a break stops either soon.
  explicit PosixFileSystem(const BreakWatch& watch) : watch_(watch) {}

  Look LookAt(const std::string& path, Links links) override;
  std::optional<std::string> ResolvedPath(const std::string& path) override;
  int ReadFolder(const std::string& path, const EachName& each) override;
  std::string CurrentFolder() override;
  std::unique_ptr<InputFile> OpenInput(const std::string& path) override;
  std::unique_ptr<InputFile> OpenInput(const std::string& path, const Look& seen) override;
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path,
                                         std::optional<mode_t> permissions) override;
  std::unique_ptr<OutputFile> CreateTemporary(const std::string& path, mode_t mode) override;
  void Remove(const std::string& path) override;
  void MoveIntoPlace(const std::string& from, const std::string& to) override;
  void FlushFolder(const std::string& path) override;
  // The bytes of a source of 256 KiB or more are copied and flushed in a
  // thread of their own, which takes no signal: a break is seen by the
  // caller, and stops the thread between two chunks. A smaller source is
  // copied at once.
  std::unique_ptr<CopyUnderWay> BeginCopy(const std::string& from, const std::string& to) override;
  std::unique_ptr<Replacement> Replace(const std::string& from, const std::string& to,
                                       const AsRead& read) override;
  std::unique_ptr<BegunReplacement> BeginReplace(const std::string& to) override;
  std::unique_ptr<OutputFile> OpenOutputFor(const std::string& path,
                                            std::optional<mode_t> permissions,
                                            BegunReplacement& copy) override;
  std::optional<std::string> LeftBehind(const std::string& to) override;
  std::unique_ptr<LockFile> OpenLockFile(const std::string& path,
                                         const std::optional<FileStatus>& like) override;

 private:
  // OpenOutput's file: open, checked, and given `permissions`.
  Fd OpenOwnOutput(const std::string& path, std::optional<mode_t> permissions);

  const BreakWatch& watch_;
  SpareRoom spare_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_POSIX_FILE_SYSTEM_H_
