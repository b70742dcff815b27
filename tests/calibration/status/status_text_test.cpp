// The status line's text, directly: durations at their unit boundaries, the
// unknown ETA, rates with their SI prefix, what each kind of run counts, the
// report text appended only when it fits, and the cut at the capacity.
#include "calibration/status/status_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace calibration {
namespace {

std::string Duration(double seconds) {
  char text[32];
  FormatDuration(text, sizeof text, seconds);
  return text;
}

TEST(StatusText, DurationUnits) {
  const std::pair<double, const char*> rows[] = {
      {0, "0m 00s"},          {59.9, "0m 59s"},           {60, "1m 00s"},
      {3599, "59m 59s"},      {3600, "1h 00m"},           {86399, "23h 59m"},
      {86400, "1d 00h 00m"},  {90061, "1d 01h 01m"},      {1e12, "11574074d 01h 46m"},
      {-1, "--"},             {1.5e12, "--"},             {std::nan(""), "--"},
  };
  for (const auto& [seconds, text] : rows) EXPECT_EQ(Duration(seconds), text) << seconds;
}

SearchBest ExampleBest() {
  SearchBest best;
  best.found = true;
  best.distance = 0.0448122201258959;
  best.combination = 1548;
  best.set = SetAt(PositionOf(1548));
  return best;
}

std::string Text(std::size_t capacity, std::uint64_t done, std::uint64_t end, double rate,
                 const SearchBest& best, char separator = '.', StatusCount count = StatusCount::Lines) {
  std::string out(capacity, '\0');
  out.resize(FormatStatusText(out.data(), capacity, count, done, end, rate, best, separator));
  return out;
}

// A user's grid: its own count and share, in both kinds of progress.
TEST(StatusText, CountsInTheGridSearched) {
  char out[504];
  const std::uint64_t grid = 5919619602869000;
  std::string text(out, FormatStatusText(out, sizeof out, StatusCount::Lines, grid / 4, grid, 2e6,
                                         SearchBest{}, '.', grid));
  EXPECT_EQ(text, "1479904900717250 of 5919619602869000 (25.000000%)  2.0M lines/s  ETA 25692d 19h 02m");  // 4439714702151750 lines at 2e6 a second
  text.assign(out, FormatStatusText(out, sizeof out, StatusCount::Decided, 756, 756, 0, SearchBest{}, '.', 756));
  EXPECT_EQ(text, "756 of 756 combinations decided (100.000000%)  0.0 combinations/s  ETA --");
}

TEST(StatusText, CountsShareRateAndEta) {
  EXPECT_EQ(Text(504, 0, COMBINATION_COUNT, 0, SearchBest{}),
            "0 of 62960614926300 (0.000000%)  0.0M lines/s  ETA --");
  // A tenth of the grid at 100 M lines/s; the ETA counts to the run's end.
  EXPECT_EQ(Text(504, COMBINATION_COUNT / 10, COMBINATION_COUNT, 1e8, SearchBest{}),
            "6296061492630 of 62960614926300 (10.000000%)  100.0M lines/s  ETA 6d 13h 24m");
  EXPECT_EQ(Text(504, 1000, 1000 + 3600 * 1000000ULL, 1e6, SearchBest{}),
            "1000 of 62960614926300 (0.000000%)  1.0M lines/s  ETA 1h 00m");
}

// A label before the text names the search; the ETA counts past the
// search's end to that of the searches after it; the cut at the capacity
// takes the label's text too.
TEST(StatusText, LabelNamesTheSearch) {
  char out[504];
  std::string text(out, FormatStatusText(out, sizeof out, StatusCount::Decided, 250, 1000 + 3 * 1000, 10.0,
                                         SearchBest{}, '.', 2000, "leave one out 2/4"));
  EXPECT_EQ(text, "leave one out 2/4  250 of 2000 combinations decided (12.500000%)  10.0 combinations/s  ETA 6m 15s");
  text.assign(out, FormatStatusText(out, 12, StatusCount::Decided, 250, 1000, 10.0, SearchBest{}, '.', 2000,
                                    "leave one out 2/4"));
  EXPECT_EQ(text, "leave one o");
  text.assign(out, FormatStatusText(out, 24, StatusCount::Decided, 250, 1000, 10.0, SearchBest{}, '.', 2000,
                                    "within 10 %"));
  EXPECT_EQ(text, "within 10 %  250 of 200");
}

std::string Rate(double perSecond) {
  char text[32];
  FormatRate(text, sizeof text, perSecond);
  return text;
}

// One decimal; the prefix changes where the rounded value would reach 1000.
TEST(StatusText, RatePrefixes) {
  const std::pair<double, const char*> rows[] = {
      {0, "0.0"},           {999.94, "999.9"},     {999.95, "1.0k"},        {1500, "1.5k"},
      {2.5e6, "2.5M"},      {3.25e9, "3.2G"},      {2.1e13, "21.0T"},       {999.96e12, "1.0P"},
      {4e18, "4.0E"},       {5e21, "5000.0E"},
  };
  for (const auto& [perSecond, text] : rows) EXPECT_EQ(Rate(perSecond), text) << perSecond;
}

// --best and --within decide combinations, mostly without evaluating them:
// the count says "decided" and the rate counts combinations, not lines.
TEST(StatusText, DecidedCombinations) {
  const std::uint64_t eighth = COMBINATION_COUNT / 8;
  EXPECT_EQ(Text(504, eighth, COMBINATION_COUNT, 2.1e13, SearchBest{}, '.', StatusCount::Decided),
            "7870076865787 of 62960614926300 combinations decided (12.500000%)  21.0T combinations/s  "
            "ETA 0m 02s");
  EXPECT_EQ(Text(504, 0, COMBINATION_COUNT, 0, SearchBest{}, '.', StatusCount::Decided),
            "0 of 62960614926300 combinations decided (0.000000%)  0.0 combinations/s  ETA --");
  EXPECT_EQ(Text(504, 1549, COMBINATION_COUNT, 0, ExampleBest(), ',', StatusCount::Decided),
            "1549 of 62960614926300 combinations decided (0.000000%)  0.0 combinations/s  ETA --  "
            "Min=0,0448122201258959 dx1=-1,28 dy1=-0,47 dz1=-1,2 wz1=-0,17 m1=-1,8E-7");
}

TEST(StatusText, ReportTextWhenItFits) {
  const std::string head = "1549 of 62960614926300 (0.000000%)  0.0M lines/s  ETA --";
  const std::string report = "Min=0.0448122201258959 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7";
  EXPECT_EQ(Text(504, 1549, COMBINATION_COUNT, 0, ExampleBest()), head + "  " + report);
  EXPECT_EQ(Text(504, 1549, COMBINATION_COUNT, 0, ExampleBest(), ','),
            head + "  Min=0,0448122201258959 dx1=-1,28 dy1=-0,47 dz1=-1,2 wz1=-0,17 m1=-1,8E-7");
  // Too little room left for the longest report: none of it.
  EXPECT_EQ(Text(head.size() + 100, 1549, COMBINATION_COUNT, 0, ExampleBest()), head);
}

TEST(StatusText, CutAtCapacity) {
  const std::string text = Text(11, 1549, COMBINATION_COUNT, 0, ExampleBest());
  EXPECT_EQ(text, "1549 of 62");
}

}  // namespace
}  // namespace calibration
