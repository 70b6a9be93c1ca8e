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

// Bytes that don't follow the ones held (or the first): a run of their own.
void TextOutput::BeginInPlace(std::string_view bytes) {
  if (!file_) return;
  Release();
  in_place_ = bytes;
}

void TextOutput::Release() {
  const std::string_view bytes = std::exchange(in_place_, {});
  if (!file_ || bytes.empty()) return;
  // A short run is copied: a file of odd lines breaks runs at every line,
  // and would otherwise take a write for each.
  if (pending_.size() + bytes.size() <= buffer_size_) {
    pending_.append(bytes);
    return;
  }
  if (!pending_.empty()) Flush();
  Put(bytes);
}

void TextOutput::Append(std::string_view bytes) {
  if (!file_) return;
  if (!in_place_.empty()) Release();
  // Written out before the bytes would outgrow the buffer, so the buffer is
  // reallocated only for a line longer than it, and memory stays the same
  // however long the file.
  if (pending_.size() + bytes.size() > buffer_size_) Flush();
  pending_.append(bytes);
}

void TextOutput::Flush() {
  try {
    Put(pending_);
  } catch (...) {
    pending_.clear();
    throw;
  }
  pending_.clear();
}

void TextOutput::Put(std::string_view bytes) {
  try {
    file_->Write(bytes);
  } catch (RunError& failure) {
    failure.Named(name_);
    // A full disk closes the file first: what fitted stays written, and a
    // later close passes the file over.
    if (failure.number() == error::kDiskFull) file_.reset();
    throw;
  }
}

void TextOutput::Close(Durability durability) {
  watch_.Check();
  if (!file_) return;
  // Closed whatever the last write and the close say.
  const std::unique_ptr<OutputFile> file = std::move(file_);
  const std::string_view in_place = std::exchange(in_place_, {});
  try {
    // The last bytes go with the close: the buffer's, or a run held in
    // place, or both when they fit together.
    std::string_view last = pending_;
    if (pending_.empty()) {
      last = in_place;
    } else if (pending_.size() + in_place.size() <= buffer_size_) {
      pending_.append(in_place);
      last = pending_;
    } else {
      file->Write(pending_);
      last = in_place;
    }
    file->Finish(last, durability);
  } catch (RunError& failure) {
    failure.Named(name_);
    throw;
  }
}

}  // namespace paklist
