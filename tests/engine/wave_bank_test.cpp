#include "engine/wave_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/random.h"
#include "platform/resources.h"

namespace ombrexa {
namespace {

constexpr std::int32_t kOscillatorChoices = 208;
constexpr std::int32_t kLfoChoices = 8;
constexpr std::uint32_t kSeed = 12345;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Choice c of 208 sits in the middle of its selector range, far from any rounding edge.
double selectFor(int choice) { return (choice + 0.5) / 207.0; }

// A phase that reads exactly this point.
double phaseOf(int point) { return point * 0.5; }

std::vector<std::uint8_t> rawBytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes;
  for (std::int16_t s : samples) {
    const auto u = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return bytes;
}

// A resource store of fixtures: ids not in the map are missing.
struct FakeStore {
  std::map<int, std::vector<std::uint8_t>> resources;

  WaveBank::RawSource source() const {
    return [this](int id) -> std::span<const std::uint8_t> {
      auto it = resources.find(id);
      if (it == resources.end()) return {};
      return it->second;
    };
  }
};

// 8192 samples, all `level` except the last, which is `last`.
std::vector<std::uint8_t> flatTable(std::int16_t level, std::int16_t last) {
  std::vector<std::int16_t> samples(8192, level);
  samples.back() = last;
  return rawBytes(samples);
}

class WaveBankTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Table w holds the level 100 * (w + 1), so a read tells which table answered.
    store = new FakeStore;
    for (int w = 0; w < WaveBank::kWavetableCount; ++w) {
      store->resources[201 + w] = flatTable(static_cast<std::int16_t>(100 * (w + 1)), 0);
    }
    bank = new WaveBank(store->source(), kSeed);
  }
  static void TearDownTestSuite() {
    delete bank;
    delete store;
  }

  static double tableLevel(int w) { return 100.0 * (w + 1) / 65536.0; }

  static FakeStore* store;
  static WaveBank* bank;
};

FakeStore* WaveBankTest::store = nullptr;
WaveBank* WaveBankTest::bank = nullptr;

TEST_F(WaveBankTest, TableSizeIsTheResolutionOfEveryShape) { EXPECT_EQ(bank->tableSize(), 65536); }

// The rising saw reads i / 32768 at point i below 32768: a direct view of the point read.
TEST_F(WaveBankTest, PhaseReadsPointTruncOfTwicePhaseFolded) {
  const double saw = selectFor(4);
  struct Case {
    double phase;
    int point;
  } cases[] = {
      {0.0, 0},          {0.49, 0},    {0.5, 1},      {16383.9, 32767},
      {16383.99, 32767}, {32768.0, 0}, {32768.5, 1},  {6553599.5, 65535},
      {40000.25, 14464}, {-0.25, 0},   {-0.5, 65535}, {-16384.0, 32768},
  };
  for (const Case& c : cases) {
    const double expected = c.point < 32768    ? c.point * (1.0 / 32768.0)
                            : c.point == 32768 ? 0.0
                                               : (c.point - 32768.0) * (1.0 / 32768.0) - 1.0;
    EXPECT_EQ(bank->lookup(saw, c.phase, kOscillatorChoices, false), expected)
        << "phase " << c.phase;
  }
}

TEST_F(WaveBankTest, PhasesBeyondAnyPointReadPointZero) {
  const double pulse = selectFor(6);
  // Point 0 of the pulse is 0; every other point is +-1.
  for (double phase : {kNaN, kInf, -kInf, 1.0e12, -1.0e12, 1073741824.0}) {
    EXPECT_EQ(bank->lookup(pulse, phase, kOscillatorChoices, false), 0.0) << phase;
  }
  EXPECT_EQ(bank->lookup(pulse, 1073741823.0, kOscillatorChoices, false), -1.0);
}

