// The phrase played when no MIDI file is given: eight bars in A minor, two for each of four
// factory programs, so that a first render shows the instrument's range: a plucked acid bass,
// a hard-sync timbre sequence locked to the tempo, a lead with delayed vibrato and a slowly
// morphing pad. Each section's notes end before the next program is selected, so a switch
// never changes a sound in the middle of its note.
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

struct Section {
  DemoSection program;
  double startBeat;  // the program is selected here; the notes are relative to it
  std::vector<DemoNote> notes;
};

constexpr double kSectionBeats = 8.0;

// Program numbers of the factory bank (tools/presets/make_bank.py lists them;
// tests/gallery checks that each still carries its name).
const std::vector<Section>& sections() {
  static const std::vector<Section> kSections = {
      {{1, "BAS Acid Squelch"},
       0.0,
       {
           // A and F, eighths with the octave jump on the off-beat.
           {0.0, 0.4, 45, 120},
           {0.5, 0.4, 45, 90},
           {1.0, 0.4, 57, 110},
           {1.5, 0.4, 45, 90},
           {2.0, 0.4, 48, 120},
           {2.5, 0.4, 45, 90},
           {3.0, 0.4, 55, 110},
           {3.5, 0.4, 57, 100},
           {4.0, 0.4, 41, 120},
           {4.5, 0.4, 41, 90},
           {5.0, 0.4, 53, 110},
           {5.5, 0.4, 41, 90},
           {6.0, 0.4, 43, 120},
           {6.5, 0.4, 43, 90},
           {7.0, 0.4, 55, 110},
           {7.5, 0.4, 52, 100},
       }},
      {{104, "SEQ Hard Sync Run"},
       kSectionBeats,
       {
           // Am and F with the bass below: the pattern steps in sixteenths while they are held.
           {0.0, 3.8, 45, 100},
           {0.0, 3.8, 57, 90},
           {0.0, 3.8, 60, 90},
           {0.0, 3.8, 64, 90},
           {4.0, 3.5, 41, 100},
           {4.0, 3.5, 57, 90},
           {4.0, 3.5, 60, 90},
           {4.0, 3.5, 65, 90},
       }},
      {{77, "LED Sync Lead"},
       2 * kSectionBeats,
       {
           {0.0, 1.0, 69, 110},
           {1.0, 1.0, 72, 96},
           {2.0, 1.5, 76, 104},
           {3.5, 0.5, 74, 90},
           {4.0, 1.5, 77, 110},
           {5.5, 0.5, 76, 90},
           {6.0, 1.5, 72, 100},
       }},
      {{85, "PAD Evolving Sync"},
       3 * kSectionBeats,
       {
           // G, then Am to the end: the release rings into the tail.
           {0.0, 3.9, 55, 80},
           {0.0, 3.9, 59, 80},
           {0.0, 3.9, 62, 80},
           {4.0, 4.0, 45, 90},
           {4.0, 4.0, 57, 80},
           {4.0, 4.0, 60, 80},
           {4.0, 4.0, 64, 80},
       }},
  };
  return kSections;
}

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;

}  // namespace

const std::vector<DemoSection>& demoSections() {
  static const std::vector<DemoSection> kPrograms = [] {
    std::vector<DemoSection> list;
    for (const Section& section : sections()) list.push_back(section.program);
    return list;
  }();
  return kPrograms;
}

MidiSequence demoPhrase(int sampleRate, double tempo) {
  double framesPerBeat = 60.0 / tempo * sampleRate;
  auto frameOf = [&](double beats) {
    return static_cast<std::int64_t>(std::llround(beats * framesPerBeat));
  };

  MidiSequence sequence;
  sequence.tempo = tempo;
  for (const Section& section : sections()) {
    sequence.programChanges.push_back({frameOf(section.startBeat), section.program.program});
    for (const DemoNote& note : section.notes) {
      double start = section.startBeat + note.startBeat;
      sequence.messages.push_back({frameOf(start), {kNoteOn, note.key, note.velocity}});
      sequence.messages.push_back({frameOf(start + note.lengthBeats), {kNoteOff, note.key, 0}});
    }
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
