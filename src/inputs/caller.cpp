// SPDX-License-Identifier: MIT
#include "inputs/caller.h"

#include <cstddef>
#include <utility>

#include "services/line_reader.h"
#include "services/text.h"
#include "services/text_input.h"

namespace paklist {
namespace {

// Finds the caller's name by line number, in a layout chosen from the file's name and never from
// its content. LoadCaller opens the file and has ReadNameLine move forward to each wanted line.
// The reader and the count of lines read carry over between those calls, so lines must be asked
// for in rising order.
constexpr std::string_view kDoorSys = "DOOR.SYS";
constexpr std::string_view kDoor32Sys = "DOOR32.SYS";

// The lines that hold the caller's name, counted from 1.
constexpr std::size_t kDorinfoFirstName = 7;
constexpr std::size_t kDorinfoLastName = 8;
constexpr std::size_t kDoorSysFullName = 10;
constexpr std::size_t kDoor32SysRealName = 6;
constexpr std::size_t kDoor32SysAlias = 7;

// Reads up to line `number`, the lines before it dropped, and gives its
// text. A file that ends first says which line it lacks; a line that holds
// a NUL fails.
std::string ReadNameLine(TextInput& door_info, std::size_t& lines_read, std::size_t number) {
  try {
    TextLine skipped;
    for (; lines_read + 1 < number; ++lines_read) door_info.ReadLine(skipped);
    KeptLine line;
    door_info.ReadLine(line);
    ++lines_read;
    if (line.has_nul) door_info.RaiseOnLastLine(error::kIllegalFunctionCall, ErrorCause::kHoldsNul);
    return std::string(line.Text());
  } catch (RunError& failure) {
    if (failure.number() == error::kInputPastEnd) {
      failure.Because(ErrorCause::kEndsBeforeLine).OnLine(number);
    }
    // Rethrows the same error object, so the cause and line added above go with it; other failures
    // pass unchanged.
    throw;
  }
}

}  // namespace

DoorFileFormat DoorFileFormatOf(std::string_view path) {
  path = TrimTrailingBlanks(path);
  // The colon counts as a separator too, so "C:DOOR.SYS" gives "DOOR.SYS".
  const std::size_t separator = path.find_last_of("/\\:");
  const std::string_view name =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (SameIgnoringCase(name, kDoorSys)) return DoorFileFormat::kDoorSys;
  if (SameIgnoringCase(name, kDoor32Sys)) return DoorFileFormat::kDoor32Sys;
  return DoorFileFormat::kDorinfo;
}

std::string MakeCallerName(std::string_view first_name, std::string_view last_name) {
  return std::string(TrimTrailingBlanks(Join({first_name, " ", last_name})));
}

void LoadCaller(RunContext& run) {
  run.failure.ArmStage(RunStage::kCaller);
  RunState& state = run.state;
  TextInput door_info = run.services.text_files.OpenInput(state.DoorInfoPath, state.LineEndRule);
  std::size_t lines_read = 0;
  std::string name;
  switch (DoorFileFormatOf(state.DoorInfoPath)) {
    case DoorFileFormat::kDorinfo: {
      // Read in its own statement because C++ leaves the order of argument evaluation open, and
      // both reads advance the same file.
      const std::string first_name = ReadNameLine(door_info, lines_read, kDorinfoFirstName);
      name = MakeCallerName(first_name, ReadNameLine(door_info, lines_read, kDorinfoLastName));
      break;
    }
    case DoorFileFormat::kDoorSys:
      name = TrimTrailingBlanks(ReadNameLine(door_info, lines_read, kDoorSysFullName));
      break;
    case DoorFileFormat::kDoor32Sys: {
      const std::size_t line =
          state.CallerNameField == NameField::kAlias ? kDoor32SysAlias : kDoor32SysRealName;
      name = TrimTrailingBlanks(ReadNameLine(door_info, lines_read, line));
      break;
    }
  }
  door_info.Close();
  // Set only once reading and closing have succeeded, so a failure leaves CallerName as it was.
  state.CallerName = std::move(name);
}

}  // namespace paklist
