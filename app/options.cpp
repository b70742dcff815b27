#include "app/options.hpp"

#include <cstdio>

#include "calibration/model/grid_model.hpp"
#include "calibration/text/typed_number.hpp"

#ifndef DATUMFIT_VERSION
#error "DATUMFIT_VERSION must be defined by the build"
#endif

namespace app {

const std::string_view USAGE =
    "Usage: datumfit [--first N] [--count M] [--best | --within D] < point.txt\n"
    "       datumfit --help | --version\n"
    "\n"
    "Reads ten values on standard input (WGS-84 latitude and longitude as\n"
    "degrees, minutes and seconds, the zone's axial meridian, the height, the\n"
    "control point's SK-42 x and y), writes one result line per combination of\n"
    "the parameter grid, then the report line of the least distance, and waits\n"
    "for the Enter key.\n"
    "\n"
    "Options:\n"
    "  --first N   start at combination N (1-based; default 1)\n"
    "  --count M   take M combinations (default: the rest of the grid)\n"
    "  --best      write no result lines; after the report line, the line\n"
    "              combination=<N> dx2=... m2=... of the best combination\n"
    "  --within D  write only the result lines within D metres, each after its\n"
    "              combination number; then the report and combination= lines\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "The grid holds 62960614926300 combinations. Exit status: 0 after the\n"
    "closing Enter; 1 after an input, output or arithmetic failure; 2 for a bad\n"
    "command line.\n";

namespace {

using calibration::COMBINATION_COUNT;

// A whole number of decimal digits, at most COMBINATION_COUNT + 1 (larger
// values saturate there, so that range checks still see them as too large).
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > COMBINATION_COUNT) v = COMBINATION_COUNT + 1;
  }
  return v;
}

Decoded Error(std::string message) {
  Decoded d;
  d.exitStatus = 2;
  d.err = "datumfit: " + message + "\n";
  return d;
}

std::string Quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

}  // namespace

Decoded DecodeOptions(const std::vector<std::string_view>& arguments) {
  Options o;
  bool haveCount = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    std::optional<std::string_view> inlineValue;
    if (name.starts_with("--")) {
      const std::size_t eq = name.find('=');
      if (eq != std::string_view::npos) {
        inlineValue = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
    } else {
      return Error("unexpected argument " + Quoted(name) + " (see --help)");
    }
    const bool takesValue = name == "--first" || name == "--count" || name == "--within";
    if (!takesValue && name != "--best" && name != "--help" && name != "--version") {
      return Error("unknown option " + Quoted(name) + " (see --help)");
    }
    if (!takesValue && inlineValue) return Error("option " + std::string(name) + " takes no value");
    std::string_view value;
    if (takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        value = arguments[++i];
      } else {
        return Error("option " + std::string(name) + " needs a value");
      }
    }
    if (name == "--help") {
      Decoded d;
      d.exitStatus = 0;
      d.out = USAGE;
      return d;
    }
    if (name == "--version") {
      Decoded d;
      d.exitStatus = 0;
      d.out = "datumfit " DATUMFIT_VERSION "\n";
      return d;
    }
    if (name == "--best") {
      o.best = true;
    } else if (name == "--first" || name == "--count") {
      const std::optional<std::uint64_t> n = ParseCount(value);
      if (!n) return Error(std::string(name) + " needs a whole number, not " + Quoted(value));
      if (name == "--first") {
        if (*n == 0) return Error("--first counts combinations from 1, not " + Quoted(value));
        o.first = *n;
      } else {
        if (*n == 0) return Error("--count 0 leaves no combination to take");
        o.count = *n;
        haveCount = true;
      }
    } else {  // --within
      const calibration::TypedNumber d = calibration::ParseTypedNumber(value);
      if (value.empty() || d.status != calibration::TypedNumber::Status::Ok) {
        return Error("--within needs a distance in metres, not " + Quoted(value));
      }
      if (d.value < 0) return Error("--within needs a distance of at least 0, not " + Quoted(value));
      o.within = true;
      o.withinMetres = d.value;
    }
  }
  if (o.best && o.within) return Error("--best and --within cannot be combined");
  if (o.first > COMBINATION_COUNT) {
    return Error("--first " + std::to_string(o.first) + " lies past the last combination, " +
                 std::to_string(COMBINATION_COUNT));
  }
  const std::uint64_t rest = COMBINATION_COUNT - o.first + 1;
  if (!haveCount) {
    o.count = rest;
  } else if (o.count > rest) {
    return Error("the range from combination " + std::to_string(o.first) + " with --count " +
                 (o.count > COMBINATION_COUNT ? std::string("beyond the grid")
                                              : std::to_string(o.count)) +
                 " reaches past the last combination, " + std::to_string(COMBINATION_COUNT));
  }
  Decoded d;
  d.options = o;
  return d;
}

std::optional<int> ReadOptions(int argc, char** argv, Options& options) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const Decoded d = DecodeOptions(arguments);
  if (!d.out.empty()) {
    std::fwrite(d.out.data(), 1, d.out.size(), stdout);
    if (std::fflush(stdout) != 0) return 1;
  }
  if (!d.err.empty()) std::fwrite(d.err.data(), 1, d.err.size(), stderr);
  if (d.exitStatus) return d.exitStatus;
  options = d.options;
  return std::nullopt;
}

}  // namespace app
