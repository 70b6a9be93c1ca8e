// SPDX-License-Identifier: MIT
// The file system, as the program uses it. Every open, look, folder read,
// removal, copy and lock goes through this one interface: PosixFileSystem is
// the machine's, and tests hand the run one that lives in memory.
//
// Operations raise a RunError (its number, and the host path concerned)
// instead of returning a status. Looks are not operations: what a look finds,
// "nothing there" and "can't be seen" included, is its answer, and the caller
// decides whether that is a failure.
#ifndef PAKLIST_SERVICES_FILE_SYSTEM_H_
#define PAKLIST_SERVICES_FILE_SYSTEM_H_

#include <sys/types.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/file_identity.h"
#include "services/line_reader.h"
#include "services/run_error.h"

namespace paklist {

enum class FileType { kRegular, kFolder, kLink, kOther };

// Whether a look at a path that is a symbolic link sees the link or what it
// points at.
enum class Links { kFollow, kDontFollow };

struct FileStatus {
  FileType type = FileType::kRegular;
  FileIdentity identity;
  mode_t mode = 0;  // the permission bits
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t names = 1;  // how many names the file has: more than one are hard links
};

// What a look at a path found: `error` is 0 when something is there, else
// the errno that says why nothing can be seen (ENOENT: nothing is there).
struct Look {
  int error = ENOENT;
  FileStatus status;
  bool Found() const { return error == 0; }
  bool IsRegularFile() const { return Found() && status.type == FileType::kRegular; }
  bool IsFolder() const { return Found() && status.type == FileType::kFolder; }
};

// Called with each name a folder read comes to, in no order, without "."
// and "..": the name is the reader's only while the call lasts, so a folder
// of 100,000 names costs only what the reader keeps of it.
using EachName = std::function<void(std::string_view)>;

// A file open for reading from its start. Read raises. Only a regular file
// opens for reading: anything else ("Path/File access error" with
// ErrorCause::kNotRegularFile) could hold a read, or never end.
class InputFile : public ByteSource {
 public:
  // The open file as it is now.
  virtual FileIdentity Identity() = 0;
};

// Whether a file's bytes are only written, or flushed to disk too.
enum class Durability { kWritten, kOnDisk };

// A file open for writing from its start.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void Write(std::string_view bytes) = 0;
  // Writes the last bytes and closes, with Durability::kOnDisk flushed to
  // disk first, through the descriptor that wrote it. The file is closed
  // whatever happens; the first failure is raised.
  virtual void Finish(std::string_view last_bytes, Durability durability) = 0;
  void Finish(std::string_view last_bytes) { Finish(last_bytes, Durability::kWritten); }
};

// What a try at a lock found.
enum class LockAttempt { kTaken, kBusy };

// A file that runs take turns by: an exclusive record lock on all of it,
// held by the open file (an open file description lock), so it goes when
// the file is closed or its process ends, however that ends. The NFS and
// SMB clients hand record locks on to the server, so runs on several
// machines that share the file take turns too. The file is never replaced
// while it is in use: a new file would be a second lock. Anyone who may
// open it may hold a lock on it (a read lock needs no more than reading),
// so it never gives others any permission.
class LockFile {
 public:
  virtual ~LockFile() = default;
  // Takes the lock unless another holder has it; never waits.
  virtual LockAttempt TryLock() = 0;
  // Once the lock is taken: the file holds `text` and nothing else.
  virtual void WriteHolder(std::string_view text) = 0;
  // The first bytes the file holds (up to `limit`): what its last holder
  // wrote. Nothing raises here: a file that can't be read names no holder.
  virtual std::string ReadHolder(std::size_t limit) = 0;
  // The open file, to tell whether its name still names it: a lock on a
  // file whose name was removed or given to another is a lock nobody else
  // takes turns by.
  virtual FileIdentity Identity() = 0;
};

