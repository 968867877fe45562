#include "platform/clock.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace ombrexa::platform {

namespace {

// Accepts only a plain decimal number that fits in 32 bits; anything else is ignored.
bool parseSeconds(const char* text, std::uint32_t& out) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

std::uint32_t clockSeconds() {
  std::uint32_t fixed = 0;
  if (parseSeconds(std::getenv("OMBREXA_FIXED_CLOCK"), fixed)) return fixed;
  return static_cast<std::uint32_t>(std::time(nullptr));
}

}  // namespace ombrexa::platform
