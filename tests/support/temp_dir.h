// SPDX-License-Identifier: MIT
// A scratch folder for one test, removed with everything in it afterwards,
// and small helpers for whole-file reads and writes.
#ifndef PAKLIST_TESTS_SUPPORT_TEMP_DIR_H_
#define PAKLIST_TESTS_SUPPORT_TEMP_DIR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paklist::testing {

class TempDir {
 public:
  TempDir();
  // Made inside `parent` instead of the system's temporary folder.
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder, without a final slash.
  const std::string& path() const { return path_; }
  // `relative` inside the folder.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Writes `bytes` to `path`, creating folders on the way.
void WriteFile(const std::string& path, std::string_view bytes);
// The bytes of `path`, or nothing when it can't be read.
std::optional<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The names in a folder, in byte order.
std::vector<std::string> ListFolder(const std::string& path);

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_TEMP_DIR_H_
