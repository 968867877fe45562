// The committed wavetables, read back through the embedded resources, against the rules they
// were designed to meet (docs/wavetables.md states the same definitions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/resources.h"

namespace ombrexa {
namespace {

constexpr int kTables = 200;
constexpr int kSamples = 8192;
constexpr int kFull = 32767;

using Cycle = std::vector<int>;

// Sign changes from the first sample to the last; zero samples carry no sign and are skipped.
// The wrap from the last sample back to the first is not a crossing: a sine from 0 has one.
int zeroCrossings(const Cycle& s) {
  int count = 0, sign = 0;
  for (int v : s) {
    if (v == 0) continue;
    const int current = v > 0 ? 1 : -1;
    if (sign != 0 && current != sign) ++count;
    sign = current;
  }
  return count;
}

// The last sample is within 10 % of half the one before it (or within 2, for the rounding of
// small values), and the one before is not 0.
bool endsAboutHalf(const Cycle& s) {
  const int before = s[s.size() - 2];
  const int last = s.back();
  return before != 0 && std::abs(2 * last - before) <= std::max(4, std::abs(before) / 5);
}

double mean(const Cycle& s) {
  double sum = 0.0;
  for (int v : s) sum += v;
  return sum / static_cast<double>(s.size());
}

int peak(const Cycle& s) {
  int p = 0;
  for (int v : s) p = std::max(p, std::abs(v));
  return p;
}

double correlation(const Cycle& a, const Cycle& b) {
  const double ma = mean(a), mb = mean(b);
  double cov = 0.0, va = 0.0, vb = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    cov += (a[i] - ma) * (b[i] - mb);
    va += (a[i] - ma) * (a[i] - ma);
    vb += (b[i] - mb) * (b[i] - mb);
  }
  return cov / std::sqrt(va * vb);
}

TEST(WavetableMeasures, CrossingsAndEndsFollowTheirDefinitions) {
  EXPECT_EQ(zeroCrossings({0, 5, 9, -3, 0, 0, -1, 4, 0, 2, -2}), 3);
  EXPECT_EQ(zeroCrossings({0, 0, 7, 0, 7}), 0);
  EXPECT_EQ(zeroCrossings({-1, 1, -1, 1}), 3);
  EXPECT_TRUE(endsAboutHalf({0, -50, -25}));
  EXPECT_TRUE(endsAboutHalf({0, 1000, 540}));
  EXPECT_FALSE(endsAboutHalf({0, 1000, 610}));
  EXPECT_TRUE(endsAboutHalf({0, 3, 3}));  // 1.5 rounds either way
  EXPECT_FALSE(endsAboutHalf({0, 800, 800}));
  EXPECT_FALSE(endsAboutHalf({0, 0, 0}));
}

class Wavetables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tables = new std::vector<Cycle>;
    for (int id = 201; id < 201 + kTables; ++id) {
      const auto bytes = platform::findResource("RAW", id);
      Cycle s;
      for (std::size_t k = 0; k + 1 < bytes.size(); k += 2) {
        s.push_back(static_cast<std::int16_t>(bytes[k] | (bytes[k + 1] << 8)));
      }
      tables->push_back(s);
    }
  }
  static void TearDownTestSuite() { delete tables; }

  template <typename Pred>
  static int countIf(Pred pred) {
    return static_cast<int>(std::count_if(tables->begin(), tables->end(), pred));
  }

  static std::vector<Cycle>* tables;
};

std::vector<Cycle>* Wavetables::tables = nullptr;

TEST_F(Wavetables, AreOneCycleOf8192SamplesAndNoneIsSilent) {
  for (int w = 0; w < kTables; ++w) {
    ASSERT_EQ((*tables)[w].size(), static_cast<std::size_t>(kSamples)) << "table " << w;
    EXPECT_GT(peak((*tables)[w]), 0) << "table " << w;
  }
}

TEST_F(Wavetables, AllButFourBeginOnZero) {
  EXPECT_EQ(countIf([](const Cycle& s) { return s[0] == 0; }), 196);
}

TEST_F(Wavetables, PeaksReachFullScaleOrNoLowerThan25129) {
  EXPECT_EQ(countIf([](const Cycle& s) { return peak(s) == kFull; }), 152);
  int smallest = kFull;
  for (const Cycle& s : *tables) smallest = std::min(smallest, peak(s));
  EXPECT_EQ(smallest, 25129);
  // -32768 would reach beyond the symmetric full scale.
  EXPECT_EQ(countIf([](const Cycle& s) { return std::count(s.begin(), s.end(), -32768) > 0; }), 0);
}

TEST_F(Wavetables, EndNearZeroMostlyHalvingTheSampleBefore) {
  for (int w = 0; w < kTables; ++w) {
    EXPECT_LE(std::abs((*tables)[w].back()), 2000) << "table " << w;
  }
  EXPECT_GT(countIf(endsAboutHalf), kTables / 2);
}

TEST_F(Wavetables, TwentyFiveCarryAnOffset) {
  EXPECT_EQ(countIf([](const Cycle& s) { return std::abs(mean(s)) > 1000.0; }), 25);
}

TEST_F(Wavetables, ZeroCrossingsRunFromOneTo53) {
  int fewest = kSamples, most = 0;
  for (const Cycle& s : *tables) {
    fewest = std::min(fewest, zeroCrossings(s));
    most = std::max(most, zeroCrossings(s));
  }
  EXPECT_EQ(fewest, 1);
  EXPECT_EQ(most, 53);
}

// Neighbours are similar when |correlation| >= 0.9 (a table and its inversion sound alike).
TEST_F(Wavetables, NeighboursAreMostlyUnrelatedWithAFewShortRuns) {
  int similarPairs = 0, runs = 0, longestRun = 0, run = 0;
  for (int w = 0; w + 1 < kTables; ++w) {
    const bool similar = std::abs(correlation((*tables)[w], (*tables)[w + 1])) >= 0.9;
    if (similar) {
      ++similarPairs;
      ++run;
    }
    if ((!similar || w + 2 == kTables) && run > 0) {
      ++runs;
      longestRun = std::max(longestRun, run + 1);
      run = 0;
    }
  }
  EXPECT_LE(similarPairs, 20);  // at most one neighbour in ten
  EXPECT_GE(runs, 2);
  EXPECT_LE(longestRun, 4);  // tables in a run
}

}  // namespace
}  // namespace ombrexa
