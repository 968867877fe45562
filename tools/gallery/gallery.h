// The preset gallery's core: a short phrase that suits each category of sound, one factory
// program rendered through the built plug-in, and what a listener would measure in the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/midi_events.h"

namespace ombrexa::gallery {

enum class Category { init, bass, drums, effects, lead, pad, sequence, synth };

// By the name's prefix ("BAS", "DRM", "FX", "LED", "PAD", "SEQ", "SYN"); anything else is
// played like "init".
Category categoryOf(const std::string& programName);
const char* categoryTitle(Category category);

// Every phrase is written at this tempo and rendered at this rate: the tempo-locked sounds
// step in time with it, and the figures in docs/presets.md are for it.
constexpr double kTempo = 120.0;
constexpr int kSampleRate = 44100;
constexpr int kBlockSize = 512;
constexpr std::uint32_t kSeed = 1;  // the plug-in's clock, so that its noise repeats

struct Phrase {
  render::MidiSequence sequence;
  std::int64_t lastNoteOff = 0;  // frame
  const char* description = "";
};

Phrase phraseFor(Category category);

// One key held for `seconds`: the low E for basses, middle C otherwise.
Phrase heldNote(Category category, double seconds);

struct Rendering {
  std::vector<float> left;     // both outputs carry the same signal; the left one is measured
  std::int64_t nonFinite = 0;  // samples on either output that are not finite numbers
};

// Loads the plug-in afresh (so no program hears what the one before left behind), selects
// `program`, plays `phrase` and `tailSeconds` more, writes the stereo WAV to `wavPath` and
// reads it back. On failure answers false with a one-line reason.
bool renderProgram(const std::string& pluginPath, int program, const Phrase& phrase,
                   double tailSeconds, const std::string& wavPath, Rendering& rendering,
                   std::string& error);

// Levels in dBFS of samples [begin, end); -infinity for silence.
double peakDb(const std::vector<float>& samples, std::int64_t begin, std::int64_t end);
double rmsDb(const std::vector<float>& samples, std::int64_t begin, std::int64_t end);

// Seconds from `from` to the end of the last sample at or above `thresholdDb`; 0 when nothing
// after `from` reaches it.
double soundingAfter(const std::vector<float>& samples, std::int64_t from, double thresholdDb);

// What a sound must do for its phrase and for a held note.
constexpr double kAudibleDb = -30.0;  // the phrase's peak at least
constexpr double kSilenceDb = -60.0;  // below this a sound has ended
constexpr double kHeldSeconds = 1.0;

}  // namespace ombrexa::gallery
