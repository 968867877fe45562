// The 129 factory programs: "init" and 128 sounds, names and values in parameter index order.
#pragma once

#include <array>
#include <cstdint>

#include "core/parameters.h"

namespace ombrexa {

constexpr std::int32_t kProgramCount = 129;
constexpr std::int32_t kProgramNameSize = 24;  // characters, the last of them always zero

struct FactoryProgram {
  char name[kProgramNameSize];
  std::array<double, kParamCount> values;  // index order: parameter 0 first, "MIX Mod" last
};

extern const std::array<FactoryProgram, kProgramCount> kFactoryBank;

}  // namespace ombrexa
