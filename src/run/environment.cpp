// SPDX-License-Identifier: MIT
#include "run/environment.h"

#include <string>
#include <string_view>

#include "texts/texts.h"

namespace paklist {

// Picks the program's entries out of a null-terminated environment block by their prefix, in two
// independent passes, one for drives and one for settings. A null block counts as an empty one.
// Values are copied into strings of their own.
DriveMap DrivesFromEnvironment(char** environment) {
  DriveMap map;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (!text.starts_with(texts::kDriveVariable)) continue;
    text.remove_prefix(texts::kDriveVariable.size());
    // The size test comes first, so that both indexes exist. What follows the prefix must be like
    // "C=/srv"; "C=" has no folder and is skipped, as is "c=/srv".
    if (text.size() < 3 || text[1] != '=' || text[0] < 'A' || text[0] > 'Z') continue;
    map.Set(text[0], std::string(text.substr(2)));
  }
  return map;
}

Settings SettingsFromEnvironment(char** environment) {
  Settings settings;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An empty value is still stored, and a later entry with the same prefix replaces an earlier
    // one.
    if (text.starts_with(texts::kLineEndsSetting)) {
      settings.LineEndsSetting = std::string(text.substr(texts::kLineEndsSetting.size()));
    }
    if (text.starts_with(texts::kListSetting)) {
      settings.ListSetting = std::string(text.substr(texts::kListSetting.size()));
    }
    if (text.starts_with(texts::kMatchSetting)) {
      settings.MatchSetting = std::string(text.substr(texts::kMatchSetting.size()));
    }
    if (text.starts_with(texts::kNameSetting)) {
      settings.NameSetting = std::string(text.substr(texts::kNameSetting.size()));
    }
  }
  return settings;
}

}  // namespace paklist
