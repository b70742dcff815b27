#include "calibration/points_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <tuple>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/inverse_transform.hpp"
#include "calibration/model/control_point.hpp"
#include "calibration/model/parameter_values.hpp"
#include "calibration/output/calibration_report.hpp"
#include "calibration/output/map_caption.hpp"
#include "calibration/output/points_report.hpp"
#include "calibration/output/residual_map.hpp"
#include "calibration/platform/descriptor_wait.hpp"
#include "calibration/platform/failure_report.hpp"
#include "calibration/platform/file_identity.hpp"
#include "calibration/platform/replaced_file.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/proj_pipeline.hpp"
#include "calibration/search/exact_search.hpp"
#include "calibration/search/near_lines.hpp"
#include "calibration/search/stream/plain_fit.hpp"
#include "calibration/text/point_file.hpp"

namespace calibration {
namespace {

// Writes all of `text` to standard error (a message before the run ends;
// a failure to write it changes nothing).
void WriteError(std::string_view text) { WriteWhole(STDERR_FILENO, text); }

// Reads the whole of `fd` into `text`, waiting where the descriptor was made
// non-blocking by whoever shares it. Returns 0, or the errno of the read
// that failed (ENOMEM when the text cannot be held).
int ReadAll(int fd, std::string& text) {
  try {
    char block[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, block, sizeof block);
      if (n > 0) {
        text.append(block, static_cast<std::size_t>(n));
      } else if (n == 0) {
        return 0;
      } else if (errno == EINTR) {
        continue;
      } else if (WouldBlock(errno)) {
        if (!WaitUntilReady(fd, POLLIN)) return errno;
      } else {
        return errno;
      }
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// The file's text, or the errno of why it cannot be read.
int ReadPointFile(const std::string& path, std::string& text) {
  if (path == "-") return ReadAll(STDIN_FILENO, text);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ReadAll(fd, text);
  ::close(fd);
  return error;
}

// "datumfit: FILE:LINE: " (or "datumfit: FILE: " for line 0).
std::string Where(const std::string& shownName, std::size_t line) {
  std::string text = "datumfit: " + shownName;
  if (line != 0) text += ":" + std::to_string(line);
  return text + ": ";
}

// A value beyond the double range: the single-point run's report of a typed
// number that overflows, after the line that names the point.
[[noreturn]] __attribute__((noinline)) void FailOverflow(const std::string& line) {
  WriteError(line);
  Fail(Failure::Overflow, 0, __builtin_return_address(0));
}

// Names the point being evaluated before a failure report: the line of the
// point whose evaluation faulted goes to standard error first. Set only
// while a point is evaluated, so that any other failure (a write) is
// reported without it. Async-signal-safe: one write of a line made before.
class PointNaming final : public ReportHook {
 public:
  void Name(const std::string* line) { current_.store(line, std::memory_order_relaxed); }
  int BeforeReport() override {
    const std::string* line = current_.load(std::memory_order_relaxed);
    if (line != nullptr) WriteError(*line);
    return 0;
  }

 private:
  std::atomic<const std::string*> current_{nullptr};
};

// The most lines near the best a fit's receiver holds (16 bytes a line:
// 4 MB), so that a fit with more than MARGIN_KEPT_CAP combinations within
// the margin, and not millions, is counted from them without a second
// search. The searches give them up past about 2^14 candidates, counted
// now and then, so they seldom hand on more; past the cap the receiver
// gives them up itself, and the second search counts them.
constexpr std::size_t NEAR_LINES_HELD = std::size_t{1} << 18;

// The kept lines of --within with their per-axis summary, and the search's
// progress; the point about to be evaluated is named to the failure path.
class PointsOutput final : public SearchReceiver {
 public:
  // `progress` shows how far the search is, or none; `writeKept`: the kept
  // combinations are written (--within), else only their axes gathered.
  PointsOutput(LineSink& out, const PointsPlan& plan, const SearchGoal& goal,
               const std::vector<CalibrationInput>& points, PointNaming& naming,
               const std::vector<const std::string*>& fitLines, SearchProgress* progress, bool writeKept)
      : out_(out), plan_(plan), goal_(goal), grid_(*plan.grid), points_(points), naming_(naming),
        fitLines_(fitLines), progress_(progress), writeKept_(writeKept), axes_(grid_) {}

  void Keep(const KeptFit& kept) override {
    naming_.Name(nullptr);
    if (goal_.Near()) return near_.Add(kept.combination, kept.objective);
    const GridPosition position = grid_.PositionOf(kept.combination);
    axes_.Add(position);
    if (!writeKept_) return;
    const double shown = goal_.objective.Shown(kept.objective);
    plan_.writer->PointsKept(out_, {plan_.goal.fit, kept.combination, shown, grid_.SetAt(position),
                                    goal_.objective.weighted()});
  }
  // The kept combinations are counted and written from their numbers and
  // objectives alone.
  bool ReadsEvaluations() const override { return false; }
  // The sets no model covers, by the plain loop on every CPU.
  void Plain(std::uint64_t lo, std::uint64_t hi, FitBest& best) override {
    PlainFoldParallel(points_, grid_, lo, hi, goal_, plan_.threads, *this, best);
  }
  void Decided(std::uint64_t done, const FitBest& best) override {
    naming_.Name(nullptr);
    if (progress_ == nullptr) return;
    SearchBest shown;
    if (best.found) {
      shown = {true, goal_.objective.Shown(best.objective), best.combination,
               grid_.SetAt(grid_.PositionOf(best.combination))};
    }
    progress_->Update(done, shown);
  }
  void Evaluating(std::size_t point) override { naming_.Name(fitLines_[point]); }
  // A slice at a time: the share decided, the least not yet known.
  void Advanced(std::uint64_t decided) override {
    if (progress_ != nullptr) progress_->Update(first_ + decided, SearchBest{});
  }
  // The search under way starts at `first` (0-based; the range's first unless said).
  void StartsAt(std::uint64_t first) { first_ = first; }

  void NearLost() override { near_.Lose(); }

  const KeptAxes& axes() const { return axes_; }
  // With SearchGoal::near, the combinations handed on as near the best.
  const NearLines& near() const { return near_; }

 private:
  LineSink& out_;
  const PointsPlan& plan_;
  const SearchGoal& goal_;
  const Grid& grid_;
  const std::vector<CalibrationInput>& points_;
  PointNaming& naming_;
  const std::vector<const std::string*>& fitLines_;
  SearchProgress* progress_;
  bool writeKept_;
  KeptAxes axes_;
  std::uint64_t first_ = plan_.first;  // where the search under way starts: Advanced counts from it
  NearLines near_{NEAR_LINES_HELD};
};

// The points of a file, formed, with the line that names each one before a
// failure report; or the exit status of a file that ends the run.
struct LoadedPoints {
  int status = 0;                       // 0: go on
  std::vector<ControlPoint> points;     // in file order
  std::vector<std::string> faultLines;  // "datumfit: FILE:LINE: point NAME: ..." for each
  std::size_t fitCount = 0;             // points that are not check points
  std::vector<bool> control;            // each point's line gave control X, Y
  std::size_t skipped = 0;              // lines skipped (LineFaults::SkipTheLine)
};

LoadedPoints ReadPoints(const std::string& path, const std::string& shownName, PointFileKind kind,
                        PointNaming& naming, LineFaults faults) {
  LoadedPoints loaded;
  std::string text;
  if (const int error = ReadPointFile(path, text); error != 0) {
    WriteError(Where(shownName, 0) + "cannot read: " + std::strerror(error) + "\n");
    loaded.status = POINT_FILE_STATUS;
    return loaded;
  }
  PointFile file = ParsePointFile(text, kind, faults);
  if (file.error) {
    const std::string line = Where(shownName, file.error->line) + file.error->message + "\n";
    if (file.error->kind == PointFileError::Kind::Overflow) FailOverflow(line);
    WriteError(line);
    loaded.status = POINT_FILE_STATUS;
    return loaded;
  }
  for (const PointRecord& r : file.points) loaded.fitCount += r.check ? 0 : 1;
  if (kind == PointFileKind::Control && loaded.fitCount > MAX_FIT_POINTS) {
    WriteError(Where(shownName, 0) + std::to_string(loaded.fitCount) + " points to fit, more than the " +
               std::to_string(MAX_FIT_POINTS) + " a fit takes\n");
    loaded.status = POINT_FILE_STATUS;
    return loaded;
  }
  // The file is taken: its warnings and the lines skipped, in line order,
  // before anything else is written.
  std::string messages;
  for (std::size_t w = 0, k = 0; w < file.warnings.size() || k < file.skipped.size();) {
    if (k == file.skipped.size() || (w < file.warnings.size() && file.warnings[w].line < file.skipped[k].line)) {
      messages += Where(shownName, file.warnings[w].line) + "warning: " + file.warnings[w].message + "\n";
      ++w;
    } else {
      messages += Where(shownName, file.skipped[k].line) + file.skipped[k].message + "\n";
      ++k;
    }
  }
  WriteError(messages);
  loaded.skipped = file.skipped.size();
  for (const PointRecord& r : file.points) loaded.control.push_back(HasControl(r));
  // The line that names each point, made before anything can fault.
  loaded.faultLines.reserve(file.points.size());
  for (const PointRecord& r : file.points) {
    loaded.faultLines.push_back(Where(shownName, r.line) + "point " + r.name + ": the arithmetic faults\n");
  }
  // The points, formed where a fault is reported (after naming the point).
  loaded.points.reserve(file.points.size());
  for (std::size_t i = 0; i < file.points.size(); ++i) {
    naming.Name(&loaded.faultLines[i]);
    if (kind == PointFileKind::Plane) {
      // A plane point: its X, Y are the target of the inverse, as a control
      // point's are of the fit.
      const PointRecord& r = file.points[i];
      CalibrationInput in{};
      in.controlX = r.values[0];
      in.controlY = r.values[1];
      in.axialMeridian = r.values[2];
      in.height = r.values[3];
      loaded.points.push_back({r.name, r.line, false, in});
    } else {
      loaded.points.push_back(MakeControlPoint(file.points[i]));
    }
  }
  naming.Name(nullptr);
  return loaded;
}

// ReadPoints, and a file too large to hold in memory (its text, its points
// or their lines) ends with the line that names the file.
LoadedPoints LoadPoints(const std::string& path, const std::string& shownName, PointFileKind kind,
                        PointNaming& naming, LineFaults faults = LineFaults::EndTheFile) {
  try {
    return ReadPoints(path, shownName, kind, naming, faults);
  } catch (const std::bad_alloc&) {
    naming.Name(nullptr);
    WriteError(Where(shownName, 0) + "cannot read: " + std::strerror(ENOMEM) + "\n");
    LoadedPoints failed;
    failed.status = POINT_FILE_STATUS;
    return failed;
  }
}

// Whether `path` (a file to be written) is the point file read from
// `input` ("-": standard input), by identity: a second name of the same file
// (a link, another spelling) is the same file.
bool NamesInput(const std::string& path, const std::string& input) {
  if (path == "-") return false;
  const std::optional<FileIdentity> written = IdentityOf(path);
  if (!written) return false;
  const std::optional<FileIdentity> read = input == "-" ? IdentityOfDescriptor(STDIN_FILENO) : IdentityOf(input);
  return read && *read == *written;
}

// An axial meridian (degrees) for a message: the shortest text that reads back as it.
std::string FormatMeridian(double degrees) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, degrees).ptr);
}

// The zone of the points for the map's title: "axial meridian 39°", or
// "axial meridians 33°, 39°" for points of several zones (in file order).
std::string ZoneText(const std::vector<ControlPoint>& points) {
  std::vector<double> meridians;
  for (const ControlPoint& p : points) {
    if (std::find(meridians.begin(), meridians.end(), p.input.axialMeridian) == meridians.end()) {
      meridians.push_back(p.input.axialMeridian);
    }
  }
  std::string text = meridians.size() == 1 ? "axial meridian " : "axial meridians ";
  for (std::size_t i = 0; i < meridians.size(); ++i) {
    if (i != 0) text += ", ";
    text += FormatMeridian(meridians[i]) + "\xC2\xB0";
  }
  return text;
}

// --proj: the one axial meridian (degrees) of all the points, or, for points
// of more than one zone, nothing after the line that says so.
std::optional<double> PipelineMeridian(const std::vector<ControlPoint>& points, const std::string& shownName) {
  const double first = points.front().input.axialMeridian;
  for (const ControlPoint& p : points) {
    if (p.input.axialMeridian != first) {
      WriteError(Where(shownName, p.line) + "--proj: the points lie in more than one zone (axial meridians " +
                 FormatMeridian(first) + " and " + FormatMeridian(p.input.axialMeridian) +
                 "); a pipeline serves one\n");
      return std::nullopt;
    }
  }
  return first;
}

// The search of the margin takes the range in parts, so that it can stop at
// the cap of what it counts (past the cap it ends after the part it is in).
// A fit that holds a blunder has combinations within the margin nearly
// everywhere (a least largest distance of 50 m has most of the grid within
// 55 m), and each of them is evaluated and counted, so the first part is
// small, MARGIN_KEPT_CAP combinations, and each next one twice the one
// before. Where the parts so far hold fewer than one combination in
// MARGIN_SPARSE within the margin, the next part goes to the tables if it
// spans MARGIN_TABLE_SETS stage-one sets or more (below that the walk
// costs less; measured over the benchmark's point files with noise and
// blunders, 4 to 64 sets cost within a tenth of each other for ten points,
// and 16 least for 25 and 50 points).
constexpr std::uint64_t MARGIN_SPARSE = 1000;
constexpr std::uint64_t MARGIN_TABLE_SETS = 16;

// The parts of a range of `count` combinations that the margin is counted
// in, from the range's start: MARGIN_KEPT_CAP long, then each twice the one
// before, the last to the range's end. The count ends at the end of the
// part in which it reaches MARGIN_KEPT_CAP (capped, when the range goes
// on), or at the range's end.
class MarginParts {
 public:
  explicit MarginParts(std::uint64_t count) : count_(count) {}
  // Whether the count ends with `kept` counted in the parts so far.
  bool Done(std::uint64_t kept) {
    if (searched_ < count_ && kept >= MARGIN_KEPT_CAP) capped_ = true;
    return capped_ || searched_ == count_;
  }
  // The next part's length; it starts at searched().
  std::uint64_t Next() const { return std::min(part_, count_ - searched_); }
  // The parts are counted to `end` (searched() + Next()).
  void Searched(std::uint64_t end) {
    searched_ = end;
    part_ = part_ > count_ / 2 ? count_ : 2 * part_;
  }
  std::uint64_t searched() const { return searched_; }
  bool capped() const { return capped_; }

