// SPDX-License-Identifier: MIT
#include "services/text_files.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "services/run_error.h"
#include "services/text.h"

namespace paklist {
namespace {

// Opens `name` through `open` (given the host path), after a look at the
// break key; what that raises is named with the name as written.
template <typename Open>
auto Opened(const BreakWatch& watch, DosNames& names, std::string_view name, Open open) {
  watch.Check();
  name = TrimTrailingBlanks(name);
  return NamedBy(name, [&] { return open(std::string(name), names.HostPath(name)); });
}

// A file made to take another's place is written through 16 KiB: for a
// file of some hundred KiB a few more writes cost less than the pages a
// 64 KiB buffer holds.
constexpr std::size_t kTemporaryBuffer = std::size_t{16} * 1024;

}  // namespace

TextInput TextFiles::OpenInput(std::string_view name, LineEnds ends) {
  watch_.Check();
  name = TrimTrailingBlanks(name);
  return NamedBy(name, [&] {
    // The lookup's own look at the path, where it took one, is the look
    // before the open.
    std::optional<Look> seen;
    std::string path = names_.HostPath(name, seen);
    std::unique_ptr<InputFile> file = files_.OpenInput(path, seen.value_or(Look{}));
    return TextInput(std::string(name), std::move(path), std::move(file), ends, watch_);
  });
}

TextOutput TextFiles::OpenOutput(std::string_view name, std::optional<mode_t> permissions) {
  return Opened(watch_, names_, name, [&](std::string written, std::string path) {
    std::unique_ptr<OutputFile> file = files_.OpenOutput(path, permissions);
    return TextOutput(std::move(written), std::move(path), std::move(file), watch_);
  });
}

TextOutput TextFiles::OpenOutputFor(std::string_view name, std::optional<mode_t> permissions,
                                    BegunReplacement& copy) {
  return Opened(watch_, names_, name, [&](std::string written, std::string path) {
    std::unique_ptr<OutputFile> file = files_.OpenOutputFor(path, permissions, copy);
    return TextOutput(std::move(written), std::move(path), std::move(file), watch_);
  });
}

TextOutput TextFiles::CreateTemporary(std::string_view name, mode_t mode) {
  return Opened(watch_, names_, name, [&](std::string written, std::string path) {
    std::unique_ptr<OutputFile> file = files_.CreateTemporary(path, mode);
    return TextOutput(std::move(written), std::move(path), std::move(file), watch_,
                      kTemporaryBuffer);
  });
}

}  // namespace paklist
