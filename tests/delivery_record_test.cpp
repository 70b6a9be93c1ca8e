// SPDX-License-Identifier: MIT
// The delivery record's text: every byte a caller or a board may choose
// comes back as it was, and a text it never writes is damaged at the line
// that shows it, never read as a guess.
#include "stage/delivery_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace paklist {
namespace {

std::string EveryByte() {
  std::string bytes;
  for (int code = 0; code < 256; ++code) bytes.push_back(static_cast<char>(code));
  return bytes;
}

TEST(DeliveryRecord, EveryByteComesBackAsItWas) {
  const DeliveryRecord record{
      "JOS\xc9 " + EveryByte(),
      "/srv/bbs/per sonal/\\x41" + EveryByte(),
      {{1, 0, EveryByte()}, {18446744073709551615u, 18446744073709551615u, "x"}}};
  std::string text = RecordHeading(record.caller, record.directory);
  for (const TakenEntry& entry : record.taken) text += RecordLine(entry);
  // One line per field: no byte it writes raw could end or split one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || (code >= 0x20 && code < 0x7f)) << static_cast<int>(code);
  }
  const ReadRecord read = ParseDeliveryRecord(text);
  EXPECT_EQ(read.record, record);
  EXPECT_EQ(read.damaged_line, 0u);
}

TEST(DeliveryRecord, HexInEitherCase) {
  const ReadRecord read = ParseDeliveryRecord(
      "PAKLIST delivery record\ncaller: A\\xE9\ndirectory: /d\ntaken: 2 7 B\\xe9\n");
  ASSERT_TRUE(read.record.has_value());
  EXPECT_EQ(read.record->caller, "A\xe9");
  EXPECT_EQ(read.record->taken.at(0), (TakenEntry{2, 7, "B\xe9"}));
}

struct DamagedCase {
  const char* label;
  std::string text;
  std::uint64_t line;
  friend void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.label; }
};

class DamagedRecord : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedRecord, IsDamagedAtTheLineThatShowsIt) {
  const ReadRecord read = ParseDeliveryRecord(GetParam().text);
  EXPECT_FALSE(read.record.has_value());
  EXPECT_EQ(read.damaged_line, GetParam().line);
}

const std::string kHeading = "PAKLIST delivery record\ncaller: A\ndirectory: /d\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedRecord,
    ::testing::Values(
        DamagedCase{"Empty", "", 1}, DamagedCase{"OtherTitle", "PAKLIST list\n", 1},
        DamagedCase{"HeadingAlone", kHeading, 4},
        DamagedCase{"NoCallerKey", "PAKLIST delivery record\nA\n", 2},
        DamagedCase{"EmptyDirectory", "PAKLIST delivery record\ncaller: A\ndirectory: \n", 3},
        DamagedCase{"LastLineNotEnded", kHeading + "taken: 1 0 x", 4},
        DamagedCase{"CrLf", kHeading + "taken: 1 0 x\r\n", 4},
        DamagedCase{"RawHighByte", kHeading + "taken: 1 0 \xe9\n", 4},
        DamagedCase{"LoneBackslash", kHeading + "taken: 1 0 a\\b\n", 4},
        DamagedCase{"ShortHex", kHeading + "taken: 1 0 a\\x4\n", 4},
        DamagedCase{"NotHex", kHeading + "taken: 1 0 a\\x4g\n", 4},
        // A printable byte is never written as hex: the text was edited.
        DamagedCase{"PrintableAsHex", kHeading + "taken: 1 0 a\\x41\n", 4},
        DamagedCase{"LineZero", kHeading + "taken: 0 0 x\n", 4},
        DamagedCase{"SignedNumber", kHeading + "taken: +1 0 x\n", 4},
        DamagedCase{"NumberTooLarge", kHeading + "taken: 18446744073709551616 0 x\n", 4},
        DamagedCase{"NoOffset", kHeading + "taken: 1 x\n", 4},
        DamagedCase{"NoBytes", kHeading + "taken: 1 0 \n", 4},
        DamagedCase{"OtherKey", kHeading + "taken: 1 0 x\nkept: 2 0 y\n", 5}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace paklist
