// The four-lane filter kernel. This file alone is compiled with AVX2 (and never with FMA: a
// fused multiply-add would round differently from the scalar code). Nothing here but the
// kernel's instantiation over its own vector type, so no function shared with other files is
// emitted with AVX2 instructions; it runs only after chooseFilterLanes saw AVX2.
#include "engine/filter_lanes.h"

namespace ombrexa {

void runFilterLanesAvx2(FilterLanes& lanes, double damping) {
  lanes::runFilters<lanes::Lanes4>(lanes, damping);
}

}  // namespace ombrexa
