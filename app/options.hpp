#pragma once
// The command line: decoded once into a plain record before anything else
// runs. Without arguments the program runs the whole grid, as it always has.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct Options {
  std::uint64_t first = 1;  // first combination (1-based)
  std::uint64_t count = 0;  // combinations from `first` on; 0 before decoding sets it
  bool best = false;        // --best: no result lines, the best combination's line after the report
  bool within = false;      // --within: only the lines within `withinMetres`
  double withinMetres = 0;  // metres, >= 0
};

// The usage text of --help.
extern const std::string_view USAGE;

// What decoding decided: go on with `options`, or end at once with
// `exitStatus` after writing `out` to standard output and `err` to standard
// error.
struct Decoded {
  Options options;
  std::optional<int> exitStatus;
  std::string out;
  std::string err;
};

// Decodes the arguments after the program name. A bad command line gives
// exit status 2 and one line "datumfit: <what is wrong>" in `err`; --help
// and --version give exit status 0 and their text in `out`.
Decoded DecodeOptions(const std::vector<std::string_view>& arguments);

// Decodes argv into `options`, writing --help, --version and error text.
// Returns an exit status when the program ends now, nothing to go on.
std::optional<int> ReadOptions(int argc, char** argv, Options& options);

}  // namespace app
