// SPDX-License-Identifier: MIT
// The names the durable copies of PosixFileSystem (BeginCopy, Replace and its
// Replacement, LeftBehind, in durable_copy.cpp) give the files they stand
// up beside a target. A copy writes its bytes to a temporary file beside the
// target, flushes them to disk, and the temporary file takes the target's
// place; a crash or a power cut at any moment leaves the target with either
// its old content or all of the new.
#ifndef PAKLIST_SERVICES_DURABLE_COPY_H_
#define PAKLIST_SERVICES_DURABLE_COPY_H_

#include <string>

namespace paklist {

// The temporary file a copy to `target` writes first. One name per target,
// and one that fits in a folder however long the target's name is: the
// next copy to the same target removes what a killed one left.
std::string TemporaryNameFor(const std::string& target);

// Where the new file stands right before it is swapped with `target`, and
// the file swapped out stands until it is known to be the one to replace (a
// name that fits, as the temporary one). A run killed in that instant leaves
// it there.
std::string SwappedOutNameFor(const std::string& target);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_DURABLE_COPY_H_
