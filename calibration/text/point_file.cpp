#include "calibration/text/point_file.hpp"

#include <utility>

#include "calibration/text/typed_number.hpp"

namespace calibration {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool IsContinuation(unsigned char c) { return (c & 0xc0) == 0x80; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence of a character above U+007F that
// starts at s[i] (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF), or 0 if there is none there or it is a C1 control character
// (U+0080 to U+009F).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  const unsigned lead = at(0);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong below U+0800
    if (lead == 0xed) high = 0x9f;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong below U+10000
    if (lead == 0xf4) high = 0x8f;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(at(k)))) return 0;
  }
  if (lead == 0xc2 && at(1) <= 0x9f) return 0;  // C1 control
  return length;
}

// Made on first use, not at start: the program allocates nothing before its
// out-of-memory report is armed.
const std::string& TooLong() {
  static const std::string text = "longer than " + std::to_string(FIELD_MAX) + " bytes";
  return text;
}

// What is wrong with a name, or nullptr.
const char* NameFault(std::string_view name) {
  if (name.size() > FIELD_MAX) return TooLong().c_str();
  if (!name.empty() && name[0] == '*') return "a name does not begin with *";
  for (std::size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsControl(c)) return "contains a control character";
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(name, i);
    if (length == 0) {
      // A well-formed C1 character is a control character; anything else is
      // not UTF-8.
      const bool c1 = c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                      static_cast<unsigned char>(name[i + 1]) <= 0x9f;
      return c1 ? "contains a control character" : "not well-formed UTF-8";
    }
    i += length;
  }
  return nullptr;
}

bool IsNumber(std::string_view field) {
  return field.size() <= FIELD_MAX && ParseTypedNumber(field).status != TypedNumber::Status::Invalid;
}

// The meaning of each value, by form; a file without control values uses the
// leading ones.
constexpr const char* DMS_FIELDS[10] = {
    "latitude degrees",  "latitude minutes",  "latitude seconds", "longitude degrees", "longitude minutes",
    "longitude seconds", "axial meridian",    "height",           "control X",         "control Y",
};
constexpr const char* DECIMAL_FIELDS[6] = {
    "latitude, decimal degrees", "longitude, decimal degrees", "axial meridian", "height", "control X", "control Y",
};

// Number of values of each form.
struct FormCounts {
  std::size_t dms, decimal;
};
FormCounts CountsOf(PointFileKind kind) { return kind == PointFileKind::Control ? FormCounts{10, 6} : FormCounts{8, 4}; }

// A comma between two digits: a decimal comma that split a number in two.
bool HasDecimalComma(std::string_view content) {
  for (std::size_t i = 1; i + 1 < content.size(); ++i) {
    if (content[i] == ',' && IsDigit(content[i - 1]) && IsDigit(content[i + 1])) return true;
  }
  return false;
}

PointFileError Malformed(std::size_t line, std::string message) {
  return {PointFileError::Kind::Malformed, line, std::move(message)};
}

std::string FieldLabel(std::size_t number, const char* meaning) {
  std::string label = "field " + std::to_string(number);
  if (meaning != nullptr) label += std::string(" (") + meaning + ")";
  return label;
}

}  // namespace

