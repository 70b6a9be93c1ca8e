// SPDX-License-Identifier: MIT
// The line reader against the plain model of the line rule, on inputs that
// put every byte the rule cares about at every offset of the eight-byte
// words the reader skips, next to bytes that look alike to a word test
// (tabs, other control bytes, high bytes), in DOS files and Unix files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "services/line_reader.h"
#include "support/line_model.h"

namespace paklist {
namespace {

// Text, how it ended, and the bytes as they stand.
using Lines = std::vector<std::tuple<std::string, LineEnd, std::string>>;

Lines Model(std::string_view bytes) {
  Lines lines;
  for (const testing::ModelLine& line : testing::ModelLines(bytes, LineEnds::kFirstEnd).lines) {
    lines.emplace_back(line.text, line.end, line.bytes);
  }
  return lines;
}

Lines Read(std::string_view bytes, std::size_t buffer_size) {
  MemorySource source(bytes);
  LineReader reader(source, LineEnds::kFirstEnd, buffer_size);
  Lines lines;
  KeptLine line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.emplace_back(std::string(line.Text()), line.end, std::string(line.Bytes()));
  }
  return lines;
}

const std::size_t kBufferSizes[] = {1, 5, 8, 9, 16, 23, LineReader::kDefaultBufferSize};

TEST(LineScan, FindsEachSpecialByteAtEveryOffset) {
  const char specials[] = {'\r', '\n', '\0', '\x1a'};
  const char lookalikes[] = {'\t', '\x1f', '\x19', '\x0b', '\x80', '\xff', ' ', '~'};
  for (char special : specials) {
    for (char lookalike : lookalikes) {
      for (std::size_t offset = 0; offset < 40; ++offset) {
        std::string bytes(offset, 'A');
        if (offset > 3) bytes[offset / 2] = lookalike;
        bytes.push_back(special);
        bytes += std::string(offset % 11, 'B') + lookalike + "tail\r\n";
        for (std::size_t buffer : kBufferSizes) {
          ASSERT_EQ(Read(bytes, buffer), Model(bytes))
              << "special " << static_cast<int>(special) << " lookalike "
              << static_cast<int>(lookalike) << " offset " << offset << " buffer " << buffer;
        }
      }
    }
  }
}

TEST(LineScan, AgreesWithTheModelOnMixedBytes) {
  // Mostly text with some of every kind of byte, from a fixed sequence.
  const char alphabet[] = "AAAAAAAAAAAAAAAAAAAAAAAA        \t\x1f\x80\xff\r\r\n\n\0\x1a";
  std::uint32_t state = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::size_t length = round % 7 == 0 ? 5000 : round;
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 1103515245u + 12345u;
      // Ctrl-Z is the last byte of the alphabet and ends the input: rarely.
      std::size_t pick = (state >> 16) % (sizeof alphabet - 1);
      if (alphabet[pick] == '\x1a' && (state >> 8) % 16 != 0) pick = 0;
      bytes.push_back(alphabet[pick]);
    }
    for (std::size_t buffer : kBufferSizes) {
      ASSERT_EQ(Read(bytes, buffer), Model(bytes)) << "round " << round << " buffer " << buffer;
    }
  }
}

}  // namespace
}  // namespace paklist
