// SPDX-License-Identifier: MIT
// The three numbered text channels. Each holds at most one open file, read or
// written sequentially through the program's own buffer. Every operation
// raises a RunError instead of returning a status.
#ifndef PAKLIST_SERVICES_TEXT_CHANNELS_H_
#define PAKLIST_SERVICES_TEXT_CHANNELS_H_

#include <sys/types.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/dos_names.h"
#include "services/file_identity.h"
#include "services/file_system.h"
#include "services/line_reader.h"
#include "services/run_error.h"

namespace paklist {

class TextChannels {
 public:
  static constexpr int kCount = 3;

  TextChannels(FileSystem& files, DosNames& names, const BreakWatch& watch);
  ~TextChannels();
  TextChannels(const TextChannels&) = delete;
  TextChannels& operator=(const TextChannels&) = delete;

  // Read only, its lines ending by `ends`.
  void OpenInput(int channel, std::string_view name, LineEnds ends);
  // Write only, a file of the program's own (FileSystem::OpenOutput);
  // created, or emptied when it exists.
  void OpenOutput(int channel, std::string_view name,
                  std::optional<mode_t> permissions = std::nullopt);
  // Read only while others may read and write the file meanwhile. Linux has
  // no sharing modes, so this is the plain read-only open.
  void OpenSharedInput(int channel, std::string_view name, LineEnds ends);

  // What these raise is named with the name the file was opened by, and
  // the host path it resolved to.
  bool AtEnd(int channel);
  // A line too long for a text raises "Illegal function call" with
  // ErrorCause::kLineTooLong and the line's number.
  void ReadLine(int channel, TextLine& line);
  void ReadLine(int channel, KeptLine& line);
  // Once AtEnd(): the bytes from a Ctrl-Z on; 0 when none is left.
  std::size_t ReadRest(int channel, char* buffer, std::size_t size);
  // The line ends of the file on an input channel, as read so far.
  LineEnds Convention(int channel);
  // Raises `number` for the line last read on an input channel, with its
  // file and the line's number: for a line that can't be used as it is.
  [[noreturn]] void RaiseOnLastLine(int channel, int number, ErrorCause cause);

  // The text, then CR LF; or LF alone when `end` is LineEnd::kLf.
  void WriteLine(int channel, std::string_view text, LineEnd end = LineEnd::kCrLf);
  // Bytes as they are.
  void Write(int channel, std::string_view bytes);
  // Writes out what is buffered and frees the channel, even when the writing
  // fails (the failure is then raised). A channel that is not open is left
  // alone.
  void Close(int channel);

  // Frees every channel at once, and closes its file without writing out
  // what is still buffered: for a run that stops, once another run may use
  // the files. Never raises.
  void DiscardAll();

  bool IsOpen(int channel) const;
  // The file open for reading on a channel, as it is now.
  FileIdentity Identity(int channel);

 private:
  enum class Direction { kInput, kOutput };
  struct Channel;
  Channel& Opened(int channel, Direction direction);
  void Open(int channel, std::string_view name, Direction direction, LineEnds ends,
            std::optional<mode_t> permissions);
  void Append(int channel, Channel& file, std::string_view bytes);
  void Flush(int channel, Channel& file);
  // Reads a line, and names the file and the line in what that raises.
  template <typename Line>
  void ReadNamed(Channel& file, Line& line);

  FileSystem& files_;
  DosNames& names_;
  const BreakWatch& watch_;
  std::array<std::unique_ptr<Channel>, kCount> channels_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEXT_CHANNELS_H_
