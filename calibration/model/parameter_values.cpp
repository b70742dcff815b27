/*
 * Builds a parameter set from named numbers, read either from a comma-separated list or from the
 * last JSON value of a report. Both readers look each name up to get an index, and that index
 * selects the field to write and the flag to raise in an array of names seen. A shared final check
 * turns the flags into a complete set or a fault. The first problem met ends the reading, so a
 * caller gets a whole set or a message, not a partly filled set.
 */
#include "calibration/model/parameter_values.hpp"

#include <array>

#include "calibration/model/grid_model.hpp"
#include "calibration/text/json_reader.hpp"
#include "calibration/text/point_file.hpp"
#include "calibration/text/typed_number.hpp"

namespace calibration {
namespace {

// There is no lower bound check: -1 from IndexOf would index before the table, so callers reject
// it first. Index 11 falls past the eleven axes and selects m2, the same split ParameterName
// makes.
double ParameterSet::*FieldOf(int index) { return index < AXIS_COUNT ? SEARCH_AXES[index].field : &ParameterSet::m2; }

// The index of `name` among the twelve, or -1.
int IndexOf(std::string_view name) {
  for (int k = 0; k < PARAMETER_COUNT; ++k) {
    if (ParameterName(k) == name) return k;
  }
  return -1;
}

ParameterValues Fault(std::string message) { return {std::nullopt, std::move(message)}; }

// The set once every name has its value; or the first name without one.
ParameterValues Complete(const std::array<bool, PARAMETER_COUNT>& given, const ParameterSet& set,
                         std::string_view where) {
  for (int k = 0; k < PARAMETER_COUNT; ++k) {
    if (!given[static_cast<std::size_t>(k)]) return Fault(std::string(where) + std::string(ParameterName(k)) + " is missing");
  }
  return {set, ""};
}

}  // namespace

std::string_view ParameterName(int index) { return index < AXIS_COUNT ? AXIS_NAMES[index] : "m2"; }

ParameterValues ParameterSetFromList(std::string_view list) {
  // The fields start at zero, which is also a legitimate value, so `given` is what tells an absent
  // name from one set to 0.
  ParameterSet set{};
  std::array<bool, PARAMETER_COUNT> given{};
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = list.find(',', begin);
    // For "dx1=25,dy1=-141" the first comma is at 6, giving "dx1=25", and the next part begins at
    // 7. An empty list or a trailing comma yields an empty part, which fails for want of '='.
    const std::string_view part = list.substr(begin, comma == std::string_view::npos ? list.npos : comma - begin);
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return Fault("expected NAME=VALUE, not " + QuoteField(part));
    const std::string_view name = part.substr(0, eq), value = part.substr(eq + 1);
    const int k = IndexOf(name);
    if (k < 0) return Fault(QuoteField(name) + ": unknown parameter");
    if (given[static_cast<std::size_t>(k)]) return Fault(std::string(name) + " is given twice");
    const TypedNumber n = ParseTypedNumber(value);
    if (value.empty() || n.status == TypedNumber::Status::Invalid) {
      return Fault(std::string(name) + ": not a number: " + QuoteField(value));
    }
    if (n.status == TypedNumber::Status::Overflow) {
      return Fault(std::string(name) + ": beyond the double range: " + QuoteField(value));
    }
    set.*FieldOf(k) = n.value;
    given[static_cast<std::size_t>(k)] = true;
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  return Complete(given, set, "");
}

ParameterValues ParameterSetFromReport(std::string_view text) {
  const JsonText json = ReadJson(text);
  if (json.fault) return Fault("line " + std::to_string(json.fault->line) + ": " + json.fault->message);
  const JsonValue* parameters = json.values.back().Find("parameters");
  if (parameters == nullptr || parameters->kind != JsonValue::Kind::Object) {
    return Fault("its last record holds no \"parameters\" object");
  }
  ParameterSet set{};
  std::array<bool, PARAMETER_COUNT> given{};
  for (const auto& [name, value] : parameters->members) {
    const int k = IndexOf(name);
    if (k < 0) return Fault("\"parameters\": " + QuoteField(name) + ": unknown parameter");
    // The name can be shown unquoted here because IndexOf has already matched it to a known one.
    if (value.kind != JsonValue::Kind::Number) return Fault("\"parameters\": " + name + " is not a number");
    set.*FieldOf(k) = value.number;
    given[static_cast<std::size_t>(k)] = true;
  }
  return Complete(given, set, "\"parameters\": ");
}

}  // namespace calibration
