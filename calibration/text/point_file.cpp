#include "calibration/text/point_file.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "calibration/text/number_text.hpp"
#include "calibration/text/typed_number.hpp"
#include "calibration/text/zone_easting.hpp"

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

constexpr const char* PLANE_FIELDS[4] = {"X", "Y", "axial meridian", "height"};

// Number of values of each form; a file of points to transform takes each
// form with or without control X, Y (`withControl`).
struct FormCounts {
  std::size_t dms, decimal;
  std::size_t dmsWithControl = 0, decimalWithControl = 0;  // 0: none other

  // The forms with control X, Y (the file's own or the optional ones).
  std::size_t ControlDms() const { return dmsWithControl != 0 ? dmsWithControl : dms; }
  std::size_t ControlDecimal() const { return dmsWithControl != 0 ? decimalWithControl : decimal; }
  // Whether n values are a form with control X, Y and a standard deviation
  // after them (a file of plane points has none).
  bool TakesSigma(std::size_t n, PointFileKind kind) const {
    return kind != PointFileKind::Plane && (n == ControlDms() + 1 || n == ControlDecimal() + 1);
  }
  bool Takes(std::size_t n, PointFileKind kind) const {
    return n == dms || n == decimal || (dmsWithControl != 0 && (n == dmsWithControl || n == decimalWithControl)) ||
           TakesSigma(n, kind);
  }
};
FormCounts CountsOf(PointFileKind kind) {
  switch (kind) {
    case PointFileKind::Control: return {10, 6};
    case PointFileKind::Transform: return {8, 4, 10, 6};
    case PointFileKind::Plane: break;
  }
  return {4, 4};  // one form
}

// A comma between two digits: a decimal comma that split a number in two.
bool HasDecimalComma(std::string_view content) {
  for (std::size_t i = 1; i + 1 < content.size(); ++i) {
    if (content[i] == ',' && IsDigit(content[i - 1]) && IsDigit(content[i + 1])) return true;
  }
  return false;
}

// A comma at content[i] between two digits.
bool IsDigitComma(std::string_view content, std::size_t i) {
  return content[i] == ',' && i > 0 && i + 1 < content.size() && IsDigit(content[i - 1]) && IsDigit(content[i + 1]);
}

// The number of values the line would hold if a lone comma between two
// digits were a decimal comma: a field with one such comma counts once
// ("55,7555556"), one with more ("55,45,20": commas between values) once per
// part, as it is split.
std::size_t ValuesWithDecimalCommas(std::string_view content, std::size_t first) {
  std::size_t fields = 0;
  for (std::size_t i = 0; i < content.size();) {
    if (IsSeparator(content[i])) {
      ++i;
      continue;
    }
    std::size_t commas = 0;
    while (i < content.size() && (!IsSeparator(content[i]) || IsDigitComma(content, i))) {
      if (content[i] == ',') ++commas;
      ++i;
    }
    fields += commas > 1 ? commas + 1 : 1;
  }
  return fields > first ? fields - first : 0;
}

// The hint of a count, or of a value, that decimal commas made: the same
// words for both.
constexpr const char* DECIMAL_COMMA_HINT = " (the decimal point is the full stop; a comma separates fields)";

PointFileError Malformed(std::size_t line, std::string message) {
  return {PointFileError::Kind::Malformed, line, std::move(message)};
}

std::string FieldLabel(std::size_t number, const char* meaning) {
  std::string label = "field " + std::to_string(number);
  if (meaning != nullptr) label += std::string(" (") + meaning + ")";
  return label;
}

// "field 3" or "fields 2 to 4", with the meaning.
std::string FieldsLabel(std::size_t number, std::size_t count, const char* meaning) {
  if (count == 1) return FieldLabel(number, meaning);
  return "fields " + std::to_string(number) + " to " + std::to_string(number + count - 1) + " (" + meaning + ")";
}

