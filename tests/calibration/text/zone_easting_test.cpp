// The control Y against its zone: the zone numbers of axial meridians east
// and west of Greenwich, the zone number in front of a Y as catalogues write
// it and the Y without it, the false easting shared with the projection,
// and the zone's reach as a bound on the projection of every point within
// the longitude limit.
#include "calibration/text/zone_easting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "calibration/text/point_file.hpp"
#include "geodesy/gauss_kruger.hpp"

namespace calibration {
namespace {

TEST(ZoneEasting, ZoneNumberOfAnAxialMeridian) {
  const struct {
    double meridian;
    std::optional<int> zone;
  } cases[] = {
      {3, 1},    {39, 7},    {69, 12},   {177, 30},     {183, 31},          {189, 32},     {357, 60},
      {-3, 60},  {-171, 32}, {-177, 31}, {36, {}},      {37.5, {}},         {0, {}},       {360, {}},
      {363, {}}, {-180, {}}, {-183, {}}, {39.5, {}},    {1E308, {}},        {-1E308, {}},  {-0.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meridian);
    EXPECT_EQ(ZoneNumber(c.meridian), c.zone);
    if (c.zone) {
      EXPECT_EQ(ZoneNumber(AxialMeridianOf(*c.zone)), c.zone);
    }
  }
}

TEST(ZoneEasting, PrefixedZoneAndTheYWithoutIt) {
  const struct {
    const char* text;
    std::optional<int> zone;
    const char* without;  // when a zone is found
  } cases[] = {
      {"7413265.2088", 7, "413265.2088"},
      {"7413265", 7, "413265"},
      {"7413265.", 7, "413265."},
      {"12413265.5", 12, "413265.5"},
      {"60999999.999", 60, "999999.999"},
      {"1000000", 1, "0"},
      {"7065000.25", 7, "65000.25"},
      {"7000000.5", 7, "0.5"},
      {"413265.2088", {}, ""},    // six integer digits: no prefix
      {"61413265", {}, ""},       // no zone 61
      {"07413265", {}, ""},       // a leading zero
      {"123413265", {}, ""},      // nine integer digits
      {"+7413265", {}, ""},       // a sign
      {"7.4132652E6", {}, ""},    // an exponent
      {"7413265.2x", {}, ""},     // not a number
      {".5", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PrefixedZone(c.text), c.zone);
    if (c.zone) {
      EXPECT_EQ(WithoutZonePrefix(c.text), c.without);
    }
  }
}

TEST(ZoneEasting, FalseEastingIsTheProjections) {
  EXPECT_EQ(Y_FALSE_EASTING, static_cast<double>(geodesy::FALSE_EASTING));
  EXPECT_EQ(ZONE_PREFIX_UNIT, 2 * Y_FALSE_EASTING);  // a Y of the zone has six integer digits
}

TEST(ZoneEasting, BeyondZoneReach) {
  EXPECT_FALSE(BeyondZoneReach(500000));
  EXPECT_FALSE(BeyondZoneReach(1500000));
  EXPECT_FALSE(BeyondZoneReach(-500000));
  EXPECT_TRUE(BeyondZoneReach(std::nextafter(1500000.0, 2e6)));
  EXPECT_TRUE(BeyondZoneReach(std::nextafter(-500000.0, -1e6)));
  EXPECT_TRUE(BeyondZoneReach(1.7976931348623157e308));
  EXPECT_TRUE(BeyondZoneReach(-1.7976931348623157e308));
}

// The reach as a bound: the projection of every point within
// LONGITUDE_REACH_DEGREES of its meridian, sampled over the latitudes of
// both hemispheres, lies within 445.7 km of it, so a Y beyond the reach is
// more than 550 km from any of them; on the equator a point reaches 1,000 km
// only between 8.9 and 9 degrees from its meridian.
TEST(ZoneEasting, ReachBoundsEveryPointNearItsMeridian) {
  constexpr double SAMPLED_MAX_METRES = 445'700;  // the header's figure
  double largest = 0;
  for (int b = -89; b <= 89; ++b) {
    const double lat = b;
    const geodesy::DmsAngle latDms{lat, 0, 0};
    for (int k = -40; k <= 40; ++k) {
      const double seconds = k * LONGITUDE_REACH_DEGREES * 3600 / 40;  // -4 to 4 degrees
      const geodesy::PlanePoint p = geodesy::GaussKruger(lat, latDms, {0, 0, seconds}, 0);
      largest = std::fmax(largest, std::fabs(p.Y - Y_FALSE_EASTING));
    }
  }
  EXPECT_LT(largest, SAMPLED_MAX_METRES);
  EXPECT_GT(largest, SAMPLED_MAX_METRES - 100);  // the bound is tight: the equator at 4 degrees
  EXPECT_GT(ZONE_REACH_METRES - SAMPLED_MAX_METRES, 550'000);
  const auto eastingOnTheEquator = [](double degrees) {
    return geodesy::GaussKruger(0, {0, 0, 0}, {degrees, 0, 0}, 0).Y - Y_FALSE_EASTING;
  };
  EXPECT_LT(eastingOnTheEquator(8.9), ZONE_REACH_METRES);
  EXPECT_GT(eastingOnTheEquator(9), ZONE_REACH_METRES);
}

}  // namespace
}  // namespace calibration
