#pragma once
// The control Y against its Gauss-Krueger zone, as a point file writes it:
// the zone number of an axial meridian, a Y written with the zone number in
// front (as many catalogues write it), and the reach of a zone's Y. Pure
// text and arithmetic on values as written; nothing here projects a point.
//
// The Y of this program is the easting with the 500,000 m false easting and
// no zone prefix (geodesy/gauss_kruger.hpp, PlanePoint): it is 500,000 m on
// the axial meridian and stays between 0 and 1,000,000 m across the zone. A
// catalogue that numbers its zones writes zone * 1,000,000 + Y: in the zone
// of axial meridian 39 (zone 7), 413265.2088 is written 7413265.2088, whose
// integer part is the zone number followed by six digits.
#include <optional>
#include <string>
#include <string_view>

namespace calibration {

// The 6-degree zones: zone n (1 to 60) runs from 6(n - 1) to 6n degrees east,
// its axial meridian is 6n - 3.
inline constexpr int ZONE_COUNT = 60;
inline constexpr double ZONE_WIDTH_DEGREES = 6;

// The zone number in front of the Y counts in units of this (metres).
inline constexpr double ZONE_PREFIX_UNIT = 1'000'000;

// The false easting of the control Y (metres): the Y of the axial meridian.
// The same value as the projection's geodesy::FALSE_EASTING (a test holds
// them equal; this layer does not include the projection).
inline constexpr double Y_FALSE_EASTING = 500'000;

// A control Y farther than this from the axial meridian (metres) lies in no
// part of the zone. The easting of a point within 4 degrees of its meridian
// (LONGITUDE_REACH_DEGREES, point_file.hpp) is at most that of the point on
// the equator 4 degrees off, where a degree of longitude is longest:
// l N cos B (1 + (a3 + a5 l^2) l^2) with N cos B = 6378245 m and the factor
// below 1.0009 at B = 0, about 445.7 km. A Y beyond 1,000 km is thus more
// than 550 km from the projection of any such point; on the equator only a
// point about 9 degrees from its meridian reaches it. (Sampled against the
// projection in tests/calibration/text/zone_easting_test.cpp.)
inline constexpr double ZONE_REACH_METRES = 1'000'000;

// The zone number of an axial meridian (degrees), 1 to 60: L0 = 6n - 3 for
// 0 < L0 < 360, and the same zone written west of Greenwich, L0 - 360, for
// -180 < L0 < 0 (-3 is zone 60, -171 zone 32). None for any other meridian
// (a 3-degree zone's, a local one's, a fraction).
std::optional<int> ZoneNumber(double meridianDegrees);

// The axial meridian of zone n (degrees east, 3 to 357).
inline int AxialMeridianOf(int zone) { return 6 * zone - 3; }

// The zone number that a Y written as text carries in front, 1 to 60: the
// text is digits with an optional fraction ("7413265.2088"; no sign, no
// exponent), and its integer part is the number followed by exactly six
// digits. None otherwise.
std::optional<int> PrefixedZone(std::string_view yText);

// The Y text without the zone number in front ("7413265.2088" ->
// "413265.2088", "7065000" -> "65000"), for a text of which PrefixedZone
// gives a zone. Its typed number is the value the Y would have had written
// without the prefix, to the last bit.
std::string WithoutZonePrefix(std::string_view yText);

// Whether a control Y (metres) lies more than ZONE_REACH_METRES from the
// axial meridian. Compared with the two limits, which are exact, so that no
// rounding moves the boundary and no value faults.
inline bool BeyondZoneReach(double y) {
  return y > Y_FALSE_EASTING + ZONE_REACH_METRES || y < Y_FALSE_EASTING - ZONE_REACH_METRES;
}

}  // namespace calibration
