// The eight-lane modulation kernel, compiled with AVX-512 (never FMA): only the kernel's
// instantiation over its own vector type lives here. Two groups cover the sixteen lanes, so
// each pass runs half the loops of the four-lane kernel, and the reads of a frame wait on half
// as many dependent chains.
#include "engine/modulation_lanes.h"

// GCC's -mavx512f leaves FMA off, and this file must not turn it on. Clang's AVX-512 implies FMA
// and cannot be had without it; there -ffp-contract=off, as everywhere, keeps every product and
// sum apart (the fuzz targets' build is the one that uses Clang).
#if defined(__FMA__) && !defined(__clang__)
#error "the AVX-512 kernel must not contract: it is built without FMA"
#endif

namespace ombrexa {

void runModulationLanesAvx512(ModulationLanes& lanes, FilterLanes& out) {
  lanes::runModulation<lanes::Lanes8>(lanes, out);
}

}  // namespace ombrexa
