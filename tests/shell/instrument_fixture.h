// An instrument built directly, with a host callback whose time information each test sets,
// and helpers to send MIDI and render blocks as a host does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "shell/kolvane.h"
#include "support/midi_event.h"

namespace ombrexa::testing {

// Gives each test a newly built instrument and one shared fake host that the callback reads and
// the test writes. SetUp clears the host, builds the instrument against it, then sets the rate and
// resumes. Events go in one per call and audio comes out through render, so whatever is sent
// between two renders, and the time information set by then, takes effect in the next block.
struct FakeHost {
  VstTimeInfo time{};
  bool giveTime = false;
  int updateDisplays = 0;
  std::vector<std::pair<VstInt32, float>> automated;
};

// There is one host for the whole process because the callback is a plain function with no room
// for a test's own pointer.
inline FakeHost& fakeHost() {
  static FakeHost host;
  return host;
}

inline VstIntPtr fakeHostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                                  float opt) {
  FakeHost& host = fakeHost();
  switch (opcode) {
    case audioMasterVersion: return kVstVersion;
    case audioMasterGetTime: return host.giveTime ? reinterpret_cast<VstIntPtr>(&host.time) : 0;
    case audioMasterUpdateDisplay: ++host.updateDisplays; return 1;
    case audioMasterAutomate: host.automated.emplace_back(index, opt); return 1;
    default: return 0;
  }
}

// Records every editor notification in order.
class RecordingEditor : public AEffEditor {
 public:
  explicit RecordingEditor(AudioEffect* owner) : AEffEditor(owner) {}
  void setParameter(VstInt32 index, float value) override { seen.emplace_back(index, value); }
  std::vector<std::pair<VstInt32, float>> seen;
};

class InstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before the construction, so that callbacks made while the instrument is built land
    // in a cleared host.
    fakeHost() = FakeHost{};
    instrument = std::make_unique<Kolvane>(fakeHostCallback);
    instrument->setSampleRate(44100.0f);
    instrument->resume();
  }

  void midi(int status, int data1, int data2, VstInt32 deltaFrames = 0) {
    VstMidiEvent event = midiEvent(status, data1, data2, deltaFrames);
    VstEvents events = singleEventList(event);
    EXPECT_EQ(instrument->processEvents(&events), 1);
  }
  void noteOn(int note, int velocity = 100, VstInt32 delta = 0) {
    midi(0x90, note, velocity, delta);
  }
  void noteOff(int note) { midi(0x80, note, 0); }

  // Renders frames in blocks; answers the left channel and checks the right equals it.
  std::vector<float> render(int frames, int block = 512) {
    std::vector<float> left(static_cast<size_t>(frames));
    std::vector<float> right(static_cast<size_t>(frames));
    for (int done = 0; done < frames; done += block) {
      // The last block may be shorter: 2000 frames in blocks of 512 end with one of 464.
      const int n = std::min(block, frames - done);
      float* outputs[2] = {left.data() + done, right.data() + done};
      instrument->processReplacing(nullptr, outputs, n);
    }
    EXPECT_EQ(left, right);
    return left;
  }

  const NoteTable& notes() const { return instrument->getNoteTable(); }

  std::unique_ptr<Kolvane> instrument;
};

}  // namespace ombrexa::testing
