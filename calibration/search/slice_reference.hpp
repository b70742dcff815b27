#pragma once
// One slice of the built-in grid (one m1 value, 410,164 stage-one sets) seen
// from one of its sets, the reference: every line's projected point is the
// sum of a part of its stage-one set alone, p_a, and a part of its
// stage-two offsets alone, G(t), to within a proven coupling bound r_a; and
// every distance of the slice lies within the slice's reach of the
// reference set's distance with the same stage-two values. The searches by
// meet in the middle (split_search, points_split_search) are built on it;
// the argument is in slice_reference.cpp.
#include <cstdint>
#include <optional>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/search/set_bound.hpp"

namespace calibration {
namespace pruning {

// Sets of one slice: the four outer stage-one axes.
inline constexpr std::uint64_t SLICE_SETS = CombinationsFrom(DX1) / CombinationsFrom(DX2) / ModelCache::SLOTS;
static_assert(SLICE_SETS == 41 * 41 * 61 * 4);
// Stage-one sets of the grid.
inline constexpr std::uint64_t SETS = COMBINATION_COUNT / STAGE_TWO_COMBINATIONS;

// A part in 2^40 more: the rounding allowance of the slice's bounds.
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

// The reach of slice k (m1 index k): a bound R of |d(a, t) - d(r, t)| for
// every stage-one set a of the slice and every line t, r being the slice's
// reference set; infinite where the argument does not apply.
geodesy::Real SliceReach(const CalibrationInput& in, int k, const SliceReference& ref, ModelCache& cache);

// c_a: the bound of |R_a| summed over the two coordinates, the part of the
// line's point that the sum p_a + G(t) leaves out (less the set's margin).
double Coupling(const SetModel& m, const SliceReference& ref);

// The rounding allowance delta of a sum p_a + G(t) and its length, for the
// entries' largest |p_aX| + |p_aY|.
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
