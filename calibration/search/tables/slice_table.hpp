#pragma once
// The stage-one points p_a of one slice (slice_reference.hpp) in a grid of
// square cells over their bounding box, for the lookups of the searches by
// meet in the middle: every entry within a radius of a point, with the
// rounding of the cells' edges allowed for.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "calibration/search/bound/slice_reference.hpp"

namespace calibration::pruning {

// A stage-one set in a slice's table.
struct Entry {
  double pX, pY;    // p_a (metres)
  double r;         // r_a (metres)
  std::uint32_t set;  // stage-one set index
  std::uint32_t index = 0;  // free for the search's own records of the set
};
static_assert(SETS < (std::uint64_t{1} << 32));

// A disc of the plane about c (metres), of radius r.
struct Disc {
  Vec c;
  double r;
};

// The p_a of a slice in a grid of square cells over their bounding box,
// entries sorted by cell.
class Table {
 public:
  // The most discs one lookup meets (the centroids' two, each table
  // point's own, and some points' outside the tables).
  static constexpr int MAX_DISCS = 40;

  // The entries' bounding box, largest r and largest |pX| + |pY| (of any
  // records with pX, pY and r: a table measured alone serves as a box).
  template <class E>
  void Measure(const std::vector<E>& entries) {
    Measure(entries, [](std::size_t) { return true; });
  }
  // The same over the entries e whose keep(e's place) holds (at least one).
  template <class E, class Keep>
  void Measure(const std::vector<E>& entries, const Keep& keep) {
    std::size_t first = 0;
    while (!keep(first)) ++first;
    lo_ = {entries[first].pX, entries[first].pY};
    hi_ = lo_;
    rMax_ = 0;
    double pMax = 0;
    std::size_t kept = 0;
    for (std::size_t k = first; k < entries.size(); ++k) {
      if (!keep(k)) continue;
      const E& e = entries[k];
      ++kept;
      lo_ = {std::min(lo_.X, e.pX), std::min(lo_.Y, e.pY)};
      hi_ = {std::max(hi_.X, e.pX), std::max(hi_.Y, e.pY)};
      rMax_ = std::max(rMax_, e.r);
      pMax = std::max(pMax, std::fabs(e.pX) + std::fabs(e.pY));
    }
    pMax_ = pMax;
    const double n = static_cast<double>(kept);
    const double w = hi_.X - lo_.X, h = hi_.Y - lo_.Y;
    // About one entry a cell, at most 2048 cells a side; any positive size
    // serves a table whose entries all coincide.
    cell_ = std::max({std::sqrt(w * h / n), std::max(w, h) / 2048, 1e-12 * (1 + pMax)});
    nx_ = static_cast<int>(std::min(w / cell_, 2048.0)) + 1;
    ny_ = static_cast<int>(std::min(h / cell_, 2048.0)) + 1;
    // Slack for the cells' edges: a p whose cell index is j lies within
    // [lo + j cell - slack, lo + (j + 1) cell + slack], the quotient and the
    // edges being within a few units in the last place of values no larger
    // than |lo| + (n + 1) cell.
    slack_ = 0x1p-40 * (std::fabs(lo_.X) + std::fabs(lo_.Y) + (nx_ + ny_ + 2) * cell_);
  }

