// SPDX-License-Identifier: MIT
// The names a list holds, kept as the log line that tells of them: the line
// is the one the log escapes, for many names and hostile bytes, and every
// name comes back as it was given.
#include "stage/listed_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/board.h"

namespace paklist {
namespace {

using testing::LogEscaped;

std::vector<std::string> HostileNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = "/files/F" + std::to_string(i) + ".ZIP";
    // A separator, a backslash, control and high bytes and a NUL inside.
    if (i % 3 == 0) name += ", \\\x01\xff\x7f";
    if (i % 5 == 0) name += std::string(1, '\0') + "\r\n";
    names.push_back(name);
  }
  return names;
}

TEST(ListedNames, WriteOneLineAsTheLogEscapesThem) {
  // Past the line's first room, so that it grows.
  const std::vector<std::string> names = HostileNames(20000);
  ListedNames listed("JOHN \x1b SMITH");
  for (const std::string& name : names) listed.Add(name);
  std::ostringstream out;
  listed.WriteNotice(out);
  std::string line = out.str();
  // The process id, as WithPid would put it in.
  line.erase(line.find('['), line.find(']') - line.find('[') + 1);
  std::string expected =
      "paklist: list: " + std::to_string(names.size()) + " file(s) for JOHN \\x1b SMITH: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) expected += ", ";
    expected += LogEscaped(names[i]);
  }
  EXPECT_EQ(line, expected + "\n");
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

TEST(ListedNames, GiveBackEveryNameAsItWasGiven) {
  const std::vector<std::string> names = HostileNames(500);
  ListedNames listed("A");
  for (const std::string& name : names) listed.Add(name);
  std::vector<std::string> back;
  listed.ForEach([&](const std::string& name) { back.push_back(name); });
  EXPECT_EQ(back, names);
}

TEST(ListedNames, WriteNothingWhenNoneWasListed) {
  ListedNames listed("A");
  std::ostringstream out;
  listed.WriteNotice(out);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace paklist
