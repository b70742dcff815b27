/*
 * Parses JSON text by recursive descent into a tree of values that own their strings. One cursor
 * runs over the text: the top loop reads value after value, and the value routine picks a parser
 * by the first character, which calls back into it for nested items. A parser returns false once
 * it has recorded a fault with its line, and callers pass that false straight up, so the first
 * fault ends the run and the values read before it are dropped.
 */
#include "calibration/text/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace calibration {

// Linear search. Trees built by the reader hold unique keys, so the first match is the only one.
const JsonValue* JsonValue::Find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Appends code point cp (at most U+10FFFF, no surrogate) as UTF-8.
void AppendUtf8(std::string& out, unsigned cp) {
  // Each continuation byte carries six bits under the mark 0x80. U+20AC takes the three-byte
  // branch: 0xe0 | 2, 0x80 | 0x02, 0x80 | 0x2c, giving e2 82 ac.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  JsonText All() {
    JsonText result;
    SkipBlanks();
    while (i_ < s_.size()) {
      JsonValue v;
      if (!Value(v, 0)) return {{}, fault_};
      result.values.push_back(std::move(v));
      // Values are apart: "01" is no number and no two of them.
      if (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t' && s_[i_] != '\n' && s_[i_] != '\r') {
        // Number stops after the 0 of "01", so the 1 lands here; "{}{}" and "1,2" end the same
        // way.
        Fail("expected white space or the end of the text after a value");
        return {{}, fault_};
      }
      SkipBlanks();
    }
    if (result.values.empty()) return {{}, JsonFault{Line(), "no JSON value"}};
    return result;
  }

 private:
  std::string_view s_;
  // The next unread byte; it never passes s_.size(), which the substr calls rely on, since substr
  // throws for a start beyond the end.
  std::size_t i_ = 0;
  std::optional<JsonFault> fault_;

  // Counts the line feeds before the cursor, so the cursor must still stand at the fault when Fail
  // is called. The scan from the start is paid once, on failure.
  std::size_t Line() const {
    std::size_t line = 1;
    for (std::size_t k = 0; k < i_ && k < s_.size(); ++k) line += s_[k] == '\n';
    return line;
  }
  bool Fail(std::string message) {
    fault_ = JsonFault{Line(), std::move(message)};
    return false;
  }
  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Literal(std::string_view word) {
    // substr cuts itself short at the end of the text, so a truncated "tru" compares unequal
    // instead of reading past it. Letters after a full match, as in "truex", are left for the
    // caller's check of what follows.
    if (s_.substr(i_, word.size()) != word) return Fail("not a JSON value");
    i_ += word.size();
    return true;
  }

  bool Value(JsonValue& v, int depth) {
    SkipBlanks();
    if (i_ >= s_.size()) return Fail("the text ends where a value is expected");
    const char c = s_[i_];
    if (c == '{' || c == '[') {
      // The outermost container has depth 0, so 64 nested ones pass and the 65th opening bracket
      // fails. Scalars are not counted.
      if (depth >= JSON_DEPTH_MAX) return Fail("nested deeper than " + std::to_string(JSON_DEPTH_MAX) + " levels");
      return c == '{' ? Object(v, depth) : Array(v, depth);
    }
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      return String(v.text);
    }
    if (c == 't' || c == 'f') {
      v.kind = JsonValue::Kind::Boolean;
      v.boolean = c == 't';
      return Literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      v.kind = JsonValue::Kind::Null;
      return Literal("null");
    }
    if (c == '-' || IsDigit(c)) return Number(v);
    return Fail("not a JSON value");
  }

  bool Object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Object;
    ++i_;
    SkipBlanks();
    // The empty object is settled here because the loop below insists on a key; for the same
    // reason a comma before the closing brace is a fault.
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      SkipBlanks();
      if (i_ >= s_.size() || s_[i_] != '"') return Fail("expected a key (a string) in an object");
      std::string key;
      if (!String(key)) return false;
      if (v.Find(key) != nullptr) return Fail("the key \"" + key + "\" is given twice in one object");
      SkipBlanks();
      if (i_ >= s_.size() || s_[i_] != ':') return Fail("expected ':' after a key");
      ++i_;
      JsonValue member;
      if (!Value(member, depth + 1)) return false;
      v.members.emplace_back(std::move(key), std::move(member));
      SkipBlanks();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      return Fail("expected ',' or '}' in an object");
    }
  }

  bool Array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Array;
    ++i_;
    SkipBlanks();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      JsonValue item;
      // After a comma a value must follow, so in "[1,]" Value meets the bracket and fails.
      if (!Value(item, depth + 1)) return false;
      v.items.push_back(std::move(item));
      SkipBlanks();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      return Fail("expected ',' or ']' in an array");
    }
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool Number(JsonValue& v) {
    const std::size_t begin = i_;
    const auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
      return i_ > from;
    };
    // Reading without a bounds check holds because Value calls this only after seeing '-' or a
    // digit here.
    if (s_[i_] == '-') ++i_;
    // A leading zero is the whole integer part; further digits stay unread and fail in the caller.
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return Fail("not a JSON number");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return Fail("not a JSON number: no digit after the decimal point");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return Fail("not a JSON number: no digit in the exponent");
    }
    v.kind = JsonValue::Kind::Number;
    v.text = std::string(s_.substr(begin, i_ - begin));
    const auto [end, error] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), v.number);
    // from_chars reports a magnitude too small for a double as out of range
    // too; that rounds to zero (or a denormal), a magnitude too large has no double.
    if (error == std::errc::result_out_of_range) {
      bool large = false;
      for (const char c : v.text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') large = true;
      }
      const std::size_t e = v.text.find_first_of("eE");
      const bool negativeExponent = e != std::string::npos && e + 1 < v.text.size() && v.text[e + 1] == '-';
      if (large && !negativeExponent) return Fail("the number " + v.text + " lies beyond the double range");
      // from_chars leaves its target unchanged on a range error, so the zero is set here, keeping
      // the sign: "-1e-400" gives -0.0.
      v.number = v.text[0] == '-' ? -0.0 : 0.0;
    } else if (error != std::errc() || end != v.text.data() + v.text.size()) {
      return Fail("not a JSON number");
    }
    return true;
  }

  bool Hex4(unsigned& cp) {
    if (i_ + 4 > s_.size()) return Fail("a \\u escape needs four hexadecimal digits");
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      // Each digit shifts the earlier ones up four bits, so the first ends up highest.
      cp <<= 4;
      if (IsDigit(c)) cp |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') cp |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') cp |= static_cast<unsigned>(c - 'A' + 10);
      else return Fail("a \\u escape needs four hexadecimal digits");
    }
    return true;
  }

  bool String(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size()) return Fail("a string does not end");
      const char c = s_[i_++];
      if (c == '"') return true;
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // text would be rejected as control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        --i_;  // on the control character's line, a line feed's own
        return Fail("a control character inside a string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) return Fail("a string does not end");
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(cp)) return false;
          if (cp >= 0xdc00 && cp <= 0xdfff) return Fail("a lone low surrogate in a \\u escape");
          if (cp >= 0xd800 && cp <= 0xdbff) {
            unsigned low = 0;
            if (s_.substr(i_, 2) != "\\u") return Fail("a high surrogate without its low one");
            i_ += 2;
            if (!Hex4(low)) return false;
            if (low < 0xdc00 || low > 0xdfff) return Fail("a high surrogate without its low one");
            cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
          }
          AppendUtf8(out, cp);
          break;
        }
        default: return Fail(std::string("an unknown escape \\") + e + " in a string");
      }
    }
  }
};

}  // namespace

// The reader only views the text, which need not outlive the call, as the result holds copies.
JsonText ReadJson(std::string_view text) { return Reader(text).All(); }

}  // namespace calibration
