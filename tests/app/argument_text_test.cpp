// The echo of an argument in the decoding's messages: one line, nothing a
// terminal takes as a control, UTF-8 text as typed, long values capped.
#include "app/argument_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

struct EchoCase {
  std::string argument;
  std::string echo;  // QuotedArgument's
};

TEST(QuotedArgument, EscapesWhatATerminalWouldTake) {
  const EchoCase cases[] = {
      {"0,5", "'0,5'"},
      {"", "''"},
      {"1\n2", "'1\\n2'"},
      {"a\r\tb", "'a\\r\\tb'"},
      {"\x1b[2J", "'\\x1b[2J'"},
      {std::string("\0\x07\x7f", 3), "'\\x00\\x07\\x7f'"},
      {"C:\\it's", "'C:\\\\it\\'s'"},                   // the escape character and the quote
      {"5\xd0\xbc", "'5\xd0\xbc'"},                     // U+043C, as typed
      {"\xc2\xa0\xe2\x82\xac\xf0\x9d\x84\x9e", "'\xc2\xa0\xe2\x82\xac\xf0\x9d\x84\x9e'"},  // U+00A0, U+20AC, U+1D11E
      {"\xc2\x9b" "2J", "'\\xc2\\x9b2J'"},              // U+009B, the C1 control sequence introducer
      {"\x9b" "2J", "'\\x9b2J'"},                       // a lone continuation byte
      {"\xc0\xaf", "'\\xc0\\xaf'"},                     // an overlong "/"
      {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},            // a surrogate
      {"\xf4\x90\x80\x80", "'\\xf4\\x90\\x80\\x80'"},   // past U+10FFFF
      {"\xe2\x82" "5", "'\\xe2\\x825'"},                // a sequence cut short
      {"\xff", "'\\xff'"},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.echo);
    EXPECT_EQ(QuotedArgument(c.argument), c.echo);
    EXPECT_EQ("'" + ArgumentText(c.argument) + "'", c.echo);
  }
}

std::string Repeated(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// At most ECHO_BYTES bytes of the value, never half a UTF-8 sequence, then
// the value's length.
TEST(QuotedArgument, CapsALongValue) {
  const std::string x64(64, 'x');
  const EchoCase cases[] = {
      {x64, "'" + x64 + "'"},
      {x64 + "y", "'" + x64 + "'... (65 bytes)"},
      {std::string(63, 'x') + "\xe2\x82\xac", "'" + std::string(63, 'x') + "'... (66 bytes)"},
      {std::string(100'000, '\n'), "'" + Repeated("\\n", 64) + "'... (100000 bytes)"},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.echo.substr(0, 80));
    EXPECT_EQ(QuotedArgument(c.argument), c.echo);
  }
  EXPECT_EQ(ArgumentText(x64 + "y"), x64 + "... (65 bytes)");
}

}  // namespace
}  // namespace app
