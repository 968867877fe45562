// The phrase played when no MIDI file is given: four bars in A minor (Am, F, G, E) and a
// final Am, with a bass line, held three-note chords and a melody above them, so that a
// patch is heard as pad, bass and lead at once, with overlapping releases.
#include <algorithm>
#include <cmath>

#include "tools/render/midi_events.h"

namespace ombrexa::render {

namespace {

struct DemoNote {
  double startBeat;
  double lengthBeats;
  std::uint8_t key;
  std::uint8_t velocity;
};

// Bass, chords and melody; beats are quarter notes, four to the bar. Notes end a little before
// the next one so that envelopes are heard restarting.
constexpr DemoNote kDemoNotes[] = {
    // Bass
    {0.0, 3.8, 45, 100},
    {4.0, 3.8, 41, 100},
    {8.0, 3.8, 43, 100},
    {12.0, 3.8, 40, 100},
    {16.0, 3.0, 33, 100},
    // Chords: Am, F, G, E, Am
    {0.0, 3.9, 57, 72},
    {0.0, 3.9, 60, 72},
    {0.0, 3.9, 64, 72},
    {4.0, 3.9, 57, 72},
    {4.0, 3.9, 60, 72},
    {4.0, 3.9, 65, 72},
    {8.0, 3.9, 55, 72},
    {8.0, 3.9, 59, 72},
    {8.0, 3.9, 62, 72},
    {12.0, 3.9, 56, 72},
    {12.0, 3.9, 59, 72},
    {12.0, 3.9, 64, 72},
    {16.0, 3.0, 57, 80},
    {16.0, 3.0, 60, 80},
    {16.0, 3.0, 64, 80},
    // Melody
    {0.0, 1.0, 69, 110},
    {1.0, 1.0, 72, 96},
    {2.0, 1.5, 76, 104},
    {3.5, 0.5, 74, 90},
    {4.0, 1.5, 77, 110},
    {5.5, 0.5, 76, 90},
    {6.0, 2.0, 72, 100},
    {8.0, 1.0, 71, 110},
    {9.0, 1.0, 74, 96},
    {10.0, 1.0, 79, 104},
    {11.0, 1.0, 77, 96},
    {12.0, 1.5, 76, 110},
    {13.5, 0.5, 74, 90},
    {14.0, 1.0, 71, 100},
    {15.0, 1.0, 68, 96},
    {16.0, 3.0, 69, 112},
};

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;

}  // namespace

MidiSequence demoPhrase(int sampleRate, double tempo) {
  double framesPerBeat = 60.0 / tempo * sampleRate;
  auto frameOf = [&](double beats) {
    return static_cast<std::int64_t>(std::llround(beats * framesPerBeat));
  };

  MidiSequence sequence;
  sequence.tempo = tempo;
  for (const DemoNote& note : kDemoNotes) {
    sequence.messages.push_back({frameOf(note.startBeat), {kNoteOn, note.key, note.velocity}});
    sequence.messages.push_back(
        {frameOf(note.startBeat + note.lengthBeats), {kNoteOff, note.key, 0}});
  }
  // At equal frames the note-offs go first, so a key struck again is not cut by its old end.
  std::stable_sort(sequence.messages.begin(), sequence.messages.end(),
                   [](const TimedMessage& a, const TimedMessage& b) {
                     if (a.frame != b.frame) return a.frame < b.frame;
                     return (a.bytes[0] & 0xF0) == kNoteOff && (b.bytes[0] & 0xF0) == kNoteOn;
                   });
  sequence.lengthFrames = sequence.messages.back().frame;
  return sequence;
}

}  // namespace ombrexa::render
