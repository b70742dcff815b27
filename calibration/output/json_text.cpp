/*
 * Renders single JSON values into character buffers and puts them together into documents with
 * JsonWriter. Each value method calls BeforeValue first, which checks that a value may stand here
 * and writes the comma an array needs; Key does the same for the members of an object. For each
 * open level one bit of objects_ tells object from array and one bit of nonEmpty_ whether a comma
 * is due. A call out of order ends the program instead of leaving malformed text.
 */
#include "calibration/output/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "calibration/output/utf8_scan.hpp"

namespace calibration {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// Grows out by at most `max` bytes, lets write fill them, keeps what it wrote.
template <class Write>
void AppendWritten(std::string& out, std::size_t max, Write write) {
  const std::size_t old = out.size();
  // The size is set before data() is taken, since growing may move the string. For the count 42 it
  // grows by JSON_COUNT_MAX bytes and is then cut back to the two written.
  out.resize(old + max);
  out.resize(old + write(out.data() + old));
}

}  // namespace

std::size_t WriteJsonReal(char* out, double v) {
  if (!std::isfinite(v)) std::abort();  // no JSON form; see the header
  const std::to_chars_result r = std::to_chars(out, out + json_bound::SCIENTIFIC, v);
  std::size_t length = static_cast<std::size_t>(r.ptr - out);
  // Only digits and a sign: mark it as a real.
  if (std::memchr(out, '.', length) == nullptr && std::memchr(out, 'e', length) == nullptr) {
    // 3 becomes 3.0 and negative zero -0.0, while 1e+22 has an exponent and stays as it is. `out`
    // needs room for these two bytes as well.
    out[length++] = '.';
    out[length++] = '0';
  }
  return length;
}

std::size_t WriteJsonCount(char* out, std::uint64_t n) {
  return static_cast<std::size_t>(std::to_chars(out, out + JSON_COUNT_MAX, n).ptr - out);
}

std::size_t WriteJsonInteger(char* out, std::int64_t n) {
  return static_cast<std::size_t>(std::to_chars(out, out + JSON_INTEGER_MAX, n).ptr - out);
}

std::size_t WriteJsonString(char* out, std::string_view text) {
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and miss the
  // UTF-8 branch.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  char* q = out;
  *q++ = '"';
  while (p < end) {
    const unsigned char c = *p;
    if (c >= 0x80) {
      const Utf8Sequence s = ScanUtf8(p, end);
      if (s.valid) {
        std::memcpy(q, p, s.length);
        q += s.length;
      } else {
        std::memcpy(q, "\\ufffd", 6);
        q += 6;
      }
      // Also steps over an invalid sequence, so ScanUtf8 must report a length of at least 1 for
      // it, or the loop would not end.
      p += s.length;
      continue;
    }
    ++p;
    if (c == '"' || c == '\\') {
      *q++ = '\\';
      *q++ = static_cast<char>(c);
    } else if (c >= 0x20 && c != 0x7F) {
      *q++ = static_cast<char>(c);
    } else {
      *q++ = '\\';
      switch (c) {
        case '\b': *q++ = 'b'; break;
        case '\f': *q++ = 'f'; break;
        case '\n': *q++ = 'n'; break;
        case '\r': *q++ = 'r'; break;
        case '\t': *q++ = 't'; break;
        default:
          *q++ = 'u';
          *q++ = '0';
          *q++ = '0';
          *q++ = HEX[c >> 4];
          *q++ = HEX[c & 0xF];
      }
    }
  }
  *q++ = '"';
  return static_cast<std::size_t>(q - out);
}

void JsonWriter::BeforeValue() {
  if (done_) std::abort();  // a second top-level value
  if (depth_ > 0) {
    // The innermost open level has bit depth_ - 1: the outermost container uses bit 0.
    const std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
    if (objects_ & bit) {
      if (!afterKey_) std::abort();  // a value in an object needs its key
      afterKey_ = false;
    } else {
      if (nonEmpty_ & bit) out_ += ',';
      nonEmpty_ |= bit;
    }
  } else {
    done_ = true;  // set again by End for a container
  }
}

void JsonWriter::Begin(bool object, char bracket) {
  BeforeValue();
  if (depth_ == MAX_DEPTH) std::abort();
  // BeforeValue has just set done_ for a top-level container; left set, it would make the first
  // value inside abort.
  done_ = false;
  const std::uint64_t bit = std::uint64_t{1} << depth_;
  objects_ = object ? objects_ | bit : objects_ & ~bit;
  // An earlier container at the same depth may have left this bit set, which would put a comma
  // before the first element.
  nonEmpty_ &= ~bit;
  ++depth_;
  out_ += bracket;
}

void JsonWriter::End(bool object, char bracket) {
  if (depth_ == 0 || afterKey_) std::abort();  // nothing open, or a key without its value
  const std::uint64_t bit = std::uint64_t{1} << (depth_ - 1);
  if (((objects_ & bit) != 0) != object) std::abort();  // closes the other kind
  --depth_;
  if (depth_ == 0) done_ = true;
  out_ += bracket;
}

JsonWriter& JsonWriter::BeginObject() {
  Begin(true, '{');
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  End(true, '}');
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  Begin(false, '[');
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  End(false, ']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
  // With nothing open the bit is 0, so the check below also refuses a key at top level.
  const std::uint64_t bit = depth_ > 0 ? std::uint64_t{1} << (depth_ - 1) : 0;
  if ((objects_ & bit) == 0 || afterKey_) std::abort();  // keys only in an object, one per value
  if (nonEmpty_ & bit) out_ += ',';
  nonEmpty_ |= bit;
  AppendWritten(out_, JsonStringMax(name.size()), [&](char* p) { return WriteJsonString(p, name); });
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::Real(double v) {
  if (!std::isfinite(v)) std::abort();  // before any text, so none is left half-written
  BeforeValue();
  AppendWritten(out_, JSON_REAL_MAX, [&](char* p) { return WriteJsonReal(p, v); });
  return *this;
}

JsonWriter& JsonWriter::Count(std::uint64_t n) {
  BeforeValue();
  AppendWritten(out_, JSON_COUNT_MAX, [&](char* p) { return WriteJsonCount(p, n); });
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t n) {
  BeforeValue();
  AppendWritten(out_, JSON_INTEGER_MAX, [&](char* p) { return WriteJsonInteger(p, n); });
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeValue();
  AppendWritten(out_, JsonStringMax(text.size()), [&](char* p) { return WriteJsonString(p, text); });
  return *this;
}

JsonWriter& JsonWriter::Boolean(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

}  // namespace calibration