 private:
  std::uint64_t count_;
  std::uint64_t part_ = MARGIN_KEPT_CAP;
  std::uint64_t searched_ = 0;
  bool capped_ = false;
};

// Now in UTC: "2026-12-25 19:30:00 UTC".
std::string UtcDate() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &t);
  return std::string(text, n);
}

// The objective of a fit from `points` points: one point by its distance,
// whichever the fit, so that it gives the dialogue's search exactly.
// For least squares the shown value of one point is sqrt(S), S being d^2
// rounded to 64 bits and then to a double, the root rounded the same way.
// While d^2 is a normal double (2^-511 <= d < 2^512), write d = m 2^k with
// 1 <= m < 2: |S - d^2| <= ulp(d^2) / 2 + 2^-64 d^2, so
// |sqrt(S) - d| <= |S - d^2| / (2d) is at most 2^(k-54) / m + 2^(k-64) m
// for m^2 < 2 (ulp 2^(2k-52)) and 2^(k-53) / m + 2^(k-64) m for m^2 >= 2
// (ulp 2^(2k-51)): both below 0.75 of d's half ulp 2^(k-53), and the
// root's rounding to 64 bits (2^-64 relative) leaves it inside d's half
// ulp, so its rounding to a double is d. Hence sqrt(S) == d, no two
// distances share a square, and the squares' order is the distances': the
// same combination wins with the same shown value. A distance is 0 or at
// least an ulp of the coordinates (10^-10 m and more), never below 2^-511;
// above 2^512 the square is not held at all.
Objective OnePoint(Fit fit, std::size_t points) {
  return points == 1 ? Objective::Distance() : Objective(fit, points);
}

