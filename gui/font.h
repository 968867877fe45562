// The fixed set of fonts the kit offers. Sizes are in pixels of the window; the family names
// are fontconfig names, so "Arial" resolves to a metric-compatible face (Liberation Sans on
// Debian) and "Symbol" to whatever symbol face the system has.
#pragma once

#include <cstdint>

namespace ombrexa {

struct CFontDesc {
  const char* name;
  std::int32_t size;
  bool bold = false;
};

inline constexpr CFontDesc kSystemFont{"Arial", 12};
inline constexpr CFontDesc kFontArial18{"Arial", 18};
inline constexpr CFontDesc kFontArial14{"Arial", 14};
inline constexpr CFontDesc kFontArial12{"Arial", 12};
inline constexpr CFontDesc kFontArial11{"Arial", 11};
inline constexpr CFontDesc kFontArial10{"Arial", 10};
inline constexpr CFontDesc kFontArial9{"Arial", 9};
inline constexpr CFontDesc kSymbolFont{"Symbol", 12};

}  // namespace ombrexa