TEST_F(WaveBankTest, SelectorPicksTheChoicesAtTheirListedValues) {
  const double point = 1000;  // sine, saws and pulse are all distinct and non-zero here
  const double phase = phaseOf(1000);
  const double sine = static_cast<float>(std::sin(point * (1.0 / 65536.0) * 6.283185307));
  struct Case {
    double select;
    std::int32_t count;
    bool sampleAndHold;
    double expected;
  } cases[] = {
      {0.0, kOscillatorChoices, false, 0.0},
      {static_cast<float>(0.007), kOscillatorChoices, false, sine},
      {static_cast<float>(0.021), kOscillatorChoices, false, point / 32768.0},
      {static_cast<float>(0.031), kOscillatorChoices, false, 1.0},
      {selectFor(2), kOscillatorChoices, false, -sine},
      {selectFor(3), kOscillatorChoices, false, point / 16384.0},
      {selectFor(5), kOscillatorChoices, false, -point / 32768.0},
      {selectFor(8), kOscillatorChoices, false, tableLevel(0)},
      {selectFor(107), kOscillatorChoices, false, tableLevel(99)},
      {1.0, kOscillatorChoices, false, tableLevel(199)},
      // The low-frequency oscillators' eight choices: 1/7 steps, the last is the noise.
      {0.0, kLfoChoices, true, 0.0},
      {1.5 / 7.0, kLfoChoices, true, sine},
      {6.5 / 7.0, kLfoChoices, true, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bank->lookup(c.select, phase, c.count, c.sampleAndHold), c.expected)
        << "select " << c.select << " of " << c.count;
  }
}

TEST_F(WaveBankTest, NoiseChoiceIsWhiteOrHeldByTheFlag) {
  // At point 1000 the held noise still holds its start level, the white noise does not.
  const double phase = phaseOf(1000);
  const double held = -32766.0 / 32767.0;
  for (double select : {static_cast<double>(static_cast<float>(0.035)), selectFor(7)}) {
    EXPECT_EQ(bank->lookup(select, phase, kOscillatorChoices, true), held);
    EXPECT_NE(bank->lookup(select, phase, kOscillatorChoices, false), held);
  }
  EXPECT_EQ(bank->lookup(1.0, phase, kLfoChoices, true), held);
  EXPECT_EQ(bank->lookup(1.0, phase, kLfoChoices, false),
            bank->lookup(selectFor(7), phase, kOscillatorChoices, false));
}

TEST_F(WaveBankTest, OutOfRangeSelectorsAndCountsClampToAChoiceThatExists) {
  const double phase = phaseOf(1000);
  const double last = tableLevel(199);
  const double noise = bank->lookup(1.0, phase, kLfoChoices, true);
  struct Case {
    double select;
    std::int32_t count;
    double expected;
  } cases[] = {
      {-0.5, kOscillatorChoices, 0.0},
      {-kInf, kOscillatorChoices, 0.0},
      {kNaN, kOscillatorChoices, 0.0},
      {kNaN, kLfoChoices, 0.0},
      {1.5, kOscillatorChoices, last},
      {kInf, kOscillatorChoices, last},
      {1.0e300, kOscillatorChoices, last},
      {2.0, kLfoChoices, noise},
      {kInf, kLfoChoices, noise},
      // Counts beyond the 208 choices end on the last wavetable; below 2 offer only silence.
      {0.5, 100000, last},
      {1.0, std::numeric_limits<std::int32_t>::max(), last},
      {1.0, 1, 0.0},
      {1.0, 0, 0.0},
      {-1.0, -5, 0.0},
      {-1.0, std::numeric_limits<std::int32_t>::min(), 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bank->lookup(c.select, phase, c.count, true), c.expected)
        << "select " << c.select << " of " << c.count;
  }
}

TEST(WaveBankWrap, OneSubtractionAtOrAboveTheLimitOnly) {
  EXPECT_EQ(WaveBank::wrapPhase(6553600.0), 0.0);
  EXPECT_EQ(WaveBank::wrapPhase(6553599.5), 6553599.5);
  EXPECT_EQ(WaveBank::wrapPhase(6553600.75), 0.75);
  EXPECT_EQ(WaveBank::wrapPhase(13107200.0 + 5.0), 6553605.0);
  EXPECT_EQ(WaveBank::wrapPhase(0.0), 0.0);
  EXPECT_EQ(WaveBank::wrapPhase(-3.0), -3.0);
  EXPECT_TRUE(std::isnan(WaveBank::wrapPhase(kNaN)));
}

