// SPDX-License-Identifier: MIT
#include "services/text_output.h"

#include <utility>

#include "services/run_error.h"

namespace paklist {
namespace {

constexpr std::size_t kWriteBuffer = std::size_t{64} * 1024;

}  // namespace

TextOutput::TextOutput(std::string name, std::string host_path, std::unique_ptr<OutputFile> file,
                       const BreakWatch& watch)
    : TextOutput(std::move(name), std::move(host_path), std::move(file), watch, kWriteBuffer) {}

TextOutput::TextOutput(std::string name, std::string host_path, std::unique_ptr<OutputFile> file,
                       const BreakWatch& watch, std::size_t buffer_size)
    : name_(std::move(name)),
      path_(std::move(host_path)),
      file_(std::move(file)),
      buffer_size_(buffer_size),
      watch_(watch) {
  pending_.reserve(buffer_size_);
}

void TextOutput::WriteLine(std::string_view text, LineEnd end) {
  watch_.Check();
  Append(text);
  Append(end == LineEnd::kLf ? "\n" : "\r\n");
}

void TextOutput::Write(std::string_view bytes) {
  watch_.Check();
  Append(bytes);
}

void TextOutput::Append(std::string_view bytes) {
  if (!file_) return;
  // Written out before the bytes would outgrow the buffer, so the buffer is
  // reallocated only for a line longer than it, and memory stays the same
  // however long the file.
  if (pending_.size() + bytes.size() > buffer_size_) Flush();
  pending_.append(bytes);
}

void TextOutput::Flush() {
  try {
    file_->Write(pending_);
  } catch (RunError& failure) {
    failure.Named(name_);
    pending_.clear();
    // A full disk closes the file first: what fitted stays written, and a
    // later close passes the file over.
    if (failure.number() == error::kDiskFull) file_.reset();
    throw;
  }
  pending_.clear();
}

void TextOutput::Close() {
  watch_.Check();
  if (!file_) return;
  // Closed whatever the last write and the close say.
  const std::unique_ptr<OutputFile> file = std::move(file_);
  try {
    file->Finish(pending_);
  } catch (RunError& failure) {
    failure.Named(name_);
    throw;
  }
}

}  // namespace paklist
