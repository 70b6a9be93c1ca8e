// SPDX-License-Identifier: MIT
#include "run/diagnostics.h"

#include "texts.h"

namespace paklist {

// Each call writes one complete line, prefix and place first, and flushes it, so the line has left
// the stream's buffer before the caller goes on.
void WriteDiagnostic(std::ostream& out, std::string_view where, std::string_view what) {
  out << texts::kDiagnosticPrefix << where << ": " << what << '\n';
  out.flush();
}

void WriteDiagnostic(std::ostream& out, std::string_view where, const RunError& error) {
  out << texts::kDiagnosticPrefix << where << ": " << texts::ErrorText(error.number()) << " ("
      << error.number() << ")";
  // File and detail bring their own separator, so an empty one leaves no stray colon.
  if (!error.file().empty()) out << ": " << error.file();
  if (!error.detail().empty()) out << ": " << error.detail();
  out << '\n';
  out.flush();
}

}  // namespace paklist
