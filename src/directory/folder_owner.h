// SPDX-License-Identifier: MIT
// Who a run as root works on the board's files as. The personal files folder
// is the board's user's, who can put anything there: a link at the
// directory's name to a file only root may read would have root copy it
// into the work files and replace it. So a run as root in a folder of
// another user becomes that user for good before it touches the folder, as
// logrotate's "su" does, and works as root only where root alone may write,
// as logrotate refuses a folder others may write.
#ifndef PAKLIST_DIRECTORY_FOLDER_OWNER_H_
#define PAKLIST_DIRECTORY_FOLDER_OWNER_H_

#include "stage/run_context.h"

namespace paklist {

// For a run as root: becomes the owner of the personal files folder (the
// folder of the work files and the lock), with that user's groups, when
// that is another user. Raises "Permission denied" when the folder is
// root's but others may write it, when a directory file that is a symbolic
// link leads from it into a folder that is not root's alone, when its owner
// has no account, or when the change of user fails. A run as anyone else
// works as itself.
void WorkAsFolderOwner(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_FOLDER_OWNER_H_
