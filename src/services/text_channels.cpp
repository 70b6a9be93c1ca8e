// SPDX-License-Identifier: MIT
#include "services/text_channels.h"

#include <optional>

#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

// Keeps sequential text files open under the numbers 1 to kCount, each number less one being its
// place in channels_. Open turns a name into a host path and fills the slot; reads and writes then
// get at it through Opened, which raises unless the channel is open in the direction they need.
// Written bytes gather in the channel's pending buffer and reach the file when the next ones would
// not fit, or at Close, while DiscardAll drops them. RunErrors from the file are given its name on
// their way to the caller.
constexpr std::size_t kWriteBuffer = std::size_t{64} * 1024;

}  // namespace

// Each constructor fills one side only, input with reader or output with pending, so whether
// output is set is enough to tell the direction.
struct TextChannels::Channel {
  Channel(std::string_view dos_name, std::string host_path, std::unique_ptr<InputFile> in,
          LineEnds ends)
      : name(dos_name),
        path(std::move(host_path)),
        input(std::move(in)),
        reader(std::in_place, *input, ends) {}
  Channel(std::string_view dos_name, std::string host_path, std::unique_ptr<OutputFile> out)
      : name(dos_name), path(std::move(host_path)), output(std::move(out)) {
    pending.reserve(kWriteBuffer);
  }

  Direction direction() const { return output ? Direction::kOutput : Direction::kInput; }

  std::string name;  // as the caller gave it, for the log
  std::string path;
  // Counts lines read whole: the number of the line last read, and one less than that of a line
  // that fails.
  std::size_t lines_read = 0;
  std::unique_ptr<InputFile> input;
  std::unique_ptr<OutputFile> output;
  // Declared after input because members are built in that order and the reader is made from
  // *input; it is also destroyed first.
  std::optional<LineReader> reader;
  std::string pending;
};

TextChannels::TextChannels(FileSystem& files, DosNames& names, const BreakWatch& watch)
    : files_(files), names_(names), watch_(watch) {}

// Defined here because destroying the unique_ptrs needs Channel to be a complete type.
TextChannels::~TextChannels() = default;

TextChannels::Channel& TextChannels::Opened(int channel, Direction direction) {
  // IsOpen goes first: it turns away numbers outside 1 to kCount before the slot is indexed.
  if (!IsOpen(channel) || channels_[channel - 1]->direction() != direction) {
    RaiseError(error::kBadFileNameOrNumber);
  }
  return *channels_[channel - 1];
}

bool TextChannels::IsOpen(int channel) const {
  return channel >= 1 && channel <= kCount && channels_[channel - 1] != nullptr;
}

FileIdentity TextChannels::Identity(int channel) {
  Channel& file = Opened(channel, Direction::kInput);
  return NamedBy(file.name, [&] { return file.input->Identity(); });
}

void TextChannels::Open(int channel, std::string_view name, Direction direction, LineEnds ends,
                        std::optional<mode_t> permissions) {
  watch_.Check();
  // Both checks come before the file is touched, so a channel already in use raises without an
  // output file being created or emptied.
  if (channel < 1 || channel > kCount) RaiseError(error::kBadFileNameOrNumber);
  if (channels_[channel - 1]) RaiseError(error::kFileAlreadyOpen);
  name = TrimTrailingBlanks(name);
  std::string path = names_.HostPath(name);
  NamedBy(name, [&] {
    if (direction == Direction::kOutput) {
      // Held in a local first: an open that raises leaves the channel free, and path is moved away
      // only after the open has used it.
      std::unique_ptr<OutputFile> file = files_.OpenOutput(path, permissions);
      channels_[channel - 1] = std::make_unique<Channel>(name, std::move(path), std::move(file));
    } else {
      std::unique_ptr<InputFile> file = files_.OpenInput(path);
      channels_[channel - 1] =
          std::make_unique<Channel>(name, std::move(path), std::move(file), ends);
    }
  });
}

void TextChannels::OpenInput(int channel, std::string_view name, LineEnds ends) {
  Open(channel, name, Direction::kInput, ends, std::nullopt);
}

void TextChannels::OpenOutput(int channel, std::string_view name,
                              std::optional<mode_t> permissions) {
  // The line ends only fill the parameter; Open uses them for input alone.
  Open(channel, name, Direction::kOutput, LineEnds::kFirstEnd, permissions);
}

