// SPDX-License-Identifier: MIT
#include "support/memory_file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <new>
#include <utility>

#include "services/durable_copy.h"
#include "services/host_errors.h"
#include "services/run_error.h"

namespace paklist::testing {
namespace {

// Keeps files as a flat map from normalised absolute path to a shared inode and answers file calls
// from it. A call normalises its path with Absolute, which is the form that log lines and fault
// keys use, then walks it with Resolve, which follows links and gives the key for Find. Open
// files, locks and copies under way hold the inode itself, so they go on working after the map
// entry is erased or pointed elsewhere. A new copy stays out of the map until its Finish or Swap
// enters it. Operations write their log line before they check for a fault, so a failed one is
// logged too.
constexpr dev_t kDevice = 1;
constexpr int kMaxLinks = 40;  // as Linux, before ELOOP

// Adds a slash only where the folder does not end in one, so "/" and "a" give "/a", not "//a". An
// empty name leaves the folder with its closing slash, which ReadFolder uses as a prefix.
std::string Join(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  joined.append(name);
  return joined;
}

// "/a/b" gives "/a"; "/a" and "/" both give "/", so going up from the root stays at the root.
std::string ParentOf(const std::string& absolute) {
  const auto slash = absolute.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : absolute.substr(0, slash);
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". Whether the path was absolute is lost
// here: callers that care look at its first character themselves.
std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

// Where an open file of the memory file system is: the inode, and the
// path it was opened by (absolute, and as the program named it).
class MemoryHandle {
 public:
  MemoryHandle(MemoryFileSystem& files, std::shared_ptr<MemoryFileSystem::Inode> inode,
               std::string absolute, std::string path)
      : files_(files),
        inode_(std::move(inode)),
        absolute_(std::move(absolute)),
        path_(std::move(path)) {}

 protected:
  // A reference, used by the destructors of the open files to log and release: the file system
  // must outlive the files it hands out.
  MemoryFileSystem& files_;
  // Shared with the map, so the bytes live on while the file is open, even when its name has been
  // removed or given to another inode.
  std::shared_ptr<MemoryFileSystem::Inode> inode_;
  std::string absolute_;
  std::string path_;
};

class MemoryInputFile : public InputFile, MemoryHandle {
 public:
  using MemoryHandle::MemoryHandle;
  ~MemoryInputFile() override { files_.Note("close input", absolute_); }
  MemoryInputFile(const MemoryInputFile&) = delete;
  MemoryInputFile& operator=(const MemoryInputFile&) = delete;

  std::size_t Read(char* buffer, std::size_t size) override {
    files_.CheckFault(MemoryFileSystem::Operation::kRead, absolute_, path_);
    const std::string& bytes = inode_->bytes;
    // The offset is compared first because the file may have been cut short since the last read,
    // and the unsigned subtraction would then wrap round. With 10 bytes and a buffer of 4, the
    // reads return 4, 4, 2 and then 0 for the end.
    const std::size_t count = offset_ >= bytes.size() ? 0 : std::min(size, bytes.size() - offset_);
    std::copy_n(bytes.data() + offset_, count, buffer);
    offset_ += count;
    return count;
  }

  // Worked out from the inode at the time of the call: it shows writes made since the opening, but
  // not another file put at the same path.
  FileIdentity Identity() override { return files_.StatusOf(*inode_).identity; }

 private:
  std::size_t offset_ = 0;
};

// MemoryHandle is a protected base here, where the other files have it private, because
// MemoryTemporaryOutput needs the inode and path in its own destructor.
class MemoryOutputFile : public OutputFile, protected MemoryHandle {
 public:
  using MemoryHandle::MemoryHandle;
  ~MemoryOutputFile() override {
    if (!finished_) files_.Note("drop output", absolute_);
  }
  MemoryOutputFile(const MemoryOutputFile&) = delete;
  MemoryOutputFile& operator=(const MemoryOutputFile&) = delete;

  void Write(std::string_view bytes) override {
    // Returns before the fault check, so a write of nothing succeeds even on a path with a kWrite
    // fault.
    if (bytes.empty()) return;
    files_.CheckFault(MemoryFileSystem::Operation::kWrite, absolute_, path_);
    inode_->bytes.append(bytes);
    // Moves the modification tick on, so that an identity taken before this write no longer
    // matches.
    files_.Touch(*inode_);
  }

  // Nothing in memory is lost in a crash: on disk is finished.
  void Finish(std::string_view last_bytes, Durability /*durability*/) override {
    finished_ = true;
    // Logged ahead of the last write, so a Finish that fails still stands in the log as asked for.
    files_.Note("finish output", absolute_);
    // Goes through Write, so a kWrite fault shows up here when there are last bytes. With none,
    // the kFinish fault below is the one that can still stop it.
    Write(last_bytes);
    files_.CheckFault(MemoryFileSystem::Operation::kFinish, absolute_, path_);
  }

 protected:
  bool finished() const { return finished_; }

 private:
  bool finished_ = false;
};

// Removed when dropped unfinished, unless something else stands at its name
// by then or its removal fails.
class MemoryTemporaryOutput : public MemoryOutputFile {
 public:
  using MemoryOutputFile::MemoryOutputFile;
  // Runs before the base destructor, so the name is already gone when "drop output" is logged.
  ~MemoryTemporaryOutput() override {
    if (finished()) return;
    const auto at = files_.entries_.find(absolute_);
    // The inode is compared, not just the name: a file that has since been moved or created there
    // belongs to someone else and must stay. The fault is looked up rather than raised through
    // CheckFault, because an exception leaving a destructor would end the program.
    if (at != files_.entries_.end() && at->second == inode_ &&
        !files_.faults_.contains({MemoryFileSystem::Operation::kRemove, absolute_})) {
      files_.entries_.erase(at);
    }
  }
  MemoryTemporaryOutput(const MemoryTemporaryOutput&) = delete;
  MemoryTemporaryOutput& operator=(const MemoryTemporaryOutput&) = delete;
};

class MemoryLockFile : public LockFile, MemoryHandle {
 public:
  using MemoryHandle::MemoryHandle;
  ~MemoryLockFile() override {
    // The lock is keyed by inode number, so two LockFiles opened on the same file contend for it
    // even if its name has changed in between. The entry is compared with this object because one
    // that found the lock busy must not release the holder's.
    const auto held = files_.locks_.find(inode_->number);
    if (held != files_.locks_.end() && held->second == this) {
      files_.locks_.erase(held);
      files_.Note("unlock", absolute_);
    }
  }
  MemoryLockFile(const MemoryLockFile&) = delete;
  MemoryLockFile& operator=(const MemoryLockFile&) = delete;

  LockAttempt TryLock() override {
    const auto fault = files_.faults_.find({MemoryFileSystem::Operation::kLock, absolute_});
    if (fault != files_.faults_.end()) {
      // ENOLCK gets its own error, apart from the errno route below, so that a file system without
      // locks can be told from a lock that failed.
      if (fault->second == ENOLCK) {
        RaiseError(error::kFeatureUnavailable, path_, ErrorCause::kLocksRefused);
      }
      files_.Raise(fault->second, path_);
    }
    // Inserts only when nobody holds the inode's lock; otherwise it returns the present holder
    // untouched. A second try by the holder therefore reports kTaken without a second "lock" line,
    // and another LockFile gets kBusy.
    const auto [held, taken] = files_.locks_.try_emplace(inode_->number, this);
    if (taken) files_.Note("lock", absolute_);
    return taken || held->second == this ? LockAttempt::kTaken : LockAttempt::kBusy;
  }

  void WriteHolder(std::string_view text) override {
    files_.CheckFault(MemoryFileSystem::Operation::kWrite, absolute_, path_);
    // Replaces the whole text, so nothing of a longer earlier holder's text is left at the end.
    inode_->bytes.assign(text);
    files_.Touch(*inode_);
  }

  std::string ReadHolder(std::size_t limit) override { return inode_->bytes.substr(0, limit); }

  FileIdentity Identity() override { return files_.StatusOf(*inode_).identity; }
};

// The root needs an entry of its own: the check that a parent folder exists looks up "/" for files
// directly under it, and MakeFolder does not create it.
MemoryFileSystem::MemoryFileSystem() { entries_["/"] = NewInode(FileType::kFolder); }

std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::NewInode(FileType type) {
  auto inode = std::make_shared<Inode>();
  inode->type = type;
  inode->mode = type == FileType::kFolder ? 0755 : 0644;
  // Numbers only go up and are not used again, so a new file at an old path has a different
  // identity even with equal bytes. Locks rely on this as well, being keyed by the number.
  inode->number = next_inode_++;
  inode->owner = kUser;
  Touch(*inode);
  return inode;
}

// Works on the text alone and does not look at links or at whether anything exists. With "/work"
// as current folder, "../x/./y" becomes "/x/y". An empty path gives the current folder.
std::string MemoryFileSystem::Absolute(std::string_view path) const {
  std::string absolute = "/";
  std::deque<std::string> parts = Components(path);
  if (!path.starts_with('/')) {
    std::deque<std::string> base = Components(current_);
    parts.insert(parts.begin(), base.begin(), base.end());
  }
  std::vector<std::string> kept;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to go up from, so "/../a" is "/a".
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  for (const std::string& part : kept) absolute = Join(absolute, part);
  return absolute;
}

// Walks the path part by part, with `at` the place reached and `rest` the parts still to go. On an
// error it still returns a path: callers that create files use the one that comes with ENOENT as
// the key of the new entry.
std::string MemoryFileSystem::Resolve(const std::string& path, Links links, int& err) const {
  err = 0;
  // Must come before Absolute, which would turn an empty path into the current folder and let it
  // succeed.
  if (path.empty()) {
    err = ENOENT;
    return {};
  }
  std::deque<std::string> rest = Components(Absolute(path));
  std::string at = "/";
  int links_followed = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    // Absolute has already removed the ".." parts of the path itself, so those met here come from
    // link targets and are taken from the place the walk has reached.
    const std::string next = part == ".." ? ParentOf(at) : Join(at, part);
    const std::shared_ptr<Inode> inode = Find(next);
    if (part == "." || part == "..") {
      at = part == "." ? at : next;
      continue;
    }
    if (!inode) {
      // The path as far as it would go: a caller that creates the last
      // part finds its folder missing when more parts were to follow.
      err = ENOENT;
      std::string rest_of_path = next;
      for (const std::string& later : rest) rest_of_path = Join(rest_of_path, later);
      return rest_of_path;
    }
    const bool last = rest.empty();
    // A last link under kDontFollow falls through, and its own path is returned: that is how
    // callers remove or replace the link and not what it points to.
    if (inode->type == FileType::kLink && (!last || links == Links::kFollow)) {
      // Counts links over the whole walk, so a link to itself ends too: 40 are followed and the
      // 41st gives ELOOP.
      if (++links_followed > kMaxLinks) {
        err = ELOOP;
        return Join(at, part);
      }
      std::deque<std::string> target = Components(inode->bytes);
      // The target's parts go in front of those still to come. For "/a/l/c" with l pointing to
      // "../b", `at` is "/a" and `rest` becomes "..", "b", "c", which leads to "/b/c".
      rest.insert(rest.begin(), target.begin(), target.end());
      // A relative target goes on from the folder that holds the link, which `at` still names
      // because it has not been moved onto the link.
      if (inode->bytes.starts_with('/')) at = "/";
      continue;
    }
    if (!last && inode->type != FileType::kFolder) {
      err = ENOTDIR;
      return Join(at, part);
    }
    at = next;
  }
  return at;
}

std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::Find(const std::string& resolved) const {
  const auto found = entries_.find(resolved);
  return found == entries_.end() ? nullptr : found->second;
}

void MemoryFileSystem::Note(std::string_view what, const std::string& path,
                            const std::string& other) {
  std::string line(what);
  line += ' ' + path;
  if (!other.empty()) line += ' ' + other;
  log_.push_back(std::move(line));
}

// Looks the fault up by the path as the caller named it, made absolute, without following links: a
// fault on a file does not strike when the file is reached through a link. Faults are not used up,
// so the same operation fails again next time.
void MemoryFileSystem::CheckFault(Operation operation, const std::string& absolute,
                                  const std::string& path) {
  const auto fault = faults_.find({operation, absolute});
  if (fault == faults_.end()) return;
  // Tested before Raise because kNoMemory is a marker of this class, not an errno that could be
  // turned into a host error.
  if (fault->second == kNoMemory) throw std::bad_alloc();
  Raise(fault->second, path);
}

void MemoryFileSystem::Raise(int err, const std::string& path) { RaiseHostError(err, path, *this); }

FileStatus MemoryFileSystem::StatusOf(const Inode& inode) const {
  FileStatus status;
  status.type = inode.type;
  status.mode = inode.mode;
  status.owner = inode.owner;
  status.identity.device = kDevice;
  status.identity.inode = inode.number;
  status.identity.size = static_cast<off_t>(inode.bytes.size());
  // The clock's tick stands in for seconds, so two changes in quick succession still get different
  // times and a rewrite of the same length is noticed.
  status.identity.modified_seconds = inode.modified;
  return status;
}

// --- The test's side ------------------------------------------------------

void MemoryFileSystem::MakeFolder(const std::string& path) {
  std::string at = "/";
  for (const std::string& part : Components(Absolute(path))) {
    at = Join(at, part);
    if (!Find(at)) entries_[at] = NewInode(FileType::kFolder);
  }
}

void MemoryFileSystem::WriteFile(const std::string& path, std::string_view bytes) {
  const std::string absolute = Absolute(path);
  MakeFolder(ParentOf(absolute));
  // A reference into the map, taken after MakeFolder. An existing file keeps its inode, so its
  // number, mode and owner stay, and readers that have it open see the new bytes.
  std::shared_ptr<Inode>& inode = entries_[absolute];
  if (!inode) inode = NewInode(FileType::kRegular);
  inode->bytes.assign(bytes);
  Touch(*inode);
}

// Takes no notice of faults and leaves no log line, so a test can look at the result without
// disturbing what it checks. A missing file, a folder and a dangling link all give nullopt.
std::optional<std::string> MemoryFileSystem::ReadFile(const std::string& path) {
  int err = 0;
  const std::shared_ptr<Inode> inode = Find(Resolve(path, Links::kFollow, err));
  if (err != 0 || !inode || inode->type != FileType::kRegular) return std::nullopt;
  return inode->bytes;
}

void MemoryFileSystem::MakeLink(const std::string& path, const std::string& target) {
  const std::string absolute = Absolute(path);
  MakeFolder(ParentOf(absolute));
  std::shared_ptr<Inode> link = NewInode(FileType::kLink);
  // Kept as written and not checked: the target may be relative, and need not exist until
  // something follows the link.
  link->bytes = target;
  link->mode = 0777;
  entries_[absolute] = link;
}

void MemoryFileSystem::MakeSpecial(const std::string& path) {
  const std::string absolute = Absolute(path);
  MakeFolder(ParentOf(absolute));
  entries_[absolute] = NewInode(FileType::kOther);
}

// Does nothing when the path leads nowhere. It does not touch the inode, so the identity stays as
// it was and a change of mode alone is not taken for a change of the file.
void MemoryFileSystem::SetMode(const std::string& path, mode_t mode) {
  int err = 0;
  if (const std::shared_ptr<Inode> inode = Find(Resolve(path, Links::kFollow, err))) {
    inode->mode = mode;
  }
}

void MemoryFileSystem::SetOwner(const std::string& path, uid_t owner) {
  int err = 0;
  if (const std::shared_ptr<Inode> inode = Find(Resolve(path, Links::kFollow, err))) {
    inode->owner = owner;
  }
}

void MemoryFileSystem::SetCurrentFolder(const std::string& path) {
  current_ = Absolute(path);
  MakeFolder(current_);
}

bool MemoryFileSystem::Exists(const std::string& path) {
  return LookAt(path, Links::kDontFollow).Found();
}

std::vector<std::string> MemoryFileSystem::Names(const std::string& folder) {
  std::vector<std::string> names;
  // The result code is dropped, so a folder that is missing or has a fault on it gives an empty
  // list.
  ReadFolder(folder, [&names](std::string_view name) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

void MemoryFileSystem::Fail(Operation operation, const std::string& path, int err) {
  faults_[{operation, Absolute(path)}] = err;
}

void MemoryFileSystem::RunOutOfMemory(Operation operation, const std::string& path) {
  faults_[{operation, Absolute(path)}] = kNoMemory;
}

// --- FileSystem -----------------------------------------------------------

Look MemoryFileSystem::LookAt(const std::string& path, Links links) {
  if (const auto fault = faults_.find({Operation::kLook, Absolute(path)}); fault != faults_.end()) {
    return Look{fault->second, {}};
  }
  int err = 0;
  const std::shared_ptr<Inode> inode = Find(Resolve(path, links, err));
  if (err != 0 || !inode) return Look{err != 0 ? err : ENOENT, {}};
  return Look{0, StatusOf(*inode)};
}

std::optional<std::string> MemoryFileSystem::ResolvedPath(const std::string& path) {
  int err = 0;
  std::string resolved = Resolve(path, Links::kFollow, err);
  if (err != 0 || !Find(resolved)) return std::nullopt;
  return resolved;
}

int MemoryFileSystem::ReadFolder(const std::string& path, const EachName& each) {
  const std::string absolute = Absolute(path);
  if (const auto fault = faults_.find({Operation::kReadFolder, absolute}); fault != faults_.end()) {
    return fault->second;
  }
  int err = 0;
  const std::string folder = Resolve(path, Links::kFollow, err);
  const std::shared_ptr<Inode> inode = Find(folder);
  if (err != 0 || !inode) return err != 0 ? err : ENOENT;
  if (inode->type != FileType::kFolder) return ENOTDIR;
  const std::string prefix = Join(folder, "");
  // The map is sorted, so everything below the folder stands together after the prefix. For "/a"
  // the prefix is "/a/": "/a/x" gives "x", "/a/x/y" is skipped for its further slash, and "/ab"
  // does not match. Starting past the prefix itself keeps the root from listing itself.
  for (auto entry = entries_.upper_bound(prefix);
       entry != entries_.end() && entry->first.starts_with(prefix); ++entry) {
    const std::string_view name = std::string_view{entry->first}.substr(prefix.size());
    // The name is a view into the map's key and the loop holds an iterator to it, so the callback
    // must not remove that entry.
    if (name.find('/') == std::string_view::npos) each(name);
  }
  return 0;
}

// Mode bits are not checked: a test that wants a file that cannot be opened puts a kOpen fault on
// it.
std::unique_ptr<InputFile> MemoryFileSystem::OpenInput(const std::string& path) {
  const std::string absolute = Absolute(path);
  Note("open input", absolute);
  CheckFault(Operation::kOpen, absolute, path);
  int err = 0;
  const std::shared_ptr<Inode> inode = Find(Resolve(path, Links::kFollow, err));
  if (err != 0 || !inode) Raise(err != 0 ? err : ENOENT, path);
  if (inode->type != FileType::kRegular) {
    RaiseError(error::kAccessError, path, ErrorCause::kNotRegularFile);
  }
  return std::make_unique<MemoryInputFile>(*this, inode, absolute, path);
}

std::unique_ptr<InputFile> MemoryFileSystem::OpenInput(const std::string& path, const Look&) {
  // Nothing here is opened before it is looked at: the look seen changes
  // nothing.
  return OpenInput(path);
}

std::unique_ptr<OutputFile> MemoryFileSystem::OpenOutput(const std::string& path,
                                                         std::optional<mode_t> permissions) {
  const std::string absolute = Absolute(path);
  Note("open output", absolute);
  CheckFault(Operation::kOpen, absolute, path);
  int err = 0;
  const std::string resolved = Resolve(path, Links::kDontFollow, err);
  // ENOENT is let through because the file may be new; NewOutput then finds out whether its folder
  // exists.
  if (err != 0 && err != ENOENT) Raise(err, path);
  std::shared_ptr<Inode> inode = err == 0 ? Find(resolved) : nullptr;
  if (inode && inode->type == FileType::kFolder) Raise(EISDIR, path);
  // Only a regular file of the run's user with the owner's write bit is emptied in place. A link,
  // a special file, another user's file or a read-only one loses its name to a new inode, while
  // those that have the old one open keep its bytes.
  if (inode && (inode->type != FileType::kRegular || inode->owner != kUser ||
                (inode->mode & S_IWUSR) == 0)) {
    entries_.erase(resolved);  // replaced, never written through
    inode = nullptr;
  }
  if (!inode) {
    inode = NewOutput(resolved, path);
  } else {
    // Keeps the inode, so its mode stays unless `permissions` is given, and a reader that has it
    // open sees it emptied.
    inode->bytes.clear();
    Touch(*inode);
  }
  if (permissions) inode->mode = *permissions;
  return std::make_unique<MemoryOutputFile>(*this, inode, absolute, path);
}

// Raises ENOENT whatever is wrong with the folder, be it missing, not a folder or a loop of links.
// The check comes before the entry is made, so no file is left without a parent.
std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::NewOutput(const std::string& resolved,
                                                                     const std::string& path) {
  int parent_err = 0;
  const std::shared_ptr<Inode> parent =
      Find(Resolve(ParentOf(resolved), Links::kFollow, parent_err));
  if (parent_err != 0 || !parent || parent->type != FileType::kFolder) Raise(ENOENT, path);
  std::shared_ptr<Inode> inode = NewInode(FileType::kRegular);
  entries_[resolved] = inode;
  return inode;
}

std::unique_ptr<OutputFile> MemoryFileSystem::CreateTemporary(const std::string& path,
                                                              mode_t mode) {
  const std::string absolute = Absolute(path);
  Note("create temporary", absolute);
  CheckFault(Operation::kOpen, absolute, path);
  int err = 0;
  const std::string resolved = Resolve(path, Links::kDontFollow, err);
  if (err != 0 && err != ENOENT) Raise(err, path);
  if (const std::shared_ptr<Inode> old = err == 0 ? Find(resolved) : nullptr) {
    // A folder can't be removed to make room, and an exclusive create
    // finds it there.
    if (old->type == FileType::kFolder) Raise(EEXIST, path);
    // Only the name goes. The new file gets its own inode, so no bytes or mode of the old one
    // carry over.
    entries_.erase(resolved);
  }
  const std::shared_ptr<Inode> inode = NewOutput(resolved, path);
  // Masked here, unlike the permissions given to OpenOutput, which are set as they are: 0666
  // becomes 0644.
  inode->mode = mode & ~kUmask;
  return std::make_unique<MemoryTemporaryOutput>(*this, inode, absolute, path);
}

void MemoryFileSystem::Remove(const std::string& path) {
  const std::string absolute = Absolute(path);
  Note("remove", absolute);
  CheckFault(Operation::kRemove, absolute, path);
  int err = 0;
  const std::string resolved = Resolve(path, Links::kDontFollow, err);
  const std::shared_ptr<Inode> inode = Find(resolved);
  // Removing what is not there succeeds. On ENOTDIR and ELOOP, Resolve returns the name at which
  // it stopped, which does exist, so those errors get past this line and are raised below.
  if (err == ENOENT || !inode) return;
  if (err != 0) Raise(err, path);
  if (inode->type == FileType::kFolder) Raise(EISDIR, path);
  entries_.erase(resolved);
}

void MemoryFileSystem::MoveIntoPlace(const std::string& from, const std::string& to) {
  Note("rename", Absolute(from), Absolute(to));
  // The fault belongs to the name moved to; one put on `from` has no effect.
  CheckFault(Operation::kMove, Absolute(to), to);
  int err = 0;
  const std::string source = Resolve(from, Links::kDontFollow, err);
  const std::shared_ptr<Inode> inode = err == 0 ? Find(source) : nullptr;
  if (!inode) Raise(err != 0 ? err : ENOENT, from);
  const std::string target = Resolve(to, Links::kDontFollow, err);
  if (err != 0 && err != ENOENT) Raise(err, to);
  if (const std::shared_ptr<Inode> old = Find(target); old && old->type == FileType::kFolder) {
    Raise(EISDIR, to);
  }
  int parent_err = 0;
  const std::shared_ptr<Inode> parent = Find(Resolve(ParentOf(target), Links::kFollow, parent_err));
  if (parent_err != 0 || !parent || parent->type != FileType::kFolder) Raise(ENOENT, to);
  // Erased before the target is set: if both are the same name, the other order would lose the
  // file. The inode is held by the local pointer in between.
  entries_.erase(source);
  entries_[target] = inode;
}

// Takes the path of a file and flushes the folder that holds it, so a test puts the kFlush fault
// on the folder, while the error names the path given.
void MemoryFileSystem::FlushFolder(const std::string& path) {
  const std::string folder = ParentOf(Absolute(path));
  Note("flush", folder);
  CheckFault(Operation::kFlush, folder, path);
}

// Follows links, so the inode returned is the file itself. CopyTarget depends on that when it
// compares inodes.
std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::CopySource(const std::string& from) {
  int err = 0;
  std::shared_ptr<Inode> source = Find(Resolve(from, Links::kFollow, err));
  if (err != 0 || !source) Raise(err != 0 ? err : ENOENT, from);
  if (source->type != FileType::kRegular) {
    RaiseError(error::kAccessError, from, ErrorCause::kNotRegularFile);
  }
  return source;
}

std::shared_ptr<MemoryFileSystem::Inode> MemoryFileSystem::MakeCopy(const std::string& target,
                                                                    const std::string& to,
                                                                    const Inode& bytes_of,
                                                                    const Inode& metadata_of) {
  int parent_err = 0;
  const std::shared_ptr<Inode> parent = Find(Resolve(ParentOf(target), Links::kFollow, parent_err));
  if (parent_err != 0 || !parent || parent->type != FileType::kFolder) Raise(ENOENT, to);
  // Done before the new inode exists and without a log line. The copy itself does not take the
  // temporary name: it has none until the caller enters it.
  entries_.erase(TemporaryNameFor(target));  // what a killed copy left
  std::shared_ptr<Inode> copy = NewInode(FileType::kRegular);
  copy->bytes = bytes_of.bytes;
  // Bytes and metadata have separate sources: BeginCopy takes both from the source, while Replace
  // passes the old target for mode and owner, so the new file looks like the one it replaces.
  copy->mode = metadata_of.mode;
  copy->owner = metadata_of.owner;
  return copy;
}

// The target a copy to `to` replaces, checked as Copy checks it: a link there
// is replaced, not followed, and neither a folder nor the source itself
// can be replaced.
std::string MemoryFileSystem::CopyTarget(const std::string& to, const Inode& source) {
  int err = 0;
  std::string target = Resolve(to, Links::kDontFollow, err);
  if (err != 0 && err != ENOENT) Raise(err, to);
  const std::shared_ptr<Inode> old = err == 0 ? Find(target) : nullptr;
  // Compares inodes, not paths, so the source is recognised under any spelling. A link at `to`
  // that points to the source has an inode of its own and may be replaced.
  if (old && (old->type == FileType::kFolder || old.get() == &source)) {
    RaiseError(error::kAccessError, to);
  }
  return target;
}

class MemoryCopyUnderWay : public CopyUnderWay {
 public:
  MemoryCopyUnderWay(MemoryFileSystem& files, std::string to, std::string target,
                     std::shared_ptr<MemoryFileSystem::Inode> copy)
      : files_(files), to_(std::move(to)), target_(std::move(target)), copy_(std::move(copy)) {}

  void Finish() override {
    files_.Note("finish copy", files_.Absolute(to_));
    // Raised before the entry is set, so a failed copy leaves the target as it was. A copy dropped
    // without Finish leaves it alone as well.
    files_.CheckFault(MemoryFileSystem::Operation::kCopy, files_.Absolute(to_), to_);
    files_.entries_[target_] = copy_;
  }

 private:
  MemoryFileSystem& files_;
  const std::string to_;
  const std::string target_;
  const std::shared_ptr<MemoryFileSystem::Inode> copy_;
};

std::unique_ptr<CopyUnderWay> MemoryFileSystem::BeginCopy(const std::string& from,
                                                          const std::string& to) {
  Note("begin copy", Absolute(from), Absolute(to));
  const std::shared_ptr<Inode> source = CopySource(from);
  const std::string target = CopyTarget(to, *source);
  return std::make_unique<MemoryCopyUnderWay>(*this, to, target,
                                              MakeCopy(target, to, *source, *source));
}

// The new file, made by Replace and not yet in place, stands under no name:
// the memory file system does not keep the names beside the target.
class MemoryReplacement : public Replacement {
 public:
  MemoryReplacement(MemoryFileSystem& files, std::string target,
                    std::shared_ptr<MemoryFileSystem::Inode> old,
                    std::shared_ptr<MemoryFileSystem::Inode> copy, AsRead read)
      : files_(files),
        target_(std::move(target)),
        old_(std::move(old)),
        copy_(std::move(copy)),
        read_(std::move(read)) {}

  // As the machine's swap finds the file it brings out: as it was read, or
  // only grown by lines whose bytes before them are still `read.copy`'s.
  void Swap() override {
    files_.Note("swap", target_);
    // The last look, right before the swap.
    const std::shared_ptr<MemoryFileSystem::Inode> looked = files_.Find(target_);
    if (!looked || files_.StatusOf(*looked).identity != read_.identity) {
      RaiseError(error::kPermissionDenied, target_, ErrorCause::kTargetChanged);
    }
    // The function is emptied before it runs, so it runs once, and it may itself set a change for
    // a later swap.
    if (files_.before_swap_) std::exchange(files_.before_swap_, {})();
    const std::shared_ptr<MemoryFileSystem::Inode> now = files_.Find(target_);
    // A target removed by the change gives null, which differs from old_, so neither this line nor
    // the next goes on to read through it.
    const bool untouched = now == old_ && files_.StatusOf(*now).identity == read_.identity;
    const auto read_size = static_cast<std::size_t>(read_.identity.size);
    // With 10 bytes read and 14 there now, the file counts as appended to if its first 10 still
    // match the copy. An edit in place, a shortened file or another inode at the name fails this
    // and is refused.
    const bool appended = now == old_ && !untouched && now->bytes.size() > read_size &&
                          files_.HoldsCopyAtItsStart(*now, read_);
    if (!untouched && !appended) {
      RaiseError(error::kPermissionDenied, target_, ErrorCause::kTargetChanged);
    }
    // A carry that fails leaves the board's file, every line in it, as the
    // machine's swap puts it back.
    if (appended) {
      // Checked before either file changes, so the target keeps its old inode when this throws.
      files_.CheckFault(MemoryFileSystem::Operation::kWrite, target_, target_);
      // Appends from where the reading ended: of 14 bytes with 10 read, the last 4 go to the end
      // of the new file.
      copy_->bytes.append(now->bytes, read_size);
    }
    files_.entries_[target_] = copy_;
  }

  std::vector<RunError> Finish() override {
    files_.Note("finish replacing", target_);
    // The new file is already in place by now, so a failed flush is handed back as a RunError and
    // not thrown. Other exceptions, such as std::bad_alloc, still pass through.
    try {
      files_.FlushFolder(target_);
    } catch (const RunError& failure) {
      return {failure};
    }
    return {};
  }

 private:
  MemoryFileSystem& files_;
  const std::string target_;
  const std::shared_ptr<MemoryFileSystem::Inode> old_;
  const std::shared_ptr<MemoryFileSystem::Inode> copy_;
  const AsRead read_;
};

std::unique_ptr<Replacement> MemoryFileSystem::Replace(const std::string& from,
                                                       const std::string& to, const AsRead& read) {
  Note("replace", Absolute(from), Absolute(to));
  CheckFault(Operation::kCopy, Absolute(to), to);
  const std::shared_ptr<Inode> source = CopySource(from);
  int err = 0;
  // Follows links, unlike CopyTarget: a link at `to` stays, and the file it leads to is the one
  // replaced.
  const std::string target = Resolve(to, Links::kFollow, err);
  const std::shared_ptr<Inode> old = err == 0 ? Find(target) : nullptr;
  if (err != 0 && err != ENOENT) Raise(err, to);
  // A missing target counts as changed, not as new, because the caller has an identity from
  // reading it.
  if (!old) RaiseError(error::kPermissionDenied, target, ErrorCause::kTargetChanged);
  if (old->type != FileType::kRegular) {
    RaiseError(error::kAccessError, target, ErrorCause::kNotRegularFile);
  }
  // Refuses a file with no write bit for anyone, such as 0444, and the source itself, also when it
  // is reached through a link.
  if (old == source || (old->mode & 0222) == 0) RaiseError(error::kAccessError, target);
  // The file must be the very one that was read. Swap compares again, since this check says
  // nothing about the time in between.
  if (StatusOf(*old).identity != read.identity) {
    RaiseError(error::kPermissionDenied, target, ErrorCause::kTargetChanged);
  }
  std::shared_ptr<Inode> copy = MakeCopy(target, to, *source, *old);
  return std::make_unique<MemoryReplacement>(*this, target, old, std::move(copy), read);
}

namespace {

class MemoryBegunReplacement : public BegunReplacement {
 public:
  MemoryBegunReplacement(MemoryFileSystem& files, std::string to)
      : files_(files), to_(std::move(to)) {}

  bool Append(std::string_view /*bytes*/) override { return true; }
  bool GiveUp(int /*err*/) override { return false; }
  void Complete(const std::string& from, const AsRead& read) override {
    // Complete has to run before Swap and Finish, which both go through made_. Its checks on the
    // source and target therefore strike here, not in BeginReplace.
    made_ = files_.Replace(from, to_, read);
  }
  void Swap() override { made_->Swap(); }
  std::vector<RunError> Finish() override { return made_->Finish(); }

 private:
  MemoryFileSystem& files_;
  const std::string to_;
  std::unique_ptr<Replacement> made_;
};

}  // namespace

std::unique_ptr<BegunReplacement> MemoryFileSystem::BeginReplace(const std::string& to) {
  return std::make_unique<MemoryBegunReplacement>(*this, to);
}

std::unique_ptr<OutputFile> MemoryFileSystem::OpenOutputFor(const std::string& path,
                                                            std::optional<mode_t> permissions,
                                                            BegunReplacement& /*copy*/) {
  // Opens a plain output and passes nothing on to the replacement, which takes its bytes from the
  // source file in Complete.
  return OpenOutput(path, permissions);
}

bool MemoryFileSystem::HoldsCopyAtItsStart(const Inode& file, const AsRead& read) {
  // Without a copy there is nothing to compare with, so Swap refuses a target that has grown.
  if (read.copy.empty()) return false;
  const std::optional<std::string> copy = ReadFile(read.copy);
  // The copy must be as long as what was read, or it would not vouch for all of it. A file shorter
  // than the copy compares unequal, so it needs no check of its own.
  return copy && copy->size() == static_cast<std::size_t>(read.identity.size) &&
         file.bytes.compare(0, copy->size(), *copy) == 0;
}

// Looks beside the file that `to` leads to, since links are followed as in Replace. Swap here does
// not make such a name, so a test that wants one found has to put it there.
std::optional<std::string> MemoryFileSystem::LeftBehind(const std::string& to) {
  int err = 0;
  const std::string target = Resolve(to, Links::kFollow, err);
  const std::string swapped = SwappedOutNameFor(target);
  if (!LookAt(swapped, Links::kDontFollow).Found()) return std::nullopt;
  return swapped;
}

std::unique_ptr<LockFile> MemoryFileSystem::OpenLockFile(const std::string& path,
                                                         const std::optional<FileStatus>& like) {
  const std::string absolute = Absolute(path);
  Note("open lock", absolute);
  CheckFault(Operation::kOpen, absolute, path);
  int err = 0;
  const std::string resolved = Resolve(path, Links::kDontFollow, err);
  if (err != 0 && err != ENOENT) Raise(err, path);
  std::shared_ptr<Inode> inode = err == 0 ? Find(resolved) : nullptr;
  if (!inode) {
    int parent_err = 0;
    const std::shared_ptr<Inode> parent =
        Find(Resolve(ParentOf(resolved), Links::kFollow, parent_err));
    if (parent_err != 0 || !parent || parent->type != FileType::kFolder) Raise(ENOENT, path);
    inode = NewInode(FileType::kRegular);
    // Takes over the read and write bits of owner and group from `like`: 0644 gives 0640. Others
    // get nothing, and execute bits are dropped.
    inode->mode = like ? like->mode & 0660 : 0660;
    entries_[resolved] = inode;
  } else if (inode->type == FileType::kRegular && inode->owner == kUser) {
    // Tightens a lock file that is already there, so 0666 becomes 0660. It applies only to the
    // run's own files, as a mode can be changed only by the owner.
    inode->mode &= 07770;  // others may do nothing with a lock file
  }
  // The last link was not followed, so a link shows here as kLink and is refused, whatever it
  // points to. Only a regular file goes on.
  switch (inode->type) {
    case FileType::kLink: RaiseError(error::kAccessError, path, ErrorCause::kLockFileIsLink);
    case FileType::kFolder: RaiseError(error::kAccessError, path, ErrorCause::kLockFileIsFolder);
    case FileType::kOther: RaiseError(error::kAccessError, path, ErrorCause::kLockFileNotPlain);
    case FileType::kRegular: break;
  }
  // Read and write for the run's user: as owner, or as anyone else.
  const mode_t needed = inode->owner == kUser ? 0600 : 0006;
  if ((inode->mode & needed) != needed) {
    RaiseError(error::kPermissionDenied, path, ErrorCause::kLockFileUnopenable);
  }
  return std::make_unique<MemoryLockFile>(*this, inode, absolute, path);
}

// Looks the lock up by the inode now at the path. If the locked file has been replaced there, this
// gives false although the old lock is still held.
bool MemoryFileSystem::Locked(const std::string& path) {
  int err = 0;
  const std::shared_ptr<Inode> inode = Find(Resolve(path, Links::kDontFollow, err));
  return err == 0 && inode && locks_.count(inode->number) > 0;
}

}  // namespace paklist::testing
