// The four-lane modulation kernel, compiled with AVX2 (never FMA) like the filter's: only the
// kernel's instantiation over its own vector type lives here.
#include "engine/modulation_lanes.h"

namespace ombrexa {

void runModulationLanesAvx2(ModulationLanes& lanes, FilterLanes& out) {
  lanes::runModulation<lanes::Lanes4>(lanes, out);
}

}  // namespace ombrexa
