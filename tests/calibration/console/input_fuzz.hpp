#pragma once
// Randomized checks of the console reading and of typed-number tokens on
// arbitrary bytes, biased toward the bytes that matter: digits, signs, the
// point, exponent letters, blanks, byte 26, CR, LF and bytes above 127.
//
// Each outcome is compared with an independent judgement:
//  - the token grammar, matched by a separate reader;
//  - the value from std::strtod in the C locale when strtod reads the whole
//    token (tokens without mantissa digits read as a signed zero);
//  - a plain model of the line reading: cut at the first byte 26, skip bytes
//    0..32, take at most 64 bytes, discard through the next line feed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "calibration/console/console_input.hpp"
#include "calibration/text/typed_number.hpp"

namespace input_fuzz {

using calibration::ReadOutcome;
using calibration::TypedNumber;

// What a token should give.
struct Judgement {
  TypedNumber::Status status;
  double value;
};

// The token grammar, read left to right: [+-] digits [. digits]
// [(E|e) [+-] digit digits], not empty, and not a lone sign.
inline bool MatchesGrammar(const std::string& t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i == t.size()) return false;  // empty, or a lone sign
  while (i < t.size() && digit(t[i])) ++i;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i;
  }
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size() || !digit(t[i])) return false;
    while (i < t.size() && digit(t[i])) ++i;
  }
  return i == t.size();
}

inline Judgement JudgeToken(const std::string& token) {
  if (!MatchesGrammar(token)) return {TypedNumber::Status::Invalid, 0.0};
  const std::size_t mantissaEnd = token.find_first_of("Ee");
  const std::string mantissa = token.substr(0, mantissaEnd);
  if (mantissa.find_first_of("0123456789") == std::string::npos) {
    return {TypedNumber::Status::Ok, token[0] == '-' ? -0.0 : 0.0};
  }
  char* end = nullptr;
  const double v = std::strtod(token.c_str(), &end);
  EXPECT_EQ(end, token.c_str() + token.size()) << "strtod stopped early on \"" << token << "\"";
  if (std::isinf(v)) return {TypedNumber::Status::Overflow, v};
  return {TypedNumber::Status::Ok, v};
}

class ByteSource {
 public:
  explicit ByteSource(std::uint64_t stream) : rng_(stream) {}

  std::uint64_t Below(std::uint64_t n) { return rng_() % n; }

  char Digit() { return static_cast<char>('0' + Below(10)); }

  std::string Digits(std::size_t most) {
    std::string s;
    const std::size_t n = Below(most + 1);
    for (std::size_t i = 0; i < n; ++i) s += Digit();
    return s;
  }

  // A byte that often breaks a token.
  char Noise() {
    static const char kinds[] = {',', '.', 'E', 'e', '+', '-', 'x', ' ', '\t', '\r', '\n', '\x1a', '\0', '\x7f'};
    if (Below(3) == 0) return static_cast<char>(0x80 + Below(128));
    if (Below(4) == 0) return static_cast<char>(Below(256));
    return kinds[Below(sizeof kinds)];
  }

  // Mostly grammatical tokens, some of them damaged, at most 64 bytes.
  std::string Token() {
    std::string s;
    if (Below(3) == 0) s += Below(2) ? '+' : '-';
    s += Digits(Below(4) == 0 ? 40 : 8);
    if (Below(2)) s += '.' + Digits(Below(4) == 0 ? 40 : 8);
    if (Below(3) == 0) {
      s += Below(2) ? 'E' : 'e';
      if (Below(2)) s += Below(2) ? '+' : '-';
      const std::size_t exp = Below(5);
      s += exp == 0 ? "" : exp == 1 ? std::string(Below(12), '0') + Digits(4) : Digits(exp == 4 ? 14 : 3);
    }
    const std::size_t damage = Below(3) == 0 ? 1 + Below(3) : 0;
    for (std::size_t i = 0; i < damage; ++i) {
      const std::size_t at = s.empty() ? 0 : Below(s.size() + 1);
      switch (Below(3)) {
        case 0:
          s.insert(at, 1, Noise());
          break;
        case 1:
          if (at < s.size()) s.erase(at, 1);
          break;
        default:
          if (at < s.size()) s[at] = Noise();
          break;
      }
    }
    if (s.size() > calibration::TOKEN_MAX) s.resize(calibration::TOKEN_MAX);
    return s;
  }

