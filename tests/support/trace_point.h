// SPDX-License-Identifier: MIT
// A point of a traced run: a counted system call, named by the thread that
// makes it and its index among that thread's calls. Each thread makes the
// same calls in the same order in every run of the same work, however the
// threads meet, so a point names the same call in every run: a sweep takes
// the points of a whole run and acts at each in a run of its own.
#ifndef PAKLIST_TESTS_SUPPORT_TRACE_POINT_H_
#define PAKLIST_TESTS_SUPPORT_TRACE_POINT_H_

#include <compare>
#include <string>
#include <vector>

namespace paklist::testing {

struct TracePoint {
  int thread = 0;  // 0 for the program's first thread
  int index = 0;   // 1 for the thread's first counted call

  // clang-tidy 14 takes the 0 the defaulted comparison compares with for a
  // null pointer.
  friend auto operator<=>(const TracePoint&,
                          const TracePoint&) = default;  // NOLINT(modernize-use-nullptr)
};

// "system call 12", or "system call 12 of thread 1" outside the first.
std::string PointName(const TracePoint& point);

// How many of `points` fall in each thread: "812 in thread 0, 40 in thread 1".
std::string ThreadFigures(const std::vector<TracePoint>& points);

// The points of `points` from `from` on (all of them when `from` is not one
// of them, none when it is past the end).
std::vector<TracePoint> PointsFrom(const std::vector<TracePoint>& points, const TracePoint& from);

// Where `point` stands in `points`, 0 for the first; -1 when it is not there.
int PositionOf(const std::vector<TracePoint>& points, const TracePoint& point);

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_TRACE_POINT_H_
