// The JSON reader: values of every kind, numbers read back as the very
// doubles their shortest text names, and the faults of text that is not JSON.
#include "calibration/text/json_reader.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace calibration {
namespace {

// Runs ReadJson on literal texts and checks the JsonText it returns: a list of top-level values,
// and a fault that is unset when the text was read. The first test walks one text from the values
// down through Find and items, the second sends doubles through std::to_chars and back, and the
// third expects a fault with a line, a message and no values. A text may hold several values in a
// row, provided white space stands between them: "{}{}" is a fault.
TEST(JsonReader, ReadsEveryKindOfValue) {
  const JsonText json = ReadJson(
      "{\"a\":[1,-0.0,2.5e-7,true,false,null],\"s\":\"q\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\","
      "\"o\":{}}\n  [ ]  \"x\"");
  ASSERT_FALSE(json.fault) << json.fault->message;
  ASSERT_EQ(json.values.size(), 3u);
  const JsonValue& o = json.values[0];
  const JsonValue* a = o.Find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->items.size(), 6u);
  EXPECT_EQ(a->items[0].number, 1.0);
  // -0.0 == 0.0 holds, so an equality check would miss a lost sign; the sign bit is read instead.
  EXPECT_TRUE(std::signbit(a->items[1].number));
  EXPECT_EQ(a->items[2].number, 2.5e-7);
  EXPECT_EQ(a->items[2].text, "2.5e-7");
  EXPECT_TRUE(a->items[3].boolean);
  EXPECT_EQ(a->items[4].kind, JsonValue::Kind::Boolean);
  EXPECT_EQ(a->items[5].kind, JsonValue::Kind::Null);
  EXPECT_EQ(o.Find("s")->text, "q\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(o.Find("o")->kind, JsonValue::Kind::Object);
  EXPECT_EQ(o.Find("missing"), nullptr);
  EXPECT_EQ(json.values[1].kind, JsonValue::Kind::Array);
  EXPECT_EQ(json.values[2].text, "x");
}

// The shortest round-trip text of doubles across the range, denormals and
// the extremes included, reads back as the same double.
TEST(JsonReader, ShortestTextReadsBackAsTheSameDouble) {
  const double values[] = {-1.0699999999999998, -5.549759870410176e-18, 6182315.337306023,
                           std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                           -std::numeric_limits<double>::min(), 0.1, 1e23};
  for (const double v : values) {
    char text[32];
    // to_chars writes no terminating zero, so the string is cut at the returned ptr. The shortest
    // form of a double takes at most 24 characters, so 32 leave room.
    const std::string shown(text, std::to_chars(text, text + sizeof text, v).ptr);
    const JsonText json = ReadJson(shown);
    ASSERT_FALSE(json.fault) << shown;
    EXPECT_EQ(json.values[0].number, v) << shown;
  }
  // Too small a number reads as zero without a fault, whereas 1e999 is a fault in the table below.
  EXPECT_EQ(ReadJson("1e-400").values.at(0).number, 0.0);
}

TEST(JsonReader, TextThatIsNotJsonIsAFaultWithItsLine) {
  struct Case {
    std::string text;
    std::size_t line;
    std::string message;
  };
  const Case cases[] = {
      {"", 1, "no JSON value"},
      {"{\"a\":1,\n\"a\":2}", 2, "the key \"a\" is given twice in one object"},
      {"{\"a\" 1}", 1, "expected ':' after a key"},
      {"[1 2]", 1, "expected ',' or ']' in an array"},
      {"{\"a\":1", 1, "expected ',' or '}' in an object"},
      {"{1:2}", 1, "expected a key (a string) in an object"},
      {"01", 1, "expected white space or the end of the text after a value"},
      {"{}{}", 1, "expected white space or the end of the text after a value"},
      {"1.", 1, "not a JSON number: no digit after the decimal point"},
      {"1e+", 1, "not a JSON number: no digit in the exponent"},
      {"-", 1, "not a JSON number"},
      {"1e999", 1, "the number 1e999 lies beyond the double range"},
      {"\"a\nb\"", 1, "a control character inside a string"},
      {"\"\\ud800\"", 1, "a high surrogate without its low one"},
      {"\"\\udc00\"", 1, "a lone low surrogate in a \\u escape"},
      {"\"\\x\"", 1, "an unknown escape \\x in a string"},
      {"\"abc", 1, "a string does not end"},
      {"tru", 1, "not a JSON value"},
      {std::string(JSON_DEPTH_MAX + 1, '['), 1, "nested deeper than 64 levels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonText json = ReadJson(c.text);
    ASSERT_TRUE(json.fault);
    EXPECT_TRUE(json.values.empty());
    EXPECT_EQ(json.fault->line, c.line);
    EXPECT_EQ(json.fault->message, c.message);
  }
}

}  // namespace
}  // namespace calibration