void TextChannels::OpenSharedInput(int channel, std::string_view name, LineEnds ends) {
  Open(channel, name, Direction::kInput, ends, std::nullopt);
}

bool TextChannels::AtEnd(int channel) {
  watch_.Check();
  Channel& file = Opened(channel, Direction::kInput);
  return NamedBy(file.name, [&] { return file.reader->AtEnd(); });
}

void TextChannels::ReadLine(int channel, TextLine& line) {
  watch_.Check();
  Channel& file = Opened(channel, Direction::kInput);
  ReadNamed(file, line);
}

void TextChannels::ReadLine(int channel, KeptLine& line) {
  watch_.Check();
  Channel& file = Opened(channel, Direction::kInput);
  ReadNamed(file, line);
}

std::size_t TextChannels::ReadRest(int channel, char* buffer, std::size_t size) {
  watch_.Check();
  Channel& file = Opened(channel, Direction::kInput);
  return NamedBy(file.name, [&] { return file.reader->ReadRest(buffer, size); });
}

LineEnds TextChannels::Convention(int channel) {
  return Opened(channel, Direction::kInput).reader->Convention();
}

template <typename Line>
void TextChannels::ReadNamed(Channel& file, Line& line) {
  try {
    file.reader->ReadLine(line);
  } catch (RunError& failure) {
    // So the log says which file, and which line is too long.
    failure.Named(file.name).Located(file.path);
    if (failure.number() == error::kIllegalFunctionCall) {
      failure.Because(ErrorCause::kLineTooLong).OnLine(file.lines_read + 1);
    }
    // Throws on the same object, caught by reference, so the details added above go with it.
    throw;
  }
  ++file.lines_read;
}

void TextChannels::RaiseOnLastLine(int channel, int number, ErrorCause cause) {
  const Channel& file = Opened(channel, Direction::kInput);
  throw RunError(number, file.path, cause).Named(file.name).OnLine(file.lines_read);
}

void TextChannels::WriteLine(int channel, std::string_view text, LineEnd end) {
  watch_.Check();
  Channel& file = Opened(channel, Direction::kOutput);
  Append(channel, file, text);
  Append(channel, file, end == LineEnd::kLf ? "\n" : "\r\n");
}

void TextChannels::Write(int channel, std::string_view bytes) {
  watch_.Check();
  Append(channel, Opened(channel, Direction::kOutput), bytes);
}

void TextChannels::Append(int channel, Channel& file, std::string_view bytes) {
  // Written out before the bytes would outgrow the buffer (a line is far
  // shorter than the buffer), so the buffer is never reallocated and memory
  // stays the same however long the file.
  if (file.pending.size() + bytes.size() > kWriteBuffer) Flush(channel, file);
  file.pending.append(bytes);
}

void TextChannels::Flush(int channel, Channel& file) {
  try {
    file.output->Write(file.pending);
  } catch (RunError& failure) {
    failure.Named(file.name);
    // Cleared on failure too, or Close would hand the same bytes to Finish again. It has to come
    // before the reset below, which destroys the Channel that `file` refers to.
    file.pending.clear();
    // A full disk closes the file first: what fitted stays written, and the
    // error exit's close passes the channel over.
    if (failure.number() == error::kDiskFull) channels_[channel - 1].reset();
    throw;
  }
  file.pending.clear();
}

void TextChannels::Close(int channel) {
  // Comes before the slot is emptied: if this raises, the channel is still open with its bytes
  // pending.
  watch_.Check();
  if (!IsOpen(channel)) return;
  // Freed whatever the last write and the close say.
  const std::unique_ptr<Channel> file = std::move(channels_[channel - 1]);
  // An input has nothing to write out; it is let go when `file` leaves scope.
  if (!file->output) return;
  try {
    // Finish takes the last bytes along with the close, so no Flush is needed before it.
    file->output->Finish(file->pending);
  } catch (RunError& failure) {
    failure.Named(file->name);
    throw;
  }
}

void TextChannels::DiscardAll() {
  // Goes round Close on purpose: no look at watch_ and no Finish, so pending bytes vanish with
  // their channel. An empty slot is left as it is.
  for (std::unique_ptr<Channel>& file : channels_) file.reset();
}

}  // namespace paklist
