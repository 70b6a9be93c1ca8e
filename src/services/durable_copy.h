// SPDX-License-Identifier: MIT
// Replacing a file so that a crash or a power cut at any moment leaves either
// its old content or its complete new content: the bytes go to a temporary
// file in the target's folder, are flushed to disk, and the temporary file is
// renamed over the target; then the folder is flushed.
#ifndef PAKLIST_SERVICES_DURABLE_COPY_H_
#define PAKLIST_SERVICES_DURABLE_COPY_H_

#include <optional>
#include <string>

#include "services/break_watch.h"
#include "services/file_identity.h"

namespace paklist {

// The temporary file a copy to `target` writes first. One name per target:
// the next copy to the same target removes what a killed one left.
std::string TemporaryNameFor(const std::string& target);

// Copies `from` over `to` (host paths). The target keeps its permissions, and
// its owner where the process may set it. On failure the target is as it was
// and no temporary file is left; raises a RunError naming the file.
// A break between chunks stops the copy the same way and is rethrown.
//
// With `unchanged`, the target is replaced only while it is still that file
// in that state: it is looked at before the copy and again right before the
// rename, and a change raises "Permission denied" with the target left
// alone (ErrorCause::kTargetChanged). Lines appended to the old file in the instant between the
// last look and the rename are carried over to the new one, so none is lost.
void CopyFileDurably(const std::string& from, const std::string& to, const BreakWatch& watch,
                     const std::optional<FileIdentity>& unchanged = std::nullopt);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_DURABLE_COPY_H_
