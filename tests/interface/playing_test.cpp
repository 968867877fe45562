// A host playing the built plug-in: notes through effProcessEvents, parameters and their texts
// through the header, suspend and resume around a sounding note.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "interface/plugin_host.h"
#include "support/midi_event.h"

namespace ombrexa::testing {
namespace {

// The event and its list live on this stack frame, which lasts until dispatch returns. An answer
// other than 1 is reported but does not stop the calling test.
void sendNote(const Plugin& plugin, int status, int note, int velocity, VstInt32 delta = 0) {
  VstMidiEvent event = midiEvent(status, note, velocity, delta);
  VstEvents events = singleEventList(event);
  EXPECT_EQ(plugin.dispatch(effProcessEvents, 0, 0, &events), 1);
}

// Renders blocks of 512 and answers the peak of the left channel (both must be equal).
float renderPeak(const Plugin& plugin, int blocks) {
  // The length matches the block size announced in SetUp; change the two together.
  float left[512];
  float right[512];
  float* outputs[2] = {left, right};
  float peak = 0.0f;
  for (int b = 0; b < blocks; ++b) {
    plugin->processReplacing(plugin.get(), nullptr, outputs, 512);
    for (int i = 0; i < 512; ++i) {
      EXPECT_EQ(left[i], right[i]);
      // std::max keeps the old peak when it is compared with NaN, so a broken sample would not
      // show in the returned value and has to be checked here.
      EXPECT_TRUE(std::isfinite(left[i]));
      peak = std::max(peak, std::fabs(left[i]));
    }
  }
  return peak;
}

class Playing : public ::testing::Test {
 protected:
  void SetUp() override {
    // dispatch goes through the effect pointer unchecked, so a failed load must end the set-up
    // before the first call.
    ASSERT_NE(plugin.get(), nullptr);
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, 512);
    plugin.dispatch(effMainsChanged, 0, 1);
  }
  Plugin plugin;
};

TEST_F(Playing, ANoteSoundsAndEndsAfterItsRelease) {
  EXPECT_EQ(renderPeak(plugin, 10), 0.0f);
  sendNote(plugin, 0x90, 69, 100);
  EXPECT_GT(renderPeak(plugin, 40), 0.2f);
  sendNote(plugin, 0x80, 69, 0);
  // 300 blocks of 512 are 153600 frames, about 3.5 seconds at 44100 Hz, which lets the release run
  // out before exact silence is demanded.
  renderPeak(plugin, 300);
  EXPECT_EQ(renderPeak(plugin, 10), 0.0f);
}

TEST_F(Playing, ANoteSoundsOnAcrossSuspendAndResume) {
  sendNote(plugin, 0x90, 60, 100);
  EXPECT_GT(renderPeak(plugin, 20), 0.2f);
  plugin.dispatch(effMainsChanged, 0, 0);
  plugin.dispatch(effMainsChanged, 0, 1);
  // No new note is sent after the resume, so this level can only come from the note still held.
  EXPECT_GT(renderPeak(plugin, 20), 0.2f);
}

TEST_F(Playing, ParametersAndTheirTextsThroughTheHeader) {
  EXPECT_EQ(plugin.text(effGetParamName, 96), "MIX Mod");
  EXPECT_EQ(plugin.text(effGetParamName, 48), "VC2 Fre");
  plugin->setParameter(plugin.get(), 1, 0.26f);
  EXPECT_EQ(plugin->getParameter(plugin.get(), 1), 0.26f);
  EXPECT_EQ(plugin.text(effGetParamDisplay, 1), "-11");
  EXPECT_EQ(plugin.text(effGetParamLabel, 1), "Octave");
  plugin->setParameter(plugin.get(), 36, 0.0f);
  // Zero is below what this parameter accepts: it reads back as 0.0005, and the text shows the
  // stored value, not the one sent.
  EXPECT_EQ(plugin->getParameter(plugin.get(), 36), 0.0005f);
  EXPECT_EQ(plugin.text(effGetParamDisplay, 36), "0.000500");
}

// One instance goes through all five values, so damage left in its state by one round would also
// show in the next. The two huge values are finite and would slip past a check for NaN and
// infinity alone.
TEST_F(Playing, NonFiniteParametersNeverReachTheOutput) {
  const float values[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
  for (float value : values) {
    for (VstInt32 index = 0; index < 97; ++index) plugin->setParameter(plugin.get(), index, value);
    sendNote(plugin, 0x90, 60, 100);
    renderPeak(plugin, 4);  // asserts every sample finite
    // Controller 123 is MIDI's all notes off, sent before the next value is tried.
    sendNote(plugin, 0xB0, 123, 0);
  }
}

}  // namespace
}  // namespace ombrexa::testing
