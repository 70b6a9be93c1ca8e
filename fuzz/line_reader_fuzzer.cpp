// SPDX-License-Identifier: MIT
// ReadLine and AtEnd against a plain model of the line rule, read through
// buffers of many sizes and through a source that hands out short reads, so
// that a line end split across a refill shows up.
//
// Input: four header bytes, then the file's bytes.
//   0  buffer size of the small reader (1 to 64)
//   1  sizes of the short reads, and the buffer size of their reader
//   2  how often AtEnd is asked before each ReadLine (it must not consume)
//   3  from F0 (hex) on, a run of letters just around the longest text is
//      put into the file, so the length limit is reached without huge
//      inputs; byte 4 (the file's first) says where. Rare, since it is slow.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "line_bytes.h"
#include "services/line_reader.h"
#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

constexpr char kCtrlZ = '\x1a';
constexpr std::string_view kSpecial("\0\n\r\x1a", 4);

// Hands out at most a few bytes per read, as a pipe or a slow disk may.
class ShortReadSource : public ByteSource {
 public:
  ShortReadSource(std::string_view bytes, std::uint8_t pattern)
      : bytes_(bytes), pattern_(pattern) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t chunk = 1 + (pattern_ + 7 * reads_++) % 11;
    const std::size_t count = std::min({size, chunk, bytes_.size()});
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
  std::uint8_t pattern_;
  std::size_t reads_ = 0;
};

// The line rule over the whole file at once: what ReadLine must give. A LF
// belongs to a CR LF only right after the CR: with a NUL between them, they
// end two lines.
std::vector<TextLine> ModelLines(std::string_view in) {
  std::vector<TextLine> lines;
  std::size_t pos = 0;
  while (pos < in.size() && in[pos] != kCtrlZ) {
    TextLine line;
    for (;;) {
      if (pos == in.size() || in[pos] == kCtrlZ) {
        line.end = LineEnd::kNone;
        break;
      }
      const std::size_t plain = in.find_first_of(kSpecial, pos);
      if (plain != pos) {  // bytes without a rule of their own, all at once
        line.text.append(in.substr(pos, plain - pos));
        pos = std::min(plain, in.size());
        continue;
      }
      const char c = in[pos++];
      if (c == '\0') continue;
      if (c == '\n') {
        line.end = LineEnd::kLf;
        break;
      }
      // A CR, the only byte left.
      if (pos < in.size() && in[pos] == '\n') {
        ++pos;
        line.end = LineEnd::kCrLf;
      } else {
        line.end = LineEnd::kCr;
      }
      break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

bool Raises(LineReader& reader, TextLine& line, int number) {
  try {
    reader.ReadLine(line);
  } catch (const RunError& e) {
    return e.number() == number;
  }
  return false;
}

void CheckReader(LineReader& reader, const std::vector<TextLine>& model, std::string_view visible,
                 std::uint8_t at_end_pattern) {
  TextLine line{"left over from an earlier read", LineEnd::kLf};
  std::string rebuilt;
  for (std::size_t i = 0;; ++i) {
    const bool done = i == model.size();
    const int asks = 1 + ((at_end_pattern >> (i % 8)) & 1) * 2;
    for (int ask = 0; ask < asks; ++ask) FUZZ_CHECK(reader.AtEnd() == done);
    if (done) break;
    const TextLine& expected = model[i];
    if (expected.text.size() > kMaxTextLength) {
      FUZZ_CHECK(Raises(reader, line, error::kIllegalFunctionCall));
      return;  // the run ends with the error; what the reader holds then does not matter
    }
    reader.ReadLine(line);
    FUZZ_CHECK(line.text == expected.text);
    FUZZ_CHECK(line.end == expected.end);
    FUZZ_CHECK(line.end != LineEnd::kNone || i + 1 == model.size());
    rebuilt += line.text;
    rebuilt += EndBytes(line.end);
  }
  FUZZ_CHECK(rebuilt == visible);
  FUZZ_CHECK(Raises(reader, line, error::kInputPastEnd));
  FUZZ_CHECK(reader.AtEnd());
}

}  // namespace
}  // namespace paklist

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace paklist;
  if (size < 4) return 0;
  const std::size_t small_buffer = 1 + data[0] % 64;
  const std::uint8_t read_pattern = data[1];
  const std::uint8_t at_end_pattern = data[2];
  const std::uint8_t stretch = data[3];
  std::string file(reinterpret_cast<const char*>(data + 4), size - 4);
  if (stretch >= 0xf0 && !file.empty()) {
    const std::size_t where = static_cast<std::uint8_t>(file[0]) % file.size();
    const std::size_t length = kMaxTextLength - 8 + (stretch & 0x0f);
    file.insert(where, length, 'x');
  }

  const std::vector<TextLine> model = ModelLines(file);
  const std::string visible = Visible(file);

  // A stretched file takes thousands of refills per reader, so it goes
  // through one of the small readers only, picked by byte 1.
  const bool stretched = file.size() > kMaxTextLength;
  if (!stretched) {
    // One buffer for the whole file (the program's own is larger than most
    // directories; allocating that much on every run would only be slower).
    MemorySource whole(file);
    LineReader large(whole, file.size() + 1);
    CheckReader(large, model, visible, at_end_pattern);
  }
  if (!stretched || (read_pattern & 0x80) == 0) {
    MemorySource bytes(file);
    LineReader small(bytes, small_buffer);
    CheckReader(small, model, visible, at_end_pattern);
  }
  if (!stretched || (read_pattern & 0x80) != 0) {
    ShortReadSource trickle(file, read_pattern);
    LineReader short_reads(trickle, 1 + read_pattern % 16);
    CheckReader(short_reads, model, visible, at_end_pattern);
  }
  return 0;
}
