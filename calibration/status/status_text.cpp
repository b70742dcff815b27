/*
 * Builds the one-line progress text of a search in the caller's buffer: an optional label, the
 * counts with share, rate and time to go, then the best result if it fits. The duration and rate
 * are first formatted into small local buffers and then placed in the line. Nothing is kept
 * between calls.
 */
#include "calibration/status/status_text.hpp"

#include <cstdio>

#include "calibration/output/report_lines.hpp"

namespace calibration {

void FormatDuration(char* out, std::size_t size, double seconds) {
  // Negated so that NaN is caught too; the upper limit keeps the cast below in range.
  if (!(seconds >= 0) || seconds > 1e12) {
    std::snprintf(out, size, "--");
    return;
  }
  const auto s = static_cast<unsigned long long>(seconds);
  // 93784 seconds give d = 1, h = 2, m = 3, shown as "1d 02h 03m"; seconds appear only below one
  // hour.
  const unsigned long long d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
  if (d > 0) {
    std::snprintf(out, size, "%llud %02lluh %02llum", d, h, m);
  } else if (h > 0) {
    std::snprintf(out, size, "%lluh %02llum", h, m);
  } else {
    std::snprintf(out, size, "%llum %02llus", m, sec);
  }
}

void FormatRate(char* out, std::size_t size, double perSecond) {
  static constexpr const char* PREFIXES[] = {"", "k", "M", "G", "T", "P", "E"};
  constexpr std::size_t LAST = sizeof PREFIXES / sizeof PREFIXES[0] - 1;
  std::size_t k = 0;
  // 999.95 and above would show as 1000.0 with one decimal.
  while (perSecond >= 999.95 && k < LAST) {
    // 1234567 is divided twice and shows as "1.2M".
    perSecond /= 1000;
    ++k;
  }
  std::snprintf(out, size, "%.1f%s", perSecond, PREFIXES[k]);
}

std::size_t FormatStatusText(char* out, std::size_t capacity, StatusCount count, std::uint64_t done,
                             std::uint64_t end, double rate, const SearchBest& best, char separator,
                             std::uint64_t grid, std::string_view label) {
  std::size_t start = 0;  // after the label and its two blanks
  if (!label.empty()) {
    const int n = std::snprintf(out, capacity, "%.*s  ", static_cast<int>(label.size()), label.data());
    if (n < 0) return 0;
    // snprintf returns the untruncated length, so a cut label counts as capacity - 1.
    start = static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
  }
  out += start;
  capacity -= start;
  char eta[32];
  // The subtraction is unsigned, so done must not exceed end; with no rate yet, -1 makes the ETA
  // "--".
  FormatDuration(eta, sizeof eta, rate > 0 ? static_cast<double>(end - done) / rate : -1);
  const double share = 100.0 * static_cast<double>(done) / static_cast<double>(grid);
  const auto doneCount = static_cast<unsigned long long>(done);
  const auto gridCount = static_cast<unsigned long long>(grid);
  int n = 0;
  if (count == StatusCount::Lines) {
    n = std::snprintf(out, capacity, "%llu of %llu (%.6f%%)  %.1fM lines/s  ETA %s", doneCount, gridCount,
                      share, rate / 1e6, eta);
  } else {
    char perSecond[32];
    FormatRate(perSecond, sizeof perSecond, rate);
    n = std::snprintf(out, capacity,
                      "%llu of %llu combinations decided (%.6f%%)  %s combinations/s  ETA %s", doneCount,
                      gridCount, share, perSecond, eta);
  }
  if (n < 0) return start;
  std::size_t length = static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
  // The report is left out whole when space is short, never cut.
  if (best.found && capacity - length > REPORT_LINE_MAX + 2) {
    out[length++] = ' ';
    out[length++] = ' ';
    std::size_t r = FormatReport(out + length, best, separator);
    if (r >= 2) r -= 2;  // without the line break
    length += r;
  }
  return start + length;
}

}  // namespace calibration
