/*
 * Assigns notes to voices by scanning the note table, where a zero stamp means a free entry and
 * rising stamps record note-on order. noteOn picks an entry and stamps it; release and releaseAll
 * clear entries. The active count must match the non-zero stamps, since noteOn relies on it to
 * tell a full table.
 */
#include "core/voice_allocator.h"

#include <algorithm>
#include <limits>

namespace ombrexa {

VoiceAllocator::VoiceAllocator(NoteTable& noteTable, std::int32_t firstStamp)
    : table(noteTable), nextStamp(std::max(firstStamp, 1)) {
  table.fill(NoteEntry{});
}

std::int32_t VoiceAllocator::findByNote(int note) const {
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    if (table[v].stamp != 0 && table[v].note == note) return v;
  }
  return -1;
}

std::int32_t VoiceAllocator::noteOn(int note, int velocity, std::int32_t startOffset, Mode mode) {
  std::int32_t voice = -1;
  if (mode == Mode::restart) {
    // A restart never takes a free voice: if the note is not held, the answer is -1 and the table
    // is unchanged.
    voice = findByNote(note);
  } else if (active < kVoiceCount) {
    for (std::int32_t v = 0; v < kVoiceCount; ++v) {
      if (table[v].stamp == 0) {
        voice = v;
        ++active;
        break;
      }
    }
  } else {
    // Every voice busy: the oldest note gives up its voice.
    voice = 0;
    for (std::int32_t v = 1; v < kVoiceCount; ++v) {
      if (table[v].stamp < table[voice].stamp) voice = v;
    }
  }
  if (voice < 0) return -1;

  // Renumbering moves no entry, so the voice chosen above stays valid.
  if (nextStamp == std::numeric_limits<std::int32_t>::max()) compactStamps();
  NoteEntry& entry = table[voice];
  entry.startOffset = startOffset;
  entry.note = static_cast<std::uint8_t>(note & 0x7F);
  entry.stamp = nextStamp++;
  entry.velocity = static_cast<std::uint8_t>(velocity & 0x7F);
  return voice;
}

void VoiceAllocator::release(std::int32_t voice) {
  if (voice < 0 || voice >= kVoiceCount) return;
  NoteEntry& entry = table[voice];
  // Releasing an already free entry must not lower the count.
  if (entry.stamp != 0) --active;
  entry = NoteEntry{};
}

void VoiceAllocator::releaseAll() {
  table.fill(NoteEntry{});
  active = 0;
}

void VoiceAllocator::compactStamps() {
  // Each occupied entry's new stamp is one more than the number of occupied entries older
  // than it; the stamps are distinct, so the order is kept exactly.
  NoteTable old = table;
  std::int32_t count = 0;
  for (std::int32_t v = 0; v < kVoiceCount; ++v) {
    if (old[v].stamp == 0) continue;
    ++count;
    std::int32_t older = 0;
    // Compares against the copy, because table already holds some new stamps. Stamps 50, 0, 20, 90
    // become 2, 0, 1, 3, and nextStamp becomes 4.
    for (const NoteEntry& other : old) older += other.stamp != 0 && other.stamp < old[v].stamp;
    table[v].stamp = older + 1;
  }
  nextStamp = count + 1;
}

}  // namespace ombrexa
