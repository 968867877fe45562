// Note-to-voice assignment over the instrument's note table: a free voice for a new note, the
// same voice for a note that sounds again, the oldest note's voice when all eight are busy.
#pragma once

#include <array>
#include <cstdint>

namespace ombrexa {

// One voice's note. A non-zero velocity marks a sounding voice, a non-zero stamp an occupied
// entry; the smallest stamp is the note started (or restarted) longest ago.
struct NoteEntry {
  std::uint8_t note = 0;
  std::uint8_t velocity = 0;
  std::int32_t startOffset = 0;  // frames into the next rendered block at which the note starts
  std::int32_t stamp = 0;
};

constexpr std::int32_t kVoiceCount = 8;
using NoteTable = std::array<NoteEntry, kVoiceCount>;

// Audio thread only (handleMidi and the render loop), never two calls at once.
class VoiceAllocator {
 public:
  enum class Mode { newNote, restart };

  // Zeroes every entry of the table, which stays owned by the instrument. The instrument's
  // stamps start at 1; tests start them near the limit to reach the renumbering.
  explicit VoiceAllocator(NoteTable& noteTable, std::int32_t firstStamp = 1);

  // The voice of the first occupied entry holding this note; -1 if none.
  std::int32_t findByNote(int note) const;
  // Stores the note in a voice and answers it, or -1 when no entry can be taken.
  std::int32_t noteOn(int note, int velocity, std::int32_t startOffset, Mode mode);
  // Frees one entry; voices outside 0..7 are ignored.
  void release(std::int32_t voice);
  // Frees every entry; the stamps go on growing from where they were.
  void releaseAll();

  std::int32_t activeCount() const { return active; }
  std::int32_t getNextStamp() const { return nextStamp; }

 private:
  // Renumbers the occupied entries 1..n in their order, so that stamps never overflow; it
  // would take two billion note-ons to get here.
  void compactStamps();

  NoteTable& table;
  std::int32_t active = 0;
  std::int32_t nextStamp = 1;
};

}  // namespace ombrexa
