// A silent voice's objects run over a chunk with advance(count) instead of count calls of their
// per-sample step. Whatever advance skips must be a no-op to the bit: after it, each object
// holds exactly what the per-sample calls leave, and goes on exactly as they would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "engine/envelope.h"
#include "engine/lfo.h"
#include "engine/mod_unit.h"
#include "engine_test_bank.h"

namespace ombrexa::testing {
namespace {

constexpr std::int32_t kChunk = 300;

// Bit for bit: +0.0 and -0.0 differ, as do two NaNs of different payloads.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct EnvelopeCase {
  const char* name;
  std::function<void(Envelope&)> prepare;
};

TEST(Advance, EnvelopesEndWhereTheirSamplesWouldLeaveThem) {
  // Sustain 0.3 makes every sample of the decay differ from the next.
  const EnvelopeCase cases[] = {
      {"idle", [](Envelope&) {}},
      {"inactive while sounding",
       [](Envelope& e) {
         e.trigger();
         e.setActive(0.0);
       }},
      {"attack into the decay", [](Envelope& e) { e.trigger(); }},
      // The step bypasses only below 0.5, so NaN runs the stages.
      {"NaN active in the attack",
       [](Envelope& e) {
         e.trigger();
         e.setActive(std::numeric_limits<double>::quiet_NaN());
       }},
      {"release in progress",
       [](Envelope& e) {
         e.setRelease(0.05);  // about 1270 samples at 44.1 kHz
         e.trigger();
         for (int i = 0; i < 400; ++i) e.process();
         e.release();
       }},
      {"release running out inside the chunk",
       [](Envelope& e) {
         e.setRelease(0.03);  // about 238 samples
         e.trigger();
         for (int i = 0; i < 50; ++i) e.process();
         e.release();
       }},
      {"retrigger fade into the delay",
       [](Envelope& e) {
         e.setDelay(0.01);  // about 5 samples
         e.trigger();
         for (int i = 0; i < 400; ++i) e.process();
         e.trigger();
       }},
  };
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Envelope stepped;
    Envelope advanced;
    for (Envelope* e : {&stepped, &advanced}) {
      e->setSustain(0.3);
      c.prepare(*e);
    }
    for (std::int32_t i = 0; i < kChunk; ++i) stepped.process();
    advanced.advance(kChunk);
    EXPECT_EQ(advanced.getState(), stepped.getState());
    EXPECT_TRUE(sameBits(advanced.getOutput(), stepped.getOutput()));
    // The counters are private: the samples that follow show them.
    stepped.setActive(1.0);
    advanced.setActive(1.0);
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(sameBits(advanced.process(), stepped.process())) << i;
    stepped.release();
    advanced.release();
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(sameBits(advanced.process(), stepped.process())) << i;
  }
}

struct OscillatorCase {
  const char* name;
  std::function<void(ModUnit&)> prepare;
};

TEST(Advance, ModulationOscillatorsEndOnTheSamePhases) {
  const OscillatorCase cases[] = {
      {"standing still", [](ModUnit&) {}},
      {"standing still on a phase of -0.0", [](ModUnit& u) { u.setPhase(-0.0); }},
      {"free", [](ModUnit& u) { u.setSpeed(0.4); }},
      {"free and rate-modulated",
       [](ModUnit& u) {
         u.setSpeed(0.4);
         u.getLfo().setWave(0.3);
         u.getLfo().setRate(0.5);
         u.getLfo().setScale(0.6);
       }},
      {"rate-modulated from standstill",
       [](ModUnit& u) {
         u.getLfo().setWave(0.3);
         u.getLfo().setRate(0.5);
         u.getLfo().setScale(0.6);
       }},
      {"locked",
       [](ModUnit& u) {
         u.setSync(1.0);
         u.setSpeed(0.6);
         u.setBeatPosition(13.37);
       }},
      {"locked and rate-modulated",
       [](ModUnit& u) {
         u.setSync(1.0);
         u.setBeatPosition(2.25);
         u.getLfo().setWave(0.9);
         u.getLfo().setRate(0.2);
         u.getLfo().setScale(0.5);
       }},
      // The step treats a sync that is not below 0.5, NaN included, as locked.
      {"NaN sync with a zero speed is locked",
       [](ModUnit& u) {
         u.setSync(std::numeric_limits<double>::quiet_NaN());
         u.setBeatPosition(13.37);
       }},
  };
  for (const OscillatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModUnit stepped(testBank());
    ModUnit advanced(testBank());
    for (ModUnit* u : {&stepped, &advanced}) {
      u->setRunning(1.0);
      u->setWave(0.2);
      u->getLfo().setWave(0.0);
      c.prepare(*u);
    }
    for (std::int32_t i = 0; i < kChunk; ++i) stepped.process();
    advanced.advance(kChunk);
    EXPECT_TRUE(sameBits(advanced.getPhase(), stepped.getPhase()))
        << advanced.getPhase() << " " << stepped.getPhase();
    EXPECT_TRUE(sameBits(advanced.getLfo().getPhase(), stepped.getLfo().getPhase()));
  }
}

TEST(Advance, FilterOscillatorsEndOnTheSamePhases) {
  const struct {
    const char* name;
    double rate;
    double sync;
    double phase;
  } cases[] = {
      {"rate 0 stands still", 0.0, 0.0, 1234.5},
      {"rate 0 on a phase of -0.0", 0.0, 0.0, -0.0},
      {"free", 0.7, 0.0, 0.0},
      {"locked", 0.7, 1.0, 0.0},
      {"NaN sync with rate 0 is locked", 0.0, std::numeric_limits<double>::quiet_NaN(), 1234.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lfo stepped(testBank());
    Lfo advanced(testBank());
    for (Lfo* lfo : {&stepped, &advanced}) {
      lfo->setWave(0.25);
      lfo->setRateFactor(8.0);
      lfo->setRateCurve(Lfo::kExponentialCurve);
      lfo->setRate(c.rate);
      lfo->setSync(c.sync);
      lfo->setBeatPosition(7.77);
      lfo->setPhase(c.phase);
    }
    for (std::int32_t i = 0; i < kChunk; ++i) stepped.process();
    advanced.advance(kChunk);
    EXPECT_TRUE(sameBits(advanced.getPhase(), stepped.getPhase()))
        << advanced.getPhase() << " " << stepped.getPhase();
  }
}

}  // namespace
}  // namespace ombrexa::testing
