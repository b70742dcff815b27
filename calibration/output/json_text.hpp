#pragma once
// JSON text (RFC 8259) written into a caller's buffer or appended to a
// std::string: no locale, no streams, at most one growth of the string per
// value.
//
// Choices, each kept by every function below:
// - Reals: the shortest text that reads back as the same double
//   (std::to_chars, round-trip form), with the full stop whatever the
//   locale. Text that would look like an integer gets ".0" appended, so
//   every reader takes it as a real: 2.0 is "2.0", not "2", and negative zero
//   is "-0.0" (many readers take "-0" as the integer 0 and lose the sign).
// - Non-finite reals have no JSON form. The program traps overflow and
//   invalid operations, so none reaches a writer; one that does is a
//   program error, and the writer aborts rather than write text that some
//   reader would take for a number (null would hide the fault).
// - Counts and combination numbers are integers, written as plain digits up
//   to 2^64 - 1.
// - Strings: '"' and '\' escaped, the control bytes 0x00..0x1F and 0x7F
//   escaped (\b \f \n \r \t by name, the others as \u00XX), well-formed UTF-8
//   passed through byte for byte, and each maximal ill-formed subpart (a
//   byte above 127 that is not part of well-formed UTF-8, such as a
//   single-byte code page's letter) replaced by "\ufffd", so the text is
//   always valid UTF-8 and always decodes to the same string.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace calibration {

namespace json_bound {
inline constexpr std::size_t SIGN = 1, POINT = 1;
inline constexpr std::size_t DIGITS = 17;        // shortest round-trip digits of a double, at most
inline constexpr std::size_t EXPONENT = 1 + 1 + 3;  // 'e', sign, at most three digits
// The scientific form, the longer of to_chars's two (the fixed form is
// chosen only when it is no longer): -d.dddddddddddddddde-ddd
inline constexpr std::size_t SCIENTIFIC = SIGN + DIGITS + POINT + EXPONENT;
inline constexpr std::size_t REAL_SUFFIX = 2;  // ".0" after an integer-looking fixed form
}  // namespace json_bound

// Longest real written by WriteJsonReal.
inline constexpr std::size_t JSON_REAL_MAX = json_bound::SCIENTIFIC + json_bound::REAL_SUFFIX;
static_assert(JSON_REAL_MAX == 26);
// Longest count (2^64 - 1 has 20 digits) and signed integer (-2^63: sign and 19 digits).
inline constexpr std::size_t JSON_COUNT_MAX = 20;
inline constexpr std::size_t JSON_INTEGER_MAX = 20;

// Longest string text for `bytes` bytes of input: the quotes, and six bytes
// a byte at most ("\u001f", or "\ufffd" for a lone ill-formed byte).
constexpr std::size_t JsonStringMax(std::size_t bytes) { return 2 + 6 * bytes; }

// The real v (finite; aborts otherwise) into out (at least JSON_REAL_MAX
// bytes); returns the length.
std::size_t WriteJsonReal(char* out, double v);

// The count n into out (at least JSON_COUNT_MAX bytes); returns the length.
std::size_t WriteJsonCount(char* out, std::uint64_t n);

// The integer n into out (at least JSON_INTEGER_MAX bytes); returns the length.
std::size_t WriteJsonInteger(char* out, std::int64_t n);

// The string text of `text`, with its quotes, into out (at least
// JsonStringMax(text.size()) bytes); returns the length.
std::size_t WriteJsonString(char* out, std::string_view text);

// Appends one JSON value, built by nested calls, to a string: the writer
// puts the commas and colons and checks the order of calls, so the text is
// well-formed by construction. In an object every value follows a Key; a
// call out of order (a value without its key, a key in an array, an End of
// the wrong kind, a second top-level value, nesting deeper than MAX_DEPTH)
// is a program error and aborts. Compact text, no blanks or line breaks.
class JsonWriter {
 public:
  static constexpr int MAX_DEPTH = 64;

  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);

  JsonWriter& Real(double v);
  JsonWriter& Count(std::uint64_t n);
  JsonWriter& Integer(std::int64_t n);
  JsonWriter& String(std::string_view text);
  JsonWriter& Boolean(bool b);
  JsonWriter& Null();

  // True once the one top-level value is closed.
  bool Complete() const { return depth_ == 0 && done_; }

 private:
  void BeforeValue();
  void Begin(bool object, char bracket);
  void End(bool object, char bracket);

  std::string& out_;
  std::uint64_t objects_ = 0;   // bit d: level d + 1 is an object (else an array)
  std::uint64_t nonEmpty_ = 0;  // bit d: level d + 1 holds an element already
  int depth_ = 0;
  bool afterKey_ = false;  // a key was written; its value comes next
  bool done_ = false;      // the top-level value is complete
};

}  // namespace calibration
