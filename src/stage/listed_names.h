// SPDX-License-Identifier: MIT
// The names of the files a list holds, kept as the log line that tells of
// them once the list is delivered:
//   paklist[<pid>]: list: <count> file(s) for <caller>: <name>, <name>, ...
// Each name is escaped into the line as it is listed, so that a caller's
// thousands of files cost their bytes in that line alone. The line's start,
// which holds the count, is written into room left for it before the first
// name, and the line goes out as it stands: one write, no copy of it made
// first (nodes that share a log must never interleave their lines).
#ifndef PAKLIST_STAGE_LISTED_NAMES_H_
#define PAKLIST_STAGE_LISTED_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "texts/texts.h"

namespace paklist {

class ListedNames {
 public:
  explicit ListedNames(std::string_view caller);

  // Raises std::bad_alloc once the line would pass 4 GiB.
  void Add(std::string_view name);
  // Calls `each` with every name added, in order, as it was given.
  template <typename Each>
  void ForEach(Each each) const {
    std::size_t at = room_;
    for (const std::uint32_t end : ends_) {
      each(Name(at, end));
      at = end + separator_.size();
    }
  }
  // The line, as one write, then a flush. Nothing when no name was added.
  void WriteNotice(std::ostream& out);

 private:
  // The line up to its first name, for `count` names from process `pid`.
  std::string Start(std::string_view pid, std::string_view count) const;
  std::string Name(std::size_t at, std::size_t end) const;

  std::string caller_;
  std::string separator_;  // between two names, as the line holds it
  std::size_t room_;       // left for the longest start before the first name
  std::string line_;
  std::vector<std::uint32_t> ends_;  // where each name's escaped bytes end
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_LISTED_NAMES_H_