  // Sorts the measured entries into their cells.
  void Index(const std::vector<Entry>& entries) {
    start_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
    std::vector<std::uint32_t> cellOf(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      cellOf[i] = static_cast<std::uint32_t>(Row(entries[i].pY) * nx_ + Col(entries[i].pX));
      ++start_[cellOf[i] + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    entries_.resize(entries.size());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < entries.size(); ++i) entries_[fill[cellOf[i]]++] = entries[i];
  }

  // Renumbers the indexed entries' `index` by their places in the table
  // (cell by cell), and returns each place's former index: records kept
  // by the former index, moved to the places, are then read in the order
  // the lookups visit the cells. May throw bad_alloc.
  std::vector<std::uint32_t> Renumber() {
    std::vector<std::uint32_t> former(entries_.size());
    for (std::size_t e = 0; e < entries_.size(); ++e) {
      former[e] = entries_[e].index;
      entries_[e].index = static_cast<std::uint32_t>(e);
    }
    return former;
  }

  Vec Centre() const { return {(lo_.X + hi_.X) / 2, (lo_.Y + hi_.Y) / 2}; }
  // Half-widths of the box about Centre(), rounded up.
  Vec Half() const {
    return {(hi_.X - lo_.X) / 2 + slack_, (hi_.Y - lo_.Y) / 2 + slack_};
  }
  double RMax() const { return rMax_; }
  double PMax() const { return pMax_; }

  // Calls visit(entry) for every entry that lies within every disc
  // discs(d) writes into d (returning how many, at least one and at most
  // MAX_DISCS), and perhaps more: each row of cells is scanned over the
  // meeting of the discs' chords across it. The discs are read again for
  // each row, so a bound that falls during the lookup narrows the rest of
  // it. A row is met by every disc wherever an entry in it lies within
  // all of them: each disc's rows and chord are widened as for a disc
  // alone (Clamp and the cells' slack), and the meeting of supersets holds
  // the meeting of the discs.
  template <class Discs, class Visit>
  void Query(const Discs& discs, const Visit& visit) const {
    Disc d[MAX_DISCS];
    int n = discs(d);
    double yLo = lo_.Y - slack_, yHi = hi_.Y + slack_;
    for (int k = 0; k < n; ++k) {
      const double R = Clamp(d[k].c, d[k].r);
      yLo = std::max(yLo, d[k].c.Y - R);
      yHi = std::min(yHi, d[k].c.Y + R);
    }
    if (!(yLo <= yHi)) return;
    const int r0 = Row(yLo), r1 = Row(yHi);
    for (int j = r0; j <= r1; ++j) {
      if (j > r0) n = discs(d);
      const double rowLo = lo_.Y + j * cell_ - slack_, rowHi = lo_.Y + (j + 1) * cell_ + slack_;
      double xLo = lo_.X - slack_, xHi = hi_.X + slack_;
      for (int k = 0; k < n && xLo <= xHi; ++k) {
        const double R = Clamp(d[k].c, d[k].r);
        const double dy = std::max({0.0, rowLo - d[k].c.Y, d[k].c.Y - rowHi});
        if (dy > R) {
          xHi = xLo - 1;
          break;
        }
        const double w = std::sqrt(R * R - dy * dy) * UP + slack_;
        xLo = std::max(xLo, d[k].c.X - w);
        xHi = std::min(xHi, d[k].c.X + w);
      }
      if (!(xLo <= xHi)) continue;
      const std::size_t row = static_cast<std::size_t>(j) * nx_;
      const std::uint32_t e0 = start_[row + Col(xLo)], e1 = start_[row + Col(xHi) + 1];
      for (std::uint32_t e = e0; e < e1; ++e) visit(entries_[e]);
    }
  }

 private:
  // The radius, widened by 2^-40 for the rounding of the disc's edges, and
  // no larger than what reaches every corner of the box (so that its square
  // stays finite).
  double Clamp(Vec x, double R) const {
    const double reach = std::fabs(x.X - Centre().X) + std::fabs(x.Y - Centre().Y) + (hi_.X - lo_.X) +
                         (hi_.Y - lo_.Y) + cell_;
    return std::min(R, reach) * UP + slack_;
  }
  // Cell indices: rounded operations are monotonic, so a value between two
  // others has an index between theirs.
  static int Index(double v, int n) {
    if (!(v > 0)) return 0;
    return v >= n - 1 ? n - 1 : static_cast<int>(v);
  }
  int Col(double x) const { return Index(std::floor((x - lo_.X) / cell_), nx_); }
  int Row(double y) const { return Index(std::floor((y - lo_.Y) / cell_), ny_); }

  Vec lo_{}, hi_{};
  double cell_ = 1, slack_ = 0, rMax_ = 0, pMax_ = 0;
  int nx_ = 1, ny_ = 1;
  std::vector<std::uint32_t> start_;
  std::vector<Entry> entries_;
};

}  // namespace calibration::pruning
