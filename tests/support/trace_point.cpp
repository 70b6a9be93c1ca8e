// SPDX-License-Identifier: MIT
#include "support/trace_point.h"

#include <algorithm>
#include <map>

namespace paklist::testing {

// Turns trace points into text for messages and finds them in a list. The two lookups compare
// thread and index together and take the first match, so the list need not be sorted.
std::string PointName(const TracePoint& point) {
  std::string name = "system call " + std::to_string(point.index);
  if (point.thread != 0) name += " of thread " + std::to_string(point.thread);
  return name;
}

std::string ThreadFigures(const std::vector<TracePoint>& points) {
  // An ordered map, so the figures come by rising thread number.
  std::map<int, int> counts;
  for (const TracePoint& point : points) ++counts[point.thread];
  std::string figures;
  for (const auto& [thread, count] : counts) {
    if (!figures.empty()) figures += ", ";
    figures += std::to_string(count) + " in thread " + std::to_string(thread);
  }
  return figures.empty() ? "none" : figures;
}

std::vector<TracePoint> PointsFrom(const std::vector<TracePoint>& points, const TracePoint& from) {
  const auto found = std::find(points.begin(), points.end(), from);
  // The two iterators make a copy of the range: from the second of three points, the last two.
  return {found == points.end() ? points.begin() : found, points.end()};
}

int PositionOf(const std::vector<TracePoint>& points, const TracePoint& point) {
  // For a point held twice, the first position counts.
  const auto found = std::find(points.begin(), points.end(), point);
  return found == points.end() ? -1 : static_cast<int>(found - points.begin());
}

}  // namespace paklist::testing
