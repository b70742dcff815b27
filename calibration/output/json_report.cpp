/*
 * Turns the results of a run into JSON records, each one object on one line. The kept
 * combinations, which can be many, are formatted through CopyRecord into a buffer of the caller's
 * with a fixed bound; the other records are returned as strings. Both ways drive a JsonWriter that
 * appends to a string as it is called, so the order of the calls is the order of the keys in the
 * text. Combination numbers come in 0-based and go out 1-based, while the indices of points
 * ("largest", "blunder") stay 0-based.
 */
#include "calibration/output/json_report.hpp"

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "geodesy/precision.hpp"

namespace calibration {
namespace {

using geodesy::Real;

// A record built in a reused string (one per thread: no allocation after
// the first record of a run), copied into the caller's buffer of `max` bytes.
template <typename Build>
std::size_t CopyRecord(char* out, std::size_t max, Build build) {
  // Each kind of record passes its own lambda type and so gets its own instance of this function,
  // with its own string per thread.
  thread_local std::string text;
  text.clear();
  JsonWriter w(text);
  build(w);
  // Added before the length is checked, because `max` counts the line feed too.
  text += '\n';
  // The bound is derived from the record's parts; a record past it is a
  // program error, not a line to cut.
  if (!w.Complete() || text.size() > max) std::abort();
  // No terminating zero is written: the caller must go by the returned length.
  std::memcpy(out, text.data(), text.size());
  return text.size();
}

}  // namespace

// Writes one whole object, so inside another object the caller must have written its key just
// before. m2 is not among the search axes and is added after the loop.
void WriteJsonParameters(JsonWriter& w, const ParameterSet& set) {
  w.BeginObject();
  for (int a = 0; a < AXIS_COUNT; ++a) w.Key(AXIS_NAMES[a]).Real(set.*SEARCH_AXES[a].field);
  w.Key("m2").Real(set.m2);
  w.EndObject();
}

// Names are taken by position: axes[a] must be the axis that AXIS_NAMES[a] names, and there must
// be no more axes than names.
void WriteJsonGrid(JsonWriter& w, std::span<const SearchAxis> axes, double m2) {
  w.BeginObject();
  for (std::size_t a = 0; a < axes.size(); ++a) {
    const SearchAxis& axis = axes[a];
    w.Key(AXIS_NAMES[a]).BeginObject();
    w.Key("start").Real(axis.start).Key("step").Real(static_cast<double>(axis.step));
    w.Key("count").Count(static_cast<std::uint64_t>(axis.count)).EndObject();
  }
  w.Key("m2").BeginObject().Key("start").Real(m2).Key("step").Real(0.0).Key("count").Count(1).EndObject();
  w.EndObject();
}


std::size_t FormatKeptJsonLine(char* out, std::uint64_t combination, const Evaluation& e,
                               const ParameterSet& set) {
  return CopyRecord(out, KEPT_JSON_LINE_MAX, [&](JsonWriter& w) {
    w.BeginObject().Key("combination").Count(combination + 1).Key("distance").Real(e.distance);
    // The key "parameters" is left open here; the object that WriteJsonParameters begins is its
    // value.
    w.Key("x").Real(e.point.X).Key("y").Real(e.point.Y).Key("parameters");
    WriteJsonParameters(w, set);
    w.EndObject();
  });
}

// The bound of this record counts the fit's name as "squares". A fit with a longer JSON name needs
// a larger bound, or a record with long numbers could pass it and end the program in CopyRecord.
std::size_t FormatPointsKeptJsonLine(char* out, Fit fit, std::uint64_t combination, double shown,
                                     const ParameterSet& set) {
  return CopyRecord(out, POINTS_KEPT_JSON_LINE_MAX, [&](JsonWriter& w) {
    w.BeginObject().Key("combination").Count(combination + 1).Key("fit").String(NamesOf(fit).json);
    w.Key("objective").Real(shown).Key("parameters");
    WriteJsonParameters(w, set);
    w.EndObject();
  });
}

std::string DialogueReportJson(const SearchBest& best, bool within, double limit, const Grid& grid) {
  std::string text;
  JsonWriter w(text);
  w.BeginObject().Key("mode").String(within ? "within" : "best");
  if (within) w.Key("limit").Real(limit);
  w.Key("distance").Real(best.distance).Key("combination").Count(best.combination + 1);
  w.Key("parameters");
  WriteJsonParameters(w, best.set);
  w.Key("grid");
  WriteJsonGrid(w, grid.axes(), grid.m2());
  w.EndObject();
  return text + "\n";
}

// Writes the report in one pass over the rows, then the totals that need all of them. r.grid must
// be set and r.lines must have an entry for each row; r.margin and r.kept may be null, which
// leaves out the members taken from them.
std::string PointsReportJson(const PointsFitReport& r) {
  std::string text;
  JsonWriter w(text);
  w.BeginObject().Key("mode").String(r.within ? "within" : "best");
  if (r.within) w.Key("limit").Real(r.limit);
  w.Key("fit").String(NamesOf(r.fit).json);
  if (r.weighted) w.Key("weighted").Boolean(true);
  w.Key("objective").Real(r.objective);
  w.Key("rms").Real(r.rms).Key("max").Real(r.largest);
  w.Key("combination").Count(r.combination + 1).Key("parameters");
  WriteJsonParameters(w, r.set);
  w.Key("grid");
  WriteJsonGrid(w, r.grid->axes(), r.grid->m2());
  w.Key("points").BeginArray();
  std::size_t largest = 0;
  // Below any distance, so that a first fitted point at distance 0 is still taken. Without a
  // fitted point "largest" stays 0.
  double largestDistance = -1;
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    const PointResidual& p = r.rows[i];
    // dx = x - X and dy = y - Y formed exactly and held, as the table forms them.
    const double dx = static_cast<double>(Real{p.evaluation.point.X} - p.controlX);
    const double dy = static_cast<double>(Real{p.evaluation.point.Y} - p.controlY);
    w.BeginObject().Key("name").String(p.name).Key("line").Count(r.lines[i]).Key("check").Boolean(p.check);
    w.Key("X").Real(p.controlX).Key("Y").Real(p.controlY);
    w.Key("x").Real(p.evaluation.point.X).Key("y").Real(p.evaluation.point.Y);
    w.Key("dx").Real(dx).Key("dy").Real(dy).Key("distance").Real(p.evaluation.distance);
    w.Key("beyond").Boolean(Beyond(p.evaluation.distance, r.tolerance));
    // Goes by the point's own sigma and not by r.weighted, so a point without one has no such key.
    if (p.sigma > 0) w.Key("sigma").Real(p.sigma);
    if (p.excluded) w.Key("excluded").Boolean(true);
    if (p.leftOut.done) {
      w.Key("leftOut").BeginObject().Key("distance").Real(p.leftOut.distance);
      w.Key("combination").Count(p.leftOut.combination + 1);
      w.Key("beyond").Boolean(Beyond(p.leftOut.distance, r.tolerance)).EndObject();
    }
    w.EndObject();
    // Strictly greater: the first of equal distances, as the table marks it.
    if (!p.check && p.evaluation.distance > largestDistance) {
      largestDistance = p.evaluation.distance;
      largest = i;
    }
  }
  w.EndArray().Key("largest").Count(largest);
  w.Key("tolerance").Real(r.tolerance);
  std::uint64_t beyond = 0;
  for (const PointResidual& p : r.rows) {
    // The || makes each point count at most once: one whose distance and leave-one-out distance
    // both lie beyond the tolerance adds 1, not 2. Check points count as well.
    beyond += Beyond(p.evaluation.distance, r.tolerance) || (p.leftOut.done && Beyond(p.leftOut.distance, r.tolerance));
  }
  w.Key("beyond").Count(beyond);
  if (r.leaveOneOut) {
    const std::size_t blunder = LikelyBlunder(r.rows, r.tolerance);
    w.Key("blunder");
    // LikelyBlunder returns the number of rows when it finds none, which is no valid index and is
    // written as null.
    if (blunder == r.rows.size()) {
      w.Null();
    } else {
      w.Count(blunder);
    }
  }
  w.Key("redundancy").BeginObject().Key("observations").Count(r.observations);
  w.Key("freeAxes").Count(static_cast<std::uint64_t>(r.freeAxes));
  if (r.margin != nullptr) {
    w.Key("margin").Real(MARGIN).Key("limit").Real(r.marginLimit).Key("kept").Count(r.margin->kept);
    w.Key("capped").Boolean(r.marginCapped).Key("notPinned").BeginObject();
    for (int a = 0; a < AXIS_COUNT; ++a) {
      // seen[a] holds a flag per grid value of the axis. With three flags set the axis is written
      // with 3; with one set it is pinned to that value and left out, so "notPinned" may be an
      // empty object.
      const auto occur = static_cast<std::uint64_t>(std::count(r.margin->seen[a].begin(), r.margin->seen[a].end(), true));
      if (occur > 1) w.Key(AXIS_NAMES[a]).Count(occur);
    }
    w.EndObject();
  }
  w.EndObject();
  if (r.within && r.kept != nullptr) {
    const KeptAxes& kept = *r.kept;
    w.Key("summary").BeginObject().Key("kept").Count(kept.kept);
    // With nothing kept there is no least or greatest value to give, so "axes" is left out and
    // "kept" is 0.
    if (kept.kept != 0) {
      w.Key("axes").BeginObject();
      for (int a = 0; a < AXIS_COUNT; ++a) {
        // The least and greatest by value, as the text summary takes them.
        double least = 0, greatest = 0;
        // Until a kept value has been seen, least and greatest are only placeholders. The first
        // one replaces both: for kept values -1.28 and -1.27 the greatest would otherwise stay at
        // 0.
        bool any = false;
        for (int k = 0; k < r.grid->count(a); ++k) {
          if (!kept.seen[a][static_cast<std::size_t>(k)]) continue;
          const double v = r.grid->AxisValue(a, k);
          least = !any || v < least ? v : least;
          greatest = !any || v > greatest ? v : greatest;
          any = true;
        }
        w.Key(AXIS_NAMES[a]).BeginObject().Key("least").Real(least).Key("greatest").Real(greatest);
        // "values" is how many of the axis's grid values occur among the kept combinations,
        // "count" how many the grid has.
        w.Key("values").Count(static_cast<std::uint64_t>(std::count(kept.seen[a].begin(), kept.seen[a].end(), true)));
        w.Key("count").Count(static_cast<std::uint64_t>(r.grid->count(a))).EndObject();
      }
      w.EndObject();
    }
    w.EndObject();
  }
  if (!r.proj.empty()) w.Key("proj").String(r.proj);
  w.EndObject();
  return text + "\n";
}

