#pragma once
// JSON text (RFC 8259) read into a tree of values: the reading side of the
// records the program writes (calibration/output/json_text), for a file that
// hands a fit's report back to the program. Pure: the caller hands in the
// whole text.
//
// - A text holds one or more values, white space between them (JSON Lines,
//   or one value over many lines as a formatter writes it).
// - Numbers keep their text and its value: the double nearest to it
//   (std::from_chars, rounded once to nearest), so a number written in the
//   shortest round-trip form reads back as the very double written. A number
//   beyond the double range is a fault.
// - Strings: every escape of RFC 8259, surrogate pairs joined, written out
//   as UTF-8; a lone surrogate is a fault.
// - Objects keep their members in order; a key given twice is a fault.
// - Nesting deeper than JSON_DEPTH_MAX is a fault (no recursion without end).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calibration {

inline constexpr int JSON_DEPTH_MAX = 64;

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;  // Number: the nearest double
  std::string text;   // String: its characters (UTF-8); Number: as written
  std::vector<JsonValue> items;                            // Array
  std::vector<std::pair<std::string, JsonValue>> members;  // Object, in order

  // The member `key` of an object, or nullptr (also when this is no object).
  const JsonValue* Find(std::string_view key) const;
};

struct JsonFault {
  std::size_t line;     // 1-based line of the fault
  std::string message;  // "expected ':' after a key"
};

struct JsonText {
  std::vector<JsonValue> values;  // in order; empty when fault is set
  std::optional<JsonFault> fault;
};

// Every value of `text`. A text with no value at all is a fault ("no JSON value").
JsonText ReadJson(std::string_view text);

}  // namespace calibration
