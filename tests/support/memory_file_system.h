// SPDX-License-Identifier: MIT
// A file system in memory for the run and stage tests: folders, files with
// their bytes, modes and identities, symbolic links, and faults put on a
// path (a full disk, a failing drive) where a test wants one. Paths are
// resolved as on Linux, relative ones from a current folder of its own.
//
// Files are held by inode: a file opened for reading keeps reading its
// bytes after the path has been replaced, as on disk.
#ifndef PAKLIST_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define PAKLIST_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/file_system.h"

namespace paklist::testing {

class MemoryFileSystem : public FileSystem {
 public:
  // What a fault is put on.
  enum class Operation {
    kLook,
    kReadFolder,
    kOpen,
    kRead,
    kWrite,
    kFinish,
    kRemove,
    kMove,
    kCopy,   // a Copy, and the first step of a Replace
    kFlush,  // the flush of a folder, put on the folder's path
    kLock
  };

  // The run's user: the owner of what it makes and, unless a test says
  // otherwise, of every folder and file.
  static constexpr uid_t kUser = 1000;

  MemoryFileSystem();

  // --- The test's side ----------------------------------------------------
  // Makes the file with these bytes (mode 0644), and the folders on its way.
  void WriteFile(const std::string& path, std::string_view bytes);
  std::optional<std::string> ReadFile(const std::string& path);
  void MakeFolder(const std::string& path);
  void MakeLink(const std::string& path, const std::string& target);
  // Something that is neither file, folder nor link: a FIFO, a device.
  void MakeSpecial(const std::string& path);
  void SetMode(const std::string& path, mode_t mode);
  // Gives what `path` leads to another user.
  void SetOwner(const std::string& path, uid_t owner);
  void SetCurrentFolder(const std::string& path);
  bool Exists(const std::string& path);
  // The names in a folder, in byte order.
  std::vector<std::string> Names(const std::string& folder);
  // From now on, `operation` on `path` fails with errno `err`; a write to a
  // path with ENOSPC on it is a write to a full disk. kLock is the try at a
  // lock file's lock: ENOLCK there is a file system that takes no locks.
  // kWrite on the target of a Replace fails the carrying over of lines
  // appended to it before the swap.
  void Fail(Operation operation, const std::string& path, int err);
  // From now on, `operation` on `path` fails as an allocation that finds
  // no memory does: it throws std::bad_alloc.
  void RunOutOfMemory(Operation operation, const std::string& path);
  // Whether some LockFile holds the lock of the file at `path`.
  bool Locked(const std::string& path);
  // Runs `change` once, inside the next Replace: after its last look at the
  // target and before the new file takes the target's place, the instant no
  // look of the machine's file system can close.
  void BeforeNextSwap(std::function<void()> change) { before_swap_ = std::move(change); }
  // What the program asked of it, in order, one line each with the absolute
  // paths concerned: "open input P", "close input P", "open output P",
  // "create temporary P", "finish output P" (its last write and close),
  // "drop output P" (let go of unfinished), "open lock P", "lock P",
  // "unlock P", "rename FROM TO", "flush FOLDER", "remove P", "begin copy
  // FROM TO" and "finish copy TO", "replace FROM TO" (its first step), "swap P" and "finish
  // replacing P". Asked, not done: an operation that fails is there too.
  // Looks and folder reads are not operations.
  const std::vector<std::string>& Log() const { return log_; }

