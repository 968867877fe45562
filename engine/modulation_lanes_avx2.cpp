// The four-lane modulation kernel, compiled with AVX2 (never FMA) like the filter's: only the
// kernel's instantiation over its own vector type lives here.
#include "engine/modulation_lanes.h"

namespace ombrexa {

namespace {
using Lanes4 = double __attribute__((vector_size(32)));
}  // namespace

void runModulationLanesAvx2(ModulationLanes& lanes, FilterLanes& out) {
  lanes::runModulation<Lanes4>(lanes, out);
}

}  // namespace ombrexa
