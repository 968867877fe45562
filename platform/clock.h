// The wall clock the instrument seeds its random generators from.
#pragma once

#include <cstdint>

namespace ombrexa::platform {

// Any thread. The current calendar time in whole seconds. When the environment variable
// OMBREXA_FIXED_CLOCK holds a decimal number of seconds, that number is answered instead, so
// that renders and tests that depend on chance can be reproduced; hosts never set it.
std::uint32_t clockSeconds();

}  // namespace ombrexa::platform