TEST_F(WaveBankTest, WrappingNeverMovesTheReadPosition) {
  for (int choice : {1, 3, 4, 6, 7, 50}) {
    for (double phase : {6553600.0, 6553600.5, 6600000.25, 9000000.0}) {
      EXPECT_EQ(bank->lookup(selectFor(choice), WaveBank::wrapPhase(phase), 208, false),
                bank->lookup(selectFor(choice), phase, 208, false))
          << choice << " at " << phase;
    }
  }
}

// Reads point i of the basic shape of this choice.
double shapeAt(const WaveBank& b, int choice, int point, bool sampleAndHold = false) {
  return b.lookup(selectFor(choice), phaseOf(point), kOscillatorChoices, sampleAndHold);
}

TEST_F(WaveBankTest, SineIsTheShortCycleRoundedToSinglePrecision) {
  // Point 32768 tells the 6.283185307 cycle from the full 2 pi (which gives 1.22e-16 there).
  EXPECT_EQ(shapeAt(*bank, 1, 0), 0.0);
  EXPECT_EQ(shapeAt(*bank, 1, 1), 0x1.921fb6p-14);
  EXPECT_EQ(shapeAt(*bank, 1, 16384), 1.0);
  EXPECT_EQ(shapeAt(*bank, 1, 32768), 0x1.8aea24p-34);
  EXPECT_EQ(shapeAt(*bank, 1, 49152), -1.0);
  EXPECT_EQ(shapeAt(*bank, 1, 65535), -0x1.921fe6p-14);
  for (int i = 0; i < 65536; ++i) {
    const double v = shapeAt(*bank, 1, i);
    ASSERT_EQ(static_cast<double>(static_cast<float>(v)), v) << "point " << i;
    ASSERT_EQ(shapeAt(*bank, 2, i), -v) << "point " << i;
  }
}

TEST_F(WaveBankTest, BasicShapesAtTheirSpecialPoints) {
  struct Case {
    int choice;
    int point;
    double expected;
  } cases[] = {
      {3, 0, 0.0},
      {3, 8192, 0.5},
      {3, 16384, 1.0},
      {3, 16385, 1.0 - 1.0 / 16384},
      {3, 32768, 0.0},
      {3, 49152, -1.0},
      {3, 49153, 1.0 / 16384 - 1.0},
      {3, 65535, (65535.0 - 49152.0) / 16384 - 1.0},
      {4, 0, 0.0},
      {4, 32767, 32767.0 / 32768},
      {4, 32768, 0.0},
      {4, 32769, 1.0 / 32768 - 1.0},
      {4, 65535, 32767.0 / 32768 - 1.0},
      {5, 0, 0.0},
      {5, 32767, -32767.0 / 32768},
      {5, 32768, 0.0},
      {5, 32769, 1.0 - 1.0 / 32768},
      {5, 65535, 1.0 - 32767.0 / 32768},
      {6, 0, 0.0},
      {6, 1, 1.0},
      {6, 32767, 1.0},
      {6, 32768, 0.0},
      {6, 32769, -1.0},
      {6, 65535, -1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shapeAt(*bank, c.choice, c.point), c.expected)
        << "choice " << c.choice << " point " << c.point;
  }
}

