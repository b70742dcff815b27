// Gauss-Krueger series for the Krassovsky ellipsoid: worked examples at the
// centimetre they are quoted with, the exact properties of the axial
// meridian and the equator, the hemispheres and sides of the zone, and
// full-precision values from an independent high-precision evaluation.
#include <gtest/gtest.h>

#include "geodesy/gauss_kruger.hpp"

namespace geodesy {
namespace {

constexpr double FALSE_EASTING = 500000.0;  // metres

// Quoted to two decimals: half a centimetre.
constexpr double QUOTED_CENTIMETRE_TOL = 0.005;  // metres

TEST(GaussKruger, AxialMeridianQuotedExample) {
  const PlanePoint p = GaussKruger(55.0, {55, 0, 0}, {39, 0, 0}, 39.0);
  EXPECT_NEAR(p.X, 6097337.38, QUOTED_CENTIMETRE_TOL);
  EXPECT_EQ(p.Y, FALSE_EASTING);
}

TEST(GaussKruger, TwoDegreesWestQuotedExample) {
  const PlanePoint p = GaussKruger(55.0, {55, 0, 0}, {37, 0, 0}, 39.0);
  EXPECT_NEAR(p.X, 6099167.42, QUOTED_CENTIMETRE_TOL);
  EXPECT_NEAR(p.Y, 372018.49, QUOTED_CENTIMETRE_TOL);
}

// l = 0 exactly whenever the longitude's parts meet the axial meridian, also
// for a fractional meridian (38.5 is met by 38 deg 30'), so Y is exactly
// the false easting.
TEST(GaussKruger, OnAxialMeridianEastingIsExactlyFalseEasting) {
  const struct {
    double lat;
    DmsAngle latDms, lonDms;
    double L0;
  } cases[] = {
      {55.0, {55, 0, 0}, {39, 0, 0}, 39.0},
      {60.25, {60, 15, 0}, {33, 0, 0}, 33.0},
      {-33.5, {-33, -30, 0}, {153, 0, 0}, 153.0},
      {52.0, {52, 0, 0}, {38, 30, 0}, 38.5},
      {47.25, {47, 15, 0}, {27, 15, 0}, 27.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.L0);
    EXPECT_EQ(GaussKruger(c.lat, c.latDms, c.lonDms, c.L0).Y, FALSE_EASTING);
  }
}

TEST(GaussKruger, WestOfMeridianBelowFalseEastingEastAbove) {
  for (const double lat : {-40.0, 5.0, 55.0, 70.0}) {
    const DmsAngle latDms{lat, 0, 0};
    SCOPED_TRACE(lat);
    EXPECT_LT(GaussKruger(lat, latDms, {38, 59, 59.9}, 39.0).Y, FALSE_EASTING);
    EXPECT_LT(GaussKruger(lat, latDms, {36, 0, 0}, 39.0).Y, FALSE_EASTING);
    EXPECT_GT(GaussKruger(lat, latDms, {39, 0, 0.1}, 39.0).Y, FALSE_EASTING);
    EXPECT_GT(GaussKruger(lat, latDms, {42, 0, 0}, 39.0).Y, FALSE_EASTING);
  }
}

// sinB = 0 and B'' = 0: the northing vanishes whatever l is.
TEST(GaussKruger, EquatorNorthingIsZero) {
  for (const DmsAngle lon : {DmsAngle{39, 0, 0}, DmsAngle{36, 0, 0}, DmsAngle{41, 59, 59.5}}) {
    const PlanePoint p = GaussKruger(0.0, {0, 0, 0}, lon, 39.0);
    EXPECT_EQ(p.X, 0.0);
  }
}

// All latitude parts negative: the northing is negative and mirrors the
// northern one; the easting does not depend on the hemisphere.
constexpr double MIRROR_METRE_TOL = 1e-9;  // metres

TEST(GaussKruger, SouthernHemisphereMirrorsNorthing) {
  const struct {
    double lat;
    DmsAngle latDms;
  } cases[] = {{33.86944444444445, {33, 52, 10}}, {55.0, {55, 0, 0}}, {0.5, {0, 30, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lat);
    const DmsAngle south{-c.latDms.degrees, -c.latDms.minutes, -c.latDms.seconds};
    const PlanePoint n = GaussKruger(c.lat, c.latDms, {151, 12, 30}, 153.0);
    const PlanePoint s = GaussKruger(-c.lat, south, {151, 12, 30}, 153.0);
    EXPECT_LT(s.X, 0.0);
    EXPECT_NEAR(s.X, -n.X, MIRROR_METRE_TOL);
    EXPECT_NEAR(s.Y, n.Y, MIRROR_METRE_TOL);
  }
}

// ---------------------------------------------------------------------------
// Full precision against an independent evaluation in 256-bit arithmetic.
// Table produced by: python3 tests/tools/reference.py gauss_kruger
// Three degrees off the axial meridian the a5 term moves Y by about 36 mm
// and the a6 term moves X by about 0.6 mm; a wrong sign on either, or any
// slip in a coefficient that moves X or Y by more than 0.01 micrometre,
// fails here. The tolerance allows for a few units in the last place of X.
constexpr double REFERENCE_METRE_TOL = 1e-8;  // metres

struct ReferenceCase {
  const char* name;
  double lat;  // degrees
  DmsAngle latDms, lonDms;
  double L0;    // degrees
  double X, Y;  // metres
};

const ReferenceCase REFERENCE_CASES[] = {
    {"AxialMeridian55", 55.0, {55, 0, 0}, {39, 0, 0}, 39, 6097337.37645269372, 500000.000000000000},
    {"TwoDegreesWest55", 55.0, {55, 0, 0}, {37, 0, 0}, 39, 6099167.42447677162, 372018.487307486823},
    {"ThreeDegreesEast", 55.755694444444444, {55, 45, 20.5}, {42, 0, 0}, 39, 6185547.87084346358, 688328.954164013267},
    {"ThreeDegreesWestNorth", 60.25, {60, 15, 0}, {33, 0, 0}, 36, 6685819.99887907505, 333900.369074316812},
    {"ThreeDegreesWestFractionalSeconds", 47.20940972222222, {47, 12, 33.875}, {27, 59, 59.999}, 31, 5234988.21509994566, 272729.103056086809},
    {"MidLatitudeEast", 45.50423611111111, {45, 30, 15.25}, {40, 15, 30}, 39, 5041842.90786772687, 598343.038839256857},
    {"FractionalAxialMeridian", 52.168055555555554, {52, 10, 5}, {36, 20, 40}, 37.25, 5782531.35182363540, 438041.001802199695},
    {"SouthernHemisphere", -33.86944444444445, {-33, -52, -10}, {151, 12, 30}, 153, -3750691.58298201347, 334211.354446397279},
    {"LowLatitude", 5.5, {5, 30, 0}, {100, 30, 0}, 99, 608396.742011265713, 666237.193845697213},
    {"FarNorthThreeDegreesEast", 70.0958675, {70, 5, 45.123}, {72, 0, 0}, 69, 7782618.17565429769, 613995.091266339528},
};

TEST(GaussKruger, FullPrecisionAgainstIndependentEvaluation) {
  for (const ReferenceCase& c : REFERENCE_CASES) {
    SCOPED_TRACE(c.name);
    const PlanePoint p = GaussKruger(c.lat, c.latDms, c.lonDms, c.L0);
    EXPECT_NEAR(p.X, c.X, REFERENCE_METRE_TOL);
    EXPECT_NEAR(p.Y, c.Y, REFERENCE_METRE_TOL);
  }
}

}  // namespace
}  // namespace geodesy
