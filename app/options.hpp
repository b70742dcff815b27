#pragma once
// The command line: decoded once, by the option table, into the plain record
// Options before anything else runs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/option_table.hpp"

namespace app {

// What decoding decided: go on with `options`, or end at once with
// `exitStatus` after writing `out` to standard output and `err` to standard
// error.
struct Decoded {
  Options options;
  std::optional<int> exitStatus;
  std::string out;
  std::string_view outName;  // what `out` is, for the message of a failed write ("help text")
  std::string err;
};

// Decodes the arguments after the program name, in order: the first error
// or action (--help, --version) met ends the decoding. A bad command line
// gives exit status 2 and one line "datumfit: <what is wrong>" in `err`;
// --help and --version give exit status 0 and their text in `out`.
Decoded DecodeOptions(const std::vector<std::string_view>& arguments);

// The command line for the calibration report: the program's name and each
// argument whole, those that a shell would not read as one plain word
// between single quotes (control bytes as \xHH).
std::string CommandLineText(int argc, char** argv);

// Decodes argv into `options`, writing --help, --version and error text.
// Returns an exit status when the program ends now, nothing to go on. A
// --help or --version text that cannot be written (a full device, a closed
// descriptor, a reader gone) ends with status 1 and one line
// "datumfit: cannot write the help text: <reason>" on standard error.
std::optional<int> ReadOptions(int argc, char** argv, Options& options);

}  // namespace app
