// The instrument object itself, for what the host cannot observe directly.
#include "shell/kolvane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace ombrexa {
namespace {

// Sends sample rates through the effect's dispatcher, as a host does, and checks that they reach
// the engine, with a callback that answers only the version query.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

TEST(Kolvane, SampleRateReachesTheEngineRate) {
  auto instrument = std::make_unique<Kolvane>(quietHost);
  AEffect* e = instrument->getAeffect();
  e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
  EXPECT_EQ(instrument->getEngineSampleRate(), 48000.0f);
  EXPECT_EQ(instrument->getSampleRate(), 48000.0f);
  e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
  EXPECT_EQ(instrument->getEngineSampleRate(), 96000.0f);
  // No such rate may reach the engine: it must keep 96000, the last usable one, after every case.
  for (float unusable : {0.0f, -44100.0f, NAN, INFINITY, -INFINITY}) {
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, unusable);
    EXPECT_EQ(instrument->getEngineSampleRate(), 96000.0f) << unusable;
  }
}

}  // namespace
}  // namespace ombrexa
