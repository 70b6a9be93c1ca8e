// SPDX-License-Identifier: MIT
// Taking the command line and cutting its two values, on any bytes: each
// result must be exactly the piece of the command line the rules name.
//
// Input: the raw command line. It is also cut into arguments at its NUL
// bytes (an argument can't hold one), to check that joining them is the
// same as taking the raw text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "run/options.h"
#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

constexpr std::string_view kConfigKey = "/CFG:";
constexpr std::string_view kDoorInfoKey = "/DOR:";
constexpr std::string_view kEndMarker = " /";

void CheckTaken(std::string_view raw, std::string_view taken) {
  std::size_t blanks = 0;
  while (blanks < raw.size() && raw[blanks] == ' ') ++blanks;
  const std::string_view rest = raw.substr(blanks);
  FUZZ_CHECK(taken.size() <= rest.size());
  for (std::size_t i = 0; i < taken.size(); ++i) {
    FUZZ_CHECK(taken[i] == UpperAscii(rest[i]));
    FUZZ_CHECK(taken[i] != '\r' && taken[i] != '\0');
  }
  // It stops only at the end, a CR or a NUL.
  FUZZ_CHECK(taken.size() == rest.size() || rest[taken.size()] == '\r' ||
             rest[taken.size()] == '\0');
  FUZZ_CHECK(taken.empty() || taken.front() != ' ');
}

void CheckConfigPath(std::string_view line) {
  const std::size_t key = line.find(kConfigKey);
  // The end marker is searched from the key itself, as the rule says.
  const std::size_t marker =
      key == std::string_view::npos ? std::string_view::npos : line.find(kEndMarker, key);
  std::optional<std::string> value;
  try {
    value = CutConfigPath(line);
  } catch (const RunError& e) {
    FUZZ_CHECK(e.number() == error::kIllegalFunctionCall);
    FUZZ_CHECK(marker == std::string_view::npos);
    return;
  }
  FUZZ_CHECK(marker != std::string_view::npos);
  const std::size_t start = key + kConfigKey.size();
  FUZZ_CHECK(marker >= start);
  FUZZ_CHECK(*value == line.substr(start, marker - start));
  FUZZ_CHECK(value->find(kEndMarker) == std::string::npos);
  FUZZ_CHECK(line.substr(start + value->size(), kEndMarker.size()) == kEndMarker);
}

void CheckDoorInfoPath(std::string_view line) {
  const std::optional<std::string> value = CutDoorInfoPath(line);
  const std::size_t key = line.find(kDoorInfoKey);
  if (key == std::string_view::npos) {
    FUZZ_CHECK(!value);
    return;
  }
  FUZZ_CHECK(value);
  FUZZ_CHECK(*value == line.substr(key + kDoorInfoKey.size()));
}

}  // namespace
}  // namespace paklist

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace paklist;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);

  const std::string taken = TakeCommandLine(raw);
  CheckTaken(raw, taken);
  // As typed: the same bytes at the same places, but for the letters' case.
  const std::string typed = TakeTypedCommandLine(raw);
  FUZZ_CHECK(typed.size() == taken.size());
  for (std::size_t i = 0; i < typed.size(); ++i) FUZZ_CHECK(UpperAscii(typed[i]) == taken[i]);

  std::vector<std::string> arguments{"paklist"};
  for (std::size_t from = 0;;) {
    const std::size_t nul = raw.find('\0', from);
    arguments.emplace_back(raw.substr(from, nul == std::string_view::npos ? nul : nul - from));
    if (nul == std::string_view::npos) break;
    from = nul + 1;
  }
  std::vector<const char*> argv;
  argv.reserve(arguments.size());
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  std::string joined;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (i > 1) joined.push_back(' ');
    joined += arguments[i];
  }
  FUZZ_CHECK(TakeCommandLine(static_cast<int>(argv.size()), argv.data()) ==
             TakeCommandLine(joined));

  // Both on the taken line, as the run does, and on raw bytes, which may
  // hold anything.
  for (std::string_view line : {std::string_view(taken), raw}) {
    CheckConfigPath(line);
    CheckDoorInfoPath(line);
  }
  return 0;
}
