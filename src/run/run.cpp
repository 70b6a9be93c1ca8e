// SPDX-License-Identifier: MIT
#include "run/run.h"

#include <csignal>
#include <new>

#include "directory/list_file.h"
#include "directory/rotation.h"
#include "directory/scan.h"
#include "directory/undo.h"
#include "inputs/caller.h"
#include "inputs/configuration.h"
#include "run/options.h"
#include "services/text.h"
#include "stage/commit.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr int kPauseSeconds = 5;
constexpr int kUnhandledStatus = 255;
constexpr int kSignalStatusBase = 128;

// Runs `step`; an allocation that fails there raises the out-of-memory
// error instead, which the armed stage's handler takes as any other.
template <typename Step>
void OutOfMemoryRaised(Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    RaiseError(error::kOutOfMemory);
  }
}

}  // namespace

Run::Run(Services services, std::string_view command_line, Settings settings, RunMode mode)
    : context_(services) {
  context_.state.Mode = mode;
  // Both by the same rules, so that each byte stands at the same place.
  context_.state.CommandLine = TakeCommandLine(command_line);
  context_.state.TypedCommandLine = TakeTypedCommandLine(command_line);
  context_.state.Environment = std::move(settings);
}

int Run::Execute() {
  const int status = Steps();
  // Once the folder is left, so that the held log's bound never leaves it
  // out: the one line a sysop looks for when a caller asks for a file.
  if (context_.failure.Committed()) {
    try {
      OutOfMemoryRaised([&] { NoteDelivery(context_); });
    } catch (const RunError&) {
      // Only the log could fail here, and it can't tell of itself.
    }
  }
  return status;
}

int Run::Steps() {
  Step step{Next::kStages, {}};
  for (;;) {
    try {
      OutOfMemoryRaised([&] { Go(step); });
      return exit_status_;
    } catch (const RunError& error) {
      if (context_.failure.Committed()) return FinishCommitted(error);
      if (std::optional<int> status = TakeFailure(error)) return *status;
      step = {Next::kAfterMessage, *context_.failure.Armed()};
    } catch (const StageFailure& stage_failure) {
      // Its handler runs from here: what follows is that stage's, as for a
      // failure raised in it.
      context_.failure.ArmStage(stage_failure.stage);
      WriteDiagnostic(context_.services.diagnostics, StageName(stage_failure.stage),
                      stage_failure.cause);
      step = {Next::kStageMessage, stage_failure.stage};
    } catch (const RunBreak& request) {
      return Break(request);
    }
  }
}

void Run::Go(const Step& step) {
  switch (step.next) {
    case Next::kStages: Sequence(); return;
    case Next::kStageMessage:
      LeaveTheFolder();
      ShowStageMessage(step.stage);
      ContinueAfterMessage(step.stage);
      return;
    case Next::kAfterMessage: ContinueAfterMessage(step.stage); return;
  }
}

std::optional<int> Run::TakeFailure(const RunError& error) {
  FailureState& failure = context_.failure;
  if (!failure.Armed() || failure.Handling()) return FailureReport(error);
  const RunStage stage = *failure.Armed();
  WriteDiagnostic(context_.services.diagnostics, StageName(stage), error);
  failure.BeginHandling(error.number());
  try {
    OutOfMemoryRaised([&] {
      LeaveTheFolder();
      ShowStageMessage(stage);
    });
  } catch (const RunError& during_handler) {
    return FailureReport(during_handler);
  } catch (const RunBreak& request) {
    return Break(request);
  }
  failure.EndHandling();
  return std::nullopt;
}

void Run::Sequence() {
  if (context_.state.Mode == RunMode::kUndo) {
    Undo();
    return;
  }
  // A dry run is a preview for the sysop's shell: no screens, and nothing
  // to copy back.
  const bool dry_run = context_.state.Mode == RunMode::kDryRun;
  if (!dry_run) ShowStartScreen();
  ReadOptions(context_);
  LoadConfiguration(context_);
  LoadCaller(context_);
  BackUpDirectory(context_);
  // The backup's copy goes on while the scan reads.
  BesideTheBackup(context_, [&] {
    OpenDirectoryFiles(context_);
    ScanDirectory(context_);
    FinishScan(context_);
  });
  if (dry_run) {
    EndRun();
    return;
  }
  CopyBackDirectory(context_);
  ShowExitScreen();
}

void Run::Undo() {
  // For the board's script after a packer or a transfer that failed: no
  // screens, and the run's own backup, lock and copy-back around the step
  // that puts the entries back.
  ReadOptions(context_);
  LoadConfiguration(context_);
  LoadCaller(context_);
  if (!ReadDelivery(context_)) {
    exit_status_ = HandlerOf(RunStage::kUndo).exit_status;
    EndRun();
    return;
  }
  BackUpDirectory(context_);
  BesideTheBackup(context_, [&] { OpenDirectoryFiles(context_); });
  PutBackEntries(context_);
  CopyBackDirectory(context_);
  TakeBackList(context_);
  EndRun();
}

void Run::ShowStartScreen() {
  Console& console = context_.services.console;
  console.ClearScreen();
  console.SetColours(15, 0);
  console.PrintLine(texts::kBanner);
  console.PrintLine(texts::kMakersNotice);
  console.PrintLine(texts::kBannerSpacer);
  console.PrintLine(texts::kDebuggingInfo);
}

