#include "app/argument_text.hpp"

namespace app {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `s` whose
// code point is U+00A0 or above, or 0 when there is none there (a stray or
// missing continuation byte, an overlong form, a surrogate, a code point past
// U+10FFFF, or a C1 control).
std::size_t PrintableSequence(std::string_view s) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 == 0xC2) {
    length = 2;
    low = 0xA0;  // C2 80 .. C2 9F are the C1 controls
  } else if (b0 > 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;   // shortest form
    if (b0 == 0xED) high = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;   // shortest form
    if (b0 == 0xF4) high = 0x8F;  // at most U+10FFFF
  } else {
    return 0;  // ASCII, a continuation byte, C0, C1, F5 .. FF
  }
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void AppendHex(std::string& out, unsigned char b) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += "\\x";
  out += HEX[b >> 4];
  out += HEX[b & 15];
}

struct Echo {
  std::string text;  // the escaped bytes
  bool cut;          // the argument was longer than ECHO_BYTES
};

Echo Escaped(std::string_view argument) {
  Echo echo{"", false};
  std::size_t i = 0;
  while (i < argument.size()) {
    const unsigned char b = static_cast<unsigned char>(argument[i]);
    const std::size_t sequence = b >= 0x80 ? PrintableSequence(argument.substr(i)) : 0;
    const std::size_t take = sequence > 0 ? sequence : 1;
    if (i + take > ECHO_BYTES) {
      echo.cut = true;
      break;
    }
    if (sequence > 0) {
      echo.text.append(argument.substr(i, sequence));
    } else if (b == '\\' || b == '\'') {
      echo.text += '\\';
      echo.text += static_cast<char>(b);
    } else if (b == '\n') {
      echo.text += "\\n";
    } else if (b == '\r') {
      echo.text += "\\r";
    } else if (b == '\t') {
      echo.text += "\\t";
    } else if (b < 32 || b >= 127) {
      AppendHex(echo.text, b);
    } else {
      echo.text += static_cast<char>(b);
    }
    i += take;
  }
  return echo;
}

std::string LengthNote(std::string_view argument) {
  return "... (" + std::to_string(argument.size()) + " bytes)";
}

}  // namespace

std::string ArgumentText(std::string_view argument) {
  const Echo echo = Escaped(argument);
  return echo.cut ? echo.text + LengthNote(argument) : echo.text;
}

std::string QuotedArgument(std::string_view argument) {
  const Echo echo = Escaped(argument);
  const std::string quoted = "'" + echo.text + "'";
  return echo.cut ? quoted + LengthNote(argument) : quoted;
}

}  // namespace app
