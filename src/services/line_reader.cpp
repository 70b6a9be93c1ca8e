#include "services/line_reader.h"

#include <algorithm>
#include <array>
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

// The first byte in [from, to) that a line ends, stops or drops at.
const char* FindSpecial(const char* from, const char* to) {
  while (from != to && !kSpecial[static_cast<unsigned char>(*from)]) ++from;
  return from;
}

}  // namespace

LineReader::LineReader(ByteSource& source, std::size_t buffer_size)
    : source_(source), buffer_(std::max<std::size_t>(buffer_size, 1)) {}

bool LineReader::Fill() {
  if (exhausted_) return false;
  position_ = 0;
  end_ = source_.Read(buffer_.data(), buffer_.size());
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
    const char* begin = buffer_.data() + position_;
    const char* stop = FindSpecial(begin, buffer_.data() + end_);
    const auto count = static_cast<std::size_t>(stop - begin);
    if (line.text.size() + count > kMaxTextLength) RaiseError(error::kIllegalFunctionCall);
    line.text.append(begin, count);
    position_ += count;
    if (position_ == end_) continue;
    switch (buffer_[position_]) {
      case kNul:
        ++position_;
        continue;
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
