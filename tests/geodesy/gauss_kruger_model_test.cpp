// The projection's local model held to what it claims, as inclusions: the
// remainder bound against the projection's own series at displacements up
// to the bound's domain, the jets (value, gradient, Hessian) against finite
// differences, and the majorants MX, MY against the series evaluated on the
// complex polydisc, for reference points across latitudes, on and off the
// axial meridian, in both hemispheres.
//
// The reference is the real function the model expands, evaluated in the
// extended type without the held doubles of a line:
//   X(B, L) = MERIDIAN_ARC_RADIUS 3600 B / rho - F(beta, l),
//   Y(B, L) = FALSE_EASTING + G(beta, l),
// beta = B DEG_TO_RAD, l = (L - L0) 3600 / rho, with F and G the series'
// own terms (gauss_kruger.hpp). Every tolerance below covers only the
// rounding of the comparison itself and is derived beside its case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <optional>
#include <random>

#include "geodesy/gauss_kruger.hpp"
#include "geodesy/gauss_kruger_model.hpp"

namespace geodesy {
namespace {

// The reference points (degrees): latitudes from the equator to 88 deg in
// both hemispheres, longitudes on the axial meridian and 3 and 6 deg off it,
// east and west, in the eastern and the western hemisphere.
struct ReferencePoint {
  const char* name;
  double B, L, L0;
};

const ReferencePoint REFERENCE_POINTS[] = {
    {"equator, on the meridian", 0.0, 39.0, 39.0},
    {"equator, 3 deg east", 0.0, 42.0, 39.0},
    {"30 N, 6 deg west", 30.0, 33.0, 39.0},
    {"55 N, on the meridian", 55.0, 39.0, 39.0},
    {"55 N, 3 deg west", 55.7555556, 36.0, 39.0},
    {"55 N, 6 deg east", 55.0, 45.0, 39.0},
    {"80 N, 3 deg east", 80.0, 42.0, 39.0},
    {"88 N, 6 deg west", 88.0, 33.0, 39.0},
    {"45 S, 3 deg east, western hemisphere", -45.0, -78.0, -81.0},
    {"45 S, on the meridian, western hemisphere", -45.25, -81.0, -81.0},
    {"88 S, 6 deg east", -88.0, 24.0, 18.0},
    {"89.5 N, on the meridian", 89.5, 39.0, 39.0},
    {"89.9 N, 6 deg west", 89.9, 33.0, 39.0},
    {"89.9 S, 6 deg east", -89.9, 45.0, 39.0},
};

// The projection's coordinates at a point (metres), in the extended type.
struct Plane {
  Real X, Y;
};

Real ArcOf(Real B) { return MERIDIAN_ARC_RADIUS * (B * SECONDS_PER_DEGREE) / RHO_PROJECTION; }
Real BetaOf(Real B) { return B * DEG_TO_RAD; }
Real ElOf(Real L, double L0) { return (L - L0) * SECONDS_PER_DEGREE / RHO_PROJECTION; }

// F and G of the series at (beta, l) radians, on any type with the
// extended type's arithmetic.
template <class T>
struct SeriesTerms {
  T F, G;
};
template <class T>
SeriesTerms<T> SeriesAt(const T& sinB, const T& cosB, const T& l) {
  const GaussKrugerCoefficients<T> k = GaussKrugerCoefficientsOf(cosB * cosB);
  const T l2 = l * l;
  return {NorthingSeriesTerm(k, sinB, cosB, l2), EastingSeriesTerm(k, cosB, l, l2)};
}

Plane ProjectAt(Real B, Real L, double L0) {
  const Real beta = BetaOf(B);
  const SeriesTerms<Real> s = SeriesAt(std::sin(beta), std::cos(beta), ElOf(L, L0));
  return {ArcOf(B) - s.F, FALSE_EASTING + s.G};
}

// 2^-64, a unit of the extended type's rounding.
constexpr Real EXT_UNIT = 0x1p-64L;

// Rounding of one evaluation of the reference or of the model's polynomial:
// fewer than 64 operations, each rounding by a unit a term no larger than
// `magnitude`; the inputs B, L themselves carry a unit of their size, moved
// through the slope.
Real EvaluationTolerance(Real magnitude, Real slope, Real inputs) {
  return 64 * EXT_UNIT * magnitude + 2 * EXT_UNIT * inputs * slope;
}

// The sum of the moduli of a form's terms at (u, w).
Real TermsOf(const QuadraticForm& q, Real u, Real w) {
  return std::fabs(q.value) + std::fabs(q.du * u) + std::fabs(q.dw * w) +
         (std::fabs(q.duu) * u * u + 2 * std::fabs(q.duw * u * w) + std::fabs(q.dww) * w * w) / 2;
}

// ---------------------------------------------------------------------------
// Remainder bound: for each reference point, displacements s = |dbeta| + |dl|
// from 1e-6 to 0.45 rad (the bound answers below 1/2) in eight directions,
// |X - T2 X| + |Y - T2 Y| <= RemainderBound + the rounding of the comparison.
TEST(ProjectionModelRemainder, ExactProjectionWithinBound) {
  const Real sizes[] = {1e-6L, 1e-5L, 1e-4L, 1e-3L, 1e-2L, 0.05L, 0.1L, 0.2L, 0.3L, 0.45L};
  // Share of s in beta, and the signs: along each axis and both diagonals.
  const Real shares[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {0.5L, 0.5L}, {-0.5L, 0.5L},
                            {0.25L, -0.75L}, {-0.7L, -0.3L}};
  const Real degPerBeta = 1 / DEG_TO_RAD, degPerL = RHO_PROJECTION / SECONDS_PER_DEGREE;
  double worst = 0, worstSmall = 0;
  for (const ReferencePoint& p : REFERENCE_POINTS) {
    SCOPED_TRACE(p.name);
    const ProjectionModel m = ModelProjection(p.B, p.L, p.L0);
    for (const Real s : sizes) {
      for (const auto& share : shares) {
        const Real u = share[0] * s * degPerBeta, w = share[1] * s * degPerL;
        const std::optional<Real> bound = RemainderBound(m, u, w);
        ASSERT_TRUE(bound.has_value()) << static_cast<double>(s);
        const Plane exact = ProjectAt(p.B + u, p.L + w, p.L0);
        const Real error = std::fabs(exact.X - m.X.At(u, w)) + std::fabs(exact.Y - m.Y.At(u, w));
        // Both sides: the series' terms are at most MX, MY on the polydisc
        // (s < 1/2), the arc at most its own size; the model's polynomial
        // is a sum of its terms.
        const Real magX = std::fabs(ArcOf(p.B + u)) + m.MX + TermsOf(m.X, u, w);
        const Real magY = FALSE_EASTING + m.MY + TermsOf(m.Y, u, w);
        const Real slope = std::fabs(m.X.du) + std::fabs(m.X.dw) + std::fabs(m.Y.du) + std::fabs(m.Y.dw) +
                           (m.MX + m.MY) * DEG_TO_RAD;
        const Real tol = EvaluationTolerance(magX + magY, slope, std::fabs(p.B) + std::fabs(p.L) + s * degPerL);
        EXPECT_LE(error, *bound + tol) << "s " << static_cast<double>(s) << " u " << static_cast<double>(u)
                                       << " w " << static_cast<double>(w) << " bound "
                                       << static_cast<double>(*bound) << " tolerance " << static_cast<double>(tol);
        const double ratio = static_cast<double>(error / *bound);
        worst = std::max(worst, ratio);
        if (s <= 1e-3L) worstSmall = std::max(worstSmall, ratio);
      }
    }
  }
  std::printf("largest |f - T2 f| / bound: %.3g (s <= 1e-3 rad: %.3g)\n", worst, worstSmall);
}

// The bound answers only inside its domain, s < 1/2, and is of third order.
TEST(ProjectionModelRemainder, DomainAndOrder) {
  const ProjectionModel m = ModelProjection(55.0, 37.0, 39.0);
  const Real degPerBeta = 1 / DEG_TO_RAD;
  EXPECT_FALSE(RemainderBound(m, 0.5L * degPerBeta, 0).has_value());
  EXPECT_FALSE(RemainderBound(m, 0.25L * degPerBeta, -0.25L * RHO_PROJECTION / SECONDS_PER_DEGREE).has_value());
  EXPECT_TRUE(RemainderBound(m, 0.49L * degPerBeta, 0).has_value());
  EXPECT_EQ(*RemainderBound(m, 0, 0), 0);
  const Real small = *RemainderBound(m, 1e-4L * degPerBeta, 0), tenth = *RemainderBound(m, 1e-5L * degPerBeta, 0);
  // Third order: the cubic terms lead at small displacements.
  EXPECT_NEAR(static_cast<double>(small / tenth), 1000, 1);
}

// The remainder's own coefficients make the bound far tighter than
// Cauchy's estimate alone, M s^3 / (1 - s), most of all near the poles,
// where a set spreads over a hundredth of a radian in longitude.
TEST(ProjectionModelRemainder, TighterThanTheCauchyEstimate) {
  const struct {
    double B, L, L0;
    Real du, dw;  // degrees
    Real atMost;  // metres
  } cases[] = {
      {55.0, 37.0, 39.0, 3e-4L, 6e-4L, 1e-8L},
      {89.5, 45.0, 39.0, 3e-4L, 0.042L, 2e-5L},
      {-89.9, 33.0, 39.0, 3e-4L, 0.21L, 5e-4L},
  };
  for (const auto& c : cases) {
    const ProjectionModel m = ModelProjection(c.B, c.L, c.L0);
    const Real s = c.du * DEG_TO_RAD + c.dw * SECONDS_PER_DEGREE / RHO_PROJECTION;
    const Real cauchy = (m.MX + m.MY) * s * s * s / (1 - s);
    const Real bound = *RemainderBound(m, c.du, c.dw);
    EXPECT_LE(bound, c.atMost) << c.B;
    EXPECT_LT(bound, cauchy / 50) << c.B;
  }
}

// The reference is the projection: where the latitude and longitude are
// whole degrees, minutes and seconds, GaussKruger (which holds beta, l, X
// and Y as doubles) agrees with it to those holdings: beta and l within
// 2^-53 of themselves move the series by at most (MX + MY) 2^-53 (|beta|
// + |l|) (Cauchy: a slope at most M), and X, Y0, Y each hold half a unit of
// a double of size below 1e7 m: 2 * 1e7 * 2^-53 < 3e-9 m.
TEST(ProjectionModelRemainder, ReferenceIsTheProjection) {
  const struct {
    DmsAngle lat, lon;
    double L0;
  } cases[] = {
      {{55, 0, 0}, {37, 0, 0}, 39.0},     {{0, 0, 0}, {42, 0, 0}, 39.0},
      {{-45, -15, 0}, {-78, 0, 0}, -81.0}, {{80, 30, 0}, {45, 0, 0}, 39.0},
      {{88, 0, 0}, {33, 0, 0}, 39.0},      {{30, 0, 36}, {33, 0, 0}, 39.0},
  };
  for (const auto& c : cases) {
    const double B = c.lat.degrees + c.lat.minutes / 60 + c.lat.seconds / 3600;
    const double L = c.lon.degrees + c.lon.minutes / 60 + c.lon.seconds / 3600;
    SCOPED_TRACE(B);
    const PlanePoint p = GaussKruger(B, c.lat, c.lon, c.L0);
    const Plane ref = ProjectAt(B, L, c.L0);
    const ProjectionModel m = ModelProjection(B, L, c.L0);
    const Real held = (m.MX + m.MY) * 0x1p-53L * (std::fabs(BetaOf(B)) + std::fabs(ElOf(L, c.L0)) + 1) + 3e-9L;
    EXPECT_LE(std::fabs(p.X - ref.X), held);
    EXPECT_LE(std::fabs(p.Y - ref.Y), held);
  }
}

// ---------------------------------------------------------------------------
// Jets against finite differences of the reference, in the radian variables
// beta and l. With the Taylor coefficients c_ij of f at the point (|c_ij| <=
// M on the unit polydisc, Cauchy) and a step h < 1/10:
//   (f(h) - f(-h)) / 2h = c_10 + sum_{i odd >= 3} c_i0 h^(i-1): off by <= M h^2 / (1 - h^2);
//   (f(h) - 2 f + f(-h)) / h^2 = 2 c_20 + 2 sum_{i even >= 4} c_i0 h^(i-2): <= 2 M h^2 / (1 - h^2);
//   mixed (f(h,h) - f(h,-h) - f(-h,h) + f(-h,-h)) / 4h^2 = c_11 + sum over odd i, j
//   with i + j >= 4 of c_ij h^(i+j-2): <= 2 M h^2 / (1 - h^2)^2.
// Each value of f carries the evaluation's rounding eps, which the
// differences divide by h (first) or h^2 / 4 (second) or h^2 (mixed).
// The model's per-degree jets are the radian ones times DEG_TO_RAD (beta)
// and 3600/rho (l).
TEST(ProjectionModelJets, MatchFiniteDifferences) {
  const Real dB = DEG_TO_RAD, dL = SECONDS_PER_DEGREE / RHO_PROJECTION;
  for (const ReferencePoint& p : REFERENCE_POINTS) {
    SCOPED_TRACE(p.name);
    const ProjectionModel m = ModelProjection(p.B, p.L, p.L0);
    // The coordinate c (0: X, 1: Y) at radian displacements (a, b).
    const auto f = [&](int c, Real a, Real b) {
      const Plane q = ProjectAt(p.B + a / dB, p.L + b / dL, p.L0);
      return c == 0 ? q.X : q.Y;
    };
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(c == 0 ? "X" : "Y");
      const QuadraticForm& q = c == 0 ? m.X : m.Y;
      const Real M = c == 0 ? m.MX : m.MY;
      const Real slope = std::fabs(q.du) + std::fabs(q.dw);
      const Real eps = EvaluationTolerance(std::fabs(q.value) + (c == 0 ? m.MX : FALSE_EASTING + m.MY), slope,
                                           std::fabs(p.B) + std::fabs(p.L) + 1);
      // Value: one evaluation on each side.
      EXPECT_LE(std::fabs(q.value - f(c, 0, 0)), 2 * eps);
      // Gradient, h = 1e-6 rad: truncation M 1e-12, rounding eps / h.
      const Real h1 = 1e-6L;
      const Real tol1 = M * h1 * h1 / (1 - h1 * h1) + eps / h1;
      const Real gBeta = (f(c, h1, 0) - f(c, -h1, 0)) / (2 * h1);
      const Real gL = (f(c, 0, h1) - f(c, 0, -h1)) / (2 * h1);
      EXPECT_LE(std::fabs(q.du / dB - gBeta), tol1 + 1e-15L * std::fabs(gBeta));
      EXPECT_LE(std::fabs(q.dw / dL - gL), tol1 + 1e-15L * std::fabs(gL));
      // Hessian, h = 3e-5 rad: truncation 2 M h^2 / (1 - h^2)^2, rounding 4 eps / h^2.
      const Real h2 = 3e-5L;
      const Real tol2 = 2 * M * h2 * h2 / ((1 - h2 * h2) * (1 - h2 * h2)) + 4 * eps / (h2 * h2);
      const Real f0 = f(c, 0, 0);
      const Real hBB = (f(c, h2, 0) - 2 * f0 + f(c, -h2, 0)) / (h2 * h2);
      const Real hLL = (f(c, 0, h2) - 2 * f0 + f(c, 0, -h2)) / (h2 * h2);
      const Real hBL = (f(c, h2, h2) - f(c, h2, -h2) - f(c, -h2, h2) + f(c, -h2, -h2)) / (4 * h2 * h2);
      EXPECT_LE(std::fabs(q.duu / (dB * dB) - hBB), tol2 + 1e-15L * std::fabs(hBB));
      EXPECT_LE(std::fabs(q.dww / (dL * dL) - hLL), tol2 + 1e-15L * std::fabs(hLL));
      EXPECT_LE(std::fabs(q.duw / (dB * dL) - hBL), tol2 + 1e-15L * std::fabs(hBL));
    }
  }
}

// ---------------------------------------------------------------------------
// Majorants: |F| <= MX and |G| <= MY on the polydisc |beta - beta*| <= 1,
// |l - l*| <= 1, sampled on circles of radius 1/2 and 1 in each variable
// (the maximum of an analytic function's modulus lies on the torus of radius
// 1). The complex evaluation runs the series' own terms; each of its fewer
// than 64 operations rounds by a few units a term whose modulus is at most
// the majorant's matching term, so it is off by less than 2^-56 of the
// majorant.
struct Complex {
  std::complex<Real> z;
};
Complex operator+(const Complex& a, const Complex& b) { return {a.z + b.z}; }
Complex operator-(const Complex& a, const Complex& b) { return {a.z - b.z}; }
Complex operator*(const Complex& a, const Complex& b) { return {a.z * b.z}; }
Complex operator*(Real k, const Complex& a) { return {k * a.z}; }
Complex operator+(Real k, const Complex& a) { return {k + a.z}; }
Complex operator-(Real k, const Complex& a) { return {k - a.z}; }
Complex operator-(const Complex& a, Real k) { return {a.z - k}; }

TEST(ProjectionModelMajorants, BoundTheSeriesOnThePolydisc) {
  constexpr int STEPS = 48;
  const Real tol = 0x1p-56L;
  double looseX = 0, looseY = 0, tightX = 1e300, tightY = 1e300;
  for (const ReferencePoint& p : REFERENCE_POINTS) {
    SCOPED_TRACE(p.name);
    const ProjectionModel m = ModelProjection(p.B, p.L, p.L0);
    const Real beta0 = BetaOf(p.B), l0 = ElOf(p.L, p.L0);
    Real maxF = 0, maxG = 0;
    for (const Real r : {0.5L, 1.0L}) {
      for (int i = 0; i < STEPS; ++i) {
        for (int j = 0; j < STEPS; ++j) {
          const Real a = 2 * std::numbers::pi_v<Real> * i / STEPS, b = 2 * std::numbers::pi_v<Real> * j / STEPS;
          const std::complex<Real> beta = beta0 + std::polar(r, a), l = l0 + std::polar(r, b);
          const SeriesTerms<Complex> s = SeriesAt(Complex{std::sin(beta)}, Complex{std::cos(beta)}, Complex{l});
          maxF = std::max(maxF, std::abs(s.F.z));
          maxG = std::max(maxG, std::abs(s.G.z));
        }
      }
    }
    EXPECT_LE(maxF, m.MX * (1 + tol));
    EXPECT_LE(maxG, m.MY * (1 + tol));
    looseX = std::max(looseX, static_cast<double>(m.MX / maxF));
    looseY = std::max(looseY, static_cast<double>(m.MY / maxG));
    tightX = std::min(tightX, static_cast<double>(m.MX / maxF));
    tightY = std::min(tightY, static_cast<double>(m.MY / maxG));
  }
  std::printf("MX / max|F| from %.3g to %.3g, MY / max|G| from %.3g to %.3g\n", tightX, looseX, tightY, looseY);
}

// The majorant series' sums SX, SY bound the sums of the moduli of F's and
// G's Taylor coefficients about the reference (which the coefficients'
// rounding is taken in proportion to). The coefficients c_ij come from the
// discrete Fourier transform of the series on the torus of radius 1, 48
// points a circle: that gives c_ij plus the coefficients of orders 48 and
// more, which for these entire functions of a sine and cosine (coefficients
// within 1/k! times a bounded factor) lie far below the rounding of the
// transform, 2^-56 of the largest modulus for each of its 48^2 terms.
TEST(ProjectionModelMajorants, SumsBoundTheTaylorCoefficients) {
  constexpr int STEPS = 48;
  double loosest = 0, tightest = 1e300;
  std::complex<Real> roots[STEPS];
  for (int i = 0; i < STEPS; ++i) roots[i] = std::polar(Real{1}, 2 * std::numbers::pi_v<Real> * i / STEPS);
  for (const ReferencePoint& p : REFERENCE_POINTS) {
    SCOPED_TRACE(p.name);
    const ProjectionModel m = ModelProjection(p.B, p.L, p.L0);
    const Real beta0 = BetaOf(p.B), l0 = ElOf(p.L, p.L0);
    std::complex<Real> F[STEPS][STEPS], G[STEPS][STEPS];
    Real largestF = 0, largestG = 0;
    for (int a = 0; a < STEPS; ++a) {
      for (int b = 0; b < STEPS; ++b) {
        const std::complex<Real> beta = beta0 + roots[a], l = l0 + roots[b];
        const SeriesTerms<Complex> s = SeriesAt(Complex{std::sin(beta)}, Complex{std::cos(beta)}, Complex{l});
        F[a][b] = s.F.z;
        G[a][b] = s.G.z;
        largestF = std::max(largestF, std::abs(s.F.z));
        largestG = std::max(largestG, std::abs(s.G.z));
      }
    }
    Real sumF = 0, sumG = 0;
    for (int i = 0; i < STEPS; ++i) {
      for (int j = 0; j < STEPS; ++j) {
        std::complex<Real> cF = 0, cG = 0;
        for (int a = 0; a < STEPS; ++a) {
          for (int b = 0; b < STEPS; ++b) {
            const std::complex<Real> w = std::conj(roots[(i * a) % STEPS] * roots[(j * b) % STEPS]);
            cF += F[a][b] * w;
            cG += G[a][b] * w;
          }
        }
        sumF += std::abs(cF) / (STEPS * STEPS);
        sumG += std::abs(cG) / (STEPS * STEPS);
      }
    }
    EXPECT_LE(sumF, m.SX + STEPS * STEPS * 0x1p-56L * largestF);
    EXPECT_LE(sumG, m.SY + STEPS * STEPS * 0x1p-56L * largestG);
    loosest = std::max({loosest, static_cast<double>(m.SX / sumF), static_cast<double>(m.SY / sumG)});
    tightest = std::min({tightest, static_cast<double>(m.SX / sumF), static_cast<double>(m.SY / sumG)});
  }
  std::printf("majorant sum / sum of coefficient moduli from %.3g to %.3g\n", tightest, loosest);
}

// ---------------------------------------------------------------------------
// The slope bound against central differences of the projection at points
// sampled in boxes from 1e-4 to 10 degrees about each reference point. By
// the mean value theorem a difference of the real function is a slope at a
// point between, inside the box, so it never exceeds the bound; the
// evaluations' own rounding enters divided by the step. The reference
// (ProjectAt) rounds as EvaluationTolerance states; GaussKruger, which
// holds beta, l, X, Y0 and Y as doubles, also by the holdings: beta and l
// within 2^-53 of themselves move the series by at most twice the
// majorants times that (Cauchy's estimate within the half polydisc), and
// the three held coordinates below 1e7 m by 2 * 1e7 * 2^-53 < 3e-9 m.
DmsAngle DmsOf(double v) {
  const double degrees = std::trunc(v);
  const Real frac60 = (Real{v} - degrees) * 60;
  const Real minutes = std::trunc(frac60);
  return {degrees, static_cast<double>(minutes), static_cast<double>((frac60 - minutes) * 60)};
}

TEST(ProjectionModelSlopes, CentralDifferencesWithinTheSlopeBound) {
  const Real sizes[] = {1e-4L, 1e-2L, 0.5L, 5, 10};  // degrees
  std::mt19937_64 random(11);
  std::uniform_real_distribution<Real> unit(-1, 1);
  double worstB = 0, worstL = 0;
  for (const ReferencePoint& p : REFERENCE_POINTS) {
    SCOPED_TRACE(p.name);
    const ProjectionModel m = ModelProjection(p.B, p.L, p.L0);
    for (const Real size : sizes) {
      const std::optional<ProjectionSlopes> bound = SlopeBound(m, size, size);
      ASSERT_TRUE(bound.has_value()) << static_cast<double>(size);
      const Real h = std::min<Real>(1e-5L, size / 8);
      for (int i = 0; i < 200; ++i) {
        // Corners first, then anywhere in the box less a step.
        const Real su = i < 4 ? (i & 1 ? 1 : -1) : unit(random), sw = i < 4 ? (i & 2 ? 1 : -1) : unit(random);
        const double B = static_cast<double>(p.B + su * (size - h)), L = static_cast<double>(p.L + sw * (size - h));
        const double Bu = static_cast<double>(B + h), Bd = static_cast<double>(B - h);
        const double Lu = static_cast<double>(L + h), Ld = static_cast<double>(L - h);
        const Plane eB[2] = {ProjectAt(Bu, L, p.L0), ProjectAt(Bd, L, p.L0)};
        const Plane eL[2] = {ProjectAt(B, Lu, p.L0), ProjectAt(B, Ld, p.L0)};
        const Real dB = (std::fabs(eB[0].X - eB[1].X) + std::fabs(eB[0].Y - eB[1].Y)) / (Real{Bu} - Bd);
        const Real dL = (std::fabs(eL[0].X - eL[1].X) + std::fabs(eL[0].Y - eL[1].Y)) / (Real{Lu} - Ld);
        const Real magnitude = std::fabs(eB[0].X) + std::fabs(eB[0].Y) + m.MX + m.MY;
        const Real inputs = std::fabs(p.B) + std::fabs(p.L) + 2 * size;
        const Real eps = EvaluationTolerance(magnitude, bound->perB + bound->perL, inputs);
        EXPECT_LE(dB, bound->perB + 2 * eps / (Real{Bu} - Bd)) << "B " << B << " L " << L;
        EXPECT_LE(dL, bound->perL + 2 * eps / (Real{Lu} - Ld)) << "B " << B << " L " << L;
        worstB = std::max(worstB, static_cast<double>(dB / bound->perB));
        worstL = std::max(worstL, static_cast<double>(dL / bound->perL));
        // The same for the held projection.
        const auto gk = [&](double b, double l) { return GaussKruger(b, DmsOf(b), DmsOf(l), p.L0); };
        const PlanePoint gB[2] = {gk(Bu, L), gk(Bd, L)};
        const PlanePoint gL[2] = {gk(B, Lu), gk(B, Ld)};
        const Real held = 2 * (m.MX + m.MY) * 0x1p-53L * (std::fabs(BetaOf(B)) + std::fabs(ElOf(L, p.L0)) + 1) + 3e-9L;
        const Real hB = (std::fabs(Real{gB[0].X} - gB[1].X) + std::fabs(Real{gB[0].Y} - gB[1].Y)) / (Real{Bu} - Bd);
        const Real hL = (std::fabs(Real{gL[0].X} - gL[1].X) + std::fabs(Real{gL[0].Y} - gL[1].Y)) / (Real{Lu} - Ld);
        EXPECT_LE(hB, bound->perB + 2 * (eps + held) / (Real{Bu} - Bd)) << "B " << B << " L " << L;
        EXPECT_LE(hL, bound->perL + 2 * (eps + held) / (Real{Lu} - Ld)) << "B " << B << " L " << L;
      }
    }
  }
  std::printf("largest central difference / slope bound: latitude %.6g, longitude %.6g\n", worstB, worstL);
}

// The slope bound answers in the remainder bound's domain only, and at the
// reference itself it is the model's own slope plus the allowance for its
// coefficients' rounding.
TEST(ProjectionModelSlopes, DomainAndReference) {
  const ProjectionModel m = ModelProjection(55.0, 37.0, 39.0);
  EXPECT_FALSE(SlopeBound(m, 0.5L / DEG_TO_RAD, 0).has_value());
  EXPECT_TRUE(SlopeBound(m, 0.49L / DEG_TO_RAD, 0).has_value());
  const ProjectionSlopes at = *SlopeBound(m, 0, 0);
  const Real ownB = std::fabs(m.X.du) + std::fabs(m.Y.du), ownL = std::fabs(m.X.dw) + std::fabs(m.Y.dw);
  EXPECT_GE(at.perB, ownB);
  EXPECT_GE(at.perL, ownL);
  EXPECT_LE(at.perB, ownB * (1 + 1e-12L));
  EXPECT_LE(at.perL, ownL * (1 + 1e-12L));
  EXPECT_FALSE(CoefficientRounding(m, 0.5L / DEG_TO_RAD, 0).has_value());
  EXPECT_LT(*CoefficientRounding(m, 1e-3L, 1e-3L), 1e-9L);
}

}  // namespace
}  // namespace geodesy