  // Console bytes: tokens separated by blanks and line breaks, with byte 26,
  // long runs and high bytes now and then.
  std::string ConsoleBytes() {
    std::string s;
    const std::size_t pieces = Below(12);
    for (std::size_t i = 0; i < pieces; ++i) {
      switch (Below(10)) {
        case 0:
          s += std::string(60 + Below(10), Digit());
          break;
        case 1:
          s += Noise();
          break;
        case 2:
          s += static_cast<char>(Below(33));
          break;
        case 3:
          s += Below(2) ? "\r\n" : "\n";
          break;
        case 4:
          if (Below(4) == 0) s += '\x1a';
          break;
        default:
          s += Token();
          break;
      }
      static const char* const separators[] = {" ", "\n", "\r\n", "\t", "\r", "", "  \n\n"};
      s += separators[Below(7)];
    }
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

// The line reading of the console, on a copy of the bytes.
class LineModel {
 public:
  explicit LineModel(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\x1a'))) {}

  // Returns false at end of input; otherwise the token.
  bool Read(std::string* token) {
    while (pos_ < bytes_.size() && static_cast<unsigned char>(bytes_[pos_]) <= 32) ++pos_;
    if (pos_ == bytes_.size()) return false;
    const std::size_t begin = pos_;
    while (pos_ < bytes_.size() && pos_ - begin < calibration::TOKEN_MAX &&
           static_cast<unsigned char>(bytes_[pos_]) > 32)
      ++pos_;
    *token = std::string(bytes_.substr(begin, pos_ - begin));
    Skip();
    return true;
  }

  void Skip() {
    const std::size_t lf = bytes_.find('\n', pos_);
    pos_ = lf == std::string_view::npos ? bytes_.size() : lf + 1;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

inline std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

inline bool SameOutcome(TypedNumber::Status status, double value, const Judgement& want) {
  if (status != want.status) return false;
  if (status != TypedNumber::Status::Ok) return true;
  return std::isfinite(value) && std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(want.value);
}

// ParseTypedNumber on `count` random tokens. Returns the number of mismatches.
inline int RunTokenFuzz(std::uint64_t stream, int count) {
  ByteSource source(stream);
  int failures = 0;
  for (int i = 0; i < count && failures < 10; ++i) {
    const std::string token = source.Token();
    const TypedNumber got = calibration::ParseTypedNumber(token);
    const Judgement want = JudgeToken(token);
    if (!SameOutcome(got.status, got.value, want)) {
      ++failures;
      ADD_FAILURE() << "token \"" << Printable(token) << "\": status " << static_cast<int>(got.status) << " value "
                    << got.value << ", expected status " << static_cast<int>(want.status) << " value "
                    << want.value;
    }
  }
  return failures;
}

inline TypedNumber::Status AsTokenStatus(ReadOutcome::Status s) {
  switch (s) {
    case ReadOutcome::Status::Ok:
      return TypedNumber::Status::Ok;
    case ReadOutcome::Status::Overflow:
      return TypedNumber::Status::Overflow;
    default:
      return TypedNumber::Status::Invalid;
  }
}

// ConsoleInput on `count` random byte strings, with ReadNumber and SkipLine
// mixed at random. Each call consumes at least one line, so after (line feeds
// + 4) calls input must have ended. Returns the mismatches.
inline int RunConsoleFuzz(std::uint64_t stream, int count) {
  ByteSource source(stream);
  int failures = 0;
  for (int i = 0; i < count && failures < 10; ++i) {
    const std::string bytes = source.ConsoleBytes();
    calibration::ConsoleInput in(bytes);
    LineModel model(bytes);
    std::size_t lineFeeds = 0;
    for (char c : bytes) lineFeeds += c == '\n';
    const std::size_t calls = lineFeeds + 4;
    for (std::size_t k = 0; k < calls && failures < 10; ++k) {
      if (source.Below(6) == 0) {
        model.Skip();
        if (in.SkipLine() != 0) {
          ++failures;
          ADD_FAILURE() << "SkipLine failed on \"" << Printable(bytes) << "\"";
        }
        continue;
      }
      std::string token;
      const bool hasToken = model.Read(&token);
      const Judgement want = hasToken ? JudgeToken(token) : Judgement{TypedNumber::Status::Ok, 0.0};
      const ReadOutcome got = in.ReadNumber();
      const bool ok = got.status != ReadOutcome::Status::IoError && got.error == 0 &&
                      SameOutcome(AsTokenStatus(got.status), got.value, want);
      if (!ok) {
        ++failures;
        ADD_FAILURE() << "input \"" << Printable(bytes) << "\", call " << k << ": status "
                      << static_cast<int>(got.status) << " value " << got.value << ", expected token \""
                      << Printable(token) << "\" status " << static_cast<int>(want.status) << " value "
                      << want.value;
      }
    }
    const ReadOutcome last = in.ReadNumber();
    if (last.status != ReadOutcome::Status::Ok || std::bit_cast<std::uint64_t>(last.value) != 0) {
      ++failures;
      ADD_FAILURE() << "input \"" << Printable(bytes) << "\" has not ended after " << calls << " calls";
    }
  }
  return failures;
}

}  // namespace input_fuzz