TEST_F(WaveBankTest, WhiteNoiseIsOneDrawPerPointMappedOntoItsRange) {
  Random random(kSeed);
  random.next();  // point 0 draws too, and is written as 0
  EXPECT_EQ(shapeAt(*bank, 7, 0), 0.0);
  double low = 2.0, high = -2.0;
  for (int i = 1; i < 65536; ++i) {
    const float h = static_cast<float>(random.next()) * (1.0f / 32768.0f);
    const double expected = (65538.0 * h - 32766.0) / 32767.0;
    const double v = shapeAt(*bank, 7, i);
    ASSERT_EQ(v, expected) << "point " << i;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // The range runs from -32766/32767 to a hair above +1, and 65535 draws come close to both.
  EXPECT_GE(low, -32766.0 / 32767.0);
  EXPECT_LT(low, -0.999);
  EXPECT_LE(high, (65538.0 * (32767.0 / 32768.0) - 32766.0) / 32767.0);
  EXPECT_GT(high, 0.999);
}

TEST_F(WaveBankTest, HeldNoiseHoldsRunsOf1024StartingOnTheWhiteValue) {
  EXPECT_EQ(shapeAt(*bank, 7, 0, true), 0.0);
  for (int i = 1; i < 1024; ++i) {
    ASSERT_EQ(shapeAt(*bank, 7, i, true), -32766.0 / 32767.0) << "point " << i;
  }
  int changes = 0;
  for (int i = 1024; i < 65536; ++i) {
    const int start = i / 1024 * 1024;
    ASSERT_EQ(shapeAt(*bank, 7, i, true), shapeAt(*bank, 7, start, false)) << "point " << i;
    if (i == start && shapeAt(*bank, 7, i, true) != shapeAt(*bank, 7, i - 1, true)) ++changes;
  }
  EXPECT_GT(changes, 50);  // 63 fresh levels, hardly any repeating its neighbour
}

TEST(WaveBankNoise, SeedDecidesTheNoiseAndNothingElse) {
  FakeStore store;
  auto a = std::make_unique<WaveBank>(store.source(), 1);
  auto b = std::make_unique<WaveBank>(store.source(), 1);
  auto c = std::make_unique<WaveBank>(store.source(), 2);
  int differ = 0;
  for (int i = 0; i < 65536; i += 97) {
    EXPECT_EQ(shapeAt(*a, 7, i), shapeAt(*b, 7, i));
    if (shapeAt(*a, 7, i) != shapeAt(*c, 7, i)) ++differ;
    EXPECT_EQ(shapeAt(*a, 1, i), shapeAt(*c, 1, i));
  }
  EXPECT_GT(differ, 600);
}

// Reads point i of wavetable w.
double tableAt(const WaveBank& b, int w, int point) {
  return b.lookup(selectFor(8 + w), phaseOf(point), kOscillatorChoices, false);
}

TEST(WaveBankLoading, SamplesLandEveryEighthPointWithALinearRampBetween) {
  std::vector<std::int16_t> samples(8192);
  for (int k = 0; k < 8192; ++k) samples[k] = static_cast<std::int16_t>((k * 37) % 65536 - 32768);
  samples[0] = 0;
  samples[1] = 800;
  samples[2] = -32768;
  samples[3] = 32767;
  samples[8191] = 1000;
  FakeStore store;
  store.resources[201] = rawBytes(samples);
  auto bank = std::make_unique<WaveBank>(store.source(), kSeed);

  for (int k = 0; k < 8192; ++k) {
    ASSERT_EQ(tableAt(*bank, 0, 8 * k), samples[k] / 65536.0) << "sample " << k;
  }
  // Between samples 0 and 800 the seven points step by 100; the weights are exact eighths.
  for (int l = 1; l < 8; ++l) EXPECT_EQ(tableAt(*bank, 0, l), 100.0 * l / 65536.0);
  EXPECT_EQ(tableAt(*bank, 0, 20), 0.5 * (-32768.0 / 65536.0) + 0.5 * (32767.0 / 65536.0));
  // The tail climbs toward the last sample instead of falling away from it.
  for (int l = 1; l < 8; ++l) {
    EXPECT_EQ(tableAt(*bank, 0, 65528 + l), 1000.0 * l / 8.0 / 65536.0) << "tail " << l;
  }
}

TEST(WaveBankLoading, EveryTableTakesItsOwnResourceAndMissingOnesStaySilent) {
  FakeStore store;
  store.resources[201] = flatTable(111, 0);
  store.resources[300] = flatTable(-222, 0);
  store.resources[400] = flatTable(333, 0);
  store.resources[200] = flatTable(999, 0);  // not a wavetable id: never asked for
  store.resources[401] = flatTable(999, 0);
  auto bank = std::make_unique<WaveBank>(store.source(), kSeed);
  for (int w = 0; w < 200; ++w) {
    const double expected = w == 0 ? 111.0 : w == 99 ? -222.0 : w == 199 ? 333.0 : 0.0;
    for (int point : {0, 12345, 65520}) {
      ASSERT_EQ(tableAt(*bank, w, point), expected / 65536.0) << "table " << w;
    }
  }
}

TEST(WaveBankLoading, OddShortAndOversizeResources) {
  std::vector<std::int16_t> big(65536 + 10);
  for (std::size_t i = 0; i < big.size(); ++i) {
    big[i] = static_cast<std::int16_t>(static_cast<int>(i % 2000) - 1000);
  }
  FakeStore store;
  store.resources[201] = {};                         // empty
  store.resources[202] = {0x7F};                     // one byte: no whole sample
  store.resources[203] = rawBytes({4096});           // one sample: n = 65536, all tail
  store.resources[204] = flatTable(500, -700);       // the regular size...
  store.resources[204].push_back(0x55);              // ...plus a stray byte
  store.resources[205] = rawBytes({300, 600, 900});  // count 3 does not divide 65536
  store.resources[206] = rawBytes(big);              // beyond 65536 samples
  auto bank = std::make_unique<WaveBank>(store.source(), kSeed);

  for (int point : {0, 1, 32768, 65535}) {
    EXPECT_EQ(tableAt(*bank, 0, point), 0.0);
    EXPECT_EQ(tableAt(*bank, 1, point), 0.0);
  }

  const double s = 4096.0 / 65536.0;
  EXPECT_EQ(tableAt(*bank, 2, 0), s);
  EXPECT_EQ(tableAt(*bank, 2, 1), 1.0 * (1.0 / 65536.0) * s);
  EXPECT_EQ(tableAt(*bank, 2, 32768), 32768.0 * (1.0 / 65536.0) * s);
  EXPECT_EQ(tableAt(*bank, 2, 65535), 65535.0 * (1.0 / 65536.0) * s);

  EXPECT_EQ(tableAt(*bank, 3, 0), 500.0 / 65536.0);
  EXPECT_EQ(tableAt(*bank, 3, 65528), -700.0 / 65536.0);
  EXPECT_EQ(tableAt(*bank, 3, 65535), 7.0 / 8.0 * -700.0 / 65536.0);

  // n = 21845: samples on points 0, 21845 and 43690, the tail up to 65534, point 65535 unset.
  const double step = 1.0 / 21845.0;
  EXPECT_EQ(tableAt(*bank, 4, 21845), 600.0 / 65536.0);
  EXPECT_EQ(tableAt(*bank, 4, 43690), 900.0 / 65536.0);
  EXPECT_EQ(tableAt(*bank, 4, 65534),
            21844.0 * step * (900.0 / 65536.0) + (1.0 - 21844.0 * step) * 0.0);
  EXPECT_EQ(tableAt(*bank, 4, 65535), 0.0);

  // n = 1: the first 65536 samples one to one, no tail.
  for (int point : {0, 1, 999, 1000, 65535}) {
    EXPECT_EQ(tableAt(*bank, 5, point), big[point] / 65536.0) << point;
  }
}

TEST(WaveBankLoading, NullSourceLeavesEveryTableSilentButTheShapesBuilt) {
  auto bank = std::make_unique<WaveBank>(WaveBank::RawSource{}, kSeed);
  for (int w : {0, 100, 199}) EXPECT_EQ(tableAt(*bank, w, 8), 0.0);
  EXPECT_EQ(shapeAt(*bank, 1, 16384), 1.0);
}

// The committed tables, through the embedded resources, as the instrument builds its bank.
TEST(WaveBankLoading, RealTableEndsWithSevenEighthsOfItsLastSample) {
  auto bank =
      std::make_unique<WaveBank>([](int id) { return platform::findResource("RAW", id); }, kSeed);
  for (int w : {0, 57, 199}) {
    const auto bytes = platform::findResource("RAW", 201 + w);
    ASSERT_EQ(bytes.size(), 16384u);
    auto sample = [&](int k) {
      return static_cast<std::int16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)) / 65536.0;
    };
    EXPECT_EQ(tableAt(*bank, w, 0), sample(0));
    EXPECT_EQ(tableAt(*bank, w, 8 * 4000), sample(4000));
    EXPECT_EQ(tableAt(*bank, w, 65528), sample(8191));
    for (int l = 1; l < 8; ++l) {
      EXPECT_EQ(tableAt(*bank, w, 65528 + l), l * (1.0 / 8.0) * sample(8191)) << l;
    }
  }
  // Table 199 is what select 1 reads, resource 400.
  EXPECT_EQ(bank->lookup(1.0, phaseOf(65528), kOscillatorChoices, false),
            tableAt(*bank, 199, 65528));
}

