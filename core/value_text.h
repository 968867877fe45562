// The texts a parameter's value is shown with, by the host and by the editor: the number
// formats hosts expect (eight characters), the shape names, and the label that follows the
// value. InstrumentCore::valueText and valueLabel (core/value_text.cpp) choose among them from
// the parameter table and the held values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ombrexa {

// The longest value text and label: eight characters and the terminating zero.
inline constexpr std::size_t kValueTextSize = 9;

// The names of the shape choices 0..7; choices 8 and up are the wavetables.
inline constexpr char kWaveNames[8][5] = {"none", "sine", "enis", "tri",
                                          "sw u", "sw d", "puls", "nois"};

// Copies at most maxLen characters of source into text and always terminates it, so text must
// hold maxLen + 1 bytes. A null source writes the empty text; a null text writes nothing.
void copyText(char* text, const char* source, std::int32_t maxLen);

// Eight characters in all (sign and point included): the integer digits, a point, and
// truncated fraction digits. "Huge!" above 99,999,999 (magnitude above 9,999,999 for
// negatives), "NaN" for NaN. Cut to maxLen characters.
void float2string(float value, char* text, std::int32_t maxLen);

// Plain decimal; "Huge!" for 100,000,000 and above. Cut to maxLen characters.
void int2string(std::int32_t value, char* text, std::int32_t maxLen);

// Any thread. The name of the shape a selector picks among choiceCount choices: a wave name,
// or "DIG" with the wavetable number 1..200 right-aligned in three places. text holds at least
// 9 bytes. Selectors outside 0..1 (NaN too) name the nearest choice.
void formatShapeName(double select, std::int32_t choiceCount, char* text);

}  // namespace ombrexa
