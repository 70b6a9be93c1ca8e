// SPDX-License-Identifier: MIT
// What every stage works with: the services, the run record and the failure
// state.
#ifndef PAKLIST_RUN_RUN_CONTEXT_H_
#define PAKLIST_RUN_RUN_CONTEXT_H_

#include "run/failure_state.h"
#include "run/run_state.h"
#include "run/services.h"

namespace paklist {

struct RunContext {
  explicit RunContext(Services run_services) : services(run_services) {}

  void ArmStage(RunStage stage) { failure.ArmStage(stage); }

  Services services;
  RunState state;
  FailureState failure;
};

}  // namespace paklist

#endif  // PAKLIST_RUN_RUN_CONTEXT_H_
