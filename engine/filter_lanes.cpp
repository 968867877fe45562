#include "engine/filter_lanes.h"

#include <cstdlib>
#include <cstring>

namespace ombrexa {

// Two lanes: SSE2 is part of every x86-64 processor, so this kernel needs no check.
void runFilterLanesSse2(FilterLanes& lanes, double damping) {
  lanes::runFilters<lanes::Lanes2>(lanes, damping);
}

KernelSet widestKernelSet() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return KernelSet::kSse2;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw")) {
    return KernelSet::kAvx512;
  }
  return KernelSet::kAvx2;
}

KernelSet chooseKernelSet() {
  const KernelSet widest = widestKernelSet();
  // A forced set never goes above what the processor runs.
  const char* forced = std::getenv("OMBREXA_KERNEL");
  if (forced != nullptr && std::strcmp(forced, "sse2") == 0) return KernelSet::kSse2;
  if (forced != nullptr && std::strcmp(forced, "avx2") == 0 && widest == KernelSet::kAvx512) {
    return KernelSet::kAvx2;
  }
  return widest;
}

const char* kernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::kAvx512: return "avx512";
    case KernelSet::kAvx2: return "avx2";
    case KernelSet::kSse2: break;
  }
  return "sse2";
}

FilterLanesRun chooseFilterLanes() {
  return chooseKernelSet() == KernelSet::kSse2 ? &runFilterLanesSse2 : &runFilterLanesAvx2;
}

const char* filterLanesName(FilterLanesRun run) {
  return run == &runFilterLanesAvx2 ? "avx2" : "sse2";
}

}  // namespace ombrexa
