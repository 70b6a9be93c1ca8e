// SPDX-License-Identifier: MIT
#include "services/line_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

constexpr char kNul = '\0';
constexpr char kLf = '\n';
constexpr char kCr = '\r';
constexpr char kCtrlZ = '\x1a';

constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special = {};
  for (char c : {kNul, kLf, kCr, kCtrlZ}) special[static_cast<unsigned char>(c)] = true;
  return special;
}();

// The high bit of each of the eight bytes that is below 0x20, and no other
// bit (exact: a borrow can only start at such a byte).
std::uint64_t ControlBytes(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return (word - kOnes * 0x20) & ~word & kHighBits;
}

std::uint64_t WordAt(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);  // an unaligned load, the portable way
  return word;
}

// The first byte in [from, to) that a line ends, stops or drops at.
//
// Every line that TakeWholeLine leaves to the rule (one with a NUL, say, or
// across a refill) passes through this loop, and a hostile file can make
// that every line. Every byte it looks for is below 0x20 and directory
// lines are mostly printable, so it skips 32 bytes at a time while none of
// them is a control byte (four words, one branch); only a word that holds
// one (a tab, say, or the line's CR) and the tail of the buffer are looked
// at byte by byte through the table.
const char* FindSpecial(const char* from, const char* to) {
  for (;;) {
    while (to - from >= 32 &&
           (ControlBytes(WordAt(from)) | ControlBytes(WordAt(from + 8)) |
            ControlBytes(WordAt(from + 16)) | ControlBytes(WordAt(from + 24))) == 0) {
      from += 32;
    }
    while (to - from >= 8 && ControlBytes(WordAt(from)) == 0) from += 8;
    const char* const stop = to - from >= 8 ? from + 8 : to;
    for (; from != stop; ++from) {
      if (kSpecial[static_cast<unsigned char>(*from)]) return from;
    }
    if (from == to) return to;
  }
}

}  // namespace

LineReader::LineReader(ByteSource& source, LineEnds ends, std::size_t buffer_size)
    : source_(source), ends_(ends), buffer_size_(std::max<std::size_t>(buffer_size, 1)) {}

// Reads on. The bytes not read yet (a line the buffer ended in, as far as
// it went) move to the buffer's front first, so that the line stands whole
// in it once read on.
bool LineReader::Fill() {
  if (exhausted_) return false;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size_);
  const std::size_t kept = end_ - position_;
  if (kept > 0) std::memmove(buffer_.get(), buffer_.get() + position_, kept);
  position_ = 0;
  const std::size_t got = source_.Read(buffer_.get() + kept, buffer_size_ - kept);
  end_ = kept + got;
  exhausted_ = got == 0;
  nul_at_ = Find(kNul);
  mark_at_ = Find(kCtrlZ);
  clean_end_ = std::min(nul_at_, mark_at_);
  return !exhausted_;
}

bool LineReader::AtEnd() {
  if (carried_nuls_ > 0) return false;
  if (position_ == end_ && !Fill()) return true;
  return buffer_[position_] == kCtrlZ;
}

// Where the bytes of a line go: into a text line, NULs dropped, or into a
// kept line, every byte kept.
class LineReader::Sink {
 public:
  explicit Sink(TextLine& line) : text_(&line.text) { text_->clear(); }
  explicit Sink(KeptLine& line) : kept_(&line) {
    kept_->built.clear();
    kept_->in_buffer = {};
    kept_->text_without_nul.clear();
    kept_->has_nul = false;
  }

  // Bytes of the line's text. One byte over the longest text is let in: a
  // held CR that a Unix file's LF then takes into the end.
  void Text(const char* bytes, std::size_t count) {
    if (count == 0) return;
    if (Length() + count > kMaxTextLength + 1) RaiseError(error::kIllegalFunctionCall);
    if (text_ != nullptr) {
      text_->append(bytes, count);
    } else {
      kept_->built.append(bytes, count);
      if (kept_->has_nul) kept_->text_without_nul.append(bytes, count);
    }
    last_ = bytes[count - 1];
    cr_held_ = false;
    nuls_after_cr_ = 0;
  }
  // A CR of a Unix file, text unless a LF follows it (NULs aside).
  void HeldCr() {
    Text(&kCr, 1);
    cr_held_ = true;
  }
  void Nul() {
    if (text_ != nullptr) return;
    // NULs after a held CR may yet belong to the end (a LF follows), so
    // they count only once a byte of text, or the end of the line, comes.
    if (!cr_held_ && Length() + 1 > kMaxTextLength + 1) RaiseError(error::kIllegalFunctionCall);
    if (!kept_->has_nul) {
      kept_->has_nul = true;
      kept_->text_without_nul = kept_->built;
    }
    kept_->built.push_back(kNul);
    if (cr_held_) ++nuls_after_cr_;
  }
  // The text ends here and its end follows; with `cr_before`, the held CR
  // belongs to the end instead.
  void EndsHere(bool cr_before) {
    if (text_ != nullptr) {
      if (cr_before) text_->pop_back();
      return;
    }
    kept_->end_at = cr_before ? kept_->built.size() - 1 - nuls_after_cr_ : kept_->built.size();
    if (cr_before && kept_->has_nul) kept_->text_without_nul.pop_back();
  }
  // Bytes of the line's end: `nuls` NULs, then `byte`.
  void End(char byte, std::size_t nuls = 0) {
    if (kept_ == nullptr) return;
    if (nuls > 0) kept_->built.append(nuls, kNul);
    kept_->built.push_back(byte);
  }
  bool CrHeld() const { return cr_held_; }
  // Whether the last byte of text, NULs aside, is a LF.
  bool LfLast() const { return last_ == kLf; }