// The limits of an angle's parts: minutes and seconds below 60 in
// magnitude, the latitude and the longitude at most 90 and 180 degrees.
constexpr double SEXAGESIMAL_LIMIT = 60;
constexpr double LATITUDE_LIMIT_DEGREES = 90;
constexpr double LONGITUDE_LIMIT_DEGREES = 180;

// A limit in the words of a message: 90, 1000.
std::string WholeNumber(double v) { return std::to_string(static_cast<long long>(v)); }

// One line's values as the checks see them.
struct LineValues {
  const PointRecord& point;
  const std::vector<std::string_view>& fields;
  std::size_t first;  // index of the first value among the fields
  const char* const* meanings;

  std::string Label(std::size_t k) const { return FieldLabel(first + k + 1, meanings[k]); }
  std::string Quoted(std::size_t k) const { return QuoteField(fields[first + k]); }
  // The fields of values k .. k + count, quoted, a blank apart.
  std::string Quoted(std::size_t k, std::size_t count) const {
    std::string text;
    for (std::size_t i = k; i < k + count; ++i) {
      if (i != k) text += ' ';
      text += Quoted(i);
    }
    return text;
  }
};

// One angle of a line: a latitude or a longitude.
struct Angle {
  const char* name;   // "latitude", "longitude"
  double limit;       // the largest magnitude (degrees)
  std::size_t index;  // of its first part among the values
  std::size_t parts;  // 3 (degrees, minutes, seconds) or 1 (decimal degrees)
};