std::string QuoteField(std::string_view field) {
  constexpr std::size_t SHOWN = 40;  // bytes of the field shown
  constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  std::size_t i = 0;
  while (i < field.size()) {
    if (i >= SHOWN) {
      out += "...";
      break;
    }
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c >= 0x80 && Utf8Length(field, i) != 0) {
      const std::size_t length = Utf8Length(field, i);
      out.append(field.substr(i, length));
      i += length;
    } else if (IsControl(c) || c >= 0x80) {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
      ++i;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

std::optional<PointFileError> PointFileParser::AddLine(std::string_view text) {
  if (fault_) return fault_;
  const std::size_t line = ++lines_;
  if (line == 1 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // byte-order mark
  if (text.ends_with('\r')) text.remove_suffix(1);
  const std::string_view content = text.substr(0, text.find('#'));

  std::vector<std::string_view> fields;
  for (std::size_t i = 0; i < content.size();) {
    if (IsSeparator(content[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < content.size() && !IsSeparator(content[i])) ++i;
    fields.push_back(content.substr(begin, i - begin));
  }
  if (fields.empty()) return std::nullopt;

  const auto fail = [&](std::string message) {
    fault_ = Malformed(line, std::move(message));
    return fault_;
  };

  // The first field: a check mark, a name, or the first value.
  PointRecord point{};
  point.line = line;
  std::size_t first = 0;  // index of the first value among the fields
  const std::string_view head = fields[0];
  if (head.starts_with('*')) {
    if (kind_ == PointFileKind::Transform) {
      return fail("field 1: a check point needs control X and Y, which this file does not have: " + QuoteField(head));
    }
    point.check = true;
    const std::string_view name = head.substr(1);
    if (!name.empty() && IsNumber(name)) {
      return fail("field 1 (check mark and name): the name is a number: " + QuoteField(head) +
                  " (an unnamed check point is written \"* " + QuoteField(name) + " ...\")");
    }
    point.name = std::string(name);
    first = 1;
  } else if (head.size() > FIELD_MAX) {
    return fail("field 1: " + TooLong() + ": " + QuoteField(head));
  } else if (!IsNumber(head)) {
    point.name = std::string(head);
    first = 1;
  }
  if (!point.name.empty()) {
    if (const char* fault = NameFault(point.name)) {
      return fail(std::string("field 1 (name): ") + fault + ": " + QuoteField(head));
    }
    point.named = true;
  } else {
    point.name = std::to_string(line);
  }

  // The form, from the number of values.
  const FormCounts counts = CountsOf(kind_);
  point.count = fields.size() - first;
  if (point.count != counts.dms && point.count != counts.decimal) {
    std::string message = "expected " + std::to_string(counts.dms) + " or " + std::to_string(counts.decimal) +
                          " values" + (point.named ? " after the name" : "") + ", found " +
                          std::to_string(point.count);
    if (point.named && !point.check && (IsDigit(head[0]) || head[0] == '+' || head[0] == '-' || head[0] == '.')) {
      message += " (the first field, " + QuoteField(head) + ", is not a number, so it is read as a name)";
    } else if (point.check && !point.named && fields.size() > 1 && !IsNumber(fields[1])) {
      message += " (a check point's name follows the * without a blank: *" + QuoteField(fields[1]) + ")";
    }
    if (HasDecimalComma(content)) message += " (the decimal point is the full stop; a comma separates fields)";
    return fail(std::move(message));
  }
  point.form = point.count == counts.dms ? AngleForm::Dms : AngleForm::DecimalDegrees;
  const char* const* meanings = point.form == AngleForm::Dms ? DMS_FIELDS : DECIMAL_FIELDS;

  // The values: any field that is not a number makes the line bad before a
  // value beyond the double range is reported.
  std::optional<std::size_t> overflow;  // index of the first such value
  for (std::size_t k = 0; k < point.count; ++k) {
    const std::string_view field = fields[first + k];
    const std::string label = FieldLabel(first + k + 1, meanings[k]);
    if (field.size() > FIELD_MAX) return fail(label + ": " + TooLong() + ": " + QuoteField(field));
    const TypedNumber number = ParseTypedNumber(field);
    if (number.status == TypedNumber::Status::Invalid) return fail(label + ": not a number: " + QuoteField(field));
    if (number.status == TypedNumber::Status::Overflow && !overflow) overflow = k;
    point.values[k] = number.status == TypedNumber::Status::Ok ? number.value : 0.0;
  }

  if (point.named) {
    const auto [it, inserted] = nameLines_.emplace(point.name, line);
    if (!inserted) {
      return fail("field 1 (name): " + QuoteField(point.name) + " already names the point of line " +
                  std::to_string(it->second));
    }
  }
  if (overflow) {
    const std::size_t k = *overflow;
    fault_ = PointFileError{PointFileError::Kind::Overflow, line,
                            "point " + QuoteField(point.name) + ": " + FieldLabel(first + k + 1, meanings[k]) +
                                ": beyond the double range: " + QuoteField(fields[first + k])};
    return fault_;
  }
  points_.push_back(std::move(point));
  return std::nullopt;
}

std::optional<PointFileError> PointFileParser::Finish() const {
  if (fault_) return fault_;
  if (points_.empty()) return Malformed(0, "no points");
  if (kind_ == PointFileKind::Control) {
    for (const PointRecord& p : points_) {
      if (!p.check) return std::nullopt;
    }
    return Malformed(0, "every point is a check point");
  }
  return std::nullopt;
}

PointFile ParsePointFile(std::string_view text, PointFileKind kind) {
  PointFileParser parser(kind);
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    if (std::optional<PointFileError> fault = parser.AddLine(text.substr(begin, end - begin))) {
      return {{}, std::move(fault)};
    }
    begin = end + 1;
  }
  if (std::optional<PointFileError> fault = parser.Finish()) return {{}, std::move(fault)};
  return {parser.TakePoints(), std::nullopt};
}

}  // namespace calibration
