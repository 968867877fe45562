#include "engine/modulation_lanes.h"

namespace ombrexa {

// Two lanes: SSE2 is part of every x86-64 processor, so this kernel needs no check.
void runModulationLanesSse2(ModulationLanes& lanes, FilterLanes& out) {
  lanes::runModulation<lanes::Lanes2>(lanes, out);
}

}  // namespace ombrexa
