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

template <typename Line>
bool Raises(LineReader& reader, Line& line, int number) {
  try {
    reader.ReadLine(line);
  } catch (const RunError& e) {
    return e.number() == number;
  }
  return false;
}

// Text lines: the model's text and ends, and the lines and ends put back
// together give the file up to its Ctrl-Z without its NULs. Kept lines:
// the same lines, whose bytes and what follows the Ctrl-Z give back the
// whole file.
template <typename Line>
void CheckReader(LineReader& reader, const testing::ModelFile& model, std::string_view file,
                 std::uint8_t at_end_pattern) {
  constexpr bool kKept = std::is_same_v<Line, KeptLine>;
  Line line;
  std::string rebuilt;
  for (std::size_t i = 0;; ++i) {
    const bool done = i == model.lines.size();
    const int asks = 1 + ((at_end_pattern >> (i % 8)) & 1) * 2;
    for (int ask = 0; ask < asks; ++ask) FUZZ_CHECK(reader.AtEnd() == done);
    if (done) break;
    const testing::ModelLine& expected = model.lines[i];
    const std::size_t length =
        kKept ? expected.bytes.size() - EndBytesOf(expected).size() : expected.text.size();
    if (length > kMaxTextLength) {
      FUZZ_CHECK(Raises(reader, line, error::kIllegalFunctionCall));
      return;  // the run ends with the error; what the reader holds then does not matter
    }
    reader.ReadLine(line);
    FUZZ_CHECK(line.end == expected.end);
    if constexpr (kKept) {
      FUZZ_CHECK(line.Text() == expected.text);
      FUZZ_CHECK(line.Bytes() == expected.bytes);
      rebuilt += line.Bytes();
    } else {
      FUZZ_CHECK(line.text == expected.text);
      rebuilt += line.text;
      rebuilt += EndBytes(line.end);
    }
  }
  FUZZ_CHECK(reader.Convention() == model.convention || model.lines.empty());
  if constexpr (kKept) {
    char rest[7];
    while (const std::size_t count = reader.ReadRest(rest, sizeof rest))
      rebuilt.append(rest, count);
    FUZZ_CHECK(rebuilt == file);
  } else {
    FUZZ_CHECK(rebuilt == Visible(file));
  }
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

  const LineEnds ends = read_pattern % 3 == 0   ? LineEnds::kFirstEnd
                        : read_pattern % 3 == 1 ? LineEnds::kDos
                                                : LineEnds::kUnix;
  const testing::ModelFile model = testing::ModelLines(file, ends);

  // A stretched file takes thousands of refills per reader, so it goes
  // through one of the small readers only, picked by byte 1.
  const bool stretched = file.size() > kMaxTextLength;
  if (!stretched) {
    // One buffer for the whole file (the program's own is larger than most
    // directories; allocating that much on every run would only be slower).
    MemorySource whole(file);
    LineReader large(whole, ends, file.size() + 1);
    CheckReader<TextLine>(large, model, file, at_end_pattern);
    MemorySource again(file);
    LineReader kept(again, ends, file.size() + 1);
    CheckReader<KeptLine>(kept, model, file, at_end_pattern);
  }
  if (!stretched || (read_pattern & 0x80) == 0) {
    MemorySource bytes(file);
    LineReader small(bytes, ends, small_buffer);
    CheckReader<KeptLine>(small, model, file, at_end_pattern);
  }
  if (!stretched || (read_pattern & 0x80) != 0) {
    ShortReadSource trickle(file, read_pattern);
    LineReader short_reads(trickle, ends, 1 + read_pattern % 16);
    CheckReader<TextLine>(short_reads, model, file, at_end_pattern);
  }
  return 0;
}
