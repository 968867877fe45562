// Shape names for the texts of the host and the editor.
#pragma once

#include <cstdint>

namespace ombrexa {

// The names of the shape choices 0..7; choices 8 and up are the wavetables.
inline constexpr char kWaveNames[8][5] = {"none", "sine", "enis", "tri",
                                          "sw u", "sw d", "puls", "nois"};

// Any thread. The name of the shape a selector picks among choiceCount choices: a wave name,
// or "DIG" with the wavetable number 1..200 right-aligned in three places. text holds at least
// 9 bytes. Selectors outside 0..1 (NaN too) name the nearest choice.
void formatShapeName(double select, std::int32_t choiceCount, char* text);

}  // namespace ombrexa
