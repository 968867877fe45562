#include "engine/modulation_lanes.h"

namespace ombrexa {

namespace {
// Two doubles: SSE2, part of every x86-64 processor, so this kernel needs no check.
using Lanes2 = double __attribute__((vector_size(16)));
}  // namespace

void runModulationLanesSse2(ModulationLanes& lanes, FilterLanes& out) {
  lanes::runModulation<Lanes2>(lanes, out);
}

}  // namespace ombrexa
