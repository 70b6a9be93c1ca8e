// SPDX-License-Identifier: MIT
// A text file open for reading, line by line, through the program's own
// buffer. What it raises is named with the name the file was opened by and
// the host path it came to.
#ifndef PAKLIST_SERVICES_TEXT_INPUT_H_
#define PAKLIST_SERVICES_TEXT_INPUT_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "services/break_watch.h"
#include "services/file_identity.h"
#include "services/file_system.h"
#include "services/line_reader.h"
#include "services/run_error.h"

namespace paklist {

class TextInput {
 public:
  // `name` as the caller wrote it (without its trailing blanks), `host_path`
  // where it was opened.
  TextInput(std::string name, std::string host_path, std::unique_ptr<InputFile> file, LineEnds ends,
            const BreakWatch& watch);
  TextInput(TextInput&&) = default;
  TextInput& operator=(TextInput&&) = delete;

  // A file that has been closed is neither read nor looked at again.
  bool AtEnd();
  // A line too long for a text raises "Illegal function call" with
  // ErrorCause::kLineTooLong and the line's number.
  void ReadLine(TextLine& line);
  void ReadLine(KeptLine& line);
  // The next line when it stands whole in the buffer and the rule takes it
  // there (LineReader::ReadBufferedLine); false, with nothing read, when
  // ReadLine must read it.
  bool ReadBufferedLine(KeptLine& line) {
    watch_.Check();
    if (!reader_->ReadBufferedLine(line)) return false;
    ++lines_read_;
    return true;
  }
  // Once AtEnd(): the bytes from a Ctrl-Z on; 0 when none is left.
  std::size_t ReadRest(char* buffer, std::size_t size);
  // The line ends of the file, as read so far.
  LineEnds Convention() const { return reader_->Convention(); }
  // Raises `number` for the line last read, with the file and the line's
  // number: for a line that can't be used as it is.
  [[noreturn]] void RaiseOnLastLine(int number, ErrorCause cause) const;
  // The open file as it is now.
  FileIdentity Identity();

  // Lets go of the file.
  void Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  // Reads a line, and names the file and the line in what that raises.
  template <typename Line>
  void ReadNamed(Line& line);

  std::string name_;  // as the caller gave it, for the log
  std::string path_;
  std::size_t lines_read_ = 0;
  std::unique_ptr<InputFile> file_;
  std::optional<LineReader> reader_;  // reads `file_`
  const BreakWatch& watch_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_TEXT_INPUT_H_
