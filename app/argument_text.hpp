#pragma once
// A command-line argument as the messages of the option decoding echo it:
// always one line, safe to show on a terminal, and of bounded length.
//
// Each byte of the argument stands for itself, except
//   - a backslash and a single quote, written \\ and \' ;
//   - the control bytes (0 to 31 and 127): \n, \r and \t for line feed,
//     carriage return and tab, \xHH (two lower-case hexadecimal digits) for
//     the others, escape (\x1b) included;
//   - bytes above 127 that are not part of a well-formed UTF-8 sequence
//     (RFC 3629: shortest form, no surrogates, at most U+10FFFF), and the
//     sequences of the C1 controls U+0080 to U+009F: \xHH for each byte.
// So a value typed in a UTF-8 script reads as typed, and nothing in the echo
// can move the cursor, end the line or start a terminal's control sequence
// (a lone 0x9B is one on a terminal in an 8-bit mode, and U+009B on some in
// UTF-8).
//
// Of a value longer than ECHO_BYTES bytes only the first ECHO_BYTES are
// echoed (fewer when the cut would split a UTF-8 sequence), followed by
// "... (<length> bytes)".
#include <cstddef>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::size_t ECHO_BYTES = 64;

// The argument escaped and capped as above, without quotes.
std::string ArgumentText(std::string_view argument);

// The same between single quotes, the cap's note after the closing quote:
// 'abc', 'a\nb', '0000...0000'... (100000 bytes).
std::string QuotedArgument(std::string_view argument);

}  // namespace app