// What every point of the bank must be: tables of 65536 doubles built point by point, the way a
// bank that stores its tables would build them, with the same operations in the same order.
using Reference = std::vector<double>;

Reference resampledTable(std::span<const std::uint8_t> bytes) {
  Reference table(65536, 0.0);
  const std::size_t count = std::min<std::size_t>(bytes.size() / 2, 65536);
  if (count == 0) return table;
  const int n = 65536 / static_cast<int>(count);
  const double step = 1.0 / static_cast<double>(n);
  auto s = [&](std::size_t k) {
    const auto bits = static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    return static_cast<double>(static_cast<std::int16_t>(bits)) * (1.0 / 65536.0);
  };
  std::size_t point = 0;
  table[point++] = s(0);
  for (std::size_t k = 1; k < count; ++k) {
    for (int l = 1; l < n; ++l) {
      const double w = static_cast<double>(l) * step;
      table[point++] = (1.0 - w) * s(k - 1) + w * s(k);
    }
    table[point++] = s(k);
  }
  for (int l = 1; l < n; ++l) {
    const double w = static_cast<double>(l) * step;
    table[point++] = w * s(count - 1) + (1.0 - w) * 0.0;
  }
  return table;
}

// The eight basic shapes, in choice order 1..7 and then the held noise.
std::vector<Reference> referenceShapes(std::uint32_t seed) {
  std::vector<Reference> shapes(8, Reference(65536));
  Random random(seed);
  double held = 0.0;
  for (int i = 0; i < 65536; ++i) {
    const double x = i;
    shapes[0][i] = static_cast<float>(std::sin(x * (1.0 / 65536.0) * 6.283185307));
    shapes[1][i] = -shapes[0][i];
    shapes[2][i] = i <= 16384   ? x * (1.0 / 16384.0)
                   : i <= 49152 ? 1.0 - (x - 16384.0) * (1.0 / 16384.0)
                                : (x - 49152.0) * (1.0 / 16384.0) - 1.0;
    shapes[3][i] = i < 32768   ? x * (1.0 / 32768.0)
                   : i > 32768 ? (x - 32768.0) * (1.0 / 32768.0) - 1.0
                               : 0.0;
    shapes[4][i] = i < 32768   ? -x * (1.0 / 32768.0)
                   : i > 32768 ? 1.0 - (x - 32768.0) * (1.0 / 32768.0)
                               : 0.0;
    shapes[5][i] = i == 0 || i == 32768 ? 0.0 : i < 32768 ? 1.0 : -1.0;
    const float h = static_cast<float>(random.next()) * (1.0f / 32768.0f);
    auto level = [](double v) { return ((v * 10923.0) * 3.0 * 2.0 - 32766.0) / 32767.0; };
    if (i > 0 && i % 1024 == 0) held = h;
    shapes[6][i] = i == 0 ? 0.0 : level(h);
    shapes[7][i] = i == 0 ? 0.0 : level(held);
  }
  return shapes;
}

