#pragma once
// The console dialogue: ten prompts with one typed number each, the point in
// decimal degrees and radians, the grid search, and the closing wait.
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

class LineSink;

// The search run after the tenth value: writes the result lines and the report.
using SearchFunction = void (*)(const CalibrationInput& input, LineSink& out);

// The whole run on standard input and output; returns the exit status (0).
// Every failure ends the process through the failure report instead.
// `search` is the grid search; tests pass a short one.
int RunDialogue(const char* argv0, SearchFunction search);

}  // namespace calibration
