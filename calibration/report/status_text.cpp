/*
 * Builds the one-line progress text: FormatStatusText has FormatDuration render the remaining
 * time, prints the counts around it, then appends the best report if it fits whole.
 */
#include "calibration/report/status_text.hpp"

#include <cstdio>

#include "calibration/output/report_lines.hpp"

namespace calibration {

void FormatDuration(char* out, std::size_t size, double seconds) {
  // Written as a negation so that NaN, which fails every comparison, is caught too; the upper
  // limit keeps the integer cast in range.
  if (!(seconds >= 0) || seconds > 1e12) {
    std::snprintf(out, size, "--");
    return;
  }
  const auto s = static_cast<unsigned long long>(seconds);
  // 93784 s splits into 1, 2, 3 and 4, shown as "1d 02h 03m".
  const unsigned long long d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
  if (d > 0) {
    std::snprintf(out, size, "%llud %02lluh %02llum", d, h, m);
  } else if (h > 0) {
    std::snprintf(out, size, "%lluh %02llum", h, m);
  } else {
    std::snprintf(out, size, "%llum %02llus", m, sec);
  }
}

std::size_t FormatStatusText(char* out, std::size_t capacity, std::uint64_t done, std::uint64_t end,
                             double rate, const SearchBest& best, char separator) {
  char eta[32];
  // Needs done <= end, as the difference is unsigned; -1 yields "--".
  FormatDuration(eta, sizeof eta, rate > 0 ? static_cast<double>(end - done) / rate : -1);
  const double share = 100.0 * static_cast<double>(done) / static_cast<double>(COMBINATION_COUNT);
  int n = std::snprintf(out, capacity, "%llu of %llu (%.6f%%)  %.1fM lines/s  ETA %s",
                        static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(COMBINATION_COUNT), share, rate / 1e6, eta);
  if (n < 0) return 0;
  // snprintf returns the untruncated length: 60 at capacity 40 becomes 39.
  std::size_t length = static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
  if (best.found && capacity - length > REPORT_LINE_MAX + 2) {
    out[length++] = ' ';
    out[length++] = ' ';
    std::size_t r = FormatReport(out + length, best, separator);
    if (r >= 2) r -= 2;  // without the line break
    length += r;
  }
  return length;
}

}  // namespace calibration
