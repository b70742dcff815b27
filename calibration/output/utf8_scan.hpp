#pragma once
// The well-formed UTF-8 sequence at the start of a byte range (RFC 3629,
// table 3-7 of the Unicode Standard): no overlong forms, no surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF. Where the bytes are not
// well-formed, the length is that of the maximal ill-formed subpart (Unicode
// 3.9, "U+FFFD substitution of maximal subparts"), so that a writer that puts
// one replacement character for each such subpart agrees with the common
// decoders on how many it puts.
#include <cstddef>

namespace calibration {

struct Utf8Sequence {
  std::size_t length;  // bytes taken, 1 to 4
  bool valid;          // a well-formed scalar value; otherwise a maximal ill-formed subpart
};

// The sequence starting at p[0]; p < end.
constexpr Utf8Sequence ScanUtf8(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {1, true};
  // The second byte's range depends on the lead (table 3-7); the third and
  // fourth bytes are always 0x80..0xBF.
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;   // no overlong three-byte forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;   // no overlong four-byte forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};  // 0x80..0xC1 and 0xF5..0xFF never start a sequence
  }
  std::size_t taken = 1;
  for (std::size_t i = 0; i < need; ++i) {
    if (p + taken == end) return {taken, false};
    const unsigned char b = p[taken];
    const unsigned char lo = i == 0 ? low : 0x80, hi = i == 0 ? high : 0xBF;
    if (b < lo || b > hi) return {taken, false};
    ++taken;
  }
  return {taken, true};
}

}  // namespace calibration
