#pragma once
// The twelve parameters of a combination given by value instead of by its
// number on a grid: as a list on the command line, or as the report of a
// fit (--points --json) read back. Either way the values are the very
// doubles given: a list's numbers rounded once to nearest (the typed-number
// grammar), a report's read as the doubles its shortest round-trip text
// names, so a report's combination carries points exactly as its number
// does on the grid it was fitted on.
#include <optional>
#include <string>
#include <string_view>

#include "calibration/model/parameter_set.hpp"

namespace calibration {

// The parameters' names in the report's order: the eleven axes, then m2.
inline constexpr int PARAMETER_COUNT = 12;
std::string_view ParameterName(int index);

struct ParameterValues {
  std::optional<ParameterSet> set;  // none when `fault` says why
  std::string fault;                // what is wrong, as a message's words
};

// "dx1=V,dy1=V,...,m2=V": each of the twelve names once, in any order, a
// comma between them, each value a typed number (calibration/text/
// typed_number.hpp) within the double range. Faults name the part:
// "dx1: not a number: 1.2.3", "m2 is missing", "wx1: unknown parameter".
ParameterValues ParameterSetFromList(std::string_view list);

// The last JSON value of `text` (JSON Lines, so the whole output of a run
// with --within serves, or one value over many lines): an object whose
// member "parameters" is an object of the twelve names, each a number, and
// nothing else. Faults: "line 3: expected ':' after a key" (the text is
// not JSON), "it holds no \"parameters\" object", "\"parameters\": m2 is
// missing", "\"parameters\": dx1 is not a number".
ParameterValues ParameterSetFromReport(std::string_view text);

}  // namespace calibration
