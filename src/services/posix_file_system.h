// SPDX-License-Identifier: MIT
// The machine's file system: POSIX calls, errno turned into the program's
// error numbers (host_errors.h). The durable copies (Copy, Replace,
// LeftBehind, FlushFolder) are in durable_copy.cpp.
#ifndef PAKLIST_SERVICES_POSIX_FILE_SYSTEM_H_
#define PAKLIST_SERVICES_POSIX_FILE_SYSTEM_H_

#include <sys/stat.h>

#include "services/break_watch.h"
#include "services/file_system.h"

namespace paklist {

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
  std::unique_ptr<OutputFile> OpenOutput(const std::string& path,
                                         std::optional<mode_t> permissions) override;
  std::unique_ptr<OutputFile> CreateTemporary(const std::string& path, mode_t mode) override;
  void Remove(const std::string& path) override;
  void MoveIntoPlace(const std::string& from, const std::string& to) override;
  void FlushFolder(const std::string& path) override;
  void Copy(const std::string& from, const std::string& to) override;
  std::unique_ptr<Replacement> Replace(const std::string& from, const std::string& to,
                                       const AsRead& read) override;
  std::optional<std::string> LeftBehind(const std::string& to) override;
  std::unique_ptr<LockFile> OpenLockFile(const std::string& path,
                                         const std::optional<FileStatus>& like) override;

 private:
  const BreakWatch& watch_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_POSIX_FILE_SYSTEM_H_
