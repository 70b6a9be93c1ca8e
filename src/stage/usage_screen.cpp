// SPDX-License-Identifier: MIT
#include "stage/usage_screen.h"

#include "texts/texts.h"

namespace paklist {

// Keeps the usage text apart from the console: UsageLines builds it as plain strings, and
// ShowUsage prints them in order from row 5.
std::vector<std::string> UsageLines() {
  // Real spaces, so these lines print 28 characters where the {} entries print none.
  const std::string blanks28(28, ' ');
  return {blanks28,
          std::string(texts::kUsageHeading),
          blanks28,
          std::string(texts::kUsageSyntax),
          std::string(34, ' '),
          std::string(texts::kUsageCfg),
          std::string(texts::kUsageDor),
          {},
          std::string(texts::kUsageExampleHeading),
          {},
          std::string(texts::kUsageExample),
          {}};
}

void ShowUsage(Console& console) {
  console.PlaceCursor(5, 1);
  for (const std::string& line : UsageLines()) console.PrintLine(line);
}

}  // namespace paklist
