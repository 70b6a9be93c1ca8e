// SPDX-License-Identifier: MIT
// Folder and name of a host path, as the services need them.
#ifndef PAKLIST_SERVICES_HOST_PATHS_H_
#define PAKLIST_SERVICES_HOST_PATHS_H_

#include <string>

namespace paklist {

// The folder that holds `path`: "." for a bare name, "/" for one at the root.
inline std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last component of `path`.
inline std::string BaseOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace paklist

#endif  // PAKLIST_SERVICES_HOST_PATHS_H_
