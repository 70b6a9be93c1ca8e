// SPDX-License-Identifier: MIT
// Directories made of generated entries, with what a run must make of them,
// for the tests that put faults into runs.
#ifndef PAKLIST_TESTS_SUPPORT_FAULT_BOARD_H_
#define PAKLIST_TESTS_SUPPORT_FAULT_BOARD_H_

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/board.h"
#include "support/temp_dir.h"

namespace paklist::testing {

struct Entry {
  std::string name;       // columns 1 to 12
  std::string addressee;  // columns 74 to 104
  char flag;              // column 105
};

// The directory's bytes, CR LF lines. Entries waiting for one of `taking`
// carry "!" instead of "*": what runs for those callers leave.
inline std::string DirectoryText(const std::vector<Entry>& entries,
                                 const std::set<std::string>& taking = {}) {
  std::string text;
  text.reserve(entries.size() * 107);
  for (const Entry& entry : entries) {
    const bool taken = entry.flag == '*' && taking.count(entry.addressee) > 0;
    text += DirectoryLine(entry.name, entry.addressee, taken ? '!' : entry.flag);
    text += "\r\n";
  }
  return text;
}

// PAKLIST.LST for `caller` on the standard board: the waiting entries'
// paths, then EPILOG.
inline std::string ListText(const std::vector<Entry>& entries, const std::string& caller) {
  std::string text;
  for (const Entry& entry : entries) {
    if (entry.flag != '*' || entry.addressee != caller) continue;
    text += "C:\\FILES\\" + NameColumns(entry.name) + "\r\n";
  }
  return text.empty() ? text : text + "C:\\FILES\\EPILOG\r\n";
}

// `count` entries with names of their own: entry i is for callers[i %
// callers.size()], and every seventh one is taken already.
inline std::vector<Entry> ManyEntries(int count, const std::vector<std::string>& callers) {
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.ZIP", i);
    entries.push_back(
        {name, callers[static_cast<std::size_t>(i) % callers.size()], i % 7 == 3 ? '!' : '*'});
  }
  return entries;
}

// A folder for scratch boards that lives in memory when the machine has one
// (/dev/shm), so that runs by the hundred don't wait for the disk.
inline std::string MemoryScratchFolder() {
  if (access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

// Whether the file at `path` holds exactly `bytes`. Compared piece by piece,
// so that checking a directory of megabytes after every fault stays cheap.
inline bool FileHolds(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1 << 16];
  std::size_t at = 0;
  bool same = true;
  for (;;) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      same = same && count == 0 && at == bytes.size();
      break;
    }
    const auto size = static_cast<std::size_t>(count);
    if (at + size > bytes.size() || bytes.compare(at, size, std::string_view(buffer, size)) != 0) {
      same = false;
      break;
    }
    at += size;
  }
  close(fd);
  return same;
}

// The temporary files of interrupted copies in `folder`, and what a
// stopped copy-back swapped out.
inline std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : ListFolder(folder)) {
    if (name.starts_with(".") &&
        (name.ends_with(".paklist-tmp") || name.ends_with(".paklist-swap"))) {
      found.push_back(name);
    }
  }
  return found;
}

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_FAULT_BOARD_H_
