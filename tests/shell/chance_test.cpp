// The drift and the randomizer: when they act, what they may touch, and their bounds.
#include <cmath>

#include "shell/instrument_fixture.h"

namespace ombrexa::testing {
namespace {

// Adds a snapshot of the parameters as a host reads them back, so a test can compare the state
// before and after a render and check a changed index against the drift list.
class ChanceTest : public InstrumentTest {
 protected:
  std::vector<float> parameters() {
    std::vector<float> values;
    for (VstInt32 i = 0; i < kParamCount; ++i) values.push_back(instrument->getParameter(i));
    return values;
  }
  bool isDriftParameter(VstInt32 index) {
    const DriftList& list = instrument->getDriftList();
    for (std::size_t p = 0; p < list.size(); ++p) {
      if (list.at(p).parameterIndex == index) return true;
    }
    return false;
  }
};

TEST_F(ChanceTest, DriftListHoldsItsEighteenEntries) {
  const DriftList& list = instrument->getDriftList();
  // The entries come in pairs 48 apart, such as 2 and 50 or 36 and 84: the same setting in each
  // half. Their order is checked too.
  const std::int32_t expected[] = {2,  50, 36, 84, 25, 73, 27, 75, 18,
                                   66, 23, 71, 24, 72, 38, 86, 39, 87};
  // The size must be asserted first, because the loop below indexes `expected` by the list's own
  // size.
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t p = 0; p < list.size(); ++p) {
    EXPECT_EQ(list.at(p).parameterIndex, expected[p]);
    EXPECT_EQ(list.at(p).low, 0.0);
    EXPECT_EQ(list.at(p).high, 1.0);
  }
}

TEST_F(ChanceTest, NoDriftWhileItIsOff) {
  const std::vector<float> before = parameters();
  // Three times the 100000 frames after which the next test allows a step, so a drift that ignored
  // the switch would have had time to act.
  render(300000, 4096);
  EXPECT_EQ(parameters(), before);
}

TEST_F(ChanceTest, DriftStepsEveryThousandthBlockOfAHundredFrames) {
  instrument->setDriftEnabled(true);
  for (int round = 0; round < 3; ++round) {
    const std::vector<float> before = parameters();
    // 999 blocks of 100 frames must change nothing; the single block rendered after them is the
    // thousandth. Repeating this three times shows that the count starts afresh after each step.
    render(999 * 100, 100);
    EXPECT_EQ(parameters(), before) << "round " << round;
    render(100, 100);
    const std::vector<float> after = parameters();
    int changed = 0;
    for (VstInt32 i = 0; i < kParamCount; ++i) {
      if (after[i] == before[i]) continue;
      ++changed;
      EXPECT_TRUE(isDriftParameter(i)) << i;
      EXPECT_LT(std::fabs(double{after[i]} - double{before[i]}), 0.05) << i;
    }
    // One parameter moves (a step of exactly zero, or one clipped at a bound, moves none).
    EXPECT_LE(changed, 1) << "round " << round;
  }
}

TEST_F(ChanceTest, DriftStaysWithinZeroAndOne) {
  for (float bound : {1.0f, 0.0f}) {
    SCOPED_TRACE(bound);
    // Set-up runs again for each bound, so the second pass does not inherit values that drifted in
    // the first. The list is fetched afterwards for the same reason.
    SetUp();
    const DriftList& list = instrument->getDriftList();
    for (std::size_t p = 0; p < list.size(); ++p) {
      instrument->setParameter(list.at(p).parameterIndex, bound);
    }
    instrument->setDriftEnabled(true);
    int moved = 0;
    for (int step = 0; step < 12; ++step) {
      const std::vector<float> before = parameters();
      // 100000 frames are one drift period, here in host blocks of 10000 instead of 100, so the
      // twelve passes give about twelve steps per bound.
      render(100000, 10000);
      const std::vector<float> after = parameters();
      for (std::size_t p = 0; p < list.size(); ++p) {
        const VstInt32 i = list.at(p).parameterIndex;
        const float x = after[i];
        // The cutoff reads back clamped to 0.0005 from below.
        EXPECT_GE(x, 0.0f);
        EXPECT_LE(x, 1.0f);
        moved += x != before[i];
      }
    }
    EXPECT_GT(moved, 0);  // the steps that point away from the bound do move
  }
}

TEST_F(ChanceTest, RandomizerRequestsTouchTheirRangesOnly) {
  struct Case {
    std::int32_t request;
    VstInt32 first;
    VstInt32 last;
    VstInt32 skipFirst;
    VstInt32 skipLast;
  };
  // Requests 1 and 2 cover one half each and leave out nine parameters: 9 to 17, and the same ones
  // 48 higher. The pair -1, -1 skips nothing, since no index is that low.
  const Case cases[] = {{1, 0, 47, 9, 17}, {2, 48, 95, 57, 65}, {3, 0, 96, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    SetUp();
    // Values no 15-bit draw gives, so that every randomized one shows.
    for (VstInt32 i = 0; i < kParamCount; ++i) instrument->setParameter(i, 0.123456789f);
    instrument->setCascadeEnabled(false);
    const std::vector<float> before = parameters();
    instrument->setCascadeEnabled(true);
    instrument->requestRandomize(c.request);
    render(512, 512);
    EXPECT_EQ(instrument->getRandomizeRequest(), 0);
    const std::vector<float> after = parameters();
    for (VstInt32 i = 0; i < kParamCount; ++i) {
      // For request 1, index 12 lies within 0 to 47 but also within 9 to 17, so it must stay
      // exactly as it was.
      const bool inRange = i >= c.first && i <= c.last && !(i >= c.skipFirst && i <= c.skipLast);
      if (!inRange) {
        EXPECT_EQ(after[i], before[i]) << i;
      } else if (i != 36 && i != 84) {  // a cutoff draw below 0.0005 reads back clamped
        EXPECT_NE(after[i], before[i]) << i;
        EXPECT_GE(after[i], 0.0f);
        EXPECT_LT(after[i], 1.0f);
      }
    }
    if (c.request == 3) {
      EXPECT_LT(after[96], 1.0f);  // mixed by addition
    }
  }
}

TEST_F(ChanceTest, RandomizerWaitsForAFullRenderCall) {
  // Offset 600 lies past the first 512-frame render, so the note falls due 88 frames into the
  // second.
  noteOn(60, 100, 600);  // the first block ends early in its start offset
  instrument->requestRandomize(3);
  const std::vector<float> before = parameters();
  render(512, 512);
  // The request must stay pending with its number, not be dropped, until the second render carries
  // it out and resets it to 0.
  EXPECT_EQ(instrument->getRandomizeRequest(), 3);
  EXPECT_EQ(parameters(), before);
  render(512, 512);
  EXPECT_EQ(instrument->getRandomizeRequest(), 0);
  EXPECT_NE(parameters(), before);
}

}  // namespace
}  // namespace ombrexa::testing
