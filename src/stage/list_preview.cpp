// SPDX-License-Identifier: MIT
#include "stage/list_preview.h"

#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {

void ListPreview::AddLine(std::string_view line) {
  list_.append(line);
  list_.push_back('\n');
}

void ListPreview::AddNotListed(std::string_view why, std::string_view name_columns) {
  // The words are the program's own; the name is the caller's, and goes
  // escaped, so a line can neither be split nor work a terminal.
  not_listed_.append(texts::kPreviewNotListed);
  not_listed_.append(why);
  not_listed_.append(": ");
  not_listed_.append(Escaped(name_columns));
  not_listed_.push_back('\n');
}

void ListPreview::Print(ByteSink& out) const {
  if (list_.empty() && not_listed_.empty()) return;
  out.Write(list_ + not_listed_);
}

}  // namespace paklist
