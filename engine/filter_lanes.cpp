#include "engine/filter_lanes.h"

#include <cstdlib>
#include <cstring>

namespace ombrexa {

// Two lanes: SSE2 is part of every x86-64 processor, so this kernel needs no check.
void runFilterLanesSse2(FilterLanes& lanes, double damping) {
  lanes::runFilters<lanes::Lanes2>(lanes, damping);
}

FilterLanesRun chooseFilterLanes() {
  const char* forced = std::getenv("OMBREXA_KERNEL");
  if (forced != nullptr && std::strcmp(forced, "sse2") == 0) return &runFilterLanesSse2;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return &runFilterLanesAvx2;
  return &runFilterLanesSse2;
}

const char* filterLanesName(FilterLanesRun run) {
  return run == &runFilterLanesAvx2 ? "avx2" : "sse2";
}

}  // namespace ombrexa
