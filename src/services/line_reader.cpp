// SPDX-License-Identifier: MIT
#include "services/line_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

// True when one of the eight bytes is below 0x20 (exact: a borrow can only
// start at such a byte).
bool HasControlByte(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  return ((word - kOnes * 0x20) & ~word & kHighBits) != 0;
}

// The first byte in [from, to) that a line ends, stops or drops at.
//
// This loop is where a run spends most of its time. Every byte it looks for
// is below 0x20 and directory lines are mostly printable, so it skips eight
// bytes at a time while none of them is a control byte; only a word that
// holds one (a tab, say, or the line's CR) and the tail of the buffer are
// looked at byte by byte through the table.
const char* FindSpecial(const char* from, const char* to) {
  for (;;) {
    while (to - from >= 8) {
      std::uint64_t word;
      std::memcpy(&word, from, sizeof word);  // an unaligned load, the portable way
      if (HasControlByte(word)) break;
      from += 8;
    }
    const char* const stop = to - from >= 8 ? from + 8 : to;
    for (; from != stop; ++from) {
      if (kSpecial[static_cast<unsigned char>(*from)]) return from;
    }
    if (from == to) return to;
  }
}

}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t buffer_size)
    : source_(source), buffer_size_(std::max<std::size_t>(buffer_size, 1)) {}

bool LineReader::Fill() {
  if (exhausted_) return false;
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size_);
  position_ = 0;
  end_ = source_.Read(buffer_.get(), buffer_size_);
  exhausted_ = end_ == 0;
  return !exhausted_;
}

bool LineReader::AtEnd() {
  if (position_ == end_ && !Fill()) return true;
  return buffer_[position_] == kCtrlZ;
}

void LineReader::ReadLine(TextLine& line) {
  if (AtEnd()) RaiseError(error::kInputPastEnd);
  line.text.clear();
  for (;;) {
    if (position_ == end_ && !Fill()) {
      line.end = LineEnd::kNone;
      return;
    }
    const char* begin = buffer_.get() + position_;
    const char* stop = FindSpecial(begin, buffer_.get() + end_);
    const auto count = static_cast<std::size_t>(stop - begin);
    if (line.text.size() + count > kMaxTextLength) RaiseError(error::kIllegalFunctionCall);
    line.text.append(begin, count);
    position_ += count;
    if (position_ == end_) continue;
    switch (buffer_[position_]) {
      case kNul: ++position_; continue;
      case kCtrlZ:  // left in place: the input ends here for every later read
        line.end = LineEnd::kNone;
        return;
      case kLf:
        ++position_;
        line.end = LineEnd::kLf;
        return;
      default:  // kCr
        ++position_;
        if (position_ == end_) Fill();
        if (position_ < end_ && buffer_[position_] == kLf) {
          ++position_;
          line.end = LineEnd::kCrLf;
        } else {
          line.end = LineEnd::kCr;
        }
        return;
    }
  }
}

std::size_t MemorySource::Read(char* buffer, std::size_t size) {
  const std::size_t count = std::min(size, bytes_.size());
  std::memcpy(buffer, bytes_.data(), count);
  bytes_.remove_prefix(count);
  return count;
}

}  // namespace paklist
