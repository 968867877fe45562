// One wave bank for all instruments alive together, and a fresh one once they are all gone.
#include "core/shared_wave_bank.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "platform/resources.h"
#include "shell/kolvane.h"

namespace ombrexa {
namespace {

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

constexpr double kWhiteNoise = 7.5 / 207.0;

// A few white-noise points: they tell which seed built a bank.
std::vector<double> noiseOf(const WaveBank& bank) {
  std::vector<double> points;
  for (int i = 1; i < 65536; i += 4099)
    points.push_back(bank.lookup(kWhiteNoise, i * 0.5, 208, false));
  return points;
}

// The first sample of resource 400, which the last wavetable (select 1) reads at point 0.
double lastTableStart() {
  const auto bytes = platform::findResource("RAW", 400);
  if (bytes.size() < 2) return -1.0;  // no bank reads -1: the comparisons fail
  return static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8)) / 65536.0;
}

std::vector<double> noiseOfSeed(std::uint32_t seed) {
  return noiseOf(*std::make_unique<WaveBank>(WaveBank::RawSource{}, seed));
}

class SharedWaveBank : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("OMBREXA_FIXED_CLOCK"); }
  static std::unique_ptr<Kolvane> instrumentAt(const char* seconds) {
    setenv("OMBREXA_FIXED_CLOCK", seconds, 1);
    return std::make_unique<Kolvane>(quietHost);
  }
};

TEST_F(SharedWaveBank, InstrumentsAliveTogetherReadOneBankBuiltWithTheFirstSeed) {
  auto first = instrumentAt("1700000000");
  auto second = instrumentAt("1700000500");
  EXPECT_EQ(&first->getWaveBank(), &second->getWaveBank());
  EXPECT_EQ(sharedWaveBank(1).get(), &first->getWaveBank());
  EXPECT_EQ(noiseOf(second->getWaveBank()), noiseOfSeed(1700000000));
  EXPECT_NE(noiseOf(second->getWaveBank()), noiseOfSeed(1700000500));
  // The bank outlives the instrument that built it while another still holds it.
  first.reset();
  EXPECT_EQ(noiseOf(second->getWaveBank()), noiseOfSeed(1700000000));
  // It is the bank of the embedded wavetables.
  EXPECT_EQ(second->getWaveBank().lookup(1.0, 0.0, 208, false), lastTableStart());
}

TEST_F(SharedWaveBank, TheLastInstrumentGoneReleasesItAndTheNextBuildsItsOwn) {
  std::weak_ptr<const WaveBank> watched = sharedWaveBank(1);
  EXPECT_TRUE(watched.expired());  // nothing else held it

  auto first = instrumentAt("1700000000");
  watched = sharedWaveBank(1);
  auto second = instrumentAt("1700000001");
  first.reset();
  EXPECT_FALSE(watched.expired());
  second.reset();
  EXPECT_TRUE(watched.expired());

  // Instruments built one after another each get the noise of their own clock.
  auto third = instrumentAt("1700000001");
  EXPECT_EQ(noiseOf(third->getWaveBank()), noiseOfSeed(1700000001));
  third.reset();
  auto fourth = instrumentAt("1700000002");
  EXPECT_EQ(noiseOf(fourth->getWaveBank()), noiseOfSeed(1700000002));
}

TEST_F(SharedWaveBank, ThreadsAskingAtOnceGetOneBank) {
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<const WaveBank>> banks(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      banks[t] = sharedWaveBank(static_cast<std::uint32_t>(100 + t));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(banks[t].get(), banks[0].get()) << "thread " << t;
  EXPECT_EQ(sharedWaveBank(1).get(), banks[0].get());
}

// Threads taking and dropping the bank over and over, so that it is released and rebuilt while
// others ask for it: each answer is a whole bank, never one that is being torn down.
TEST_F(SharedWaveBank, TakingAndDroppingFromManyThreadsAlwaysGivesAWholeBank) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 30;
  std::latch start(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        const std::shared_ptr<const WaveBank> bank = sharedWaveBank(static_cast<std::uint32_t>(r));
        // Sine peak, pulse and the first sample of the last wavetable.
        if (bank->lookup(1.5 / 207.0, 8192.0, 208, false) != 1.0) ++wrong[t];
        if (bank->lookup(6.5 / 207.0, 100.0, 208, false) != 1.0) ++wrong[t];
        if (bank->lookup(1.0, 0.0, 208, false) != lastTableStart()) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace ombrexa
