#pragma once
// A group of neighbouring stage-one sets of one slice (GROUP_DZ1 dz1 values
// at the same dx1, dy1, wz1 and m1), each seen through one model, the
// anchor's: for every set a of the group and every line t,
//   | d(a, t) - |p_a + G(t)| | <= r,
// with G the slice reference's stage-two part (slice_reference.hpp), p_a
// formed from the anchor's model and the member's dz1 value alone (stage
// one is affine in it), and r the group's. It states for a member what the
// set's own model and its coupling state (r_a = c_a + E_a), at the cost of
// a few operations; the argument is in set_group.cpp.
#include <cstdint>
#include <optional>

#include "calibration/evaluation.hpp"
#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/search/bound/set_bound.hpp"
#include "calibration/search/bound/slice_reference.hpp"

namespace calibration::pruning {

// The dz1 values of a group: sets a dz1 step apart lie about a centimetre
// apart, so a group spans about 15 cm, and its members' bound r exceeds
// their own models' by about half a micrometre per centimetre of it
// (1.2e-5 m against 4e-6 m at mid-latitudes).
inline constexpr int GROUP_DZ1 = 16;

struct SetGroup {
  std::uint64_t key = ~std::uint64_t{0};  // the index of the group's first set (GroupKey); none yet
  bool valid = false;                     // the group's bound holds (else its sets are modelled alone)
  double B1 = 0, L1 = 0, H1 = 0;          // the anchor's stage-one point (radians, metres)
  double dz1 = 0;                         // and its dz1 value (metres)
  geodesy::Real sB = 0, sL = 0, sH = 0;   // the point's slopes in dz1 (radians, metres per metre)
  geodesy::Real eta[3]{};                 // how far a member's held B1, L1, H1 may lie from the slopes' values
  double Blo = 0, Bhi = 0, Llo = 0, Lhi = 0, Hlo = 0, Hhi = 0;  // the box of the members' points
  // T re-expanded at the anchor's centre, its value the anchor's p: a
  // member's p is T at the member's move (degrees).
  geodesy::QuadraticForm X{}, Y{};
  double r = 0;                           // the members' bound (metres)
};

// The stage-two shift's bounds (StageTwoBoundsOver) over a box about the
// stage-one points of one slice at one point, which its groups share: a
// group's box is cut to it.
struct SliceBounds {
  double Blo, Bhi, Llo, Lhi, Hlo, Hhi;  // radians, metres
  geodesy::ShiftBounds bounds;
  // Stage one's slopes of the point in dz1 (radians, metres per metre) and
  // the sums of the moduli of its corrections' terms over the slice
  // (arc-seconds, metres).
  geodesy::Real sB, sL, sH;
  geodesy::Real TB, TL, TH;
};

// The box about the points of slice k's 16 corner sets (stage one is
// nearly affine in its values, so the box holds nearly all of the slice's
// points; a member outside its group's box is modelled alone) and the
// bounds over it; none where stage one's terms raise a flag, its
// corrections' terms pass the certified size or the bounds do not hold.
std::optional<SliceBounds> SliceBoundsOf(const CalibrationInput& in, int k, const ModelCache& cache);

// The key of the group of stage-one set s (its index in the grid): the
// index of the group's first set.
std::uint64_t GroupKey(std::uint64_t s);

// Builds the group of set s (of slice k, whose reference at this point is
// `ref`) about its middle set; `valid` is false when the argument does not
// apply (the anchor has no model, the group's box lies outside the
// slice's, or the margin grows past its largest), and its sets are then
// modelled each alone.
void BuildGroup(const CalibrationInput& in, std::uint64_t s, int k, const SliceReference& ref,
                const SliceBounds& slice, ModelCache& cache, SetGroup& g);

// p_a of a set of a valid group (its dz1 value the only one that differs
// from the anchor's); false when its stage-one point may lie outside the
// group's box (the set is then modelled alone).
bool GroupMember(const SetGroup& g, const ParameterSet& set, Vec& p);

}  // namespace calibration::pruning
