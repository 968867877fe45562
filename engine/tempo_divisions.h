// The musical divisions that tempo-locked walks and oscillators count in, longest first, with
// the labels the editor shows. The morph pattern offers the nine from 16/1 to 1/16, the
// low-frequency oscillators the eight from 4/1 to 1/32.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

namespace ombrexa {

struct TempoDivision {
  double beats;
  char label[8];
};

inline constexpr std::array<TempoDivision, 10> kTempoDivisions = {{
    {64.0, "16/1"},
    {32.0, "8/1"},
    {16.0, "4/1"},
    {8.0, "2/1"},
    {4.0, "1/1"},
    {2.0, "1/2"},
    {1.0, "1/4"},
    {0.5, "1/8"},
    {0.25, "1/16"},
    {0.125, "1/32"},
}};

// The kCount divisions from row kFirst on, as a table of their own: indexed as directly as a
// table written out (a span into the shared one cost the oscillators' settings a stack frame).
template <std::size_t kFirst, std::size_t kCount>
constexpr std::array<TempoDivision, kCount> tempoDivisions() {
  static_assert(kFirst + kCount <= kTempoDivisions.size());
  std::array<TempoDivision, kCount> rows{};
  for (std::size_t k = 0; k < kCount; ++k) rows[k] = kTempoDivisions[kFirst + k];
  return rows;
}

// Copies the division's label (at most 5 bytes with the terminator) into text, unless text is
// null.
inline void copyDivisionLabel(const TempoDivision& division, char* text) {
  if (text == nullptr) return;
  std::memcpy(text, division.label, std::strlen(division.label) + 1);
}

}  // namespace ombrexa
