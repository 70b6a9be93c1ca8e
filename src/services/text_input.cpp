// SPDX-License-Identifier: MIT
#include "services/text_input.h"

#include <utility>

namespace paklist {

// Reads one file through a LineReader made from it, looking at watch_ before each read and putting
// the file's name on what the read raises. file_ has to be declared before reader_, which is built
// from *file_. Close empties both, so reads, Convention and Identity need an open file.
TextInput::TextInput(std::string name, std::string host_path, std::unique_ptr<InputFile> file,
                     LineEnds ends, const BreakWatch& watch)
    : name_(std::move(name)),
      path_(std::move(host_path)),
      file_(std::move(file)),
      reader_(std::in_place, *file_, ends),
      watch_(watch) {}

bool TextInput::AtEnd() {
  watch_.Check();
  return NamedBy(name_, [&] { return reader_->AtEnd(); });
}

void TextInput::ReadLine(TextLine& line) {
  watch_.Check();
  ReadNamed(line);
}

void TextInput::ReadLine(KeptLine& line) {
  watch_.Check();
  ReadNamed(line);
}

std::size_t TextInput::ReadRest(char* buffer, std::size_t size) {
  watch_.Check();
  return NamedBy(name_, [&] { return reader_->ReadRest(buffer, size); });
}

template <typename Line>
void TextInput::ReadNamed(Line& line) {
  try {
    reader_->ReadLine(line);
  } catch (RunError& failure) {
    // So the log says which file, and which line is too long.
    failure.Named(name_).Located(path_);
    if (failure.number() == error::kIllegalFunctionCall) {
      // Only whole lines are counted so far: after 9 of them, the failing line is number 10.
      failure.Because(ErrorCause::kLineTooLong).OnLine(lines_read_ + 1);
    }
    throw;
  }
  ++lines_read_;
}

void TextInput::RaiseOnLastLine(int number, ErrorCause cause) const {
  // Needs just the name, path and count, which outlast Close.
  throw RunError(number, path_, cause).Named(name_).OnLine(lines_read_);
}

FileIdentity TextInput::Identity() {
  return NamedBy(name_, [&] { return file_->Identity(); });
}

void TextInput::Close() {
  watch_.Check();
  // The reader goes before the file it reads from.
  reader_.reset();
  file_.reset();
}

}  // namespace paklist
