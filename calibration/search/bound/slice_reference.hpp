#pragma once
// One slice of the built-in grid (one m1 value, 410,164 stage-one sets) seen
// from one of its sets, the reference: every line's projected point is the
// sum of a part of its stage-one set alone, p_a, and a part of its
// stage-two offsets alone, G(t), to within a proven coupling bound r_a; and
// every distance of the slice lies within the slice's reach of the
// reference set's distance with the same stage-two values. The search by
// meet in the middle (tables/table_search) is built on it;
// the argument is in slice_reference.cpp.
#include <cmath>
#include <cstdint>
#include <optional>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/search/bound/set_bound.hpp"
#include "geodesy/datum_shift_bounds.hpp"
#include "geodesy/datum_shift_slopes.hpp"

namespace calibration {
namespace pruning {

// Sets of one slice: the four outer stage-one axes.
inline constexpr std::uint64_t SLICE_SETS = CombinationsFrom(DX1) / CombinationsFrom(DX2) / ModelCache::SLOTS;
static_assert(SLICE_SETS == 41 * 41 * 61 * 4);
// Stage-one sets of the grid.
inline constexpr std::uint64_t SETS = COMBINATION_COUNT / STAGE_TWO_COMBINATIONS;

// A part in 2^40 more: the rounding allowance of the slice's bounds. Each
// is formed from non-negative parts in doubles or the extended type by
// fewer than 128 operations (the reference's K: 36 products of three and
// their sum), each within 2^-53 of its exact value, so within 2^-46 of the
// exact expression; a part in 2^40 covers that 64 times.
inline constexpr double UP = 1 + 0x1p-40;

// The second derivatives of one coordinate of a projection model.
struct Hessian {
  geodesy::Real uu, uw, ww;  // metres per square degree
};
inline Hessian HessianOf(const geodesy::QuadraticForm& f) { return {f.duu, f.duw, f.dww}; }

// The reference of a slice: the stage-two part G(t) and its spreads.
struct SliceReference {
  Vec g[6];
  Vec H[6][6];
  Vec K[7];   // K[f]: bound of 1/2 |sum_ij H_ij t_i t_j| over axes f .. 5 free, per coordinate
  double M;   // bound of |G_X| + |G_Y| over the grid
  double lower;  // lower bound of the reference set's distances (its model's NodeBound)
  // For the coupling bound: the reference's stage-two map, the Hessians of
  // its projection model and B = sum_i |(cu_i, cw_i)| h_i.
  geodesy::Real cu[6], cw[6];
  Hessian hessX, hessY;
  geodesy::Real Bu, Bw;
  // For the slice's reach: the reference's projection model and the largest
  // displacement of its lines' B2, L2 from that model's centre (degrees).
  geodesy::ProjectionModel proj;
  geodesy::Real spreadU, spreadW;
  GridPosition pos;  // the reference set (stage-two axes at 0)
};

// The stage-one set at index s (0-based) with its stage-two axes at their
// first values.
ParameterSet SetOf(std::uint64_t s);

// The combinations of [first, end) in the sets of slice k (m1 index k):
// set s has m1 index s mod the m1 count, and the range's first and last
// sets may hold only part of their combinations.
std::uint64_t SliceCombinations(std::uint64_t first, std::uint64_t end, int k);
// The stage-one sets that [first, first + count) meets (count > 0).
inline std::uint64_t SetsOfRange(std::uint64_t first, std::uint64_t count) {
  return (first + count - 1) / STAGE_TWO_COMBINATIONS - first / STAGE_TWO_COMBINATIONS + 1;
}
// Whether [first, end) meets a set of slice k.
bool RangeMeetsSlice(std::uint64_t first, std::uint64_t end, int k);

// The reference of slice k: the model of the slice's middle set, else of one
// of its corners, else of its first set in [firstSet, lastSet] with a
// model; false when none has one (then no set of the slice in that range
// has a model).
bool BuildReference(const CalibrationInput& in, int k, ModelCache& cache, SliceReference& ref,
                    std::uint64_t firstSet, std::uint64_t lastSet);

// The stage-one set of slice k at one of its 16 corners (bit a of
// `corner` puts outer axis a, dx1 .. wz1, at its last value, else its first).
ParameterSet SliceCorner(int corner, int k);

// The box of the stage-one points of slice k's 16 corner sets: latitude
// and longitude (radians), height (metres), from stage one's terms in
// `cache`.
struct CornerBox {
  geodesy::Real Blo, Bhi, Llo, Lhi, Hlo, Hhi;
};
CornerBox SliceCorners(const CalibrationInput& in, int k, const ModelCache& cache);

// The largest modulus of the built-in grid's values of an axis.
geodesy::Real LargestValue(int axis);

// The sum of the moduli of one stage-one correction's terms (its slopes
// at the input point) over slice k: its terms with every value zero and
// each slope times the largest modulus of its axis's values, m1 the
// slice's (stage one takes its values negated, which the moduli ignore).
geodesy::Real SliceTerms(const geodesy::CorrectionSlopes& c, int k);

// The stage-two shift's bounds (datum_shift_bounds.hpp) over a box of
// stage-one points for every stage-two value of the built-in grid; none
// unless cos B >= cosMin and M + H, N + H >= 10^6 m over the box and each
// correction's terms sum to at most a tenth of the certified size, where
// no line of a set whose point lies in the box faults in its stage-two
// terms (SliceReach's argument: they divide by at least 10^6 cosMin m).
std::optional<geodesy::ShiftBounds> StageTwoBoundsOver(const geodesy::PointBox& box, geodesy::Real cosMin);

// The reach of slice k (m1 index k): a bound R of |d(a, t) - d(r, t)| for
// every stage-one set a of the slice and every line t, r being the slice's
// reference set; infinite where the argument does not apply.
geodesy::Real SliceReach(const CalibrationInput& in, int k, const SliceReference& ref, ModelCache& cache);

// x^T |A| y for the 2x2 symmetric matrix A and non-negative x, y.
inline geodesy::Real Form(const Hessian& A, geodesy::Real x1, geodesy::Real x2, geodesy::Real y1, geodesy::Real y2) {
  return std::fabs(A.uu) * x1 * y1 + std::fabs(A.uw) * (x1 * y2 + x2 * y1) + std::fabs(A.ww) * x2 * y2;
}


// c_a of the argument: the bound of |R_a| summed over the two coordinates.
//
// Linear part: sum_i |g_{a,i} - g_{0,i}| h_i, the differences of the stored
// doubles formed in doubles (each within a part in 2^52 of its value).
//
// Quadratic part, without forming H_a: each H_{ij} is c_i^T A c_j, with
// c_i = (cu_i, cw_i) the stage-two map's column (degrees per unit) and A the
// projection model's Hessian of the coordinate. With c = c^a, b = c^0:
//   H_a,ij - H_0,ij = (c_i - b_i)^T A_a c_j + b_i^T A_a (c_j - b_j) + b_i^T (A_a - A_0) b_j,
// so, summed with h_i h_j and written with the vectors
//   D = sum_i |c_i - b_i| h_i,  Ca = sum_i |c_i| h_i,  B = sum_i |b_i| h_i,
//   sum_ij |H_a,ij - H_0,ij| h_i h_j <= D^T |A_a| Ca + B^T |A_a| D + B^T |A_a - A_0| B.
// These are formed in the extended type from the models' own values; the
// doubles that hold H_0 (ComposeCurvature) differ from b_i^T A_0 b_j by at
// most 2^-52 of b_i^T |A_0| b_j (ten extended operations on its terms,
// 2^-64 each, and the double, 2^-53), 2^-52 B^T |A_0| B summed with
// h_i h_j, and those that hold H_a by 2^-52 Ca^T |A_a| Ca likewise; so the
// bound holds whichever of the extended or the held coefficients the
// set's model is read with. Everything is rounded up by UP (twice: once
// for the sum's own rounding, once for the double that holds it).
inline double Coupling(const SetModel& m, const SliceReference& ref) {
  using geodesy::Real;
  const double* h = Offsets().half;
  double lin = 0;
  for (int i = 0; i < 6; ++i)
    lin += (std::fabs(m.g[i].X - ref.g[i].X) + std::fabs(m.g[i].Y - ref.g[i].Y)) * h[i];
  Real Du = 0, Dw = 0, Cu = 0, Cw = 0;
  for (int i = 0; i < 6; ++i) {
    Du += std::fabs(m.map.cu[i] - ref.cu[i]) * h[i];
    Dw += std::fabs(m.map.cw[i] - ref.cw[i]) * h[i];
    Cu += std::fabs(m.map.cu[i]) * h[i];
    Cw += std::fabs(m.map.cw[i]) * h[i];
  }
  Real quad = 0;
  for (int coordinate = 0; coordinate < 2; ++coordinate) {
    const Hessian A = HessianOf(coordinate == 0 ? m.proj.X : m.proj.Y);
    const Hessian A0 = coordinate == 0 ? ref.hessX : ref.hessY;
    const Hessian dA{A.uu - A0.uu, A.uw - A0.uw, A.ww - A0.ww};
    quad += Form(A, Du, Dw, Cu, Cw) + Form(A, ref.Bu, ref.Bw, Du, Dw) + Form(dA, ref.Bu, ref.Bw, ref.Bu, ref.Bw);
  }
  const Real held = 0x1p-52L * (Form(ref.hessX, ref.Bu, ref.Bw, ref.Bu, ref.Bw) +
                               Form(ref.hessY, ref.Bu, ref.Bw, ref.Bu, ref.Bw) +
                               Form(HessianOf(m.proj.X), Cu, Cw, Cu, Cw) + Form(HessianOf(m.proj.Y), Cu, Cw, Cu, Cw));
  return static_cast<double>(UP * (lin + quad / 2 + held)) * UP;
}

// A lower bound of every distance of the slice: the reference's lower
// bound less the slice's (finite) reach, rounded down.
double SliceLower(const SliceReference& ref, geodesy::Real reach);

// The rounding allowance delta of a sum p_a + G(t) and its length, for the
// entries' largest |p_aX| + |p_aY| (slice_reference.cpp: fewer than a
// hundred roundings of 2^-53 of a value at most S, below 2^-46 S; 2^-40 S
// covers that 64 times).
inline double SumRounding(double pMax, const SliceReference& ref) { return 0x1p-40 * (pMax + ref.M); }

}  // namespace pruning

// A lower bound of the distance of every line of slice k (m1 index k) of
// the whole grid, from the slice's reference set and its reach, when the
// slice is bounded whole (its sets then certainly raise no fault at this
// point); none otherwise. The search of several points leaves out a slice
// by its points' bounds.
std::optional<double> SliceLowerBound(const CalibrationInput& input, int k);

// The sum model of one combination beside its exact evaluation, for checking
// the coupling bound: valid is false where the set has no model.
struct CouplingSample {
  bool valid;
  double X, Y;            // the line's projected point (metres)
  double modelX, modelY;  // control point + stage-one part + stage-two part (metres)
  double bound;           // r: bound of |X - modelX| + |Y - modelY| (metres)
};
CouplingSample SampleCoupling(const CalibrationInput& input, std::uint64_t combination);

// A line of a slice beside the line of the slice's reference set with the
// same stage-two values, for checking the slice's reach: valid is false
// where the slice is not bounded whole.
struct ReachSample {
  bool valid;
  double distance;           // the line's (metres)
  double referenceDistance;  // the reference set's line's (metres)
  double reach;              // bound of |distance - referenceDistance| (metres)
  double lower;              // the reference set's lower bound of its distances (metres)
};
ReachSample SampleSliceReach(const CalibrationInput& input, std::uint64_t combination);

}  // namespace calibration