// Every point of one choice against its reference, bit for bit (the sign of a zero included);
// answers "" or the first point that differs.
std::string firstDifference(const WaveBank& b, double select, bool sampleAndHold,
                            const Reference& expected) {
  for (int point = 0; point < 65536; ++point) {
    const double got = b.lookup(select, phaseOf(point), kOscillatorChoices, sampleAndHold);
    if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(expected[point])) {
      std::ostringstream text;
      text << "point " << point << ": " << std::hexfloat << got << " instead of "
           << expected[point];
      return text.str();
    }
  }
  return "";
}

TEST(WaveBankExact, EveryPointOfEveryShapeIsTheStoredTablesValue) {
  for (std::uint32_t seed : {kSeed, 0u, 1700000000u}) {
    auto bank = std::make_unique<WaveBank>(WaveBank::RawSource{}, seed);
    const std::vector<Reference> shapes = referenceShapes(seed);
    for (int choice = 1; choice <= 7; ++choice) {
      EXPECT_EQ(firstDifference(*bank, selectFor(choice), false, shapes[choice - 1]), "")
          << "choice " << choice << ", seed " << seed;
    }
    EXPECT_EQ(firstDifference(*bank, selectFor(7), true, shapes[7]), "") << "seed " << seed;
  }
  // The falling saw starts on -0: a bank that lost the sign would still compare equal with ==.
  auto bank = std::make_unique<WaveBank>(WaveBank::RawSource{}, kSeed);
  EXPECT_TRUE(std::signbit(shapeAt(*bank, 5, 0)));
  EXPECT_TRUE(std::signbit(shapeAt(*bank, 2, 0)));
  EXPECT_FALSE(std::signbit(shapeAt(*bank, 1, 0)));
}

