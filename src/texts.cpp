// SPDX-License-Identifier: MIT
#include "texts.h"

namespace paklist::texts {

// Turns an error number into its fixed message through one switch, with no state; the views point
// at string literals, so they stay valid for the whole run.
std::string_view ErrorText(int number) {
  switch (number) {
    case 5: return "Illegal function call";
    case 7: return "Out of memory";
    case 14: return "Out of string space";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 55: return "File already open";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 73: return "Feature unavailable";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    // Numbers in the gaps, such as 54 or 0, end here too, so a caller gets a printable text for
    // whatever it passes.
    default: return "Unprintable error";
  }
}

}  // namespace paklist::texts
