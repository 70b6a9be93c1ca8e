// SPDX-License-Identifier: MIT
// Copies that a crash or a power cut at any moment leave with either the old
// content or all of the new: the bytes go to a temporary file beside the
// target, are flushed to disk, and the temporary file takes the target's
// place; then the folder is flushed. A copy that fails or is broken off
// leaves the target as it was and no temporary file.
#ifndef PAKLIST_SERVICES_DURABLE_COPY_H_
#define PAKLIST_SERVICES_DURABLE_COPY_H_

#include <optional>
#include <string>

#include "services/break_watch.h"
#include "services/file_identity.h"

namespace paklist {

// Flushes the folder that holds `target`, so that a rename into it lasts.
// Some file systems can't flush a folder; the rename is then as durable as
// they make it.
void FlushFolder(const std::string& target);

// The temporary file a copy to `target` writes first. One name per target,
// and one that fits in a folder however long the target's name is: the
// next copy to the same target removes what a killed one left.
std::string TemporaryNameFor(const std::string& target);

// Where a file swapped out of `target` stands until it is known to be the
// one to replace (a name that fits, as the temporary one). A run killed in
// that instant leaves it there.
std::string SwappedOutNameFor(const std::string& target);

// `to` becomes a copy of `from` (host paths), as a work file of the
// program's own: a link at `to` is replaced, not followed, and the copy gets
// `from`'s permission bits (and its owner where the process may set it).
// Raises a RunError naming the file; a break between chunks stops the copy
// and is rethrown.
void CopyDurably(const std::string& from, const std::string& to, const BreakWatch& watch);

// The file `to`, someone else's, gets the bytes of `from` while it is still as it was
// read (`read.identity`): a link at `to` is followed and stays a link, the new file
// keeps the old one's permissions, owner (where the process may set it) and
// extended attributes, ACLs among them. A file that nobody may write is not
// replaced ("Path/File access error").
//
// The new file is swapped in (RENAME_EXCHANGE) and what came out is looked
// at: a file other than the one that was read, or one rewritten meanwhile,
// is swapped back and the copy raises "Permission denied"
// (ErrorCause::kTargetChanged); lines appended to it in the last instant
// (what it held before is still `read.copy`, byte for byte) are carried over
// to the new file. What came out is removed only while it is known to be the
// new file or the one that was read: anything else stays beside the target. Where the file system
// can't swap, the look at the target comes right before a plain rename.
void ReplaceDurably(const std::string& from, const std::string& to, const AsRead& read,
                    const BreakWatch& watch);

// The file a ReplaceDurably of `to` that was killed may have left swapped
// out beside the target, if there is one.
std::optional<std::string> SwappedOutLeftBeside(const std::string& to);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_DURABLE_COPY_H_