TEST(WaveBankExact, EveryPointOfEveryEmbeddedTableIsTheResampledValue) {
  auto source = [](int id) { return platform::findResource("RAW", id); };
  auto bank = std::make_unique<WaveBank>(source, kSeed);
  for (int w = 0; w < WaveBank::kWavetableCount; ++w) {
    const auto bytes = source(201 + w);
    ASSERT_EQ(bytes.size(), 16384u) << "table " << w;
    EXPECT_EQ(firstDifference(*bank, selectFor(8 + w), false, resampledTable(bytes)), "")
        << "table " << w;
  }
}

// Random 16-bit samples with the extremes and runs of zeros mixed in, so that zeros meet
// negative neighbours (where a zero's sign could go wrong) and every weight meets both signs.
std::vector<std::uint8_t> noisyBytes(std::size_t size, std::uint32_t seed) {
  Random random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const int pick = random.next() % 8;
    const int value = pick == 0   ? 0
                      : pick == 1 ? -32768
                      : pick == 2 ? 32767
                                  : random.next() * 2 - 32768;
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
    bytes[i] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  if (size % 2 == 1) bytes.back() = 0xA5;
  return bytes;
}

TEST(WaveBankExact, EveryPointOfOddlySizedResourcesIsTheResampledValue) {
  // Byte sizes: none, a stray byte, one sample (all tail), sample counts that leave the last
  // points unwritten (3, 5000, 8191, 21846, 32769, 65535), the regular 8192 with and without a
  // stray byte, 32768, exactly 65536, and oversize ones that keep only their first 65536.
  const std::size_t sizes[] = {0,     1,     2,     3,     6,      10000,  16383,  16384,
                               16385, 43692, 65536, 65538, 131070, 131072, 131073, 200000};
  FakeStore store;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    store.resources[201 + static_cast<int>(i)] =
        noisyBytes(sizes[i], static_cast<std::uint32_t>(i));
  }
  auto bank = std::make_unique<WaveBank>(store.source(), kSeed);
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    EXPECT_EQ(firstDifference(*bank, selectFor(8 + static_cast<int>(i)), false,
                              resampledTable(store.resources[201 + static_cast<int>(i)])),
              "")
        << sizes[i] << " bytes";
  }
  // The tables no resource filled are silent at every point.
  const Reference silent(65536, 0.0);
  EXPECT_EQ(firstDifference(*bank, selectFor(8 + 150), false, silent), "");
}

}  // namespace
}  // namespace ombrexa
