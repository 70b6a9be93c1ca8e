// SPDX-License-Identifier: MIT
#include "run/environment.h"

#include <string>
#include <string_view>

namespace paklist {
namespace {

constexpr std::string_view kDrivePrefix = "PAKLIST_DRIVE_";

}  // namespace

DriveMap DrivesFromEnvironment(char** environment) {
  DriveMap map;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with(kDrivePrefix)) continue;
    text.remove_prefix(kDrivePrefix.size());
    if (text.size() < 3 || text[1] != '=' || text[0] < 'A' || text[0] > 'Z') continue;
    map.Set(text[0], std::string(text.substr(2)));
  }
  return map;
}

}  // namespace paklist
