#pragma once
// The text of the report: the least distance with the stage-one values of
// its combination, and the line that names the combination with the rest of
// its set. Values in the general rendering with the given separator.
#include <cstddef>
#include <string_view>

#include "calibration/model/grid_model.hpp"
#include "calibration/text/number_text.hpp"

namespace calibration {

namespace report_lines_detail {
inline constexpr std::string_view REPORT_LABELS[] = {"Min=", " dx1=", " dy1=", " dz1=", " wz1=", " m1="};
inline constexpr std::string_view BEST_LABELS[] = {"combination=", " dx2=", " dy2=", " dz2=",
                                                   " wx2=",        " wy2=", " wz2=", " m2="};
constexpr std::size_t LabelBytes(const std::string_view* labels, std::size_t n) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < n; ++i) bytes += labels[i].size();
  return bytes;
}
}  // namespace report_lines_detail

// Longest report line: its labels, six renderings and the line break.
inline constexpr std::size_t REPORT_LINE_MAX =
    report_lines_detail::LabelBytes(report_lines_detail::REPORT_LABELS, 6) + 6 * RENDER_MAX + 2;

// "Min=<d> dx1=<v> dy1=<v> dz1=<v> wz1=<v> m1=<v>" CRLF into out (at least
// REPORT_LINE_MAX bytes); returns its length.
std::size_t FormatReport(char* out, const SearchBest& best, char separator);

// Longest line of the best combination: labels, its number (in any grid),
// seven renderings and the line break.
inline constexpr std::size_t BEST_LINE_MAX =
    report_lines_detail::LabelBytes(report_lines_detail::BEST_LABELS, 8) + MAX_COMBINATION_DIGITS +
    7 * RENDER_MAX + 2;

// How a line ends: the dialogue's lines in CR LF, a point file's run's in a
// line feed alone.
enum class LineEnd { CrLf, Lf };

// "combination=<N> dx2=<v> dy2=<v> dz2=<v> wx2=<v> wy2=<v> wz2=<v> m2=<v>" and
// the line end (the dialogue's CR LF unless given), with N the 1-based number
// of the best combination; into out (at least BEST_LINE_MAX bytes); returns
// its length.
std::size_t FormatBestLine(char* out, const SearchBest& best, char separator, LineEnd end = LineEnd::CrLf);

}  // namespace calibration
