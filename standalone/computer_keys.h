// The computer keyboard as a small musical keyboard: the lower letter row plays the white keys
// from C, the row above it the black ones, like a piano's. The application and the test host
// share it, and the application's window shows it.
#pragma once

#include <cstring>

namespace ombrexa {

inline constexpr const char kNoteKeys[] = "awsedftgyhujk";
// What the window shows of it.
inline constexpr const char kKeyMapText[] =
    "keys a w s e d f t g y h u j k: notes C to C  |  z x: octave down, up  |  "
    "left right: previous, next program  |  space: play, stop";
inline constexpr int kDefaultKeyOctave = 5;  // the first key plays note 60, middle C

// The note a key plays in the given octave (octave 5 starts at middle C), or -1.
inline int noteForKey(char key, int octave) {
  const char* found = key != '\0' ? std::strchr(kNoteKeys, key) : nullptr;
  if (found == nullptr) return -1;
  const int note = 12 * octave + static_cast<int>(found - kNoteKeys);
  return note >= 0 && note < 128 ? note : -1;
}

}  // namespace ombrexa