// The objective of a fit of points with standard deviations `sigma` (none:
// every point alike): weighted by them, one point as OnePoint scores it.
Objective FitObjective(Fit fit, const std::vector<double>& sigma, std::size_t points) {
  if (sigma.empty() || points == 1) return OnePoint(fit, points);
  return Objective::Weighted(fit, sigma);
}

// The failure path holds it to the end of the process; added once.
PointNaming& Naming() {
  static PointNaming naming;
  static const bool added = AddReportHook(naming);
  (void)added;
  return naming;
}

}  // namespace

int RunPoints(LineSink& out, const PointsPlan& plan) {
  // A file written must not replace the file read, nor the other written.
  for (const auto& [option, path, shown] : {std::tuple{"--plot", &plan.plot, &plan.shownPlot},
                                           std::tuple{"--report", &plan.report, &plan.shownReport}}) {
    if (!path->empty() && NamesInput(*path, plan.path)) {
      WriteError("datumfit: " + std::string(option) + " " + *shown + " names the point file " + plan.shownName +
                 "; writing would replace it\n");
      return USAGE_STATUS;
    }
  }
  if (!plan.plot.empty() && !plan.report.empty() &&
      (plan.plot == plan.report || (IdentityOf(plan.plot) && IdentityOf(plan.plot) == IdentityOf(plan.report)))) {
    WriteError("datumfit: --plot and --report name the same file " + plan.shownReport + "\n");
    return USAGE_STATUS;
  }
  PointNaming& naming = Naming();
  LoadedPoints loaded = LoadPoints(plan.path, plan.shownName, PointFileKind::Control, naming);
  if (loaded.status != 0) return loaded.status;
  // --exclude: the points of each name become check points.
  std::vector<bool> excluded(loaded.points.size(), false);
  for (std::size_t e = 0; e < plan.exclude.size(); ++e) {
    bool found = false;
    for (std::size_t i = 0; i < loaded.points.size(); ++i) {
      if (loaded.points[i].name != plan.exclude[e]) continue;
      found = true;
      if (!loaded.points[i].check) excluded[i] = true;
      loaded.points[i].check = true;
    }
    if (!found) {
      WriteError("datumfit: --exclude " + plan.shownExclude[e] + ": no point of that name in " + plan.shownName +
                 "\n");
      return USAGE_STATUS;
    }
  }
  std::size_t fitCount = 0;
  for (const ControlPoint& p : loaded.points) fitCount += p.check ? 0 : 1;
  if (fitCount == 0) {
    WriteError("datumfit: --exclude leaves no point of " + plan.shownName + " to fit\n");
    return USAGE_STATUS;
  }
  const std::vector<ControlPoint>& points = loaded.points;
  const std::vector<std::string>& faultLines = loaded.faultLines;
  // Standard deviations weigh the fit when the fitted points give them:
  // every one of them, or none.
  std::vector<double> fitSigmas;
  const ControlPoint* sigmaGiven = nullptr;
  for (const ControlPoint& p : points) {
    if (!p.check && p.sigma > 0) sigmaGiven = sigmaGiven != nullptr ? sigmaGiven : &p;
  }
  if (sigmaGiven != nullptr) {
    for (const ControlPoint& p : points) {
      if (p.check) continue;
      if (p.sigma == 0) {
        WriteError(Where(plan.shownName, p.line) + "point " + p.name + ": no standard deviation, where line " +
                   std::to_string(sigmaGiven->line) +
                   " gives one: a weighted fit needs one for every fitted point\n");
        return POINT_FILE_STATUS;
      }
      fitSigmas.push_back(p.sigma);
    }
  }
  std::vector<CalibrationInput> fitInputs;
  std::vector<const std::string*> fitLines;
  std::vector<std::size_t> fitRows;  // each fitted point's index in `points`
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].check) continue;
    fitInputs.push_back(points[i].input);
    fitLines.push_back(&faultLines[i]);
    fitRows.push_back(i);
  }

  std::string proj;
  std::optional<double> meridian;
  if (plan.proj) {
    meridian = PipelineMeridian(points, plan.shownName);
    if (!meridian) return POINT_FILE_STATUS;
  }

  // The map and the report are written whole at the end (a new file renamed
  // over the old); here only whether they can be.
  const bool plotToOutput = plan.plot == "-";
  if (!plan.plot.empty() && !plotToOutput) {
    if (const int error = ProbeReplacement(plan.plot); error != 0) {
      WriteError("datumfit: cannot write the map " + plan.shownPlot + ": " + std::strerror(error) + "\n");
      return PLOT_FILE_STATUS;
    }
  }
  if (!plan.report.empty()) {
    if (const int error = ProbeReplacement(plan.report); error != 0) {
      WriteError("datumfit: cannot write the report " + plan.shownReport + ": " + std::strerror(error) + "\n");
      return PLOT_FILE_STATUS;
    }
  }

  // One fitted point is scored by its distance, whichever the fit, as the
  // dialogue's search scores it: the same combination and the same shown
  // value (the root of a held square d^2 is d itself while d^2 is a normal
  // double: OnePoint), and a distance beyond 1.3e154 m, whose
  // square no double holds, is still an answer.
  const Objective objective = FitObjective(plan.goal.fit, fitSigmas, fitCount);
  const SearchGoal goal{objective, plan.goal.within, plan.goal.limit, plan.goal.within ? 0 : 1 + MARGIN};
  PointsOutput receiver(out, plan, goal, fitInputs, naming, fitLines, plan.progress, true);
  if (plan.progress != nullptr) {
    // Shown from its start, with a time to go over the searches after it
    // (leave one out, each point's others; the margin's second search, which
    // a fit with more near its best than the cap runs, shows its own), as
    // each of them is.
    const bool others = plan.leaveOneOut && fitCount >= LEAVE_ONE_OUT_LEAST;
    plan.progress->Begin("", plan.first, (others ? fitCount : 0) * plan.count);
  }
  SearchStats stats;
  const FitBest best =
      ExactSearch(fitInputs, *plan.grid, plan.first, plan.count, goal, plan.threads, receiver, stats);
  naming.Name(nullptr);
  if (plan.progress != nullptr) plan.progress->Finish();

  // The best combination at every point, check points included, as its
  // result lines would give it.
  const ParameterSet set = plan.grid->SetAt(plan.grid->PositionOf(best.combination));
  std::vector<PointResidual> rows;
  rows.reserve(points.size());
  std::vector<double> fitDistances;
  fitDistances.reserve(fitCount);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ControlPoint& p = points[i];
    naming.Name(&faultLines[i]);
    const Evaluation e = EvaluatePoint(p.input, set);
    rows.push_back({p.name, p.check, p.input.controlX, p.input.controlY, e, {}, excluded[i], p.sigma});
    if (!p.check) fitDistances.push_back(e.distance);
  }
  // The RMS of the fitted points, also under --fit max: a sum of squares
  // beyond the double range faults as it is held, after the line that
  // names the point whose square takes it there.
  const Objective squares = OnePoint(Fit::LeastSquares, fitCount);
  const std::size_t beyond = squares.OverflowingPoint(fitDistances.data());
  naming.Name(beyond < fitCount ? fitLines[beyond] : nullptr);
  const double sum = squares.Value(fitDistances.data());
  TakePendingFault(sum);
  naming.Name(nullptr);
  const double rms = squares.Shown(sum);
  const double largest = Objective(Fit::LeastMaximum, fitCount).Value(fitDistances.data());

  // Each fitted point against the fit of the others: the same search over
  // the other fitted points (the point a check point of it), one after
  // another, each on every CPU.
  const bool leaveOneOut = plan.leaveOneOut && fitCount >= LEAVE_ONE_OUT_LEAST;
  if (plan.leaveOneOut && !leaveOneOut) {
    WriteError("datumfit: warning: --leave-one-out needs at least " + std::to_string(LEAVE_ONE_OUT_LEAST) +
               " fitted points (" + std::to_string(fitCount) + " here): not done\n");
  }
  if (leaveOneOut) {
    for (std::size_t j = 0; j < fitCount; ++j) {
      std::vector<CalibrationInput> others;
      std::vector<const std::string*> otherLines;
      std::vector<double> otherSigmas;
      for (std::size_t k = 0; k < fitCount; ++k) {
        if (k == j) continue;
        others.push_back(fitInputs[k]);
        otherLines.push_back(fitLines[k]);
        if (!fitSigmas.empty()) otherSigmas.push_back(fitSigmas[k]);
      }
      const SearchGoal othersGoal{FitObjective(plan.goal.fit, otherSigmas, fitCount - 1), false, 0};
      PointsOutput quiet(out, plan, othersGoal, others, naming, otherLines, plan.progress, false);
      if (plan.progress != nullptr) {
        // The time to go counts the searches still to come: the other points' and the margin's.
        const std::uint64_t after = (fitCount - 1 - j) * plan.count + (plan.goal.within ? 0 : plan.count);
        plan.progress->Begin("leave one out " + std::to_string(j + 1) + "/" + std::to_string(fitCount), plan.first,
                             after);
      }
      SearchStats othersStats;
      const FitBest b =
          ExactSearch(others, *plan.grid, plan.first, plan.count, othersGoal, plan.threads, quiet, othersStats);
      naming.Name(fitLines[j]);
      const Evaluation e = EvaluatePoint(fitInputs[j], plan.grid->SetAt(plan.grid->PositionOf(b.combination)));
      naming.Name(nullptr);
      rows[fitRows[j]].leftOut = {true, e.distance, b.combination};
    }
  }

  // Without --within: the combinations within MARGIN of the best, counted
  // a part of the range at a time (MarginParts) until MARGIN_KEPT_CAP of
  // them are. The fit's search handed on every one of them among others
  // near its bound (SearchGoal::near); held whole, those the margin's limit
  // keeps are what a search with that limit keeps (the same objectives by
  // the same Keeps), and counted over the same parts they are the margin.
  // Else a second search with that limit, part by part.
  const SearchGoal marginGoal{goal.objective, true, goal.objective.Shown(best.objective) * (1 + MARGIN)};
  PointsOutput margin(out, plan, marginGoal, fitInputs, naming, fitLines, plan.progress, false);
  MarginParts parts(plan.count);
  KeptAxes nearAxes(*plan.grid);
  bool nearKept = !plan.goal.within && receiver.near().whole();
  std::vector<std::uint64_t> kept;  // the near lines within the margin, as offsets in the range
  if (nearKept) {
    try {
      for (const NearLines::Line& l : receiver.near().lines())
        if (marginGoal.Keeps(l.objective)) kept.push_back(l.combination - plan.first);
    } catch (const std::bad_alloc&) {
      nearKept = false;  // no room to sort them out: the search below counts them
    }
  }
  if (nearKept) {
    std::sort(kept.begin(), kept.end());
    for (std::size_t next = 0; !parts.Done(nearAxes.kept);) {
      const std::uint64_t end = parts.searched() + parts.Next();
      for (; next < kept.size() && kept[next] < end; ++next)
        nearAxes.Add(plan.grid->PositionOf(plan.first + kept[next]));
      parts.Searched(end);
    }
  }
  if (!plan.goal.within && !nearKept) {
    // Its parts shown as one search over the range (a time to go to its end, which a capped one does not reach).
    if (plan.progress != nullptr) plan.progress->Begin("within 10 %", plan.first, 0);
    while (!parts.Done(margin.axes().kept)) {
      const std::uint64_t lo = parts.searched(), n = parts.Next();
      SearchStats marginStats;
      margin.StartsAt(plan.first + lo);
      // Where the parts so far hold few combinations within the margin
      // (fewer than one in MARGIN_SPARSE), the tables on the built-in grid
      // for a part of MARGIN_TABLE_SETS sets or more: they rule most of it
      // out at once. Elsewhere the walk, which takes a part inside a few
      // sets in pieces on every worker: the tables stream a set's every
      // line, however little of the set the part holds. Either gives the
      // same combinations; this is a matter of speed.
      const bool sparse = lo != 0 && margin.axes().kept * MARGIN_SPARSE < lo;
      ExactSearch(fitInputs, *plan.grid, plan.first + lo, n, marginGoal, plan.threads, margin, marginStats,
                  sparse ? MARGIN_TABLE_SETS : TABLE_MIN_SETS);
      naming.Name(nullptr);
      parts.Searched(lo + n);
    }
  }
  if (plan.progress != nullptr) plan.progress->Finish();

  std::vector<std::size_t> fileLines;
  fileLines.reserve(points.size());
  for (const ControlPoint& p : points) fileLines.push_back(p.line);
  PointsFitReport report;
  report.within = plan.goal.within;
  report.limit = plan.goal.limit;
  report.fit = plan.goal.fit;
  report.weighted = goal.objective.weighted();
  report.rms = rms;
  report.largest = largest;
  report.objective = goal.objective.Shown(best.objective);
  report.combination = best.combination;
  report.set = set;
  report.rows = rows;
  report.lines = fileLines;
  report.kept = &receiver.axes();
  report.grid = plan.grid;
  if (meridian) proj = ProjPipeline(set, *meridian);
  report.proj = proj;
  report.tolerance = plan.tolerance;
  report.leaveOneOut = leaveOneOut;
  report.observations = 2 * fitCount;
  for (int a = 0; a < AXIS_COUNT; ++a) report.freeAxes += plan.grid->count(a) > 1 ? 1 : 0;
  if (!plan.goal.within) {
    report.margin = nearKept ? &nearAxes : &margin.axes();
    report.marginLimit = marginGoal.limit;
    report.marginCapped = parts.capped();
    report.marginSearched = parts.searched();
  }
  plan.writer->PointsReport(out, report);
  out.Flush();

  if (!plan.plot.empty()) {
    // The map of every point at the best combination, check points hollow.
    std::vector<MapPoint> mapPoints;
    mapPoints.reserve(rows.size());
    for (const PointResidual& r : rows) {
      mapPoints.push_back({r.name, r.controlX, r.controlY, r.evaluation.point.X, r.evaluation.point.Y, r.check});
    }
    const std::vector<std::string> lines =
        MapCaption(plan.goal.fit, fitCount, rms, largest, best.combination, set, *plan.grid, out.separator(),
                   report.weighted);
    const std::vector<std::string_view> caption(lines.begin(), lines.end());
    const std::string svg = ResidualMapSvg(mapPoints, plan.shownName + ", " + ZoneText(points), caption);
    const int error = plotToOutput ? WriteWhole(STDOUT_FILENO, svg) : ReplaceFile(plan.plot, svg);
    if (error != 0) {
      WriteError("datumfit: cannot write the map " + plan.shownPlot + ": " + std::strerror(error) + "\n");
      return PLOT_FILE_STATUS;
    }
  }
  if (!plan.report.empty()) {
    CalibrationReport signed_;
    signed_.date = UtcDate();
    signed_.version = plan.version;
    signed_.commandLine = plan.commandLine;
    signed_.file = plan.shownName;
    signed_.fit = &report;
    signed_.points = &points;
    const std::string text = CalibrationReportText(signed_, out.separator());
    if (const int error = ReplaceFile(plan.report, text); error != 0) {
      WriteError("datumfit: cannot write the report " + plan.shownReport + ": " + std::strerror(error) + "\n");
      return PLOT_FILE_STATUS;
    }
  }
  return 0;
}

