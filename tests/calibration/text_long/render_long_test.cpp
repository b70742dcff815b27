// Long comparison of the renderings and of the 18-digit expansion with the
// reference implementations of text/render_oracle.hpp.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "calibration/text/number_text.hpp"
#include "calibration/text/render_oracle.hpp"

namespace calibration {
namespace {

// The text's extent comes from what the renderer returns, so the buffer needs no terminating zero;
// the call fills it before the string copies from it.
std::string General(double v, char sep) {
  char out[RENDER_MAX];
  return std::string(out, RenderGeneral(out, v, sep));
}

std::string Fixed(double v, int precision, char sep) {
  char out[RENDER_MAX];
  return std::string(out, RenderFixed(out, v, precision, sep));
}

// Several streams of values, the decimal comma on every other one.
TEST(NumberTextLong, MatchesReferenceOnMillionsOfValues) {
  int failures = 0;
  // Each seed is a fixed multiple of the stream number, so a failing value turns up again on the
  // next run. Both loops test the failure count, which ends the whole comparison at the tenth
  // mismatch instead of flooding the log.
  for (std::uint64_t stream = 1; stream <= 6 && failures < 10; ++stream) {
    render_oracle::ValueSource values(stream * 7919);
    const char sep = stream % 2 ? '.' : ',';
    for (int i = 0; i < 1000000 && failures < 10; ++i) {
      const double v = values.Next();
      const std::string g = General(v, sep), f10 = Fixed(v, 10, sep), f9 = Fixed(v, 9, sep);
      bool ok = g == render_oracle::General(v, sep) && f10 == render_oracle::Fixed(v, 10, sep) &&
                f9 == render_oracle::Fixed(v, 9, sep);
      // Zero has no first significant digit for an expansion to start from, so only its renderings
      // are compared.
      if (v != 0) {
        const render_oracle::Digits18 exact = render_oracle::ExactExpansion18(v);
        const Expansion18 x = Expand18(v);
        ok = ok && std::to_string(x.digits) == exact.digits && x.exponent == exact.K;
      }
      if (!ok) {
        ++failures;
        // The bit pattern names the double exactly, where the rounded texts after it may be shared
        // by neighbouring values.
        ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << std::dec << ": " << g << " "
                      << f10 << " " << f9 << " vs " << render_oracle::General(v, sep) << " "
                      << render_oracle::Fixed(v, 10, sep) << " " << render_oracle::Fixed(v, 9, sep);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// 40,000 consecutive doubles, of both signs, across each boundary where a
// rounding carries or the layout changes.
TEST(NumberTextLong, UlpWalksAcrossLayoutBoundaries) {
  const double starts[] = {0.0001, 0.001, 0.005, 0.01, 0.995, 9.995, 99999999.995, 999999999.995, 9999999999.995,
                           99999999999999.95, 999999999999999.5, 1e15, 1e-5};
  int failures = 0;
  for (double start : starts) {
    double v = start;
    // Stepping back 20,000 doubles puts the start in the middle of the 40,000 compared. Around
    // 1e15 neighbours are 0.125 apart, so that walk runs from 1e15 - 2500 to just under 1e15 +
    // 2500.
    for (int i = 0; i < 20000; ++i) v = std::nextafter(v, 0.0);
    for (int i = 0; i < 40000 && failures < 10; ++i, v = std::nextafter(v, HUGE_VAL)) {
      // Both signs are checked before the limit is tested again, so the count can end at 11.
      for (double w : {v, -v}) {
        const bool ok = General(w, '.') == render_oracle::General(w, '.') &&
                        Fixed(w, 10, '.') == render_oracle::Fixed(w, 10, '.') &&
                        Fixed(w, 9, '.') == render_oracle::Fixed(w, 9, '.');
        if (!ok) {
          ++failures;
          ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(w);
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace calibration
