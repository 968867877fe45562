// MIDI events as hosts hand them to a plug-in, for the tests.
#pragma once

#include "vst/vst2.h"

namespace ombrexa::testing {

// A channel message: status byte (with its channel), two data bytes, frames into the block.
inline VstMidiEvent midiEvent(int status, int data1, int data2, VstInt32 deltaFrames = 0) {
  VstMidiEvent event{};
  event.type = kVstMidiType;
  event.byteSize = sizeof(VstMidiEvent);
  event.deltaFrames = deltaFrames;
  event.midiData[0] = static_cast<char>(status);
  event.midiData[1] = static_cast<char>(data1);
  event.midiData[2] = static_cast<char>(data2);
  return event;
}

// A list of one event, pointing at `event`, which must outlive it.
inline VstEvents singleEventList(VstMidiEvent& event) {
  VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<VstEvent*>(&event);
  return events;
}

}  // namespace ombrexa::testing