std::string TransformJsonLine(std::string_view name, double x, double y) {
  std::string text;
  JsonWriter w(text);
  w.BeginObject().Key("name").String(name).Key("x").Real(x).Key("y").Real(y).EndObject();
  return text + "\n";
}

std::string TransformJsonLine(const CarriedPoint& c) {
  // A point without control values takes the short form, so the lines of one run may differ in
  // their keys; a reader must not expect "distance" in each.
  if (!c.checked) return TransformJsonLine(c.name, c.point.X, c.point.Y);
  std::string text;
  JsonWriter w(text);
  w.BeginObject().Key("name").String(c.name).Key("x").Real(c.point.X).Key("y").Real(c.point.Y);
  w.Key("X").Real(c.controlX).Key("Y").Real(c.controlY).Key("dx").Real(c.Dx()).Key("dy").Real(c.Dy());
  w.Key("distance").Real(c.distance).EndObject();
  return text + "\n";
}

std::string InverseJsonLine(std::string_view name, double latitude, double longitude) {
  std::string text;
  JsonWriter w(text);
  w.BeginObject().Key("name").String(name).Key("latitude").Real(latitude).Key("longitude").Real(longitude).EndObject();
  return text + "\n";
}

std::string PipelineJsonLine(std::string_view pipeline) {
  std::string text;
  JsonWriter w(text);
  w.BeginObject().Key("proj").String(pipeline).EndObject();
  return text + "\n";
}

}  // namespace calibration
