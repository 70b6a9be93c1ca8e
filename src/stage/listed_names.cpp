// SPDX-License-Identifier: MIT
#include "stage/listed_names.h"

#include <unistd.h>

#include <limits>
#include <new>
#include <optional>

#include "stage/diagnostics.h"

namespace paklist {
namespace {

// As many digits as the longest process id and count.
constexpr std::string_view kWidestNumber = "18446744073709551615";

// A line that outgrows kSmallLine is given room for kLargeLine at once, and
// its name ends room for kLargeEnds. Blocks that large are mapped, and only
// their pages written count; grown by doubling instead, each would leave
// every size it passed through written in the heap (some 180 KiB for 5,000
// names). A line of a few names never gets that far.
constexpr std::size_t kSmallLine = std::size_t{4} * 1024;
constexpr std::size_t kLargeLine = std::size_t{16} << 20;
constexpr std::size_t kLargeEnds = std::size_t{1} << 20;

}  // namespace

ListedNames::ListedNames(std::string_view caller)
    : caller_(caller),
      separator_(Escaped(texts::kListedSeparator)),
      room_(Start(kWidestNumber, kWidestNumber).size()),
      line_(room_, ' ') {}

void ListedNames::Add(std::string_view name) {
  if (line_.size() > kSmallLine && line_.capacity() < kLargeLine) {
    line_.reserve(kLargeLine);
    ends_.reserve(kLargeEnds);
  }
  if (!ends_.empty()) line_.append(separator_);
  AppendEscaped(line_, name);
  if (line_.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  ends_.push_back(static_cast<std::uint32_t>(line_.size()));
}

std::string ListedNames::Start(std::string_view pid, std::string_view count) const {
  std::string start(texts::kProgram);
  start.append("[").append(pid).append("]: ");
  AppendEscaped(start, texts::kListPlace);
  start.append(": ");
  AppendEscaped(start, count);
  AppendEscaped(start, texts::kFilesFor);
  AppendEscaped(start, caller_);
  start.append(": ");
  return start;
}

std::string ListedNames::Name(std::size_t at, std::size_t end) const {
  // Escaped here, so read back exactly.
  const std::string_view line = line_;
  return *Unescaped(line.substr(at, end - at));
}

void ListedNames::WriteNotice(std::ostream& out) {
  if (ends_.empty()) return;
  const std::string start = Start(std::to_string(getpid()), std::to_string(ends_.size()));
  const std::size_t from = room_ - start.size();
  line_.replace(from, start.size(), start);
  line_.push_back('\n');
  out.write(line_.data() + from, static_cast<std::streamsize>(line_.size() - from));
  out.flush();
  line_.pop_back();
}

}  // namespace paklist
