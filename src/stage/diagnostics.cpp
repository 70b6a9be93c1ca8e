// SPDX-License-Identifier: MIT
#include "stage/diagnostics.h"

#include "texts/texts.h"

namespace paklist {
namespace {

std::string_view WhyText(ErrorCause cause) {
  switch (cause) {
    case ErrorCause::kNone: break;
    case ErrorCause::kLockBusy: return texts::kLockedByAnotherRun;
    case ErrorCause::kTargetChanged: return texts::kDirectoryChanged;
  }
  return {};
}

}  // namespace

void WriteDiagnostic(std::ostream& out, std::string_view where, std::string_view what) {
  out << texts::kDiagnosticPrefix << where << ": " << what << '\n';
  out.flush();
}

void WriteDiagnostic(std::ostream& out, std::string_view where, const RunError& error) {
  out << texts::kDiagnosticPrefix << where << ": " << texts::ErrorText(error.number()) << " ("
      << error.number() << ")";
  if (!error.file().empty()) out << ": " << error.file();
  if (const std::string_view why = WhyText(error.cause()); !why.empty()) out << ": " << why;
  out << '\n';
  out.flush();
}

}  // namespace paklist