namespace {

// The combination that carries the points: given by value, read from a
// fit's report, or the grid's; none after the line that says why a report
// cannot serve.
std::optional<ParameterSet> TransformSet(const TransformPlan& plan) {
  if (plan.values) return plan.values;
  if (plan.parametersPath.empty()) return plan.grid->SetAt(plan.grid->PositionOf(plan.combination));
  std::string text;
  int error = 0;
  try {
    error = ReadPointFile(plan.parametersPath, text);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (error != 0) {
    WriteError(Where(plan.shownParameters, 0) + "cannot read: " + std::strerror(error) + "\n");
    return std::nullopt;
  }
  const ParameterValues v = ParameterSetFromReport(text);
  if (!v.set) WriteError(Where(plan.shownParameters, 0) + "not a fit's JSON report: " + v.fault + "\n");
  return v.set;
}

}  // namespace

int RunTransform(LineSink& out, const TransformPlan& plan) {
  PointNaming& naming = Naming();
  const std::optional<ParameterSet> given = TransformSet(plan);
  if (!given) return POINT_FILE_STATUS;
  const ParameterSet set = *given;
  const LoadedPoints loaded = LoadPoints(plan.path, plan.shownName,
                                         plan.inverse ? PointFileKind::Plane : PointFileKind::Transform, naming,
                                         LineFaults::SkipTheLine);
  if (loaded.status != 0) return loaded.status;
  // Every point line skipped: nothing to carry, the lines have said why.
  if (loaded.points.empty()) return SKIPPED_LINES_STATUS;
  std::optional<double> meridian;
  if (plan.proj) {
    meridian = PipelineMeridian(loaded.points, plan.shownName);
    if (!meridian) return POINT_FILE_STATUS;
  }
  int status = 0;
  const bool checkColumns =
      !plan.inverse && std::find(loaded.control.begin(), loaded.control.end(), true) != loaded.control.end();
  plan.writer->TransformHeader(out, plan.inverse, checkColumns);
  for (std::size_t i = 0; i < loaded.points.size(); ++i) {
    const ControlPoint& point = loaded.points[i];
    naming.Name(&loaded.faultLines[i]);
    if (!plan.inverse) {
      const Evaluation e = EvaluatePoint(point.input, set);
      naming.Name(nullptr);
      CarriedPoint carried{point.name, e.point};
      carried.checkColumns = checkColumns;
      if (loaded.control[i]) {
        carried.checked = true;
        carried.controlX = point.input.controlX;
        carried.controlY = point.input.controlY;
        carried.distance = e.distance;
      }
      plan.writer->Transformed(out, carried, plan.decimals);
      continue;
    }
    const CalibrationInput& in = point.input;
    const InversePoint r = InverseTransform(in.controlX, in.controlY, in.axialMeridian, in.height, set);
    naming.Name(nullptr);
    if (r.converged) {
      plan.writer->Inverted(out, point.name, r.latitude, r.longitude, plan.decimals);
      continue;
    }
    // After the points before it, so that standard error and output keep their order on one terminal.
    out.Flush();
    char residual[32];
    char* const end = std::to_chars(residual, residual + sizeof residual, r.residual).ptr;
    WriteError(Where(plan.shownName, point.line) + "point " + point.name +
               ": no latitude and longitude found whose x, y are within 1e-9 m of X, Y (4e-9 m from 57 degrees "
               "of latitude on; the nearest found is " +
               std::string(residual, static_cast<std::size_t>(end - residual)) + " m off)\n");
    status = INVERSE_STATUS;
  }
  if (meridian) plan.writer->Pipeline(out, ProjPipeline(set, *meridian));
  out.Flush();
  return loaded.skipped != 0 ? SKIPPED_LINES_STATUS : status;
}

}  // namespace calibration
