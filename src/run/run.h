// SPDX-License-Identifier: MIT
// The run: the stages in their order, the start and exit screens, and the one
// place where failures are caught and handed to the armed stage's handler.
#ifndef PAKLIST_RUN_RUN_H_
#define PAKLIST_RUN_RUN_H_

#include <optional>
#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "stage/run_context.h"

namespace paklist {

class Run {
 public:
  // `command_line` as typed (TakeTypedCommandLine): the run upper-cases it to
  // cut the options, and keeps it to find the files they name as typed. A
  // dry run goes through the same stages up to the scan's end, with
  // whatever writes left out: it shows no screen of its own and takes no
  // error exit, and prints the list on `services.output`.
  Run(Services services, std::string_view command_line, Settings settings = {},
      RunMode mode = RunMode::kRun);

  // Runs to the end and gives the exit status: 0 when the run went through,
  // and always once it has committed (the directory replaced); before that,
  // 1 to 8 for the stage whose message was shown, 130 (or 128 plus the
  // signal) after a break, 255 after a failure no handler takes. An
  // allocation that fails is the out-of-memory error of the armed stage.
  int Execute();

  const RunState& state() const { return context_.state; }

 private:
  // Where the run goes on, in Execute's loop.
  enum class Next {
    kStages,        // through the stages from the start
    kStageMessage,  // a stage failed: the folder left, its message, what follows it
    kAfterMessage,  // the armed stage's handler has shown its message: what follows it
  };
  struct Step {
    Next next;
    RunStage stage;  // whose message, for all but kStages
  };
  // The run from its start to the status it ends with.
  int Steps();
  void Go(const Step& step);
  // The armed stage's handler for `error`: its diagnostic line, the folder
  // left, its message. The exit status when the run ends here, or nothing
  // when it goes on after the message.
  std::optional<int> TakeFailure(const RunError& error);

  void Sequence();
  // The sequence of an undo.
  void Undo();
  void ShowStartScreen();
  void ShowExitScreen();
  void EndRun();
  // Lets go of the scan's files without writing out what they buffer, then
  // of the node lock and of the output held back while it was held. Before
  // any message: another node's run may go on as soon as it is shown.
  void LeaveTheFolder();
  void ErrorExit();
  // The armed or failed stage's message, as the stage table gives it, and
  // where its handler goes on.
  void ShowStageMessage(RunStage stage);
  void ContinueAfterMessage(RunStage stage);
  int FailureReport(const RunError& error);
  // A failure after the commit: a notice, the folder left as well as it
  // can be, and status 0.
  int FinishCommitted(const RunError& error);
  int Break(const RunBreak& request);
  // A second signal after the commit: its line, the folder left without
  // waiting, and status 0.
  int EndCommitted(const RunBreak& request);
  void HitAnyKey();
  // For a run that stops: removes the list unless it was delivered, and
  // says nothing of a removal that fails.
  void AbandonListQuietly();

  RunContext context_;
  int exit_status_ = 0;
};

}  // namespace paklist

#endif  // PAKLIST_RUN_RUN_H_
