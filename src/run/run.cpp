// SPDX-License-Identifier: MIT
#include "run/run.h"

#include <csignal>
#include <functional>

#include "directory/list_file.h"
#include "directory/rotation.h"
#include "directory/scan.h"
#include "inputs/caller.h"
#include "inputs/configuration.h"
#include "run/options.h"
#include "services/text.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr int kPauseSeconds = 5;
constexpr int kUnhandledStatus = 255;
constexpr int kSignalStatusBase = 128;

}  // namespace

Run::Run(Services services, std::string command_line, Settings settings) : context_(services) {
  // Both by the same rules, so that each byte stands at the same place.
  context_.state.CommandLine = TakeCommandLine(command_line);
  context_.state.TypedCommandLine = TakeTypedCommandLine(command_line);
  context_.state.Environment = std::move(settings);
}

int Run::Execute() {
  FailureState& failure = context_.failure;
  std::function<void()> next = [this] { Sequence(); };
  for (;;) {
    try {
      next();
      return exit_status_;
    } catch (const RunError& error) {
      if (!failure.Armed() || failure.Handling()) return FailureReport(error);
      const RunStage stage = *failure.Armed();
      WriteDiagnostic(context_.services.diagnostics, StageName(stage), error);
      failure.BeginHandling(error.number());
      try {
        LeaveTheFolder();
        ShowStageMessage(stage);
      } catch (const RunError& during_handler) {
        return FailureReport(during_handler);
      } catch (const RunBreak& request) {
        return Break(request);
      }
      failure.EndHandling();
      next = [this, stage] { ContinueAfterMessage(stage); };
    } catch (const StageFailure& stage_failure) {
      WriteDiagnostic(context_.services.diagnostics, StageName(stage_failure.stage),
                      stage_failure.cause);
      next = [this, stage = stage_failure.stage] {
        LeaveTheFolder();
        ShowStageMessage(stage);
        ContinueAfterMessage(stage);
      };
    } catch (const RunBreak& request) {
      return Break(request);
    }
  }
}

void Run::Sequence() {
  ShowStartScreen();
  ReadOptions(context_);
  LoadConfiguration(context_);
  LoadCaller(context_);
  BackUpDirectory(context_);
  OpenDirectoryFiles(context_);
  ScanDirectory(context_);
  FinishScan(context_);
  CopyBackDirectory(context_);
  ShowExitScreen();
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
  for (int channel = 1; channel <= TextChannels::kCount; ++channel) {
    context_.services.channels.Close(channel);
  }
}

void Run::LeaveTheFolder() {
  // A byte still buffered for PAKLIST.NEW must not reach it once another
  // node's run may be writing it: the files go before the lock does.
  context_.services.channels.DiscardAll();
  context_.services.lock.Release();
}

void Run::ErrorExit() {
  Console& console = context_.services.console;
  console.PrintLine(texts::kBell);
  console.Pause(kPauseSeconds);
  // The channels went with the folder, before the stage's message.
  RemoveUndeliveredList(context_);
  ShowExitScreen();
}

void Run::ShowStageMessage(RunStage stage) {
  const StageHandler& handler = HandlerOf(stage);
  exit_status_ = handler.exit_status;
  handler.show_message(context_.services.console, context_.state, context_.failure.ErrorNumber());
}

void Run::ContinueAfterMessage(RunStage stage) {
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
    LeaveTheFolder();
    console.PrintLine({});
    console.PrintLine(Join({texts::ErrorText(error.number()), where}));
  } catch (const RunError&) {
    // The console itself may be what failed; the diagnostic line stands.
  } catch (const RunBreak&) {
  }
  CloseAllQuietly();
  HitAnyKey();
  return kUnhandledStatus;
}

int Run::Break(const RunBreak& request) {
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
  CloseAllQuietly();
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

void Run::CloseAllQuietly() {
  for (int channel = 1; channel <= TextChannels::kCount; ++channel) {
    try {
      context_.services.channels.Close(channel);
    } catch (const RunError&) {
      // What was written so far stays written; the run is ending anyway.
    } catch (const RunBreak&) {
    }
  }
  try {
    RemoveUndeliveredList(context_);
  } catch (const RunError&) {
    // The line on standard error for the failure or the break stands.
  }
}

}  // namespace paklist
