// SPDX-License-Identifier: MIT
// The one rule for reading text lines. A line ends at CR LF, at a CR alone
// and at a LF alone; NUL bytes are dropped; Ctrl-Z is the end of the file.
// The reader says how each line ended, so a rewrite can keep the ends.
#ifndef PAKLIST_SERVICES_LINE_READER_H_
#define PAKLIST_SERVICES_LINE_READER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace paklist {

enum class LineEnd { kCrLf, kCr, kLf, kNone };

struct TextLine {
  std::string text;
  LineEnd end = LineEnd::kNone;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end. Raises on failure.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 256 * 1024;

  explicit LineReader(ByteSource& source, std::size_t buffer_size = kDefaultBufferSize);

  // True when the next byte is the end of the input or a Ctrl-Z.
  bool AtEnd();
  // The next line into `line` (its buffer is reused). Raises "Input past end
  // of file" when AtEnd(), and "Illegal function call" for a line longer than
  // a text may be.
  void ReadLine(TextLine& line);

 private:
  bool Fill();

  ByteSource& source_;
  // Allocated at the first read and never cleared: a reader that is never
  // read (every channel has one) costs nothing, and a short file touches
  // only the pages it fills.
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
};

// A ByteSource over bytes in memory.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Read(char* buffer, std::size_t size) override;

 private:
  std::string_view bytes_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_LINE_READER_H_
