#pragma once
// The point typed by the user and the point derived from it, as the searches
// take it.

namespace calibration {

// The values typed by the user and the point derived from them.
struct CalibrationInput {
  double latDegrees, latMinutes, latSeconds;  // WGS-84 latitude parts (deg, arc-min, arc-sec)
  double lonDegrees, lonMinutes, lonSeconds;  // WGS-84 longitude parts (deg, arc-min, arc-sec)
  double axialMeridian;                       // L0 of the Gauss-Krueger zone (degrees)
  double height;                              // height above the WGS-84 ellipsoid (metres)
  double controlX;                            // known SK-42 northing (metres)
  double controlY;                            // known SK-42 easting with 500000 false easting (metres)
  double Bw;                                  // WGS-84 latitude (radians)
  double Lw;                                  // WGS-84 longitude (radians)
};

// Fills the derived fields: decimal degrees as (seconds / 60 + minutes) / 60
// + degrees, then radians.
void DerivePoint(CalibrationInput& input);

}  // namespace calibration
