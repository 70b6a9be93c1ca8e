// SPDX-License-Identifier: MIT
// Where the screens and the log go: bytes to one descriptor, standard output
// or standard error. That may be a terminal whose user holds its output
// (XOFF, Ctrl+S), or a pipe that its reader stopped reading, and then a plain
// write would wait for as long as they like.
//
// What is written can be held back: while held, it waits in memory, in
// order, and goes out once the last hold is let go. What waits can be
// bounded: past the bound, writes are counted instead of kept, and a line
// that gives their count goes out after what was kept. A write that the
// far end holds up waits, but only until a break is requested (the
// handlers do not restart calls, so the signal ends the write): from then
// on every write is tried without waiting, through an open file of its own
// that does not wait, and what does not go at once is dropped.
#ifndef PAKLIST_SERVICES_OUTLET_H_
#define PAKLIST_SERVICES_OUTLET_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "services/break_watch.h"
#include "services/byte_sink.h"
#include "services/fd.h"

namespace paklist {

// Output that can be held back. Holds are counted: what waits goes once
// every hold has been let go.
class HoldableOutput {
 public:
  virtual ~HoldableOutput() = default;
  virtual void Hold() = 0;
  virtual void LetGo() = 0;
};

class Outlet : public HoldableOutput, public ByteSink {
 public:
  // `fd` stays the caller's: it is never closed here, and its own flags are
  // never changed, since the shell or the parent process may share it.
  Outlet(int fd, const BreakWatch& watch);
  Outlet(const Outlet&) = delete;
  Outlet& operator=(const Outlet&) = delete;

  int fd() const { return fd_; }
  // Sends `bytes`, or keeps them while held. Raises "Device I/O error" when
  // the descriptor refuses them (its reader went away); bytes dropped after
  // a break are no failure.
  void Write(std::string_view bytes) override;
  void Hold() override { ++holds_; }
  // Sends what waited once no hold is left; raises as Write.
  void LetGo() override;
  // While held, at most `limit` bytes wait. A write that would pass it, and
  // every write after it until the output goes, is left out and its line
  // ends counted; `count_line` makes the one line that stands for them,
  // from their count, sent after what was kept.
  void BoundHeld(std::size_t limit, std::function<std::string(std::uint64_t)> count_line);

 private:
  enum class Way { kUnknown, kWrite, kSend, kNone };

  void Send(std::string_view rest);
  void SendWithoutWaiting(std::string_view bytes);
  // How to write without waiting, found out once.
  Way WayWithoutWaiting();

  int fd_;
  const BreakWatch& watch_;
  // A regular file never holds a write up, so its output is never held
  // back: that would only keep lines out of the log for longer.
  bool may_wait_;
  int holds_ = 0;
  std::string waiting_;
  std::size_t held_limit_ = SIZE_MAX;
  std::function<std::string(std::uint64_t)> count_line_;
  bool leaving_out_ = false;    // the bound was reached: later writes are left out too
  std::uint64_t left_out_ = 0;  // the line ends they held
  Way way_ = Way::kUnknown;
  Fd without_waiting_;  // the same file opened again, O_NONBLOCK
};

// Several outputs held and let go together.
class OutputGroup : public HoldableOutput {
 public:
  explicit OutputGroup(std::vector<HoldableOutput*> outputs) : outputs_(std::move(outputs)) {}
  void Hold() override;
  // Each one is let go, even when one before it raises; then the first
  // failure is raised.
  void LetGo() override;

 private:
  std::vector<HoldableOutput*> outputs_;
};

// The log as a stream: what is written goes to the outlet at each flush,
// and whole lines written at once (ending with LF, nothing before them
// waiting) go at once. A failure to write it is dropped, since the log
// can't report on itself.
class OutletStream : public std::ostream {
 public:
  explicit OutletStream(Outlet& outlet);

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(Outlet& outlet) : outlet_(outlet) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    void Send(std::string_view bytes);

    Outlet& outlet_;
    std::string pending_;
  };

  Buffer buffer_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_OUTLET_H_