  // --- FileSystem ---------------------------------------------------------
  Look LookAt(const std::string& path, Links links) override;
  std::optional<std::string> ResolvedPath(const std::string& path) override;
  int ReadFolder(const std::string& path, const EachName& each) override;
  std::string CurrentFolder() override { return current_; }
  std::unique_ptr<InputFile> OpenInput(const std::string& path) override;
  std::unique_ptr<InputFile> OpenInput(const std::string& path, const Look& seen) override;
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path,
                                         std::optional<mode_t> permissions) override;
  std::unique_ptr<OutputFile> CreateTemporary(const std::string& path, mode_t mode) override;
  void Remove(const std::string& path) override;
  void MoveIntoPlace(const std::string& from, const std::string& to) override;
  void FlushFolder(const std::string& path) override;
  // The copy is made at once, from the source as it is; a kCopy fault on
  // `to` is raised, or the copy put in place, by Finish: so a failing copy
  // is known only after the work done beside it, as on the machine.
  std::unique_ptr<CopyUnderWay> BeginCopy(const std::string& from, const std::string& to) override;
  std::unique_ptr<Replacement> Replace(const std::string& from, const std::string& to,
                                       const AsRead& read) override;
  // The new file is made when Complete names its source, by Replace, from
  // the source's bytes: the same bytes the machine's would have been given.
  std::unique_ptr<BegunReplacement> BeginReplace(const std::string& to) override;
  std::unique_ptr<OutputFile> OpenOutputFor(const std::string& path,
                                            std::optional<mode_t> permissions,
                                            BegunReplacement& copy) override;
  std::optional<std::string> LeftBehind(const std::string& to) override;
  // A lock file: a regular file that the run's user may read and write;
  // its lock is held by one LockFile at a time, as on disk.
  std::unique_ptr<LockFile> OpenLockFile(const std::string& path,
                                         const std::optional<FileStatus>& like) override;

  struct Inode {
    FileType type = FileType::kRegular;
    std::string bytes;  // a file's content, or a link's target
    mode_t mode = 0644;
    uid_t owner = 0;
    ino_t number = 0;
    std::int64_t modified = 0;  // a tick of the file system's clock
  };

 private:
  // The absolute, normalised form of `path`.
  std::string Absolute(std::string_view path) const;
  // Where `path` leads: links on the way followed, the last one only with
  // Links::kFollow. Sets `err` to ENOENT or ENOTDIR when it leads nowhere.
  std::string Resolve(const std::string& path, Links links, int& err) const;
  std::shared_ptr<Inode> Find(const std::string& resolved) const;
  std::shared_ptr<Inode> NewInode(FileType type);
  void Touch(Inode& inode) { inode.modified = ++clock_; }
  void Note(std::string_view what, const std::string& path, const std::string& other = {});
  std::shared_ptr<Inode> NewOutput(const std::string& resolved, const std::string& path);
  void CheckFault(Operation operation, const std::string& absolute, const std::string& path);
  // As the machine's file system raises errno `err` (host_errors.h).
  [[noreturn]] void Raise(int err, const std::string& path);
  FileStatus StatusOf(const Inode& inode) const;
  std::shared_ptr<Inode> CopySource(const std::string& from);
  std::string CopyTarget(const std::string& to, const Inode& source);
  std::shared_ptr<Inode> MakeCopy(const std::string& target, const std::string& to,
                                  const Inode& bytes_of, const Inode& metadata_of);
  // Whether `file` begins with the bytes of `read.copy`, which holds exactly
  // what was read.
  bool HoldsCopyAtItsStart(const Inode& file, const AsRead& read);

  friend class MemoryInputFile;
  friend class MemoryOutputFile;
  friend class MemoryTemporaryOutput;
  friend class MemoryLockFile;
  friend class MemoryReplacement;
  friend class MemoryCopyUnderWay;

  std::map<std::string, std::shared_ptr<Inode>> entries_;  // absolute path -> inode
  std::map<std::pair<Operation, std::string>, int> faults_;
  std::vector<std::string> log_;
  std::map<ino_t, const void*> locks_;  // an inode -> the LockFile that holds its lock
  std::string current_ = "/";
  static constexpr mode_t kUmask = 022;
  // The fault RunOutOfMemory puts on a path, where an errno would be.
  static constexpr int kNoMemory = -1;
  ino_t next_inode_ = 1;
  std::int64_t clock_ = 0;
  std::function<void()> before_swap_;
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
