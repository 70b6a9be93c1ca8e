// SPDX-License-Identifier: MIT
#include "services/text_channels.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/fd_io.h"
#include "services/host_errors.h"
#include "services/run_error.h"

namespace paklist {
namespace {

constexpr std::size_t kWriteBuffer = 256 * 1024;

class DescriptorSource : public ByteSource {
 public:
  DescriptorSource(int fd, const std::string& path) : fd_(fd), path_(path) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    long count = ReadSome(fd_, buffer, size);
    if (count < 0) RaiseHostError(errno, path_);
    return static_cast<std::size_t>(count);
  }

 private:
  int fd_;
  const std::string& path_;
};

}  // namespace

struct TextChannels::Channel {
  Channel(int descriptor, std::string host_path, bool is_output)
      : fd(descriptor),
        path(std::move(host_path)),
        output(is_output),
        source(fd, path),
        reader(source) {
    if (output) pending.reserve(kWriteBuffer);
  }
  int fd;
  std::string path;
  bool output;
  std::string pending;
  DescriptorSource source;
  LineReader reader;
};

TextChannels::TextChannels(DosNames& names, const BreakWatch& watch)
    : names_(names), watch_(watch) {}

TextChannels::~TextChannels() {
  for (auto& channel : channels_) {
    if (channel) close(channel->fd);
  }
}

TextChannels::Channel& TextChannels::Opened(int channel, bool output) {
  if (!IsOpen(channel) || channels_[channel - 1]->output != output) {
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
int TextChannels::Descriptor(int channel) const { return channels_[channel - 1]->fd; }

void TextChannels::Open(int channel, std::string_view name, int flags, bool output) {
  watch_.Check();
  if (channel < 1 || channel > kCount) RaiseError(error::kBadFileNameOrNumber);
  if (channels_[channel - 1]) RaiseError(error::kFileAlreadyOpen);
  std::string path = names_.HostPath(name);
  int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) RaiseHostError(errno, path);
  struct stat info;
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    RaiseError(error::kAccessError, path);
  }
  channels_[channel - 1] = std::make_unique<Channel>(fd, std::move(path), output);
}

void TextChannels::OpenInput(int channel, std::string_view name) {
  Open(channel, name, O_RDONLY, false);
}

void TextChannels::OpenOutput(int channel, std::string_view name) {
  Open(channel, name, O_WRONLY | O_CREAT | O_TRUNC, true);
}

void TextChannels::OpenSharedInput(int channel, std::string_view name) {
  Open(channel, name, O_RDONLY, false);
}

bool TextChannels::AtEnd(int channel) {
  watch_.Check();
  return Opened(channel, false).reader.AtEnd();
}

void TextChannels::ReadLine(int channel, TextLine& line) {
  watch_.Check();
  Channel& file = Opened(channel, false);
  try {
    file.reader.ReadLine(line);
  } catch (const RunError& error) {
    if (!error.file().empty()) throw;
    RaiseError(error.number(), file.path);  // so the board's log says which file
  }
}

void TextChannels::WriteLine(int channel, std::string_view text, LineEnd end) {
  watch_.Check();
  Channel& file = Opened(channel, true);
  const std::string_view line_end = end == LineEnd::kLf ? "\n" : "\r\n";
  // Written out before the line would outgrow the buffer (a text is far
  // shorter than the buffer), so the buffer is never reallocated and memory
  // stays the same however long the file.
  if (file.pending.size() + text.size() + line_end.size() > kWriteBuffer) Flush(channel, file);
  file.pending.append(text);
  file.pending.append(line_end);
}

void TextChannels::Flush(int channel, Channel& file) {
  int err = WriteAll(file.fd, file.pending);
  file.pending.clear();
  if (err == 0) return;
  // A full disk closes the file first: what fitted stays written, and the
  // error exit's close passes the channel over.
  std::string path = file.path;
  if (ErrorNumberFor(err) == error::kDiskFull) Release(channel);
  RaiseHostError(err, path);
}

void TextChannels::Release(int channel) {
  close(channels_[channel - 1]->fd);
  channels_[channel - 1].reset();
}

void TextChannels::Close(int channel) {
  watch_.Check();
  if (!IsOpen(channel)) return;
  Channel& file = *channels_[channel - 1];
  std::string path = file.path;
  int err = WriteAll(file.fd, file.pending);
  file.pending.clear();
  if (close(file.fd) != 0 && err == 0) err = errno;
  channels_[channel - 1].reset();
  if (err != 0) RaiseHostError(err, path);
}

}  // namespace paklist
