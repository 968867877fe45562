// Faults the fuzz targets found (fuzz/), each kept as a plain test of the behaviour that was
// wrong. The crashing inputs themselves are in the fuzz seed corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/shell/instrument_fixture.h"

namespace ombrexa::testing {

namespace {

using FuzzFindingsTest = InstrumentTest;

// An event list laid out the way a host allocates one: the header followed by exactly as many
// pointers as it sends, more than the two the declaration names.
class HostEventList {
 public:
  explicit HostEventList(const std::vector<VstMidiEvent>& events)
      : storage(events),
        bytes(std::make_unique<std::uint8_t[]>(offsetof(VstEvents, events) +
                                               sizeof(VstEvent*) * events.size())) {
    list()->numEvents = static_cast<VstInt32>(events.size());
    list()->reserved = 0;
    auto** pointers = reinterpret_cast<VstEvent**>(bytes.get() + offsetof(VstEvents, events));
    for (std::size_t i = 0; i < storage.size(); ++i) {
      pointers[i] = reinterpret_cast<VstEvent*>(&storage[i]);
    }
  }
  VstEvents* list() { return reinterpret_cast<VstEvents*>(bytes.get()); }

 private:
  std::vector<VstMidiEvent> storage;
  std::unique_ptr<std::uint8_t[]> bytes;
};

}  // namespace

// The event loop indexed the two-element pointer array of the list's declaration past its end
// for every event after the second, which is undefined behaviour (clang's bounds sanitizer
// stopped the events target on a list of three). Every event of a long list must be read
// from the host's block, and nothing past its last pointer (AddressSanitizer watches the
// exactly sized allocation).
TEST_F(FuzzFindingsTest, EveryEventOfALongListIsPlayed) {
  std::vector<VstMidiEvent> events;
  for (int n = 0; n < 12; ++n) events.push_back(midiEvent(0x90, 40 + n, 100, n));
  HostEventList chord(events);
  EXPECT_EQ(instrument->processEvents(chord.list()), 1);
  // Twelve notes on eight voices: the last eight notes hold the voices.
  EXPECT_EQ(instrument->getAllocator().activeCount(), kVoiceCount);
  std::vector<int> held;
  for (const NoteEntry& entry : notes()) {
    if (entry.velocity != 0) held.push_back(entry.note);
  }
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<int>{44, 45, 46, 47, 48, 49, 50, 51}));
  render(1024);

  // A controller 123 in the tenth place of a list still reaches the instrument.
  std::vector<VstMidiEvent> tail;
  for (int n = 0; n < 9; ++n) tail.push_back(midiEvent(0xA0, 40 + n, 10));  // aftertouch: skipped
  tail.push_back(midiEvent(0xB0, 123, 0));
  HostEventList allOff(tail);
  EXPECT_EQ(instrument->processEvents(allOff.list()), 1);
  EXPECT_EQ(instrument->getAllocator().activeCount(), 0);
}

}  // namespace ombrexa::testing
