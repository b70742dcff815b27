/*
 * Builds each line with a cursor that moves through the caller's buffer, every piece starting
 * where the last ended; the length returned is the cursor's distance from the start, and no
 * terminating null is added.
 */
#include "calibration/output/report_lines.hpp"

#include <cstring>

namespace calibration {
namespace {

char* Append(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

}  // namespace

std::size_t FormatReport(char* out, const SearchBest& best, char separator) {
  using report_lines_detail::REPORT_LABELS;
  // In the order of REPORT_LABELS, since values[i] is written straight after label i.
  const double values[] = {best.distance, best.set.dx1, best.set.dy1,
                           best.set.dz1,  best.set.wz1, best.set.m1};
  char* p = out;
  for (std::size_t i = 0; i < 6; ++i) {
    p = Append(p, REPORT_LABELS[i]);
    p += RenderGeneral(p, values[i], separator);
  }
  p = Append(p, "\r\n");
  return static_cast<std::size_t>(p - out);
}

std::size_t FormatBestLine(char* out, const SearchBest& best, char separator, LineEnd end) {
  using report_lines_detail::BEST_LABELS;
  // BEST_LABELS[0] goes with the combination number, so values[i] pairs with label i + 1: dx2,
  // values[0], follows BEST_LABELS[1].
  const double values[] = {best.set.dx2, best.set.dy2, best.set.dz2, best.set.wx2,
                           best.set.wy2, best.set.wz2, best.set.m2};
  char* p = Append(out, BEST_LABELS[0]);
  p += RenderUnsigned(p, best.combination + 1);  // numbered from 1
  for (std::size_t i = 0; i < 7; ++i) {
    p = Append(p, BEST_LABELS[i + 1]);
    p += RenderGeneral(p, values[i], separator);
  }
  p = Append(p, end == LineEnd::CrLf ? "\r\n" : "\n");
  return static_cast<std::size_t>(p - out);
}

}  // namespace calibration
