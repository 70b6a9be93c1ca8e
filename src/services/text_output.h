// SPDX-License-Identifier: MIT
// A text file written from its start, sequentially, through the program's
// own buffer (64 KiB unless told), or straight from the caller's bytes where
// they stay put. What it raises is named with the name the file was opened
// by.
#ifndef PAKLIST_SERVICES_TEXT_OUTPUT_H_
#define PAKLIST_SERVICES_TEXT_OUTPUT_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/file_system.h"
#include "services/line_reader.h"

namespace paklist {

class TextOutput {
 public:
  // `name` as the caller wrote it (without its trailing blanks), `host_path`
  // where it was opened.
  TextOutput(std::string name, std::string host_path, std::unique_ptr<OutputFile> file,
             const BreakWatch& watch);
  // The same, through a buffer of `buffer_size` bytes.
  TextOutput(std::string name, std::string host_path, std::unique_ptr<OutputFile> file,
             const BreakWatch& watch, std::size_t buffer_size);
  TextOutput(TextOutput&&) = default;
  TextOutput& operator=(TextOutput&&) = delete;
  // Dropped while open, the file is closed without writing out what is
  // still buffered: for a run that stops, once another run may use the file.
  ~TextOutput() = default;

  // The text, then CR LF; or LF alone when `end` is LineEnd::kLf. Once the
  // file is closed (a full disk closes it at once), bytes go nowhere.
  void WriteLine(std::string_view text, LineEnd end = LineEnd::kCrLf);
  // Bytes as they are.
  void Write(std::string_view bytes);
  // Bytes as they are, left where they stand until Release (or the next
  // Write, or Close): a run of them, each right after the one before, goes
  // out in one write from where it stands, uncopied, unless it fits in the
  // buffer's room.
  void WriteInPlace(std::string_view bytes) {
    watch_.Check();
    if (!in_place_.empty() && in_place_.data() + in_place_.size() == bytes.data()) {
      in_place_ = {in_place_.data(), in_place_.size() + bytes.size()};
    } else {
      BeginInPlace(bytes);
    }
  }
  // Writes out what WriteInPlace holds on to: before those bytes change or
  // go.
  void Release();
  // Writes out what is buffered and closes the file, even when the writing
  // fails (the failure is then raised), with Durability::kOnDisk flushed to
  // disk first. A file already closed is left alone.
  void Close(Durability durability = Durability::kWritten);
  bool IsOpen() const { return file_ != nullptr; }

 private:
  void BeginInPlace(std::string_view bytes);
  void Append(std::string_view bytes);
  void Flush();
  void Put(std::string_view bytes);

  std::string name_;  // as the caller gave it, for the log
  std::string path_;
  std::unique_ptr<OutputFile> file_;
  std::string pending_;
  std::size_t buffer_size_;
  std::string_view in_place_;  // after pending_
  const BreakWatch& watch_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEXT_OUTPUT_H_
