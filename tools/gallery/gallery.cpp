/*
 * Builds the test phrases, renders one program of the plug-in to a WAV file and measures the
 * samples read back from it. categoryOf() picks a category from the program's name, phraseFor() or
 * heldNote() turns that into timed MIDI messages, and renderProgram() plays them and fills a
 * Rendering. The measuring functions work on any sample vector and take frame positions, such as
 * the phrase's lastNoteOff, to split the sound from its tail. Note positions are written in beats
 * and converted to frames at the fixed tempo and rate.
 */
#include "tools/gallery/gallery.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/render/plugin_host.h"
#include "tools/render/render_loop.h"
#include "tools/render/wav_writer.h"

namespace ombrexa::gallery {

namespace {

struct Note {
  double startBeat;
  double lengthBeats;
  std::uint8_t key;
  std::uint8_t velocity;
};

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;

// At 120 bpm and 44100 Hz a beat is 22050 frames, so 0.4 beats give 8820.
std::int64_t frameOf(double beats) {
  return static_cast<std::int64_t>(std::llround(beats * 60.0 / kTempo * kSampleRate));
}

// The notes may be listed in any order and may overlap. The description is kept as a pointer, so
// it must outlive the phrase; a string literal does.
Phrase makePhrase(const std::vector<Note>& notes, const char* description) {
  Phrase phrase;
  phrase.description = description;
  phrase.sequence.tempo = kTempo;
  for (const Note& note : notes) {
    // The end is converted from its own beat position instead of adding a rounded length to a
    // rounded start. A note ending at beat 0.5 and one starting there thus share frame 11025.
    std::int64_t off = frameOf(note.startBeat + note.lengthBeats);
    phrase.sequence.messages.push_back(
        {frameOf(note.startBeat), {kNoteOn, note.key, note.velocity}});
    phrase.sequence.messages.push_back({off, {kNoteOff, note.key, 0}});
    phrase.lastNoteOff = std::max(phrase.lastNoteOff, off);
  }
  // At equal frames a note-off goes first, so a key struck again is not cut by its old end.
  std::stable_sort(phrase.sequence.messages.begin(), phrase.sequence.messages.end(),
                   [](const render::TimedMessage& a, const render::TimedMessage& b) {
                     // Messages that tie on both frame and kind compare as equal, and the stable
                     // sort leaves them in the order of the note list.
                     if (a.frame != b.frame) return a.frame < b.frame;
                     return a.bytes[0] == kNoteOff && b.bytes[0] == kNoteOn;
                   });
  // The sequence ends with the last note-off; any tail is added by renderProgram().
  phrase.sequence.lengthFrames = phrase.lastNoteOff;
  return phrase;
}

// Silence becomes minus infinity, which compares below every threshold; a linear 0.5 is about
// -6.02 dB.
double toDb(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

}  // namespace

Category categoryOf(const std::string& name) {
  struct Prefix {
    const char* text;
    Category category;
  };
  constexpr Prefix kPrefixes[] = {
      {"BAS ", Category::bass},  {"DRM ", Category::drums}, {"FX ", Category::effects},
      {"LED ", Category::lead},  {"PAD ", Category::pad},   {"SEQ ", Category::sequence},
      {"SYN ", Category::synth},
  };
  for (const Prefix& prefix : kPrefixes) {
    // Matches only at the very start of the name. The prefix includes its space, so "BAS Deep" is
    // a bass but "BASS" falls through to init.
    if (name.rfind(prefix.text, 0) == 0) return prefix.category;
  }
  return Category::init;
}

const char* categoryTitle(Category category) {
  switch (category) {
    case Category::bass: return "BAS";
    case Category::drums: return "DRM";
    case Category::effects: return "FX";
    case Category::lead: return "LED";
    case Category::pad: return "PAD";
    case Category::sequence: return "SEQ";
    case Category::synth: return "SYN";
    case Category::init: break;
  }
  return "init";
}

// Each phrase starts with a note at beat 0, which the RMS measurement from frame 0 relies on. The
// bass notes stop short of the next one (0.4 of each half beat), while the lead notes meet end to
// start. Synth and init share the two chords after the switch.
Phrase phraseFor(Category category) {
  switch (category) {
    case Category::bass:
      return makePhrase({{0.0, 0.4, 40, 120},
                         {0.5, 0.4, 40, 90},
                         {1.0, 0.4, 52, 110},
                         {1.5, 0.4, 40, 90},
                         {2.0, 0.9, 43, 120},
                         {3.0, 0.4, 45, 100},
                         {3.5, 0.5, 47, 110}},
                        "a one-bar riff on E (keys 40 to 52) in eighths and a quarter");
    case Category::drums:
      return makePhrase({{0.0, 0.25, 36, 127},
                         {0.5, 0.25, 42, 80},
                         {1.0, 0.25, 38, 115},
                         {1.5, 0.25, 42, 80},
                         {2.0, 0.25, 36, 127},
                         {2.5, 0.25, 36, 100},
                         {3.0, 0.25, 38, 115},
                         {3.5, 0.25, 42, 90}},
                        "one bar of eighth-note hits with accents (the keys do not matter "
                        "to a fixed-frequency sound)");
    case Category::effects: return makePhrase({{0.0, 4.0, 60, 100}}, "key 60 held for one bar");
    case Category::lead:
      return makePhrase({{0.0, 0.5, 60, 110},
                         {0.5, 0.5, 62, 90},
                         {1.0, 1.0, 64, 100},
                         {2.0, 0.5, 67, 110},
                         {2.5, 0.5, 65, 90},
                         {3.0, 1.0, 64, 100}},
                        "a one-bar melody from key 60 to 67, one note at a time");
    case Category::pad:
      return makePhrase(
          {{0.0, 6.0, 48, 90}, {0.0, 6.0, 55, 90}, {0.0, 6.0, 60, 90}, {0.0, 6.0, 64, 90}},
          "a C major chord (keys 48, 55, 60, 64) held for a bar and a half");
    case Category::sequence:
      return makePhrase({{0.0, 4.0, 48, 100}, {0.0, 4.0, 55, 100}},
                        "keys 48 and 55 held for one bar while the pattern steps");
    case Category::synth:
    case Category::init: break;
  }
  return makePhrase({{0.0, 1.5, 48, 100},
                     {0.0, 1.5, 52, 100},
                     {0.0, 1.5, 55, 100},
                     {2.0, 1.5, 45, 100},
                     {2.0, 1.5, 48, 100},
                     {2.0, 1.5, 52, 100}},
                    "two chords, C major and A minor, each held for three eighths");
}

Phrase heldNote(Category category, double seconds) {
  std::uint8_t key = category == Category::bass ? 40 : 60;
  // Seconds become beats here and frames again in frameOf(): 1 s is 2 beats, or 44100 frames.
  return makePhrase({{0.0, seconds * kTempo / 60.0, key, 100}}, "one key held");
}

// The clock variable is set before the plug-in is loaded, and it stays set in this process
// afterwards. An existing file at wavPath is expected to be replaced, and `rendering` is complete
// only when the answer is true.
bool renderProgram(const std::string& pluginPath, int program, const Phrase& phrase,
                   double tailSeconds, const std::string& wavPath, Rendering& rendering,
                   std::string& error) {
  // The plug-in reads the clock while it starts, to seed its noise.
  ::setenv("OMBREXA_FIXED_CLOCK", std::to_string(kSeed).c_str(), 1);
  // A one-bar phrase of 88200 frames with a 4 s tail gives 264600 frames.
  std::int64_t totalFrames =
      phrase.lastNoteOff + static_cast<std::int64_t>(std::llround(tailSeconds * kSampleRate));
  {
    // This block ends the lives of the host and the writer before the file is opened again for
    // reading.
    render::PluginHost host;
    if (!host.load(pluginPath, error)) return false;
    host.configure(kSampleRate, kBlockSize, kTempo, render::TransportMode::playing);
    if (!host.selectProgram(program, error)) return false;
    render::WavWriter wav;
    if (!wav.open(wavPath, host.numOutputs(), kSampleRate, error)) return false;
    host.resume();
    render::RenderJob job;
    // The job only points at the sequence, so the phrase must live until rendering is over.
    job.sequence = &phrase.sequence;
    job.totalFrames = totalFrames;
    job.blockSize = kBlockSize;
    job.sampleRate = kSampleRate;
    render::LevelMeter meter(host.numOutputs());
    bool rendered = render::renderToFile(host, job, wav, meter, error);
    // Suspends the host after a failed render too, before the result is looked at.
    host.suspend();
    // The writer is closed explicitly so that an error while finishing the file is reported and
    // not lost.
    if (!rendered || !wav.close(error)) return false;
    // Counted while rendering, over the host's outputs; the read-back below keeps just the first
    // channel.
    rendering.nonFinite = meter.nonFiniteSamples();
  }

  // libsndfile wants the format field zero when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(wavPath.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    error = "cannot read back " + wavPath + ": " + sf_strerror(nullptr);
    return false;
  }
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  // Counts frames, not single samples; a stereo frame fills two floats of the buffer.
  sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  // A file shorter or longer than the render would shift the measurements, so only an exact match
  // is accepted.
  if (got != totalFrames || info.channels < 1) {
    error = "read back " + std::to_string(got) + " frames of " + std::to_string(totalFrames) +
            " from " + wavPath;
    return false;
  }
  rendering.left.resize(static_cast<std::size_t>(got));
  // The samples are interleaved, so the first channel is every info.channels-th value.
  for (sf_count_t i = 0; i < got; ++i) {
    rendering.left[static_cast<std::size_t>(i)] =
        frames[static_cast<std::size_t>(i * info.channels)];
  }
  return true;
}

// The range is cut to the samples that exist, and an empty one answers minus infinity. A NaN never
// replaces the running peak, because comparing with it is false; such samples have to be found
// through Rendering::nonFinite.
double peakDb(const std::vector<float>& samples, std::int64_t begin, std::int64_t end) {
  double peak = 0.0;
  end = std::min<std::int64_t>(end, static_cast<std::int64_t>(samples.size()));
  for (std::int64_t i = std::max<std::int64_t>(begin, 0); i < end; ++i) {
    peak = std::max(peak, std::fabs(static_cast<double>(samples[static_cast<std::size_t>(i)])));
  }
  return toDb(peak);
}

double rmsDb(const std::vector<float>& samples, std::int64_t begin, std::int64_t end) {
  end = std::min<std::int64_t>(end, static_cast<std::int64_t>(samples.size()));
  begin = std::max<std::int64_t>(begin, 0);
  // Without this an empty range would divide by zero.
  if (end <= begin) return toDb(0.0);
  double sum = 0.0;
  for (std::int64_t i = begin; i < end; ++i) {
    double s = samples[static_cast<std::size_t>(i)];
    sum += s * s;
  }
  // Divides by the length of the cut range, so positions past the end do not water the level down.
  return toDb(std::sqrt(sum / static_cast<double>(end - begin)));
}

// Searches backward and stops at the first sample that is loud enough, so a quiet gap within the
// tail does not end the sound early. `from` must not be negative, since it bounds the index from
// below.
double soundingAfter(const std::vector<float>& samples, std::int64_t from, double thresholdDb) {
  const double threshold = std::pow(10.0, thresholdDb / 20.0);
  for (std::int64_t i = static_cast<std::int64_t>(samples.size()) - 1; i >= from; --i) {
    if (std::fabs(samples[static_cast<std::size_t>(i)]) >= threshold) {
      // With `from` at 88200 and the last loud sample at 110249, this is 22050 frames, or 0.5 s.
      return static_cast<double>(i + 1 - from) / kSampleRate;
    }
  }
  return 0.0;
}

}  // namespace ombrexa::gallery