 private:
  std::size_t Length() const { return text_ != nullptr ? text_->size() : kept_->built.size(); }

  std::string* text_ = nullptr;
  KeptLine* kept_ = nullptr;
  char last_ = kNul;  // the last byte of text; none yet is a NUL
  bool cr_held_ = false;
  std::size_t nuls_after_cr_ = 0;
};

void LineReader::ReadLine(TextLine& line) {
  if (AtEnd()) RaiseError(error::kInputPastEnd);
  Sink sink(line);
  line.end = Read(sink);
  if (line.text.size() > kMaxTextLength) RaiseError(error::kIllegalFunctionCall);
}

// A kept line counts its NULs: they are held, and written back.
void LineReader::ReadLine(KeptLine& line) {
  if (AtEnd()) RaiseError(error::kInputPastEnd);
  if (TakeWholeLine(line, AtBufferEnd::kReadOn)) return;
  Sink sink(line);
  line.end = Read(sink);
  if (line.end == LineEnd::kNone || line.end == LineEnd::kEndMark) line.end_at = line.built.size();
  if (line.end_at > kMaxTextLength) RaiseError(error::kIllegalFunctionCall);
}

bool LineReader::ReadBufferedLine(KeptLine& line) {
  return TakeWholeLine(line, AtBufferEnd::kStop);
}

// Nearly every line of a directory stands whole in the buffer, holds no
// NUL and ends at its first CR (DOS) or LF (Unix): such a line is found by
// memchr and left where it is, without the byte-by-byte steps of Read.
// Before the buffer's next NUL and Ctrl-Z only CR and LF matter, and of
// those only a CR right after a LF (text, in a DOS file) or a CR without
// its LF needs the whole rule. Anything else (a NUL, a line too long) is
// left to Read, from the same place, so both read every line alike. A line
// the buffer ends in is read on (kReadOn) once, with what there is of it
// moved to the buffer's front: so only the lines that need the rule are
// ever copied.
bool LineReader::TakeWholeLine(KeptLine& line, AtBufferEnd at_buffer_end) {
  if (ends_ == LineEnds::kFirstEnd || carried_nuls_ > 0 || position_ == end_) return false;
  if (clean_end_ < position_) FindCleanEnd();
  const bool dos = ends_ == LineEnds::kDos;
  const char* const begin = buffer_.get() + position_;
  const std::size_t clean = clean_end_ - position_;
  const auto* stop = static_cast<const char*>(std::memchr(begin, dos ? kCr : kLf, clean));
  // In a DOS file the byte after the CR decides: a NUL there is for Read,
  // and the buffer's end is read on from.
  if (stop == nullptr || (dos && stop == begin + clean - 1)) {
    return ReadOnForLine(line, at_buffer_end);
  }
  auto text = static_cast<std::size_t>(stop - begin);
  std::size_t bytes = text + 1;
  LineEnd kind;
  if (dos) {
    if (text > 0 && stop[-1] == kLf) return false;  // a CR that is text
    kind = stop[1] == kLf ? LineEnd::kCrLf : LineEnd::kCr;
    if (kind == LineEnd::kCrLf) ++bytes;
  } else {
    kind = text > 0 && stop[-1] == kCr ? LineEnd::kCrLf : LineEnd::kLf;
    if (kind == LineEnd::kCrLf) --text;
  }
  if (text > kMaxTextLength) return false;
  line.in_buffer = {buffer_.get() + position_, bytes};
  line.end_at = text;
  line.end = kind;
  if (line.has_nul) {
    line.has_nul = false;
    line.text_without_nul.clear();
  }
  position_ += bytes;
  return true;
}

