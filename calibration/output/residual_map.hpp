#pragma once
// The residual map: an SVG drawing of control points in the Gauss–Krüger
// plane, northing up and easting right, each point with its name and its
// residual vector (the computed position minus the control position) drawn
// at an exaggeration chosen so that the largest one has a readable length.
// The largest residual of a fitted point is marked in the accent colour, the
// largest of a check point apart (a dashed ring, its own words); residual
// lengths are labelled in millimetres with one decimal. The title names the
// caller's subject (the point file and its zone); a scale bar for the map and
// one for the residuals, a legend, and the caller's caption lines
// (objective, combination, parameters) go below the map.
//
// The SVG is self-contained: no scripts, no links, no external fonts (the
// generic family sans-serif only), black and one accent colour on white, so
// it prints. Its <metadata> states the map's transform,
//   map x = left + (Y - eastMin) * scale,  map y = top + (northMax - X) * scale,
// with the exaggeration, so that a reader can take coordinates back off it.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace calibration {

// One point of the map. Coordinates in metres, SK-42 Gauss–Krüger.
struct MapPoint {
  std::string_view name;        // UTF-8; escaped for XML, ill-formed bytes shown as U+FFFD
  double controlX, controlY;    // the known northing and easting
  double computedX, computedY;  // the northing and easting the combination computes for it
  bool checkPoint;              // a check point (held out of the fit), drawn hollow
};

// A length of the form mantissa * 10^exponent, mantissa 1, 2 or 5: the
// lengths of scale bars and the exaggerations.
struct RoundLength {
  int mantissa;
  int exponent;
  double Value() const;
};

// The largest round length (1, 2 or 5 times a power of ten) not above v; v > 0 and finite.
RoundLength RoundDown(double v);

// The map's transform and its page, in SVG user units (0.25 mm each when
// printed at the stated size).
struct ResidualMapLayout {
  double northMax;      // the largest control northing X (m): the top of the points' box
  double eastMin;       // the least control easting Y (m): its left edge
  double left, top;     // map position of (eastMin, northMax)
  double scale;         // user units per metre of the plane
  RoundLength exaggeration;  // residuals are drawn at exaggeration * scale user units per metre
  // The fitted point of the largest residual (the first of equal ones), or
  // the number of points when none is fitted; its length (m), -1 for none.
  std::size_t largest;
  double largestResidual;
  // The same among the check points.
  std::size_t largestCheck;
  double largestCheckResidual;
  double frameBottom;   // the map frame's lower edge; bars, legend and caption follow
};

// The layout of the map for `points` (at least one).
ResidualMapLayout LayOutResidualMap(std::span<const MapPoint> points);

// The SVG document (UTF-8) of the residual map of `points` (at least one)
// with `subject` after "Residual map" in its title ("Residual map: <subject>";
// the title alone when empty) and `caption`, one text line each, below it.
std::string ResidualMapSvg(std::span<const MapPoint> points, std::string_view subject,
                           std::span<const std::string_view> caption);

}  // namespace calibration
