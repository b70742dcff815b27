#include "calibration/output/map_caption.hpp"

#include <initializer_list>
#include <utility>

#include "calibration/text/number_text.hpp"

namespace calibration {
namespace {

// " name=value" for each field of `set` named, in the general rendering.
std::string Values(const ParameterSet& set, std::initializer_list<std::pair<const char*, double ParameterSet::*>> fields,
                   char separator) {
  std::string text;
  for (const auto& [name, field] : fields) {
    char value[RENDER_MAX];
    text += std::string(" ") + name + "=" + std::string(value, RenderGeneral(value, set.*field, separator));
  }
  return text;
}

}  // namespace

std::vector<std::string> MapCaption(Fit fit, std::size_t fitCount, double rms, double largest,
                                    std::uint64_t combination, const ParameterSet& set, char separator) {
  char rmsText[RENDER_MAX], maxText[RENDER_MAX];
  const std::string fitName = NamesOf(fit).words;
  using P = ParameterSet;
  return {
      fitName + " over " + std::to_string(fitCount) + (fitCount == 1 ? " point" : " points") +
          ": RMS=" + std::string(rmsText, RenderGeneral(rmsText, rms, separator)) +
          " m, max=" + std::string(maxText, RenderGeneral(maxText, largest, separator)) + " m",
      "combination=" + std::to_string(combination + 1),
      "stage one:" + Values(set, {{"dx1", &P::dx1}, {"dy1", &P::dy1}, {"dz1", &P::dz1}}, separator) + " m;" +
          Values(set, {{"wz1", &P::wz1}}, separator) + " arc-seconds;" + Values(set, {{"m1", &P::m1}}, separator),
      "stage two:" + Values(set, {{"dx2", &P::dx2}, {"dy2", &P::dy2}, {"dz2", &P::dz2}}, separator) + " m;" +
          Values(set, {{"m2", &P::m2}}, separator),
      "stage two rotations:" + Values(set, {{"wx2", &P::wx2}, {"wy2", &P::wy2}, {"wz2", &P::wz2}}, separator) +
          " arc-seconds",
  };
}

}  // namespace calibration