void Run::ShowExitScreen() {
  Console& console = context_.services.console;
  console.ClearScreen();
  console.PlaceCursor(12, 26);
  console.PrintLine(texts::kThankYou);
  console.PlaceCursor(13, 15);
  console.PrintLine(texts::kFineProgram);
  EndRun();
}

void Run::EndRun() {
  // A break that came while the last screen was shown still counts; after
  // the commit only a second one does.
  context_.services.watch.Check();
  if (context_.failure.Committed()) NoteBreakAfterCommit(context_);
  context_.backup.reset();
  context_.scan.reset();
}

void Run::LeaveTheFolder() {
  // A byte still buffered for PAKLIST.NEW must not reach it once another
  // node's run may be writing it: the files go before the lock does, and
  // a backup's copy still under way stops, its new file gone.
  context_.backup.reset();
  context_.scan.reset();
  context_.services.lock.Release();
}

void Run::ErrorExit() {
  Console& console = context_.services.console;
  console.PrintLine(texts::kBell);
  console.Pause(kPauseSeconds);
  // The scan's files went with the folder, before the stage's message.
  if (context_.list) context_.list->Abandon();
  ShowExitScreen();
}

void Run::ShowStageMessage(RunStage stage) {
  const StageHandler& handler = HandlerOf(stage);
  exit_status_ = handler.exit_status;
  // An undo's output is its backup's and copy-back's lines alone.
  if (context_.state.Mode == RunMode::kUndo) return;
  handler.show_message(context_.services.console, context_.state, context_.failure.ErrorNumber());
}

void Run::ContinueAfterMessage(RunStage stage) {
  // Nobody waits at a dry run's or an undo's screen: the status says what
  // failed.
  if (context_.state.Mode != RunMode::kRun) {
    EndRun();
    return;
  }
  switch (HandlerOf(stage).after) {
    case AfterMessage::kEndRun: EndRun(); return;
    case AfterMessage::kErrorExit: ErrorExit(); return;
  }
}

int Run::FailureReport(const RunError& error) {
  const std::optional<RunStage> armed = context_.failure.Armed();
  std::string where =
      armed ? Join({texts::kReportInHandlerBefore, StageName(*armed), texts::kReportInHandlerAfter})
            : std::string(texts::kReportAtStart);
  WriteDiagnostic(context_.services.diagnostics, where.substr(1), error);
  Console& console = context_.services.console;
  try {
    OutOfMemoryRaised([&] {
      LeaveTheFolder();
      console.PrintLine({});
      console.PrintLine(Join({texts::ErrorText(error.number()), where}));
    });
  } catch (const RunError&) {
    // The console itself may be what failed; the diagnostic line stands.
  } catch (const RunBreak&) {
  }
  AbandonListQuietly();
  HitAnyKey();
  return kUnhandledStatus;
}

int Run::FinishCommitted(const RunError& error) {
  NoteAfterCommit(context_, error);
  context_.services.watch.Take();
  try {
    LeaveTheFolder();
  } catch (const RunError& letting_go) {
    NoteAfterCommit(context_, letting_go);
  }
  NoteBreakAfterCommit(context_);
  return 0;
}

int Run::EndCommitted(const RunBreak& request) {
  NoteBreakAfterCommit(context_);
  WriteNotice(context_.services.diagnostics, StageName(RunStage::kCopyBack),
              Join({SignalName(request.signal), texts::kAgainAfterReplaced}));
  context_.services.watch.Take();
  try {
    LeaveTheFolder();
  } catch (const RunError&) {
    // Ending at once: what the screen or the log refuses now is dropped.
  }
  return 0;
}

int Run::Break(const RunBreak& request) {
  if (context_.failure.Committed()) return EndCommitted(request);
  const std::optional<RunStage> armed = context_.failure.Armed();
  WriteNotice(context_.services.diagnostics,
              armed ? StageName(*armed) : texts::kReportAtStart.substr(1),
              Join({texts::kEndedBy, SignalName(request.signal)}));
  Console& console = context_.services.console;
  context_.services.watch.Take();
  // From here on the console only tries to write: what the terminal holds
  // up is dropped (the output held back while the lock was held too).
  try {
    LeaveTheFolder();
  } catch (const RunError&) {
  }
  console.DiscardWaitingKeys();
  try {
    console.Print(texts::kBreak);
  } catch (const RunError&) {
  }
  AbandonListQuietly();
  // Only the caller's own break waits for a key: SIGTERM and SIGHUP mean
  // nobody is there to press one.
  if (request.signal == SIGINT) HitAnyKey();
  return kSignalStatusBase + request.signal;
}

void Run::HitAnyKey() {
  Console& console = context_.services.console;
  if (!console.Interactive()) return;
  context_.services.watch.Take();
  try {
    console.PrintLine({});
    console.Print(texts::kHitAnyKey);
    console.DiscardWaitingKeys();
    console.TakeKey();
    console.PrintLine({});
  } catch (const RunError&) {
  }
}

void Run::AbandonListQuietly() {
  try {
    if (context_.list) context_.list->Abandon();
  } catch (const RunError&) {
    // The line on standard error for the failure or the break stands.
  }
}

}  // namespace paklist
