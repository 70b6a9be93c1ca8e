// SPDX-License-Identifier: MIT
// What a dry run prints on standard output: the list the run would write,
// line by line as the list would hold them, then one line for each waiting
// entry the run would not list,
//   not listed: <why>: <the entry's 12 name columns, escaped as a log line>
// Every line ends with LF: the preview is read by a shell, not a packer.
// Nothing is printed before the scan is done, so a dry run that fails
// prints nothing, as a run that fails leaves no list.
#ifndef PAKLIST_STAGE_LIST_PREVIEW_H_
#define PAKLIST_STAGE_LIST_PREVIEW_H_

#include <string>
#include <string_view>

#include "services/byte_sink.h"

namespace paklist {

class ListPreview {
 public:
  // One line of the list, without its end.
  void AddLine(std::string_view line);
  // A waiting entry not listed: why, in the preview's words, and its name
  // columns.
  void AddNotListed(std::string_view why, std::string_view name_columns);
  // Both parts to `out`, the list first. Raises as `out` does.
  void Print(ByteSink& out) const;

 private:
  std::string list_;
  std::string not_listed_;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_LIST_PREVIEW_H_
