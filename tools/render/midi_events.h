// What gets played: channel messages placed on the sample timeline, read from a standard MIDI
// file or taken from the built-in demo phrase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrexa::render {

struct TimedMessage {
  std::int64_t frame = 0;  // from the start of the render
  std::uint8_t bytes[3] = {0, 0, 0};
};

struct MidiSequence {
  std::vector<TimedMessage> messages;  // in playing order, frames never decreasing
  std::int64_t lengthFrames = 0;       // where the music ends, before any tail
  std::optional<double> tempo;         // the file's first tempo in beats per minute
};

// Reads a standard MIDI file. Notes are placed by the file's own tempo map, or, when `tempo`
// is given, by their beats at that tempo. Only channel messages are kept. On failure answers
// false with a one-line reason.
bool loadMidiFile(const std::string& path, int sampleRate, std::optional<double> tempo,
                  MidiSequence& sequence, std::string& error);

// A few bars of chords, bass and melody that show what a synthesizer can do.
MidiSequence demoPhrase(int sampleRate, double tempo);

}  // namespace ombrexa::render
