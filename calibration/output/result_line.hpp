#pragma once
// The lines of one combination: the result line of the stream, and the kept
// line of the filter mode (the result line after the combination's number).
// In the header: the stream formats every line here, in its innermost loop.
#include <cstddef>
#include <cstdint>

#include "calibration/model/evaluation_result.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/text/number_text.hpp"

namespace calibration {

// Longest result line: "x=", two blanks and the line break, and three
// renderings, each of which may use RENDER_MAX bytes where it starts.
inline constexpr std::size_t RESULT_LINE_MAX = 2 + 1 + 1 + 2 + 3 * RENDER_MAX;

// "x=" fixed(X, 10) " " fixed(Y, 9) " " general(d) CRLF into out (at least
// RESULT_LINE_MAX bytes); returns its length. Called, not inlined: inlined
// into the staged engine's run loop it made the stream slower
// (datumfit_bench, one core, against the called form).
__attribute__((noinline)) inline std::size_t FormatResultLine(char* out, const Evaluation& e, char separator) {
  char* p = out;
  *p++ = 'x';
  *p++ = '=';
  p += RenderFixed(p, e.point.X, 10, separator);
  *p++ = ' ';
  p += RenderFixed(p, e.point.Y, 9, separator);
  *p++ = ' ';
  p += RenderGeneral(p, e.distance, separator);
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

// Longest kept line: the combination's number (in any grid), a blank and a
// result line.
inline constexpr std::size_t KEPT_LINE_MAX = MAX_COMBINATION_DIGITS + 1 + RESULT_LINE_MAX;

// "<N> x=..." with N the 1-based number of `combination` (0-based) into out
// (at least KEPT_LINE_MAX bytes); returns its length.
inline std::size_t FormatKeptLine(char* out, std::uint64_t combination, const Evaluation& e,
                                  char separator) {
  std::size_t n = RenderUnsigned(out, combination + 1);  // numbered from 1
  out[n++] = ' ';
  return n + FormatResultLine(out + n, e, separator);
}

}  // namespace calibration
