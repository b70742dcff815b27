#include "calibration/text/zone_easting.hpp"

#include <cmath>

namespace calibration {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of the easting after the zone number: 0 to 999,999 metres.
constexpr std::size_t EASTING_DIGITS = 6;

// The integer part of a Y written as digits with an optional fraction, or
// an empty view for any other writing.
std::string_view IntegerPart(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  const std::string_view integer = text.substr(0, i);
  if (i < text.size()) {
    if (text[i] != '.') return {};
    for (std::size_t k = i + 1; k < text.size(); ++k) {
      if (!IsDigit(text[k])) return {};
    }
  }
  return integer;
}

}  // namespace

std::optional<int> ZoneNumber(double meridianDegrees) {
  // Range first, so that the conversion to int is defined.
  if (!(meridianDegrees > -180 && meridianDegrees < 360) || std::floor(meridianDegrees) != meridianDegrees) {
    return std::nullopt;
  }
  int east = static_cast<int>(meridianDegrees);
  if (east < 0) east += 360;
  if (east == 0 || (east + 3) % 6 != 0) return std::nullopt;
  return (east + 3) / 6;
}

std::optional<int> PrefixedZone(std::string_view yText) {
  const std::string_view integer = IntegerPart(yText);
  if (integer.size() <= EASTING_DIGITS || integer.size() > EASTING_DIGITS + 2 || integer[0] == '0') {
    return std::nullopt;
  }
  int zone = 0;
  for (std::size_t i = 0; i + EASTING_DIGITS < integer.size(); ++i) zone = 10 * zone + (integer[i] - '0');
  if (zone > ZONE_COUNT) return std::nullopt;
  return zone;
}

std::string WithoutZonePrefix(std::string_view yText) {
  const std::size_t zoneDigits = IntegerPart(yText).size() - EASTING_DIGITS;
  std::string_view rest = yText.substr(zoneDigits);
  // Leading zeros of the easting dropped, one digit kept before the point.
  while (rest.size() > 1 && rest[0] == '0' && IsDigit(rest[1])) rest.remove_prefix(1);
  return std::string(rest);
}

}  // namespace calibration