// The first fault of an angle's parts, in field order; or none, and then
// `degrees` holds the angle as the program forms it: (s / 60 + m) / 60 + d in
// the extended type, held as a double (calibration/model/calibration_input),
// so that the limits apply to the very value that is projected.
std::optional<std::string> AngleFault(const LineValues& v, const Angle& a, double& degrees) {
  const double* part = &v.point.values[a.index];
  const std::string limit = WholeNumber(a.limit);
  const std::string outside = ": outside -" + limit + " to " + limit + " degrees: ";
  if (std::fabs(part[0]) > a.limit) return v.Label(a.index) + outside + v.Quoted(a.index);
  if (a.parts == 1) {
    degrees = part[0];
    return std::nullopt;
  }
  const std::string sexagesimal = WholeNumber(SEXAGESIMAL_LIMIT);
  for (std::size_t k = 1; k < a.parts; ++k) {
    if (part[k] >= SEXAGESIMAL_LIMIT) {
      return v.Label(a.index + k) + ": " + sexagesimal + " or more: " + v.Quoted(a.index + k);
    }
    if (part[k] <= -SEXAGESIMAL_LIMIT) {
      return v.Label(a.index + k) + ": -" + sexagesimal + " or less: " + v.Quoted(a.index + k);
    }
  }
  // One sign: a part is negative when its sign bit is set ("-0" too),
  // positive above zero; a zero without a sign goes with either.
  std::optional<std::size_t> signedPart;
  for (std::size_t k = 0; k < a.parts; ++k) {
    if (!std::signbit(part[k]) && !(part[k] > 0)) continue;
    if (!signedPart) {
      signedPart = k;
    } else if (std::signbit(part[k]) != std::signbit(part[*signedPart])) {
      return v.Label(a.index + k) + ": its sign differs from that of field " +
             std::to_string(v.first + a.index + *signedPart + 1) + ": " + v.Quoted(a.index + k) +
             " (every part of a southern latitude or a western longitude is negative)";
    }
  }
  // Parts within their limits: no step can overflow.
  degrees = static_cast<double>((static_cast<long double>(part[2]) / SEXAGESIMAL_LIMIT + part[1]) /
                                    SEXAGESIMAL_LIMIT +
                                part[0]);
  if (std::fabs(degrees) > a.limit) {
    return FieldsLabel(v.first + a.index + 1, a.parts, a.name) + outside + v.Quoted(a.index, a.parts);
  }
  return std::nullopt;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One CSV record of a line (RFC 4180, one line a record): fields separated
// by `separator`; a field in double quotes may hold the separator and a
// doubled quote stands for one; blanks around a field are dropped. Returns
// the fault, or none with the fields in `out`.
std::optional<std::string> SplitCsv(std::string_view line, char separator, std::vector<std::string>& out) {
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      const std::size_t number = out.size() + 1;
      for (++i;; ++i) {
        if (i >= line.size()) {
          return "field " + std::to_string(number) + ": a quoted field does not end on its line";
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += line[i];
      }
      while (i < line.size() && IsBlank(line[i])) ++i;
      if (i < line.size() && line[i] != separator) {
        return "field " + std::to_string(number) + ": text after the closing quote: " + QuoteField(line.substr(i));
      }
    } else {
      const std::size_t begin = i;
      while (i < line.size() && line[i] != separator) {
        if (line[i] == '"') {
          return "field " + std::to_string(out.size() + 1) + ": a quote inside a field that does not begin with one"
                 " (write the field in quotes, the quote doubled)";
        }
        ++i;
      }
      std::size_t end = i;
      while (end > begin && IsBlank(line[end - 1])) --end;
      field = std::string(line.substr(begin, end - begin));
    }
    out.push_back(std::move(field));
    if (i >= line.size()) return std::nullopt;
    ++i;  // the separator
  }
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
  const auto fail = [&](std::string message) -> std::optional<PointFileError> {
    PointFileError fault = Malformed(line, std::move(message));
    if (faults_ == LineFaults::SkipTheLine) return fault;
    fault_ = std::move(fault);
    return fault_;
  };
  const FormCounts counts = CountsOf(kind_);

  // A CSV file's lines: a comment only where the line begins with "#" (a
  // quoted name may hold one).
  std::vector<std::string> csvFields;
  if (csvSeparator_ != 0) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos || text[start] == '#') return std::nullopt;
    if (std::optional<std::string> fault = SplitCsv(text, csvSeparator_, csvFields)) return fail(*fault);
    if (csvFields.size() != csvColumns_) {
      return fail("expected " + std::to_string(csvColumns_) + " fields, as the header names, found " +
                  std::to_string(csvFields.size()));
    }
  }
  const std::string_view content = csvSeparator_ != 0 ? std::string_view{} : text.substr(0, text.find('#'));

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
  for (const std::string& f : csvFields) fields.emplace_back(f);
  if (fields.empty()) return std::nullopt;

  // The header of a CSV file: its first line with fields, every field
  // not a number, and a comma or a semicolon between them (the separator:
  // the semicolon where there is one). It names a name column and then the
  // values of one form.
  if (!sawFields_ && csvSeparator_ == 0 && std::none_of(fields.begin(), fields.end(), IsNumber) &&
      content.find_first_of(",;") != std::string_view::npos) {
    sawFields_ = true;
    const char separator = content.find(';') != std::string_view::npos ? ';' : ',';
    std::vector<std::string> header;
    if (std::optional<std::string> fault = SplitCsv(text, separator, header)) return fail("header: " + *fault);
    if (header.empty() || !counts.Takes(header.size() - 1, kind_)) {
      std::string forms = std::to_string(counts.dms + 1);
      if (counts.decimal != counts.dms) forms += " or " + std::to_string(counts.decimal + 1);
      if (counts.dmsWithControl != 0) {
        forms += " (" + std::to_string(counts.dmsWithControl + 1) + " or " +
                 std::to_string(counts.decimalWithControl + 1) + " with control X, Y)";
      }
      if (kind_ != PointFileKind::Plane) {
        forms += " (" + std::to_string(counts.ControlDms() + 2) + " or " + std::to_string(counts.ControlDecimal() + 2) +
                 " with a standard deviation)";
      }
      return fail("header: expected a name and the values of one form, " + forms + " columns, found " +
                  std::to_string(header.size()));
    }
    csvSeparator_ = separator;
    csvColumns_ = header.size();
    return std::nullopt;
  }
  sawFields_ = true;

  // The first field: a check mark, a name, or the first value.
  PointRecord point{};
  point.line = line;
  std::size_t first = 0;  // index of the first value among the fields
  const std::string_view head = fields[0];
  const bool csv = csvSeparator_ != 0;
  if (csv && !head.starts_with('*')) {
    // The name column: its text is the name, a number too ("101"); empty
    // for a point named by its line number.
    if (head.size() > FIELD_MAX) return fail("field 1: " + TooLong() + ": " + QuoteField(head));
    point.name = std::string(head);
    first = 1;
  } else if (head.starts_with('*')) {
    if (kind_ == PointFileKind::Plane) {
      return fail("field 1: a file of plane points has no check points: " + QuoteField(head));
    }
    point.check = true;
    const std::string_view name = head.substr(1);
    if (!csv && !name.empty() && IsNumber(name)) {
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

  // The form, from the number of values. An unnamed check point whose
  // name follows the * after a blank is said so whatever the count (its
  // name would otherwise be read as a value, or its count as one with a
  // standard deviation).
  point.count = fields.size() - first;
  const bool checkNameApart = point.check && !point.named && fields.size() > 1 && !IsNumber(fields[1]);
  if (checkNameApart && counts.Takes(point.count, kind_)) {
    return fail("field 2: not a number: " + QuoteField(fields[1]) +
                " (a check point's name follows the * without a blank: *" + QuoteField(fields[1]) + ")");
  }
  if (!counts.Takes(point.count, kind_) || checkNameApart) {
    std::string others;  // the other forms taken
    if (counts.dmsWithControl != 0) {
      others = std::to_string(counts.dmsWithControl) + " or " + std::to_string(counts.decimalWithControl) +
               " with control X, Y";
    }
    if (kind_ != PointFileKind::Plane) {
      others += (others.empty() ? "" : "; ") + std::to_string(counts.ControlDms() + 1) + " or " +
                std::to_string(counts.ControlDecimal() + 1) + " with a standard deviation";
    }
    std::string message = "expected " + std::to_string(counts.dms) +
                          (counts.decimal != counts.dms ? " or " + std::to_string(counts.decimal) : std::string()) +
                          " values" + (others.empty() ? std::string() : " (" + others + ")") +
                          (point.named ? " after the name" : "") + ", found " + std::to_string(point.count);
    if (point.named && !point.check && (IsDigit(head[0]) || head[0] == '+' || head[0] == '-' || head[0] == '.')) {
      message += " (the first field, " + QuoteField(head) + ", is not a number, so it is read as a name)";
    } else if (checkNameApart) {
      message += " (a check point's name follows the * without a blank: *" + QuoteField(fields[1]) + ")";
    }
    if (HasDecimalComma(content)) message += " (the decimal point is the full stop; a comma separates fields)";
    return fail(std::move(message));
  }
  // A standard deviation after the control X, Y: the last field, checked
  // after the others.
  const bool sigma = counts.TakesSigma(point.count, kind_);
  if (sigma) --point.count;
  const bool withControl = sigma || kind_ == PointFileKind::Control ||
                           (counts.dmsWithControl != 0 &&
                            (point.count == counts.dmsWithControl || point.count == counts.decimalWithControl));
  if (point.check && !withControl) {
    return fail("field 1: a check point needs control X and Y, which this line does not have: " + QuoteField(head));
  }
  point.form = point.count == counts.dms || (withControl && point.count == counts.dmsWithControl) ? AngleForm::Dms
                                                                                                  : AngleForm::DecimalDegrees;
  const char* const* meanings = kind_ == PointFileKind::Plane ? PLANE_FIELDS
                                : point.form == AngleForm::Dms ? DMS_FIELDS
                                                               : DECIMAL_FIELDS;

  // The values: any field that is not a number makes the line bad before a
  // value beyond the double range is reported.
  std::optional<std::size_t> overflow;  // index of the first such value
  for (std::size_t k = 0; k < point.count; ++k) {
    const std::string_view field = fields[first + k];
    const std::string label = FieldLabel(first + k + 1, meanings[k]);
    if (field.size() > FIELD_MAX) return fail(label + ": " + TooLong() + ": " + QuoteField(field));
    const TypedNumber number = ParseTypedNumber(field);
    if (number.status == TypedNumber::Status::Invalid) {
      const bool decimalComma = csv && HasDecimalComma(field);
      return fail(label + ": not a number: " + QuoteField(field) +
                  (decimalComma ? " (the decimal point is the full stop)" : ""));
    }
    if (number.status == TypedNumber::Status::Overflow && !overflow) overflow = k;
    point.values[k] = number.status == TypedNumber::Status::Ok ? number.value : 0.0;
  }
  const std::string sigmaLabel = FieldLabel(first + point.count + 1, "standard deviation");
  TypedNumber sigmaNumber{};
  if (sigma) {
    const std::string_view field = fields[first + point.count];
    if (field.size() > FIELD_MAX) return fail(sigmaLabel + ": " + TooLong() + ": " + QuoteField(field));
    sigmaNumber = ParseTypedNumber(field);
    if (sigmaNumber.status == TypedNumber::Status::Invalid) {
      return fail(sigmaLabel + ": not a number: " + QuoteField(field) +
                  (csv && HasDecimalComma(field) ? " (the decimal point is the full stop)" : ""));
    }
  }

  if (point.named || csv) {
    if (const auto it = nameLines_.find(point.name); it != nameLines_.end()) {
      return fail("field 1 (name): " + QuoteField(point.name) + " already names the point of line " +
                  std::to_string(it->second));
    }
  }
  if (overflow) {
    const std::size_t k = *overflow;
    // Beyond the double range ends the file whatever the policy: the
    // arithmetic's own fault, as the dialogue reports it.
    fault_ = PointFileError{PointFileError::Kind::Overflow, line,
                            "point " + QuoteField(point.name) + ": " + FieldLabel(first + k + 1, meanings[k]) +
                                ": beyond the double range: " + QuoteField(fields[first + k])};
    return fault_;
  }

  // The values' checks, in field order. A line that reads as the other form
  // only because of decimal commas says so in its fault or warning.
  const std::size_t values = point.count + (sigma ? 1 : 0);
  const std::size_t recount = HasDecimalComma(content) ? ValuesWithDecimalCommas(content, first) : values;
  const char* const hint =
      recount != values && (recount == counts.dms || recount == counts.decimal || counts.TakesSigma(recount, kind_))
          ? DECIMAL_COMMA_HINT
          : "";
  // The standard deviation: a length a fit can weigh by (objective.hpp's
  // range), checked after the line's other values.
  const auto sigmaFault = [&]() -> std::optional<std::string> {
    if (!sigma) return std::nullopt;
    const double value = sigmaNumber.value;
    if (sigmaNumber.status == TypedNumber::Status::Ok && value >= SIGMA_LEAST_METRES && value <= SIGMA_MOST_METRES) {
      point.sigma = value;
      return std::nullopt;
    }
    return sigmaLabel + ": not between " + std::string(SIGMA_RANGE_TEXT) + " m: " +
           QuoteField(fields[first + point.count]) + hint;
  };
  const LineValues v{point, fields, first, meanings};
  std::vector<std::string> warnings;
  // A control Y, or a plane point's Y (value y, its axial meridian the value
  // `meridian`): the zone number in front taken off with a warning, a Y
  // beyond the zone's reach a fault.
  const auto yFault = [&](std::size_t y, std::size_t meridian) -> std::optional<std::string> {
    const std::string_view yText = fields[first + y];
    const std::optional<int> zone = ZoneNumber(point.values[meridian]);
    const std::optional<int> prefix = PrefixedZone(yText);
    if (zone && prefix == zone) {
      const std::string taken = WithoutZonePrefix(yText);
      point.values[y] = ParseTypedNumber(taken).value;
      warnings.push_back(v.Label(y) + ": " + v.Quoted(y) + " begins with the zone number " + std::to_string(*zone) +
                         " of axial meridian " + v.Quoted(meridian) + "; taken as " + taken);
    } else if (BeyondZoneReach(point.values[y])) {
      std::string message = v.Label(y) + ": more than " + WholeNumber(ZONE_REACH_METRES / 1000) +
                            " km from the axial meridian (where Y is " + WholeNumber(Y_FALSE_EASTING) +
                            "): " + v.Quoted(y);
      if (prefix) {
        message += " (its leading " + std::to_string(*prefix) + " would be the zone number of axial meridian " +
                   std::to_string(AxialMeridianOf(*prefix)) + ")";
      }
      return message + hint;
    }
    return std::nullopt;
  };
  if (kind_ == PointFileKind::Plane) {
    if (std::optional<std::string> fault = yFault(1, 2)) return fail(*fault);
    Take(std::move(point), std::move(warnings), hint);
    return std::nullopt;
  }
  const std::size_t parts = point.form == AngleForm::Dms ? 3 : 1;
  double latitude = 0, longitude = 0;  // degrees
  if (std::optional<std::string> fault = AngleFault(v, {"latitude", LATITUDE_LIMIT_DEGREES, 0, parts}, latitude)) {
    return fail(*fault + hint);
  }
  if (std::optional<std::string> fault =
          AngleFault(v, {"longitude", LONGITUDE_LIMIT_DEGREES, parts, parts}, longitude)) {
    return fail(*fault + hint);
  }
  const std::size_t meridian = 2 * parts;  // index of the axial meridian among the values
  // The longitude is within its limit, the meridian a double: the
  // difference cannot overflow.
  const double offMeridian = std::fabs(longitude - point.values[meridian]);
  if (offMeridian > LONGITUDE_REACH_DEGREES) {
    char shown[RENDER_MAX];
    warnings.push_back(FieldsLabel(first + parts + 1, parts, parts == 1 ? meanings[parts] : "longitude") + ": " +
                       std::string(shown, RenderFixed(shown, offMeridian, 16, '.')) +
                       " degrees from the axial meridian, more than " + WholeNumber(LONGITUDE_REACH_DEGREES) + ": " +
                       v.Quoted(parts, parts));
  }
  if (withControl) {
    if (std::optional<std::string> fault = yFault(meridian + 3, meridian)) return fail(*fault);
  }
  if (std::optional<std::string> fault = sigmaFault()) return fail(*fault);
  Take(std::move(point), std::move(warnings), hint);
  return std::nullopt;
}

void PointFileParser::Take(PointRecord point, std::vector<std::string> warnings, const char* hint) {
  // In CSV a written name may be a number, so a line number's name is held too.
  if (point.named || csvSeparator_ != 0) nameLines_.emplace(point.name, point.line);
  for (std::string& w : warnings) warnings_.push_back({point.line, std::move(w) + hint});
  points_.push_back(std::move(point));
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

PointFile ParsePointFile(std::string_view text, PointFileKind kind, LineFaults faults) {
  PointFileParser parser(kind, faults);
  std::vector<PointFileError> skipped;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    if (std::optional<PointFileError> fault = parser.AddLine(text.substr(begin, end - begin))) {
      if (faults == LineFaults::EndTheFile || fault->kind == PointFileError::Kind::Overflow) {
        return {{}, std::move(fault), {}, {}};
      }
      skipped.push_back(std::move(*fault));
    }
    begin = end + 1;
  }
  // Lines skipped and none taken: the skipped lines say what is wrong.
  if (!skipped.empty() && parser.Points().empty()) return {{}, std::nullopt, {}, std::move(skipped)};
  if (std::optional<PointFileError> fault = parser.Finish()) return {{}, std::move(fault), {}, {}};
  return {parser.TakePoints(), std::nullopt, parser.TakeWarnings(), std::move(skipped)};
}

}  // namespace calibration
