// JSON text: reals in their shortest round-trip form marked as reals, counts
// as integers, strings escaped with ill-formed UTF-8 replaced, and the
// writer's structure. JsonText.WritesSampleFile leaves a file that a ctest
// reads back with Python's json module, comparing every real bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/output/json_text.hpp"

namespace calibration {
namespace {

// The write into the buffer finishes before the string is built, and the returned length alone
// marks the end of the text, so no terminating NUL is needed.
std::string Real(double v) {
  char buffer[JSON_REAL_MAX];
  return std::string(buffer, WriteJsonReal(buffer, v));
}

// Sizes the buffer by JsonStringMax before anything is written, then cuts it to the length
// WriteJsonString returns. The bound has to cover the two quotes and every escape, not just the
// input bytes.
std::string String(std::string_view text) {
  std::string buffer(JsonStringMax(text.size()), '\0');
  buffer.resize(WriteJsonString(buffer.data(), text));
  return buffer;
}

// One value and its exact text. The hazard names what the case guards and appears only in a
// failure message.
struct RealCase {
  const char* hazard;
  double value;
  const char* text;
};

TEST(JsonText, RealsShortestAndMarkedAsReals) {
  // Fixed or scientific, whichever is shorter: 100000 takes six characters against five for 1e+05.
  // Text with neither a point nor an exponent, such as 2, then gets ".0" so that a reader keeps it
  // a real.
  const RealCase cases[] = {
      {"NegativeZero", -0.0, "-0.0"},
      {"PositiveZero", 0.0, "0.0"},
      {"IntegralGetsPoint", 2.0, "2.0"},
      {"IntegralNegative", -150.0, "-150.0"},
      {"ScientificWhenShorter", 100000.0, "1e+05"},
      {"LongIntegralFixedExact", 123456789012345680000.0, "123456789012345683968.0"},  // fixed is no longer than scientific: exact digits
      {"ShortestNotSeventeen", 0.1, "0.1"},
      {"SeventeenDigits", 0.30000000000000004, "0.30000000000000004"},
      {"ResultNorthing", 6182315.35, "6182315.35"},
      {"SmallDistance", 1e-300, "1e-300"},
      {"LeastSubnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
      {"LeastNormal", std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {"LongestText", -std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {"MaxDouble", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"NegativeExponentSign", -1.8e-7, "-1.8e-07"},
  };
  // Compares text rather than values, because -0.0 == 0.0 would hide a lost sign.
  for (const RealCase& c : cases) EXPECT_EQ(Real(c.value), c.text) << c.hazard;
}

// Every real reads back as the same double; sampled over bit patterns.
TEST(JsonText, RealsRoundTripOverBitPatterns) {
  // A fixed start makes each run visit the same patterns, so a failure can be repeated.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::size_t longest = 0;
  for (int i = 0; i < 200000; ++i) {
    // A linear congruential step. The unsigned product wraps modulo 2^64, which is well defined,
    // and spreads the samples over signs, exponents and mantissas alike.
    state = state * 6364136223846793005u + 1442695040888963407u;
    const double v = std::bit_cast<double>(state);
    // Patterns whose exponent bits are all ones are infinities or NaNs. JSON has no number for
    // them, and the writer aborts on them, as MisuseAborts checks.
    if (!std::isfinite(v)) continue;
    const std::string text = Real(v);
    longest = std::max(longest, text.size());
    double back = 0;
    // from_chars ignores the locale and stops at the first character it can't use, so the check of
    // r.ptr below proves that the whole text is one number.
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << text;
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    // Bits are compared because == would accept 0.0 for -0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
  }
  EXPECT_LE(longest, JSON_REAL_MAX);
}

TEST(JsonText, CountsAndIntegers) {
  char buffer[JSON_COUNT_MAX];
  EXPECT_EQ(std::string(buffer, WriteJsonCount(buffer, 0)), "0");
  // The size of the whole grid, the product of its axis lengths: 41*41*61*4*13*5*35*3*21*21*51.
  EXPECT_EQ(std::string(buffer, WriteJsonCount(buffer, COMBINATION_COUNT)), "62960614926300");
  EXPECT_EQ(std::string(buffer, WriteJsonCount(buffer, UINT64_MAX)), "18446744073709551615");
  // A signed integer shares the count's buffer: INT64_MIN takes 20 characters with its sign, as
  // many as UINT64_MAX takes in digits.
  EXPECT_EQ(std::string(buffer, WriteJsonInteger(buffer, INT64_MIN)), "-9223372036854775808");
}

struct StringCase {
  const char* hazard;
  // A view with its own length, so that a NUL inside the text counts as a character instead of
  // ending it.
  std::string_view text;
  std::string_view json;
};

TEST(JsonText, StringsEscaped) {
  using namespace std::string_view_literals;
  const StringCase cases[] = {
      {"Empty", "", R"("")"},
      {"QuoteAndBackslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"NamedControls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"OtherControlsAsHex", "\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"NulInside", "a\0b"sv, R"("a\u0000b")"},
      {"SlashKept", "a/b", R"("a/b")"},
      {"TwoByteKept", "\xD0\x9C\xD0\xBE", "\"\xD0\x9C\xD0\xBE\""},            // Cyrillic "Mo"
      {"FourByteKept", "\xF0\x9D\x84\x9E", "\"\xF0\x9D\x84\x9E\""},           // U+1D11E
      {"LineSeparatorKept", "\xE2\x80\xA8", "\"\xE2\x80\xA8\""},              // U+2028
      {"SingleByteCodePage", "\xCC\xEE", R"("\ufffd\ufffd")"},                // CP1251 "Mo"
      {"Overlong", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"OverlongThreeByte", "\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")"},
      {"Surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"AboveMaximum", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"TruncatedThenAscii", "\xE2\x82x", R"("\ufffdx")"},                     // one maximal subpart
      {"TruncatedAtEnd", "x\xF0\x9D\x84", R"("x\ufffd")"},
      {"LoneContinuation", "\x80", R"("\ufffd")"},
  };
  for (const StringCase& c : cases) {
    const std::string json = String(c.text);
    EXPECT_EQ(json, c.json) << c.hazard;
    // The longest escape turns one byte into six: the three bytes of OtherControlsAsHex become 18
    // characters and two quotes, 20 in all.
    EXPECT_LE(json.size(), JsonStringMax(c.text.size())) << c.hazard;
  }
}

TEST(JsonText, WriterPutsCommasAndColons) {
  std::string out;
  JsonWriter w(out);
  // Commas and colons come from the writer's own state: a comma precedes each member or element
  // but the first, and none follows a key. The nested array checks that closing it returns to the
  // outer array's state.
  w.BeginObject()
      .Key("a").BeginArray().EndArray()
      .Key("b").BeginObject().EndObject()
      .Key("c").BeginArray().Real(1.5).Count(2).Null().Boolean(true).Boolean(false).String("x")
      .BeginArray().Integer(-1).EndArray().EndArray()
      .Key("d\n").Real(-0.0)
      .EndObject();
  EXPECT_TRUE(w.Complete());
  EXPECT_EQ(out, R"({"a":[],"b":{},"c":[1.5,2,null,true,false,"x",[-1]],"d\n":-0.0})");
}

TEST(JsonText, WriterAppendsToWhatIsThere) {
  std::string out = "prefix ";
  JsonWriter w(out);
  // Text already in the string doesn't count: Complete turns true only once a top-level value is
  // written.
  EXPECT_FALSE(w.Complete());
  w.Real(3.0);
  EXPECT_TRUE(w.Complete());
  EXPECT_EQ(out, "prefix 3.0");
}

// Calls out of order are program errors: the writer aborts instead of
// writing text that is not JSON.
TEST(JsonTextDeathTest, MisuseAborts) {
  // The threadsafe style runs the test binary anew for each death check instead of only forking
  // the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [](auto calls) {
    std::string out;
    JsonWriter w(out);
    calls(w);
  };
  // The empty pattern matches any error output, so these checks demand that the process dies, not
  // what it prints.
  EXPECT_DEATH(run([](JsonWriter& w) { w.BeginObject().Real(1); }), "") << "value without a key";
  EXPECT_DEATH(run([](JsonWriter& w) { w.BeginArray().Key("k"); }), "") << "key in an array";
  EXPECT_DEATH(run([](JsonWriter& w) { w.BeginObject().Key("k").Key("l"); }), "") << "two keys";
  EXPECT_DEATH(run([](JsonWriter& w) { w.BeginObject().Key("k").EndObject(); }), "") << "key without value";
  EXPECT_DEATH(run([](JsonWriter& w) { w.BeginArray().EndObject(); }), "") << "wrong kind closed";
  EXPECT_DEATH(run([](JsonWriter& w) { w.EndArray(); }), "") << "nothing open";
  EXPECT_DEATH(run([](JsonWriter& w) { w.Null().Null(); }), "") << "second top-level value";
  EXPECT_DEATH(run([](JsonWriter& w) {
                 // The loop runs MAX_DEPTH + 1 times, so the last BeginArray goes one level past
                 // the limit.
                 for (int i = 0; i <= JsonWriter::MAX_DEPTH; ++i) w.BeginArray();
               }),
               "")
      << "too deep";
  EXPECT_DEATH(run([](JsonWriter& w) { w.Real(std::numeric_limits<double>::infinity()); }), "");
  EXPECT_DEATH(run([](JsonWriter& w) { w.Real(std::numeric_limits<double>::quiet_NaN()); }), "");
}

// The reals of result lines: the example point's first combinations and a
// spread of the grid, with their northings, eastings and distances.
std::vector<double> ResultLineReals() {
  CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  DerivePoint(in);
  std::vector<double> reals;
  // The step roughly triples k: 0, 1549, 6196, 20137 and so on. That gives 23 combinations below
  // COMBINATION_COUNT, hence 69 reals, dense at the start and sparse towards the end.
  for (std::uint64_t k = 0; k < COMBINATION_COUNT; k = k * 3 + 1549) {
    const Evaluation e = EvaluatePoint(in, SetAt(PositionOf(k)));
    reals.insert(reals.end(), {static_cast<double>(e.point.X), static_cast<double>(e.point.Y), e.distance});
  }
  return reals;
}

// The file read by the ctest JsonTextParse (tests/tools/check_json_text.py):
// {"reals":[{"value":<real>,"bits":<its bit pattern>}...],
//  "counts":[...], "strings":[{"value":<string>,"code_points":[...]}...]}.
TEST(JsonText, WritesSampleFile) {
  std::vector<double> reals = {-0.0,
                               0.0,
                               2.0,
                               1e-300,
                               -1e-300,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min() / 3,
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               0.1,
                               1e22,
                               9007199254740993.0,  // above 2^53: not an integer to every reader
                               123456789012345680000.0,
                               -1.8e-7};
  for (const double v : ResultLineReals()) reals.push_back(v);
  // The last count is beyond what a double holds exactly: a reader that passes it through one gets
  // 2^64 instead of 2^64 - 1.
  const std::uint64_t counts[] = {0, 1549, COMBINATION_COUNT, std::uint64_t{1} << 53, UINT64_MAX};
  // The code points are those a reader must find after decoding, so each ill-formed part stands
  // here as 0xFFFD.
  const struct {
    std::string_view text;
    std::vector<std::uint32_t> codePoints;
  } strings[] = {
      {"P1 \"north\" \\ mark", {'P', '1', ' ', '"', 'n', 'o', 'r', 't', 'h', '"', ' ', '\\', ' ', 'm', 'a', 'r', 'k'}},
      {"\t\x01\x7f", {9, 1, 0x7F}},
      {"\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", {0x41C, 0x43E, 0x441, 0x43A, 0x432, 0x430}},
      {"\xF0\x9D\x84\x9E", {0x1D11E}},
      {"\xCC\xEE\xF1", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"a\xE2\x82z", {'a', 0xFFFD, 'z'}},
  };

  std::string out;
  JsonWriter w(out);
  w.BeginObject().Key("reals").BeginArray();
  for (const double v : reals) {
    // The bits go out as an unsigned integer, independent of the real's text. Those of -0.0 are
    // 9223372036854775808, one more than a signed 64-bit integer can hold.
    w.BeginObject().Key("value").Real(v).Key("bits").Count(std::bit_cast<std::uint64_t>(v)).EndObject();
  }
  w.EndArray().Key("counts").BeginArray();
  for (const std::uint64_t n : counts) w.Count(n);
  w.EndArray().Key("strings").BeginArray();
  for (const auto& s : strings) {
    w.BeginObject().Key("value").String(s.text).Key("code_points").BeginArray();
    for (const std::uint32_t c : s.codePoints) w.Count(c);
    w.EndArray().EndObject();
  }
  w.EndArray().EndObject();
  // Stops here if a container is still open, before any file is touched.
  ASSERT_TRUE(w.Complete());
  out += '\n';

  // Written whole, then renamed into place: the ctest's reader never sees a
  // part of it, even while another run of this test writes it again.
  const std::string path = DATUMFIT_WORK_DIR "/json_text_sample.json";
  // The process id keeps runs at the same time from writing into one partial file, and the shared
  // directory keeps the rename within one file system.
  const std::string part = path + "." + std::to_string(getpid());
  {
    // The enclosing block closes the stream, and so flushes it, before the rename. Binary mode
    // keeps the bytes as they are in the string.
    std::ofstream file(part, std::ios::binary);
    file << out;
    ASSERT_TRUE(file.good());
  }
  ASSERT_EQ(std::rename(part.c_str(), path.c_str()), 0);
}

}  // namespace
}  // namespace calibration