// The rest of a FileSystem::Replace, in the steps that let its caller see
// the one instant at which the target is replaced.
class Replacement {
 public:
  // Dropped before Swap, or after a Swap that raised: the new file goes,
  // and the target is as it was.
  virtual ~Replacement() = default;
  // The new file takes the target's place, only while the target is still
  // as it was read; lines appended to it meanwhile (what it held before is
  // still, byte for byte, `read.copy`) are carried over to the new file.
  // Returns once the target is replaced, and only then. Raises with the
  // target as it was, or put back as it was: "Permission denied" with
  // ErrorCause::kTargetChanged for a target written otherwise, or the
  // failure that stopped the step (a carry that fails puts the target back,
  // every line appended to it in it). Lines the target's owner appended to
  // the new file while it was the target go to the end of the target put
  // back; a new file it wrote otherwise, or whose lines can't go, stays
  // beside the target, and the failure's found() is its path. A break
  // pending before the swap stops
  // it before anything changes; once the swap is under way it runs to its
  // end.
  virtual void Swap() = 0;
  // Once Swap has returned: the file that came out removed, when it is the
  // one that was read, and the folder flushed. Raises nothing: what could
  // not be done is returned, what Swap could not undo first (a file left
  // beside the target that may hold what its owner wrote:
  // ErrorCause::kSwappedOutLeft, at its path).
  virtual std::vector<RunError> Finish() = 0;
};

// A Replacement begun by FileSystem::BeginReplace, whose new file is written
// as the file opened by OpenOutputFor is, and made ready by Complete.
class BegunReplacement : public Replacement {
 public:
  // The next bytes of the new file, true once they are in; a failure is
  // kept for Complete, and the new file goes at once (a full disk gets its
  // room back).
  virtual bool Append(std::string_view bytes) = 0;
  // The new file goes at once, `err` kept for Complete: so the file it is
  // written beside may have its room. False when it was gone already.
  virtual bool GiveUp(int err) = 0;
  // Once `from` is written and closed: the new file is made ready as
  // FileSystem::Replace makes it, raising as Replace does (a failure kept
  // meanwhile among them); Swap follows.
  virtual void Complete(const std::string& from, const AsRead& read) = 0;
};

// A copy begun by FileSystem::BeginCopy, whose bytes go to the new file and
// are flushed, and may be put in place, while its caller goes on with other
// work. Dropped before Finish, the copy stops and its new file goes, unless
// it is in place already: the target holds its old content or all of the
// new.
class CopyUnderWay {
 public:
  virtual ~CopyUnderWay() = default;
  // Waits until the bytes are in, flushed and in place (see
  // FileSystem::BeginCopy). A break stops the wait.
  virtual void Finish() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Look LookAt(const std::string& path, Links links) = 0;
  // The absolute path of what `path` leads to, every symbolic link on the
  // way followed: where a file that replaces it has to stand. Nothing when
  // it leads nowhere.
  virtual std::optional<std::string> ResolvedPath(const std::string& path) = 0;
  // One pass over the folder's names; 0, or the errno that kept the folder
  // (or the rest of it) from being read.
  virtual int ReadFolder(const std::string& path, const EachName& each) = 0;
  // The absolute path of the current folder. Raises when it has none (it
  // was removed), rather than let a path be built on nothing.
  virtual std::string CurrentFolder() = 0;

  // An existing regular file, read only, opened without waiting: anything
  // else (a folder, a FIFO that would wait for a writer, a device that never
  // ends) raises "Path/File access error" with ErrorCause::kNotRegularFile.
  virtual std::unique_ptr<InputFile> OpenInput(const std::string& path) = 0;
  // The same, where `seen` is the look just taken at `path` (links not
  // followed): a regular file seen there needs no second look before the
  // open. What was opened is checked all the same.
  virtual std::unique_ptr<InputFile> OpenInput(const std::string& path, const Look& seen) = 0;
  // Write only, as a file of the program's own: a link, or anything but a
  // regular file of the process's user, at `path` is removed and a new file
  // made in its place, never written through; a file of our own alone is
  // written over and cut to what was written, unless it shares its blocks
  // with a clone (each block written over would be copied first): then it
  // is made anew too. With `permissions`, the file gets those permission
  // bits.
  virtual std::unique_ptr<OutputFile> OpenOutput(const std::string& path,
                                                 std::optional<mode_t> permissions) = 0;
  // A new file of the program's own at `path`, for bytes that take another
  // file's place once complete (MoveIntoPlace): whatever stands at `path`
  // goes first, and the file is made there exclusively (never written
  // through a link), with the permission bits `mode` less the umask.
  // Dropped before it is finished, it goes again; once finished, its name
  // is the caller's to move or remove.
  virtual std::unique_ptr<OutputFile> CreateTemporary(const std::string& path, mode_t mode) = 0;
  // Removes a file; a path with nothing at it is no failure.
  virtual void Remove(const std::string& path) = 0;
  // Renames `from`, a temporary finished with Durability::kOnDisk,
  // over `to`, so that `to` is there complete or not at all. The rename itself lasts once
  // the folder is flushed (FlushFolder): a failure there comes after the
  // file has its new name.
  virtual void MoveIntoPlace(const std::string& from, const std::string& to) = 0;
  // Flushes the folder that holds `path`, so that a rename into it lasts.
  // Where the file system can't flush a folder, the rename is as lasting as
  // it makes it.
  virtual void FlushFolder(const std::string& path) = 0;

