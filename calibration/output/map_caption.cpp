/*
 * Builds the caption as separate strings: the objective, the combination number, then the
 * parameters grouped by stage and unit. MapCaption assembles the lines and calls Values once for
 * each group sharing a unit, so the unit text can stand between groups on one line. Values looks
 * each name up among the axes and renders m2 straight from the set.
 */
#include "calibration/output/map_caption.hpp"

#include <initializer_list>
#include <string_view>

#include "calibration/output/axis_value_text.hpp"
#include "calibration/text/number_text.hpp"

namespace calibration {
namespace {

// " name=value" for each axis of `grid` named, its value in `set` rounded
// to the axis's decimals (m2, held and not searched, as it is given).
std::string Values(const ParameterSet& set, const Grid& grid, std::initializer_list<const char*> names,
                   char separator) {
  std::string text;
  for (const std::string_view name : names) {
    text += std::string(" ") + std::string(name) + "=";
    for (int a = 0; a < AXIS_COUNT; ++a) {
      // A name that matches no axis and is not m2 leaves "name=" with nothing after it, so callers
      // must spell the names as AXIS_NAMES does.
      if (AXIS_NAMES[a] == name) text += AxisValueText(grid.axis(a), set.*SEARCH_AXES[a].field, separator);
    }
    if (name == "m2") {
      char value[RENDER_MAX];
      text += std::string(value, RenderGeneral(value, set.m2, separator));
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> MapCaption(Fit fit, std::size_t fitCount, double rms, double largest,
                                    std::uint64_t combination, const ParameterSet& set, const Grid& grid,
                                    char separator, bool weighted) {
  // Two buffers, because the operands of + may be evaluated in either order and one rendering must
  // not overwrite the other before it is copied.
  char rmsText[RENDER_MAX], maxText[RENDER_MAX];
  const std::string fitName = NamesOf(fit, weighted).words;
  return {
      fitName + " over " + std::to_string(fitCount) + (fitCount == 1 ? " point" : " points") +
          ": RMS=" + std::string(rmsText, RenderGeneral(rmsText, rms, separator)) +
          " m, max=" + std::string(maxText, RenderGeneral(maxText, largest, separator)) + " m",
      "combination=" + std::to_string(combination + 1),
      "stage one:" + Values(set, grid, {"dx1", "dy1", "dz1"}, separator) + " m;" +
          Values(set, grid, {"wz1"}, separator) + " arc-seconds;" + Values(set, grid, {"m1"}, separator),
      "stage two:" + Values(set, grid, {"dx2", "dy2", "dz2"}, separator) + " m;" +
          Values(set, grid, {"m2"}, separator),
      "stage two rotations:" + Values(set, grid, {"wx2", "wy2", "wz2"}, separator) +
          " arc-seconds",
  };
}

}  // namespace calibration
