// SPDX-License-Identifier: MIT
// The one rule for reading text lines.
//
// A file's line ends are the ones its writer used: its first CR or LF byte
// decides, unless the caller fixes the convention. In a DOS file (the first
// end is a CR, or there is none) a CR ends a line, a LF right after it
// belongs to the end, and any other LF is text; so is a CR right after a
// LF of the text. In a Unix file (the first end is a LF, whatever follows
// it) a LF ends a line, a CR right before it belongs to the end, and any
// other CR is text. The rule does not see NUL bytes, so a NUL between the
// two bytes of a pair does not separate them. A Ctrl-Z ends the lines.
//
// A text line has its NULs dropped. A kept line has every byte as it stands
// in the file as well, and what follows the Ctrl-Z can be read on as bytes,
// so a file can be written back byte for byte.
#ifndef PAKLIST_SERVICES_LINE_READER_H_
#define PAKLIST_SERVICES_LINE_READER_H_

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace paklist {

// Which line ends a file is read with.
enum class LineEnds {
  kFirstEnd,  // the file's first CR or LF decides
  kDos,
  kUnix,
};

// How a line ended.
enum class LineEnd {
  kCrLf,     // a CR and a LF (either convention)
  kCr,       // a CR alone (DOS)
  kLf,       // a LF alone (Unix)
  kNone,     // the end of the file came first
  kEndMark,  // a Ctrl-Z came first; it and what follows are not lines
};

struct TextLine {
  std::string text;  // without its end and without NUL bytes
  LineEnd end = LineEnd::kNone;
};

struct KeptLine {
  // Every byte of the line as it stands in the file, NULs and its end
  // included. A line the reader takes whole is not copied: its bytes stay in
  // the reader's buffer, and hold until the next read.
  std::string_view Bytes() const {
    return in_buffer.empty() ? std::string_view(built)
                             : std::string_view(in_buffer.data(), in_buffer.size());
  }
  // Byte `at` of Bytes() becomes `byte`.
  void SetByte(std::size_t at, char byte) {
    (in_buffer.empty() ? built.data() : in_buffer.data())[at] = byte;
  }

  // The bytes of a line put together byte by byte (or by hand), when
  // `in_buffer` is empty.
  std::string built;
  // Where in Bytes() the line's end begins.
  std::size_t end_at = 0;
  LineEnd end = LineEnd::kNone;
  // The line as the rules see it: without its end and without NULs.
  std::string_view Text() const {
    return has_nul ? std::string_view(text_without_nul) : Bytes().substr(0, end_at);
  }

  bool has_nul = false;
  std::string text_without_nul;  // filled only when the line holds a NUL
  std::span<char> in_buffer;     // the line in the reader's buffer, or nothing
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end. Raises on failure.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = std::size_t{256} * 1024;

  LineReader(ByteSource& source, LineEnds ends, std::size_t buffer_size = kDefaultBufferSize);

  // True when no line is left: the input is at its end or at a Ctrl-Z.
  // Consumes nothing.
  bool AtEnd();
  // The next line (its buffers are reused). Raises "Input past end of
  // file" when AtEnd(), and "Illegal function call" for a line longer than
  // a text may be.
  void ReadLine(TextLine& line);
  void ReadLine(KeptLine& line);
  // The next line as ReadLine would keep it, when it can be had from the
  // bytes already in the buffer without reading on: the line then stands
  // in the buffer, right after the line before it if that one did too.
  // False, and nothing consumed, when it can't (the buffer holds no whole
  // line, or the line needs the whole rule): ReadLine reads it then.
  bool ReadBufferedLine(KeptLine& line);
  // Once AtEnd(): the bytes from the Ctrl-Z on, as they stand; 0 when none
  // is left.
  std::size_t ReadRest(char* buffer, std::size_t size);

  // The convention in force: kFirstEnd only until the first line end has
  // been read, and then never again (a file without ends is a DOS file).
  LineEnds Convention() const { return ends_ == LineEnds::kFirstEnd ? LineEnds::kDos : ends_; }

 private:
  class Sink;
  bool Fill();
  // What TakeWholeLine may do when the buffer ends inside the line.
  enum class AtBufferEnd { kStop, kReadOn };
  bool TakeWholeLine(KeptLine& line, AtBufferEnd at_buffer_end);
  bool ReadOnForLine(KeptLine& line, AtBufferEnd at_buffer_end);
  void FindCleanEnd();
  std::size_t Find(char byte) const;
  LineEnd Read(Sink& sink);
  bool TakeText(Sink& sink);
  std::optional<LineEnd> UnixEnd(Sink& sink, char c);
  std::optional<LineEnd> DosEnd(Sink& sink, char c);
  std::size_t SkipNuls();

  ByteSource& source_;
  LineEnds ends_;
  // Allocated at the first read and never cleared: a reader that is never
  // read (every channel has one) costs nothing, and a short file touches
  // only the pages it fills.
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool exhausted_ = false;
  // The first NUL and the first Ctrl-Z in the buffer at or after the read
  // position when they were looked for (end_ for none); looked for again
  // once the position has passed them.
  std::size_t nul_at_ = 0;
  std::size_t mark_at_ = 0;
  std::size_t clean_end_ = 0;  // the nearer of the two
  // NULs after a CR alone: they belong to the line that follows.
  std::size_t carried_nuls_ = 0;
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
