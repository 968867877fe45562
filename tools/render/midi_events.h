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

// A program the host selects (effSetProgram) before the block that holds `frame`.
struct ProgramChange {
  std::int64_t frame = 0;
  int program = 0;
};

struct MidiSequence {
  std::vector<TimedMessage> messages;         // in playing order, frames never decreasing
  std::vector<ProgramChange> programChanges;  // in playing order; only the demo has them
  std::int64_t lengthFrames = 0;              // where the music ends, before any tail
  std::optional<double> tempo;                // the file's first tempo in beats per minute
};

// Reads a standard MIDI file. Notes are placed by the file's own tempo map, or, when `tempo`
// is given, by their beats at that tempo. Only channel messages are kept. On failure answers
// false with a one-line reason.
bool loadMidiFile(const std::string& path, int sampleRate, std::optional<double> tempo,
                  MidiSequence& sequence, std::string& error);

// Eight bars that show what the instrument can do: a bass riff, a tempo-locked timbre
// sequence, a lead melody and a slow pad, each on a factory program of its own (selected by
// the sequence's program changes).
MidiSequence demoPhrase(int sampleRate, double tempo);

// The demo's sections, for the summary line: "BAS Acid Squelch" and so on.
struct DemoSection {
  int program;
  const char* name;
};
const std::vector<DemoSection>& demoSections();

}  // namespace ombrexa::render
