// SPDX-License-Identifier: MIT
// The three numbered text channels. Each holds at most one open file, read or
// written sequentially through the program's own buffer. Every operation
// raises a RunError instead of returning a status.
#ifndef PAKLIST_SERVICES_TEXT_CHANNELS_H_
#define PAKLIST_SERVICES_TEXT_CHANNELS_H_

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/dos_names.h"
#include "services/file_identity.h"
#include "services/file_system.h"
#include "services/line_reader.h"

namespace paklist {

class TextChannels {
 public:
  static constexpr int kCount = 3;

  TextChannels(FileSystem& files, DosNames& names, const BreakWatch& watch);
  ~TextChannels();
  TextChannels(const TextChannels&) = delete;
  TextChannels& operator=(const TextChannels&) = delete;

  // Read only.
  void OpenInput(int channel, std::string_view name);
  // Write only; created, or emptied when it exists.
  void OpenOutput(int channel, std::string_view name);
  // Read only while others may read and write the file meanwhile. Linux has
  // no sharing modes, so this is the plain read-only open.
  void OpenSharedInput(int channel, std::string_view name);

  bool AtEnd(int channel);
  void ReadLine(int channel, TextLine& line);
  // The text, then CR LF; or LF alone when `end` is LineEnd::kLf.
  void WriteLine(int channel, std::string_view text, LineEnd end = LineEnd::kCrLf);
  // Writes out what is buffered and frees the channel, even when the writing
  // fails (the failure is then raised). A channel that is not open is left
  // alone.
  void Close(int channel);

  bool IsOpen(int channel) const;
  // The host path of the file on an open channel.
  const std::string& HostPath(int channel) const;
  // The file open for reading on a channel, as it is now.
  FileIdentity Identity(int channel);

 private:
  enum class Direction { kInput, kOutput };
  struct Channel;
  Channel& Opened(int channel, Direction direction);
  void Open(int channel, std::string_view name, Direction direction);
  void Flush(int channel, Channel& file);

  FileSystem& files_;
  DosNames& names_;
  const BreakWatch& watch_;
  std::array<std::unique_ptr<Channel>, kCount> channels_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEXT_CHANNELS_H_
