// SPDX-License-Identifier: MIT
// PAKLIST.DLV beside PAKLIST.LST: what the run that wrote the list marked
// taken, so that the board can take the delivery back (--undo) when the
// packer or the transfer failed. A text a sysop can read, one line each:
//   PAKLIST delivery record
//   caller: <the caller's name>
//   directory: <the directory's host path>
//   taken: <line number> <byte offset> <the line's bytes as written>
// with a "taken" line for every entry marked, each field escaped as a log
// line is (every byte that is not printable ASCII as \xhh, a backslash as
// \\), and every line ending with LF.
#ifndef PAKLIST_STAGE_DELIVERY_RECORD_H_
#define PAKLIST_STAGE_DELIVERY_RECORD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace paklist {

// One entry the run marked: where its line stands in the directory it
// wrote, and the line's bytes without its end, "!" included.
struct TakenEntry {
  std::uint64_t line = 0;    // from 1
  std::uint64_t offset = 0;  // of the line's first byte, from 0
  std::string bytes;
  bool operator==(const TakenEntry&) const = default;
};

struct DeliveryRecord {
  std::string caller;
  std::string directory;
  std::vector<TakenEntry> taken;
  bool operator==(const DeliveryRecord&) const = default;
};

// An undo's work: the record it takes back, and the names (as the entries'
// columns hold them) of the entries it put back.
struct TakingBack {
  DeliveryRecord record;
  std::vector<std::string> put_back;
};

// The title, caller and directory lines.
std::string RecordHeading(std::string_view caller, std::string_view directory);
// The "taken" line of one entry.
std::string RecordLine(const TakenEntry& entry);

// A record read back, or the number of its first line that is not as
// RecordHeading and RecordLine write them (a record without a "taken" line
// is damaged at the line after its heading).
struct ReadRecord {
  std::optional<DeliveryRecord> record;
  std::uint64_t damaged_line = 0;
};
ReadRecord ParseDeliveryRecord(std::string_view text);

}  // namespace paklist

#endif  // PAKLIST_STAGE_DELIVERY_RECORD_H_
