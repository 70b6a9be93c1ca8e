// SPDX-License-Identifier: MIT
// What every stage works with: the services, the run record and the failure
// state.
#ifndef PAKLIST_STAGE_RUN_CONTEXT_H_
#define PAKLIST_STAGE_RUN_CONTEXT_H_

#include "stage/failure_state.h"
#include "stage/run_state.h"
#include "stage/services.h"

namespace paklist {

struct RunContext {
  explicit RunContext(Services run_services) : services(run_services) {}

  void ArmStage(RunStage stage) { failure.ArmStage(stage); }

  Services services;
  RunState state;
  FailureState failure;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_RUN_CONTEXT_H_
