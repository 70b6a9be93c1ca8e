// SPDX-License-Identifier: MIT
#include "services/text_channels.h"

#include <optional>

#include "services/run_error.h"

namespace paklist {
namespace {

constexpr std::size_t kWriteBuffer = std::size_t{256} * 1024;

}  // namespace

struct TextChannels::Channel {
  Channel(std::string host_path, std::unique_ptr<InputFile> in)
      : path(std::move(host_path)), input(std::move(in)), reader(*input) {}
  Channel(std::string host_path, std::unique_ptr<OutputFile> out)
      : path(std::move(host_path)), output(std::move(out)) {
    pending.reserve(kWriteBuffer);
  }

  Direction direction() const { return output ? Direction::kOutput : Direction::kInput; }

  std::string path;
  std::unique_ptr<InputFile> input;
  std::unique_ptr<OutputFile> output;
  std::optional<LineReader> reader;
  std::string pending;
};

TextChannels::TextChannels(FileSystem& files, DosNames& names, const BreakWatch& watch)
    : files_(files), names_(names), watch_(watch) {}

TextChannels::~TextChannels() = default;

TextChannels::Channel& TextChannels::Opened(int channel, Direction direction) {
  if (!IsOpen(channel) || channels_[channel - 1]->direction() != direction) {
    RaiseError(error::kBadFileNameOrNumber);
  }
  return *channels_[channel - 1];
}

bool TextChannels::IsOpen(int channel) const {
  return channel >= 1 && channel <= kCount && channels_[channel - 1] != nullptr;
}

const std::string& TextChannels::HostPath(int channel) const {
  return channels_[channel - 1]->path;
}

FileIdentity TextChannels::Identity(int channel) {
  return Opened(channel, Direction::kInput).input->Identity();
}

void TextChannels::Open(int channel, std::string_view name, Direction direction) {
  watch_.Check();
  if (channel < 1 || channel > kCount) RaiseError(error::kBadFileNameOrNumber);
  if (channels_[channel - 1]) RaiseError(error::kFileAlreadyOpen);
  std::string path = names_.HostPath(name);
  if (direction == Direction::kOutput) {
    std::unique_ptr<OutputFile> file = files_.OpenOutput(path);
    channels_[channel - 1] = std::make_unique<Channel>(std::move(path), std::move(file));
  } else {
    std::unique_ptr<InputFile> file = files_.OpenInput(path);
    channels_[channel - 1] = std::make_unique<Channel>(std::move(path), std::move(file));
  }
}

void TextChannels::OpenInput(int channel, std::string_view name) {
  Open(channel, name, Direction::kInput);
}

void TextChannels::OpenOutput(int channel, std::string_view name) {
  Open(channel, name, Direction::kOutput);
}

void TextChannels::OpenSharedInput(int channel, std::string_view name) {
  Open(channel, name, Direction::kInput);
}

bool TextChannels::AtEnd(int channel) {
  watch_.Check();
  return Opened(channel, Direction::kInput).reader->AtEnd();
}

void TextChannels::ReadLine(int channel, TextLine& line) {
  watch_.Check();
  Channel& file = Opened(channel, Direction::kInput);
  try {
    file.reader->ReadLine(line);
  } catch (const RunError& error) {
    if (!error.file().empty()) throw;
    RaiseError(error.number(), file.path);  // so the board's log says which file
  }
}

void TextChannels::WriteLine(int channel, std::string_view text, LineEnd end) {
  watch_.Check();
  Channel& file = Opened(channel, Direction::kOutput);
  const std::string_view line_end = end == LineEnd::kLf ? "\n" : "\r\n";
  // Written out before the line would outgrow the buffer (a text is far
  // shorter than the buffer), so the buffer is never reallocated and memory
  // stays the same however long the file.
  if (file.pending.size() + text.size() + line_end.size() > kWriteBuffer) Flush(channel, file);
  file.pending.append(text);
  file.pending.append(line_end);
}

void TextChannels::Flush(int channel, Channel& file) {
  try {
    file.output->Write(file.pending);
  } catch (const RunError& error) {
    file.pending.clear();
    // A full disk closes the file first: what fitted stays written, and the
    // error exit's close passes the channel over.
    if (error.number() == error::kDiskFull) channels_[channel - 1].reset();
    throw;
  }
  file.pending.clear();
}

void TextChannels::Close(int channel) {
  watch_.Check();
  if (!IsOpen(channel)) return;
  // Freed whatever the last write and the close say.
  const std::unique_ptr<Channel> file = std::move(channels_[channel - 1]);
  if (file->output) file->output->Finish(file->pending);
}

}  // namespace paklist
