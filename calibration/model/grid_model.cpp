#include "calibration/model/grid_model.hpp"

#include <unistd.h>

#include <cstring>

#include "calibration/console/status_line.hpp"
#include "calibration/search/stream_search.hpp"

namespace calibration {
namespace {

struct AxisTable {
  double values[AXIS_COUNT][MAX_AXIS_VALUES];
};

AxisTable BuildAxisTable() {
  AxisTable t{};
  for (int a = 0; a < AXIS_COUNT; ++a) {
    const SearchAxis& axis = SEARCH_AXES[a];
    t.values[a][0] = axis.start;
    for (int k = 1; k < axis.count; ++k) {
      t.values[a][k] = static_cast<double>(t.values[a][k - 1] + axis.step);
    }
  }
  return t;
}

const AxisTable& Axes() {
  static const AxisTable table = BuildAxisTable();
  return table;
}

char* AppendText(char* p, const char* s) {
  const std::size_t n = std::strlen(s);
  std::memcpy(p, s, n);
  return p + n;
}

}  // namespace

double AxisValue(int axis, int k) { return Axes().values[axis][k]; }

GridPosition PositionOf(std::uint64_t combination) {
  GridPosition position{};
  for (int a = AXIS_COUNT - 1; a >= 0; --a) {
    const auto count = static_cast<std::uint64_t>(SEARCH_AXES[a].count);
    position[a] = static_cast<int>(combination % count);
    combination /= count;
  }
  return position;
}

ParameterSet SetAt(const GridPosition& position) {
  ParameterSet set{};
  set.m2 = M2;
  for (int a = 0; a < AXIS_COUNT; ++a) set.*SEARCH_AXES[a].field = AxisValue(a, position[a]);
  return set;
}

void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 LineSink& out, SearchBest& best) {
  GridPosition position = PositionOf(first);
  ParameterSet set = SetAt(position);
  for (std::uint64_t i = 0; i < count; ++i) {
    const double d = EvaluateSet(input, set, out);
    RecordDistance(best, d, first + i, set);
    // Odometer step: the innermost axis advances; an exhausted axis returns
    // to its start and carries into the next one out.
    for (int a = AXIS_COUNT - 1; a >= 0; --a) {
      if (++position[a] < SEARCH_AXES[a].count) {
        set.*SEARCH_AXES[a].field = AxisValue(a, position[a]);
        break;
      }
      position[a] = 0;
      set.*SEARCH_AXES[a].field = SEARCH_AXES[a].start;
    }
  }
}

std::size_t FormatReport(char* out, const SearchBest& best, char separator) {
  char* p = out;
  p = AppendText(p, "Min=");
  p += RenderGeneral(p, best.distance, separator);
  p = AppendText(p, " dx1=");
  p += RenderGeneral(p, best.set.dx1, separator);
  p = AppendText(p, " dy1=");
  p += RenderGeneral(p, best.set.dy1, separator);
  p = AppendText(p, " dz1=");
  p += RenderGeneral(p, best.set.dz1, separator);
  p = AppendText(p, " wz1=");
  p += RenderGeneral(p, best.set.wz1, separator);
  p = AppendText(p, " m1=");
  p += RenderGeneral(p, best.set.m1, separator);
  p = AppendText(p, "\r\n");
  return static_cast<std::size_t>(p - out);
}

void GridSearch(const CalibrationInput& input, LineSink& out) {
  SearchBest best;
  // A terminal shows every line at once and cannot take more than the
  // line-by-line evaluation writes; elsewhere the staged engine runs on
  // every usable core, with a status line when a person watches stderr.
  if (out.drainsEachLine()) {
    SearchRange(input, 0, COMBINATION_COUNT, out, best);
  } else {
    ProgressLine progress(STDERR_FILENO, out.separator());
    const bool watched = WantProgressLine();
    StreamSearch(input, 0, COMBINATION_COUNT, out, best, UsableCpuCount(), watched ? &progress : nullptr);
    progress.Clear();
  }
  char* line = out.Reserve(REPORT_LINE_MAX);
  out.CommitLine(FormatReport(line, best, out.separator()));
}

}  // namespace calibration
