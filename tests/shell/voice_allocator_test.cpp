#include "core/voice_allocator.h"

#include <gtest/gtest.h>

#include <limits>

namespace ombrexa {
namespace {

using Mode = VoiceAllocator::Mode;

// Plays a note the way the instrument does: a restart when the note holds a voice already.
std::int32_t play(VoiceAllocator& allocator, int note, int velocity, std::int32_t offset = 0) {
  Mode mode = allocator.findByNote(note) >= 0 ? Mode::restart : Mode::newNote;
  return allocator.noteOn(note, velocity, offset, mode);
}

TEST(VoiceAllocator, StartsEmpty) {
  NoteTable table;
  table[3] = NoteEntry{60, 100, 5, 9};
  VoiceAllocator allocator(table);
  EXPECT_EQ(allocator.activeCount(), 0);
  EXPECT_EQ(allocator.getNextStamp(), 1);
  for (const NoteEntry& e : table) {
    EXPECT_EQ(e.note, 0);
    EXPECT_EQ(e.velocity, 0);
    EXPECT_EQ(e.startOffset, 0);
    EXPECT_EQ(e.stamp, 0);
  }
  EXPECT_EQ(allocator.findByNote(0), -1);  // note 0 of a free entry is no note
}

TEST(VoiceAllocator, SameNoteRestartsItsVoice) {
  NoteTable table;
  VoiceAllocator allocator(table);
  EXPECT_EQ(play(allocator, 60, 100, 10), 0);
  EXPECT_EQ(play(allocator, 60, 50, 77), 0);
  EXPECT_EQ(allocator.activeCount(), 1);
  EXPECT_EQ(table[0].velocity, 50);
  EXPECT_EQ(table[0].startOffset, 77);
  EXPECT_EQ(table[0].stamp, 2);
  EXPECT_EQ(allocator.getNextStamp(), 3);
}

TEST(VoiceAllocator, NinthNoteStealsTheOldest) {
  NoteTable table;
  VoiceAllocator allocator(table);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(play(allocator, 40 + i, 100), i);
  // Restarting the first note makes it the newest: the second note is now the oldest.
  EXPECT_EQ(play(allocator, 40, 90), 0);
  EXPECT_EQ(play(allocator, 90, 100), 1);
  EXPECT_EQ(allocator.activeCount(), 8);
  EXPECT_EQ(allocator.findByNote(41), -1);
  EXPECT_EQ(allocator.findByNote(90), 1);
  EXPECT_EQ(play(allocator, 91, 100), 2);  // then the third
}

TEST(VoiceAllocator, NoteZeroIsAnOrdinaryNote) {
  NoteTable table;
  VoiceAllocator allocator(table);
  EXPECT_EQ(play(allocator, 64, 100), 0);
  EXPECT_EQ(play(allocator, 0, 100), 1);
  EXPECT_EQ(allocator.findByNote(0), 1);
  allocator.release(1);
  EXPECT_EQ(allocator.findByNote(0), -1);
  EXPECT_EQ(allocator.activeCount(), 1);
}

TEST(VoiceAllocator, ReleaseFreesOnceAndReleaseAllKeepsTheStamps) {
  NoteTable table;
  VoiceAllocator allocator(table);
  play(allocator, 60, 100);
  play(allocator, 62, 100);
  allocator.release(0);
  allocator.release(0);  // already free: the count stays right
  allocator.release(-1);
  allocator.release(8);
  EXPECT_EQ(allocator.activeCount(), 1);
  EXPECT_EQ(play(allocator, 65, 100), 0);  // the freed entry is the first free one again
  allocator.releaseAll();
  EXPECT_EQ(allocator.activeCount(), 0);
  EXPECT_EQ(allocator.getNextStamp(), 4);
  for (const NoteEntry& e : table) EXPECT_EQ(e.stamp, 0);
  EXPECT_EQ(allocator.noteOn(70, 100, 0, Mode::restart), -1);  // nothing to restart
  EXPECT_EQ(allocator.activeCount(), 0);
}

TEST(VoiceAllocator, StampsNeverOverflowAndKeepTheirOrder) {
  NoteTable table;
  VoiceAllocator allocator(table, std::numeric_limits<std::int32_t>::max() - 3);
  for (int i = 0; i < 8; ++i) play(allocator, 50 + i, 100);
  // The oldest note is still the one stolen, after the renumbering.
  EXPECT_EQ(play(allocator, 90, 100), 0);
  EXPECT_EQ(play(allocator, 91, 100), 1);
  for (const NoteEntry& e : table) {
    EXPECT_GT(e.stamp, 0);
    EXPECT_LT(e.stamp, allocator.getNextStamp());
  }
  EXPECT_LT(allocator.getNextStamp(), 100);
}

}  // namespace
}  // namespace ombrexa
