#pragma once
// The JSON form of the reports (--json): the same content as the text lines,
// as JSON text (json_text: reals in the shortest form that reads back as the
// same double, full stop whatever the locale). Every record is one compact
// object on one line ending in a line feed, so that a run's output is JSON
// Lines: the kept records of --within, then the report object last.
//
// Units: distances, coordinates and translations in metres, rotations in
// arc-seconds, scale differences as plain ratios (as the text lines write
// them); combination numbers 1-based, as combination= counts.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "calibration/model/evaluation_result.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"
#include "calibration/model/parameter_set.hpp"
#include "calibration/output/json_text.hpp"
#include "calibration/output/points_report.hpp"

namespace calibration {

// The twelve parameters by name, stage one then stage two:
// {"dx1":..,"dy1":..,"dz1":..,"wz1":..,"m1":..,"dx2":..,..,"wz2":..,"m2":..}.
void WriteJsonParameters(JsonWriter& w, const ParameterSet& set);

// The grid a run searches: per axis, outermost first, its first value, its
// step (held in the extended type, written rounded to a double) and its
// count; the fixed m2 as an axis of one value and step 0:
// {"dx1":{"start":-1.28,"step":0.01,"count":41},..,"m2":{"start":-2.5e-7,"step":0.0,"count":1}}.
void WriteJsonGrid(JsonWriter& w, std::span<const SearchAxis> axes, double m2);


namespace json_report_detail {
// The kept record's text without its values, and its values: the bound of
// the record is the two together.
inline constexpr std::string_view PARAMETER_KEYS =
    R"("parameters":{"dx1":,"dy1":,"dz1":,"wz1":,"m1":,"dx2":,"dy2":,"dz2":,"wx2":,"wy2":,"wz2":,"m2":})";
inline constexpr std::size_t PARAMETERS = 12;
inline constexpr std::string_view KEPT_KEYS = R"({"combination":,"distance":,"x":,"y":,})";
inline constexpr std::string_view POINTS_KEPT_KEYS = R"({"combination":,"fit":"squares","objective":,})";
}  // namespace json_report_detail

// Longest kept record of the dialogue's --within: its keys, the number,
// three reals and the twelve parameters, and the line feed.
inline constexpr std::size_t KEPT_JSON_LINE_MAX =
    json_report_detail::KEPT_KEYS.size() + json_report_detail::PARAMETER_KEYS.size() + JSON_COUNT_MAX +
    (3 + json_report_detail::PARAMETERS) * JSON_REAL_MAX + 1;

// {"combination":N,"distance":d,"x":x,"y":y,"parameters":{..}} LF: a kept
// combination of the dialogue's --within (N 1-based from the 0-based
// `combination`), its result line's x, y and distance and its twelve
// parameters. Into out (at least KEPT_JSON_LINE_MAX bytes); returns its length.
std::size_t FormatKeptJsonLine(char* out, std::uint64_t combination, const Evaluation& e,
                               const ParameterSet& set);

// Longest kept record of --points --within.
inline constexpr std::size_t POINTS_KEPT_JSON_LINE_MAX =
    json_report_detail::POINTS_KEPT_KEYS.size() + json_report_detail::PARAMETER_KEYS.size() +
    JSON_COUNT_MAX + (1 + json_report_detail::PARAMETERS) * JSON_REAL_MAX + 1;

// {"combination":N,"fit":"squares","objective":v,"parameters":{..}} LF: a
// kept combination of --points --within with its shown objective (the RMS,
// or the largest distance with "fit":"max"). Into out (at least
// POINTS_KEPT_JSON_LINE_MAX bytes); returns its length.
std::size_t FormatPointsKeptJsonLine(char* out, Fit fit, std::uint64_t combination, double shown,
                                     const ParameterSet& set);

// The report object of the dialogue's --best or --within, one line:
// {"mode":"best"|"within","distance":d,"combination":N,"parameters":{..},"grid":{..}}
// with `limit` ("limit":D, metres) after the mode for --within; the least
// distance (the report line's Min=) and its combination.
std::string DialogueReportJson(const SearchBest& best, bool within, double limit, const Grid& grid);

// The report object of --points, one line:
// {"mode":..,["limit":D,]"fit":..,"objective":v,"rms":..,"max":..,"combination":N,
//  "parameters":{..},"grid":{..},"points":[{"name":..,"line":..,"check":..,"X":..,"Y":..,
//  "x":..,"y":..,"dx":..,"dy":..,"distance":..,"beyond":b[,"excluded":true]
//  [,"leftOut":{"distance":..,"combination":N,"beyond":b}]},..],"largest":i,
//  "tolerance":t,"beyond":n[,"blunder":i|null],"redundancy":{"observations":n,"freeAxes":k
//  [,"margin":0.1,"limit":v,"kept":c,"capped":b,"notPinned":{"dx1":41,..}]}
//  [,"summary":{..}][,"proj":..]}
// "largest" is the index in "points" of the fitted point of the largest
// distance (the first of equal ones), as the residual table marks it; dx and
// dy as the table forms them. The summary of --within:
// {"kept":n,"axes":{"dx1":{"least":..,"greatest":..,"values":k,"count":c},..}}
// (no "axes" when nothing was kept). "proj": with --proj, the best
// combination's PROJ pipeline. "beyond" of a point: its distance beyond the
// tolerance; of the report: the points whose distance or leave-one-out
// distance is. "leftOut": with --leave-one-out, the fit of the other fitted
// points; "blunder" the index of the likely blunder (null for none). The
// redundancy: the observations and free axes, and without --within the
// combinations within the margin and the axes they take more than one value
// of (with the number of values).
std::string PointsReportJson(const PointsFitReport& report);

// {"name":..,"x":..,"y":..} LF: a point carried by --transform.
std::string TransformJsonLine(std::string_view name, double x, double y);
// The same, and for a checked point its control values and their check:
// {"name":..,"x":..,"y":..,"X":..,"Y":..,"dx":..,"dy":..,"distance":..} LF.
std::string TransformJsonLine(const CarriedPoint& carried);

// {"name":..,"latitude":..,"longitude":..} LF: a plane point carried back
// by --transform --inverse (decimal degrees, WGS-84).
std::string InverseJsonLine(std::string_view name, double latitude, double longitude);

// {"proj":..} LF: the PROJ pipeline of --proj after the points of --transform.
std::string PipelineJsonLine(std::string_view pipeline);

}  // namespace calibration