  // Begins to make `to` a copy of `from`, so that a crash or a power cut at
  // any moment leaves either its old content or all of the new. `to` is a
  // file of the program's own: a link there is replaced, not followed, and
  // the copy gets `from`'s permission bits. What can be looked at first (the
  // source, the target, the new file beside it) raises here; the bytes and
  // their flush go on beside the caller, and what fails there is raised by
  // the copy's Finish; once Finish returns, the copy is in place. The copy
  // holds `from` as it is now: bytes added to it later do not go in.
  virtual std::unique_ptr<CopyUnderWay> BeginCopy(const std::string& from,
                                                  const std::string& to) = 0;
  // The first step of giving the file `to`, someone else's, the bytes of
  // `from` as safely as BeginCopy does, but only while it is still as it was
  // read: the new file is made beside it and flushed, and nothing else
  // changes until the Replacement's Swap. A link at `to` is followed; the
  // new file has the old one's permissions, owner where the process may set
  // it, ACLs and extended attributes. Raises, leaving `to` as it is, as Swap
  // does for a target written meanwhile, "Path/File access error" for one
  // that nobody may write, or one that is no longer a regular file
  // (ErrorCause::kNotRegularFile).
  virtual std::unique_ptr<Replacement> Replace(const std::string& from, const std::string& to,
                                               const AsRead& read) = 0;
  // A Replace of `to` whose new file is written as another file is, so that
  // it is not read back: the new file is made beside `to` now, gets the
  // bytes written to the file OpenOutputFor opens, and is ready once
  // Complete names that file as its source. Raises nothing: what fails is
  // kept, and raised by Complete.
  virtual std::unique_ptr<BegunReplacement> BeginReplace(const std::string& to) = 0;
  // As OpenOutput, and every byte written to the file goes to the new file
  // of `copy` too. Where the disk is full, the new file gives the file its
  // room.
  virtual std::unique_ptr<OutputFile> OpenOutputFor(const std::string& path,
                                                    std::optional<mode_t> permissions,
                                                    BegunReplacement& copy) = 0;
  // What a Replace of `to` that was stopped in the middle left beside it: a
  // file swapped out of `to`, which may hold what its owner wrote.
  virtual std::optional<std::string> LeftBehind(const std::string& to) = 0;

  // The lock file at `path`, opened for reading and writing, unlocked. A
  // missing one is made, complete with the owner's and group's permission
  // bits of `like` (others get none) and, where the process may give files
  // away (as root), its owner and group, before anyone else can open it. An
  // existing one of the process's user that gives others a permission has
  // it taken away. Only a regular file of one name is a
  // lock file: a link raises "Path/File access error" with
  // ErrorCause::kLockFileIsLink, a folder kLockFileIsFolder, anything else
  // (a FIFO, a device, a file with a second name) kLockFileNotPlain, and a
  // file that can't be opened for reading and writing "Permission denied"
  // with kLockFileUnopenable. Nothing here waits.
  virtual std::unique_ptr<LockFile> OpenLockFile(const std::string& path,
                                                 const std::optional<FileStatus>& like) = 0;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FILE_SYSTEM_H_
