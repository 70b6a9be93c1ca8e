// SPDX-License-Identifier: MIT
#include "directory/scan.h"

#include "directory/directory_record.h"
#include "services/line_reader.h"
#include "services/text.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr int kNewChannel = 1;
constexpr int kListChannel = 2;
constexpr int kDirectoryChannel = 3;

// A line that came with a LF alone goes back with one; every other line
// with CR LF.
LineEnd RewrittenEnd(LineEnd end) { return end == LineEnd::kLf ? LineEnd::kLf : LineEnd::kCrLf; }

}  // namespace

void OpenDirectoryFiles(RunContext& run) {
  run.ArmStage(RunStage::Opening);
  TextChannels& channels = run.services.channels;
  RunState& state = run.state;
  channels.OpenOutput(kNewChannel, state.Files.new_directory);
  channels.OpenOutput(kListChannel, texts::kListName);
  channels.OpenSharedInput(kDirectoryChannel, state.Files.directory);
  state.DirectoryIdentity = channels.Identity(kDirectoryChannel);
}

void ScanDirectory(RunContext& run) {
  run.ArmStage(RunStage::Reading);
  TextChannels& channels = run.services.channels;
  RunState& state = run.state;
  TextLine line;
  std::string rewritten;
  while (!channels.AtEnd(kDirectoryChannel)) {
    channels.ReadLine(kDirectoryChannel, line);
    DirectoryRecord record = SplitDirectoryLine(line.text);
    run.ArmStage(RunStage::ListWriting);
    bool taken = false;
    if (IsWaitingFor(record, state.CallerName)) {
      if (LeavesFolder(record.FileName)) {
        // The packer would put whatever the list names into the packet; a
        // name from an upload must not point outside the folder.
        WriteDiagnostic(run.services.diagnostics, StageName(RunStage::ListWriting),
                        Join({texts::kNameLeavesFolder, record.FileName}));
      } else {
        channels.WriteLine(kListChannel, Join({state.PersonalFilesPath, record.FileName}));
        MarkTaken(record);
        ++state.ListedCount;
        taken = true;
      }
    }
    // A record that was not taken joins back to exactly the line it was cut
    // from, so nearly every line goes out as read, without a join.
    std::string_view out = line.text;
    if (taken) {
      rewritten.clear();
      AppendDirectoryRecord(record, rewritten);
      out = rewritten;
    }
    channels.WriteLine(kNewChannel, out, RewrittenEnd(line.end));
  }
}

void FinishScan(RunContext& run) {
  TextChannels& channels = run.services.channels;
  const RunState& state = run.state;
  channels.Close(kNewChannel);
  channels.Close(kDirectoryChannel);
  if (state.ListedCount > 0) {
    channels.WriteLine(kListChannel, Join({state.PersonalFilesPath, texts::kEpilog}));
  }
  channels.Close(kListChannel);
  if (state.ListedCount == 0) RemoveEmptyList(run);
}

void RemoveEmptyList(RunContext& run) { run.services.shell.RunCommand(texts::kDeleteListCommand); }

}  // namespace paklist