// The buffer ends in the line (or a NUL or Ctrl-Z comes first, which is
// for Read). Read on only where the line could yet be taken whole: once,
// from a buffer that has room to gain.
bool LineReader::ReadOnForLine(KeptLine& line, AtBufferEnd at_buffer_end) {
  if (at_buffer_end == AtBufferEnd::kStop || clean_end_ != end_ || position_ == 0 ||
      end_ - position_ > kMaxTextLength + 2 || !Fill()) {
    return false;
  }
  return TakeWholeLine(line, AtBufferEnd::kStop);
}

void LineReader::FindCleanEnd() {
  if (nul_at_ < position_) nul_at_ = Find(kNul);
  if (mark_at_ < position_) mark_at_ = Find(kCtrlZ);
  clean_end_ = std::min(nul_at_, mark_at_);
}

// Where `byte` is next in the buffer from the read position; end_ when it
// is not.
std::size_t LineReader::Find(char byte) const {
  const char* const from = buffer_.get() + position_;
  const void* const at = std::memchr(from, byte, end_ - position_);
  return at == nullptr ? end_
                       : static_cast<std::size_t>(static_cast<const char*>(at) - buffer_.get());
}

// One line: text up to a byte the rule looks at, then that byte. The steps
// below are `inline` because every line passes through them, and a call
// each costs more than most of their bodies.
LineEnd LineReader::Read(Sink& sink) {
  for (; carried_nuls_ > 0; --carried_nuls_) sink.Nul();
  for (;;) {
    if (!TakeText(sink)) return LineEnd::kNone;
    const char c = buffer_[position_];
    if (c == kNul) {
      ++position_;
      sink.Nul();
      continue;
    }
    if (c == kCtrlZ) return LineEnd::kEndMark;  // left in place: no line is read past it
    if (ends_ == LineEnds::kFirstEnd) ends_ = c == kLf ? LineEnds::kUnix : LineEnds::kDos;
    ++position_;
    const std::optional<LineEnd> end =
        ends_ == LineEnds::kUnix ? UnixEnd(sink, c) : DosEnd(sink, c);
    if (end) return *end;
  }
}

// Puts the bytes up to the next one the rule looks at into the text. False
// when the input ends first.
inline bool LineReader::TakeText(Sink& sink) {
  for (;;) {
    if (position_ == end_ && !Fill()) return false;
    const char* begin = buffer_.get() + position_;
    const char* stop = FindSpecial(begin, buffer_.get() + end_);
    sink.Text(begin, static_cast<std::size_t>(stop - begin));
    position_ += static_cast<std::size_t>(stop - begin);
    if (position_ != end_) return true;
  }
}

// A CR or a LF of a Unix file, just taken: a LF ends the line, with the CR
// held right before it; a CR waits for what follows.
inline std::optional<LineEnd> LineReader::UnixEnd(Sink& sink, char c) {
  if (c == kCr) {
    sink.HeldCr();
    return std::nullopt;
  }
  const bool cr_before = sink.CrHeld();
  sink.EndsHere(cr_before);
  sink.End(kLf);
  return cr_before ? LineEnd::kCrLf : LineEnd::kLf;
}

// A CR or a LF of a DOS file, just taken: a CR ends the line, and a LF
// right after it belongs to the end. Any other LF is text, and so is a CR
// right after a LF of the text: a DOS writer's way of breaking a line
// inside a record, which must come back as it was.
inline std::optional<LineEnd> LineReader::DosEnd(Sink& sink, char c) {
  if (c == kLf || sink.LfLast()) {
    sink.Text(&c, 1);
    return std::nullopt;
  }
  sink.EndsHere(false);
  sink.End(kCr);
  const std::size_t nuls = SkipNuls();
  if (position_ < end_ && buffer_[position_] == kLf) {
    ++position_;
    sink.End(kLf, nuls);
    return LineEnd::kCrLf;
  }
  carried_nuls_ = nuls;  // they begin the next line
  return LineEnd::kCr;
}

// Skips the NULs at the read position, refilling as it goes; how many.
inline std::size_t LineReader::SkipNuls() {
  std::size_t nuls = 0;
  while ((position_ < end_ || Fill()) && buffer_[position_] == kNul) {
    ++nuls;
    ++position_;
  }
  return nuls;
}

std::size_t LineReader::ReadRest(char* buffer, std::size_t size) {
  if (position_ == end_ && !Fill()) return 0;
  const std::size_t count = std::min(size, end_ - position_);
  std::memcpy(buffer, buffer_.get() + position_, count);
  position_ += count;
  return count;
}

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, bytes_.size());
  std::memcpy(buffer, bytes_.data(), count);
  bytes_.remove_prefix(count);
  return count;
}

}  // namespace paklist
