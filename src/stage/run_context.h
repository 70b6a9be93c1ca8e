// SPDX-License-Identifier: MIT
// What every stage works with: the services, the run record and the failure
// state; and the files the scan opens, which outlive it.
#ifndef PAKLIST_STAGE_RUN_CONTEXT_H_
#define PAKLIST_STAGE_RUN_CONTEXT_H_

#include <optional>

#include "stage/command_shell.h"
#include "stage/delivery_record.h"
#include "stage/failure_state.h"
#include "stage/list_preview.h"
#include "stage/pending_list.h"
#include "stage/run_state.h"
#include "stage/scan_files.h"
#include "stage/services.h"

namespace paklist {

struct RunContext {
  explicit RunContext(Services run_services) : services(run_services) {}

  Services services;
  RunState state;
  FailureState failure;
  // The backup's copy, from the backup until the scan is done; its bytes go
  // in meanwhile.
  std::optional<RunningCopy> backup;
  // The backup's copy once it is done, kept until the run's end, after the
  // scan's files and the list are gone: what ends with it (a thread, whose
  // end runs code the run calls nowhere else) adds no pages to theirs.
  std::optional<RunningCopy> finished_backup;
  // From the opening until the copy-back, or until the run leaves the
  // folder to another node.
  std::optional<ScanFiles> scan;
  // From the opening on; it goes unless it is delivered.
  std::optional<PendingList> list;
  // In a dry run, from the opening on, in the list's place.
  std::optional<ListPreview> preview;
  // In an undo, from the reading of its record on.
  std::optional<TakingBack> undo;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_RUN_CONTEXT_H_
