#pragma once
// The pairs a search by meet in the middle could not rule out: each
// worker's list, thinned against the falling bound and held to its share of
// a cap; at the end kept against the last bound, evaluated exactly a block
// at a time on every thread, and folded on the calling thread in
// combination order.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "calibration/model/grid_model.hpp"
#include "calibration/search/parallel_for.hpp"

namespace calibration::pruning {

// A pair the tables could not rule out, with a lower bound of what the
// search minimises (a distance, or an objective).
struct Candidate {
  std::uint64_t combination;
  double lowerBound;
};

// Candidates a search holds at most (16 bytes each, 128 MB, about what the
// stream's buffers take; their exact evaluations are formed a block at a
// time); with more it declines, and the per-set walk, which hands long runs
// to the plain evaluation, takes the range.
inline constexpr std::size_t CANDIDATE_CAP = std::size_t{1} << 23;

// What the lists of one search hold together, as they last counted it.
struct CandidateTally {
  std::atomic<std::int64_t> held{0};
};

class CandidateList {
 public:
  // Adds a candidate, thinning the list against bound() now and then;
  // false once the lists of the search hold more than CANDIDATE_CAP after
  // thinning: the search then declines. Each of the `lists` lists grows by
  // at most CANDIDATE_CAP / (4 lists) between its counts, so the search
  // holds at most 1.25 CANDIDATE_CAP whatever a limit keeps.
  template <class Bound>
  bool Add(const Candidate& c, CandidateTally& tally, unsigned lists, const Bound& bound) {
    items_.push_back(c);
    if (items_.size() < thinAt_) return true;
    Keep(bound());
    const auto size = static_cast<std::int64_t>(items_.size());
    const std::int64_t total = tally.held.fetch_add(size - counted_) + size - counted_;
    counted_ = size;
    full_ = total > static_cast<std::int64_t>(CANDIDATE_CAP);
    const std::size_t most = std::max<std::size_t>(CANDIDATE_CAP / (4 * lists), 1);
    thinAt_ = items_.size() + std::clamp(items_.size(), std::min(THIN_FIRST, most), most);
    return !full_;
  }
  bool full() const { return full_; }

  // The candidates whose lower bound is within `bound`, in combination order.
  void Settle(double bound) {
    Keep(bound);
    items_.shrink_to_fit();
    std::sort(items_.begin(), items_.end(),
              [](const Candidate& a, const Candidate& b) { return a.combination < b.combination; });
  }
  const std::vector<Candidate>& items() const { return items_; }
  void Release() { std::vector<Candidate>().swap(items_); }

 private:
  static constexpr std::size_t THIN_FIRST = std::size_t{1} << 14;

  void Keep(double bound) {
    std::size_t kept = 0;
    for (const Candidate& c : items_)
      if (!(c.lowerBound > bound)) items_[kept++] = c;
    items_.resize(kept);
  }

  std::vector<Candidate> items_;
  std::size_t thinAt_ = THIN_FIRST;
  std::int64_t counted_ = 0;  // what this list last added to the tally
  bool full_ = false;
};

// Settles the candidate list of every worker against the last bound; the
// lists, and how many candidates they hold together.
template <class Workers>
std::vector<const CandidateList*> SettleAll(Workers& workers, double bound, std::size_t& total) {
  std::vector<const CandidateList*> lists;
  total = 0;
  for (auto& w : workers) {
    w.candidates.Settle(bound);
    total += w.candidates.items().size();
    lists.push_back(&w.candidates);
  }
  return lists;
}

// Every candidate of the settled lists: value = evaluate(combination,
// worker, slot) on up to `threads` threads (traps masked; worker < threads),
// `block` candidates at a time, then fold(combination, value, slot) on the
// calling thread in combination order; slot (< block) is the candidate's
// place in its block, for what the evaluation holds beside its value. The
// lists' sorted runs are merged through a heap of their heads.
template <class Value, class Lists, class Evaluate, class Fold>
void EvaluateInOrder(const Lists& lists, unsigned threads, std::size_t block, const Evaluate& evaluate,
                     const Fold& fold) {
  constexpr std::size_t CHUNK = 256;
  const std::size_t BLOCK = std::max<std::size_t>(block, 1);
  struct Head {
    std::uint64_t combination;
    const std::vector<Candidate>* list;
    std::size_t next;
    bool operator>(const Head& o) const { return combination > o.combination; }
  };
  std::vector<Head> heads;
  std::size_t total = 0;
  for (const CandidateList* list : lists) {
    const std::vector<Candidate>& v = list->items();
    total += v.size();
    if (!v.empty()) heads.push_back({v[0].combination, &v, 1});
  }
  std::make_heap(heads.begin(), heads.end(), std::greater<>());
  std::vector<std::uint64_t> combinations;
  combinations.reserve(std::min(total, BLOCK));
  std::vector<Value> values(std::min(total, BLOCK));
  while (!heads.empty()) {
    combinations.clear();
    while (!heads.empty() && combinations.size() < BLOCK) {
      std::pop_heap(heads.begin(), heads.end(), std::greater<>());
      Head& h = heads.back();
      combinations.push_back(h.combination);
      if (h.next < h.list->size()) {
        h.combination = (*h.list)[h.next++].combination;
        std::push_heap(heads.begin(), heads.end(), std::greater<>());
      } else {
        heads.pop_back();
      }
    }
    const std::size_t n = combinations.size();
    // Chunks of at most CHUNK candidates, at least four a thread (a block of
    // many points' candidates is short, each of them long to evaluate).
    const std::size_t chunk = std::clamp<std::size_t>(n / (4 * std::max(threads, 1u)), 1, CHUNK);
    ParallelFor(threads, (n + chunk - 1) / chunk, [&](std::size_t i, unsigned worker) {
      const std::size_t end = std::min(n, (i + 1) * chunk);
      for (std::size_t c = i * chunk; c < end; ++c) values[c] = evaluate(combinations[c], worker, c);
    });
    for (std::size_t i = 0; i < n; ++i) fold(combinations[i], values[i], i);
  }
}

// The range [first, end) in combination order: the candidates of the
// settled lists as EvaluateInOrder hands them, and among them the parts of
// the stage-one sets `exhaustive` (set indices, sorted) that no model
// covers, each handed whole to part(lo, hi) before the first candidate
// after it, the rest at the end. Returns the number of stage-one sets that
// held a candidate.
template <class Value, class Lists, class Evaluate, class Fold, class Part>
std::uint64_t FoldInOrder(const Lists& lists, const std::vector<std::uint32_t>& exhaustive, std::uint64_t first,
                          std::uint64_t end, unsigned threads, std::size_t block, const Evaluate& evaluate,
                          const Fold& fold, const Part& part) {
  std::size_t x = 0;
  const auto partsBefore = [&](std::uint64_t before) {
    for (; x < exhaustive.size() && exhaustive[x] * STAGE_TWO_COMBINATIONS < before; ++x) {
      const std::uint64_t base = exhaustive[x] * STAGE_TWO_COMBINATIONS;
      part(std::max(base, first), std::min(base + STAGE_TWO_COMBINATIONS, end));
    }
  };
  std::uint64_t sets = 0, lastSet = ~std::uint64_t{0};
  EvaluateInOrder<Value>(lists, threads, block, evaluate, [&](std::uint64_t c, const Value& value, std::size_t slot) {
    partsBefore(c);
    fold(c, value, slot);
    if (c / STAGE_TWO_COMBINATIONS != lastSet) {
      lastSet = c / STAGE_TWO_COMBINATIONS;
      ++sets;
    }
  });
  partsBefore(end);
  return sets;
}

}  // namespace calibration::pruning
