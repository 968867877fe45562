// ombrexa-gallery: renders every factory program through the built plug-in with a phrase that
// suits its category, writes one WAV per program, the table docs/presets.md and the contact
// sheet docs/presets.png, and fails when a program is inaudible, silent on a held note or
// writes a sample that is not a finite number.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/factory_bank.h"
#include "tools/gallery/contact_sheet.h"
#include "tools/gallery/gallery.h"
#include "tools/output_folder.h"
#include "tools/version.h"

namespace {

using namespace ombrexa;
using namespace ombrexa::gallery;

constexpr double kTailSeconds = 4.0;  // after the last note-off: the longest releases fit

// One program's line in the table. Levels are in dBFS and may be minus infinity; `after` is in
// seconds, and where stillSounding is set the table prints the tail's length in its place.
struct Row {
  int number = 0;
  std::string name;
  double peak = 0.0;
  double rms = 0.0;
  double after = 0.0;
  bool stillSounding = false;
  double heldPeak = 0.0;
  std::string wavetables;
};

// Lists the tables in rising order, each once, as in "w007 w123". summary() reads this text back,
// so the two must change together.
std::string wavetablesOf(const FactoryProgram& program) {
  std::string text;
  std::vector<bool> used(200, false);
  for (int h = 0; h < 2; ++h) {
    // A half whose level is zero is not heard, so its tables do not count.
    if (program.values[static_cast<std::size_t>(kHalfParamCount * h + kVcLvl)] == 0.0) continue;
    for (int s = 0; s < kStepCount; ++s) {
      const double v = program.values[static_cast<std::size_t>(stepIndex(h, s))];
      if (v < 0.005) break;  // the pattern ends here
      // The step value selects one of the choices 0 to 207. The first eight are not wavetables,
      // and choice 8 is table 0: a value of 0.5 gives 103, which is w095, and 1.0 gives w199.
      const int choice = static_cast<int>(207.0 * v);
      if (choice >= 8 && choice < 208) used[static_cast<std::size_t>(choice - 8)] = true;
    }
  }
  for (int w = 0; w < 200; ++w) {
    if (!used[static_cast<std::size_t>(w)]) continue;
    char item[8];
    std::snprintf(item, sizeof item, "%sw%03d", text.empty() ? "" : " ", w);
    text += item;
  }
  return text.empty() ? "basic shapes only" : text;
}

std::string fixed(double value, int decimals) {
  // A silent range measures as minus infinity; spelling it here keeps the text the same on every
  // platform.
  if (std::isinf(value)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Per category: the quietest and loudest peak, and the shortest and longest sound after the
// note-off; then how many wavetables the whole bank plays.
std::string summary(const std::vector<Row>& rows) {
  std::ostringstream out;
  out << "| category | programs | peak from | to | after note-off from | to |\n"
      << "|---|---|---|---|---|---|\n";
  std::vector<bool> used(200, false);
  // The init category is left out, so its programs get no line in this table, though their
  // wavetables are still counted below.
  for (Category c : {Category::bass, Category::drums, Category::effects, Category::lead,
                     Category::pad, Category::sequence, Category::synth}) {
    int count = 0;
    // The first program of a category replaces these start values: a peak of -6.0 sets both
    // lowPeak and highPeak to -6.0. They suit peaks between -1000 and 0 dBFS and times up to 1000
    // s.
    double lowPeak = 0.0, highPeak = -1000.0, shortest = 1000.0, longest = 0.0;
    for (const Row& row : rows) {
      if (categoryOf(row.name) != c) continue;
      ++count;
      lowPeak = std::min(lowPeak, row.peak);
      highPeak = std::max(highPeak, row.peak);
      shortest = std::min(shortest, row.after);
      longest = std::max(longest, row.after);
    }
    if (count == 0) continue;
    out << "| " << categoryTitle(c) << " | " << count << " | " << fixed(lowPeak, 1) << " | "
        << fixed(highPeak, 1) << " | " << fixed(shortest, 2) << " | " << fixed(longest, 2)
        << " |\n";
  }
  int programs = 0;
  for (const Row& row : rows) {
    const std::string& list = row.wavetables;
    bool any = false;
    // Every 'w' starts a table number, and atoi stops at the space after it. This works because
    // "basic shapes only" has no 'w' in it; a wording with one would be counted as a table.
    for (std::size_t at = list.find('w'); at != std::string::npos; at = list.find('w', at + 1)) {
      used[static_cast<std::size_t>(std::atoi(list.c_str() + at + 1))] = true;
      any = true;
    }
    // A program counts once, however many tables it plays.
    programs += any ? 1 : 0;
  }
  out << "\nThe programs shown play " << std::count(used.begin(), used.end(), true)
      << " of the 200 wavetables, in " << programs << " programs.\n";
  return out.str();
}

// Builds the whole document in memory. The rate, tempo, block size and thresholds in the text come
// from the constants the program runs with, so changing one of them changes the text too.
std::string markdown(const std::vector<Row>& rows, const std::string& command) {
  std::ostringstream out;
  out << "# Factory programs\n\n"
      << "Every program of Ombrexa I rendered through the built plug-in by `ombrexa-gallery`\n"
      << "(tools/gallery), at " << kSampleRate << " Hz, " << kTempo
      << " bpm with the transport playing, blocks of " << kBlockSize << " frames and the\n"
      << "plug-in's clock fixed at " << kSeed << " s, each program in a freshly loaded "
      << "plug-in. Made with\n\n    " << command << "\n\n"
      << "The sounds themselves are defined in `tools/presets/make_bank.py`, which writes\n"
      << "`core/factory_bank.cpp`.\n\n"
      << "## What each category plays\n\n";
  // Here init is included, since phraseFor() has a phrase for it as well.
  for (Category c : {Category::bass, Category::drums, Category::effects, Category::lead,
                     Category::pad, Category::sequence, Category::synth, Category::init}) {
    out << "- " << categoryTitle(c) << ": " << phraseFor(c).description << ";\n";
  }
  out << "\n## Columns\n\n"
      << "- peak: the highest sample of the whole render, in dBFS; RMS: the level from the\n"
      << "  start (every phrase begins with a note-on) to the last note-off, in dBFS;\n"
      << "- after note-off: how long the sound stays at or above " << kSilenceDb
      << " dBFS after the last\n  note-off, in seconds (\"> " << kTailSeconds
      << "\": still sounding when the render ends);\n"
      << "- held: the peak while a single key (40 for basses, 60 otherwise) is held for "
      << kHeldSeconds << " s, in dBFS;\n"
      << "- wavetables: the tables the patterns of the audible halves step through, by their\n"
      << "  menu numbers (docs/wavetables.md).\n\n"
      << "Every program peaks at " << kAudibleDb
      << " dBFS or more for its phrase and for the held key, and none\n"
      << "writes a sample that is not a finite number: `ombrexa-gallery` fails otherwise, and\n"
      << "tests/gallery checks the same on every build.\n\n"
      << summary(rows) << "\n"
      << "![Spectrograms of all programs](presets.png)\n\n"
      << "The contact sheet shows each render (phrase and tail) as a spectrogram: time to the\n"
      << "right, 40 Hz to 16 kHz upward on a logarithmic scale, -96 dBFS (black) to 0 dBFS\n"
      << "(pale yellow).\n\n"
      << "| # | name | peak | RMS | after note-off | held | wavetables |\n"
      << "|---|---|---|---|---|---|---|\n";
  // The cells must keep the order of the heading above.
  for (const Row& row : rows) {
    out << "| " << row.number << " | " << row.name << " | " << fixed(row.peak, 1) << " | "
        << fixed(row.rms, 1) << " | "
        << (row.stillSounding ? "> " + fixed(kTailSeconds, 1) : fixed(row.after, 2)) << " | "
        << fixed(row.heldPeak, 1) << " | " << row.wavetables << " |\n";
  }
  return out.str();
}

constexpr const char* kUsage =
    "Usage: ombrexa-gallery PLUGIN WAV_FOLDER [--docs FOLDER] [--first N] [--last N]\n"
    "Renders the factory programs of PLUGIN into WAV_FOLDER/NNN.wav and writes presets.md\n"
    "and presets.png into the docs folder; both folders are made when they are missing.\n"
    "  --docs FOLDER  where presets.md and presets.png go (default: the repository's docs/)\n"
    "  --first N      the first program to render (default 0)\n"
    "  --last N       the last program to render (default: the last, 128)\n"
    "  -h, --help     show this text\n"
    "  --version      show the program's version\n"
    "It fails when a program is too quiet for its phrase or a held key, or writes a sample\n"
    "that is not a finite number.\n";

// Exit status 2 means a wrong command line; run() answers 1 for failed work or a program that
// breaks a rule.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Reads the options, renders each program of the range twice (phrase and held key), then writes
// the table and the sheet. A program that breaks a rule is counted and the run goes on, while an
// error in rendering or writing ends it.
int run(int argc, char** argv) {
  std::vector<std::string> positional;
  // The macro must expand to a string literal, because it is joined with "/docs" at compile time.
  std::string docs = OMBREXA_SOURCE_DIR "/docs";
  int first = 0;
  int last = kProgramCount - 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // An option without a value after it fails this test and ends in the usage branch below, as it
    // starts with a dash.
    if ((arg == "--docs" || arg == "--first" || arg == "--last") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--docs") docs = value;
      if (arg == "--first") first = std::atoi(value.c_str());
      if (arg == "--last") last = std::atoi(value.c_str());
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      tools::printVersion("ombrexa-gallery");
      return 0;
    } else if (arg.rfind("-", 0) == 0) {
      return usage();
    } else {
      positional.push_back(arg);
    }
  }
  // The range includes both ends. These tests keep p inside kFactoryBank and the sheet at one tile
  // or more; a negative last is caught too, being below first.
  if (positional.size() != 2 || first < 0 || last >= kProgramCount || first > last) {
    return usage();
  }
  const std::string& plugin = positional[0];
  const std::string& folder = positional[1];
  std::string error;
  // Both folders are made before the rendering starts, so a bad path is reported at once.
  if (!tools::makeFolder(folder, error) || !tools::makeFolder(docs, error)) {
    std::fprintf(stderr, "ombrexa-gallery: %s\n", error.c_str());
    return 1;
  }

  // Sized for the chosen range, not the whole bank: --first 10 --last 19 makes ten tiles.
  ContactSheet sheet(last - first + 1);
  std::vector<Row> rows;
  int failures = 0;
  for (int p = first; p <= last; ++p) {
    const FactoryProgram& program = kFactoryBank[static_cast<std::size_t>(p)];
    Row row;
    row.number = p;
    // strnlen stops at the end of the field, so a name that fills it without a closing zero is
    // read correctly.
    row.name = std::string(program.name, strnlen(program.name, kProgramNameSize));
    const Category category = categoryOf(row.name);
    const Phrase phrase = phraseFor(category);
    char file[32];
    std::snprintf(file, sizeof file, "/%03d.wav", p);

    Rendering played;
    Rendering held;
    // The held key has no tail: its render ends with the note-off, after 44100 frames. Every
    // program overwrites the same held.wav.
    const Phrase hold = heldNote(category, kHeldSeconds);
    if (!renderProgram(plugin, p, phrase, kTailSeconds, folder + file, played, error) ||
        !renderProgram(plugin, p, hold, 0.0, folder + "/held.wav", held, error)) {
      std::fprintf(stderr, "ombrexa-gallery: program %d: %s\n", p, error.c_str());
      return 1;
    }
    const auto frames = static_cast<std::int64_t>(played.left.size());
    // Taken over phrase and tail, whereas the RMS below stops at the last note-off so that the
    // tail does not pull it down.
    row.peak = peakDb(played.left, 0, frames);
    row.rms = rmsDb(played.left, 0, phrase.lastNoteOff);
    row.after = soundingAfter(played.left, phrase.lastNoteOff, kSilenceDb);
    // Looks at the last 10 ms, 441 frames, since a single sample could fall on a zero crossing of
    // a sound that goes on.
    row.stillSounding = peakDb(played.left, frames - kSampleRate / 100, frames) >= kSilenceDb;
    row.heldPeak = peakDb(held.left, 0, hold.lastNoteOff);
    row.wavetables = wavetablesOf(program);

    std::string problem;
    // The levels would not reveal a NaN, so the count is tested on its own. Each later test
    // replaces the text of an earlier one: a program is reported with one problem and counted as
    // one failure.
    if (played.nonFinite > 0 || held.nonFinite > 0) problem = "writes non-finite samples";
    if (row.peak < kAudibleDb) problem = "is too quiet for its phrase";
    if (row.heldPeak < kAudibleDb) problem = "is too quiet on a held key";
    if (!problem.empty()) {
      std::fprintf(stderr, "ombrexa-gallery: %d %s %s\n", p, row.name.c_str(), problem.c_str());
      ++failures;
    }
    std::printf("%3d  %-23s  peak %6.1f  RMS %6.1f  after %5.2f s  held %6.1f\n", p,
                row.name.c_str(), row.peak, row.rms, row.after, row.heldPeak);
    // Tiles are indexed from the start of the range, while the number drawn is the program's own.
    // Programs that failed a rule are drawn and listed too.
    sheet.drawTile(p - first, p, played.left, kSampleRate);
    rows.push_back(row);
  }
  // Scratch output of the held notes; only the numbered files are meant to stay.
  std::remove((folder + "/held.wav").c_str());

  // Fixed names take the place of the actual arguments, so the document does not depend on the
  // paths of the machine it was made on. The range is added only when it is not the whole bank.
  std::string command = "ombrexa-gallery OmbrexaI.so WAV_FOLDER";
  if (first != 0 || last != kProgramCount - 1) {
    command += " --first " + std::to_string(first) + " --last " + std::to_string(last);
  }
  // Binary mode keeps line ends the same on every platform.
  std::ofstream table(docs + "/presets.md", std::ios::binary);
  table << markdown(rows, command);
  // Closing flushes the stream, and a failed flush or an earlier failed open shows in its state,
  // so the test below must come after it.
  table.close();
  if (!table || !sheet.writePng(docs + "/presets.png", error)) {
    std::fprintf(stderr, "ombrexa-gallery: cannot write into %s %s\n", docs.c_str(), error.c_str());
    return 1;
  }
  std::printf("wrote %zu WAV files into %s, %s/presets.md and %s/presets.png\n", rows.size(),
              folder.c_str(), docs.c_str(), docs.c_str());
  // Tested after the files are written, so the table and the sheet can be consulted to see what
  // went wrong.
  if (failures > 0) {
    std::fprintf(stderr, "ombrexa-gallery: %d programs break the rules\n", failures);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
