#include "vst/text.h"

#include <cmath>
#include <cstdio>

void vst_strncpy(char* text, const char* source, VstInt32 maxLen) {
  if (text == nullptr || maxLen < 0) return;
  VstInt32 i = 0;
  if (source != nullptr) {
    for (; i < maxLen && source[i] != '\0'; ++i) text[i] = source[i];
  }
  text[i] = '\0';
}

void float2string(float value, char* text, VstInt32 maxLen) {
  constexpr int kWidth = 8;
  double v = static_cast<double>(value);
  if (std::isnan(v)) {
    vst_strncpy(text, "NaN", maxLen);
    return;
  }
  const bool negative = v < 0.0;
  if (negative) v = -v;
  if ((!negative && v > 99999999.0) || (negative && v > 9999999.0)) {
    vst_strncpy(text, "Huge!", maxLen);
    return;
  }

  // Integer digits, most significant first.
  double integer = std::floor(v);
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + static_cast<int>(std::fmod(integer, 10.0)));
    integer = std::floor(integer / 10.0);
  } while (integer >= 1.0 && count < 15);

  char out[32];
  int n = 0;
  if (negative) out[n++] = '-';
  while (count > 0) out[n++] = digits[--count];
  // An integer part that fills the width leaves no room for the point.
  if (n < kWidth) out[n++] = '.';

  // The fraction digits fill the rest of the width. They are cut, not rounded, and read from
  // the right of frac * 10^places, so 0.7f (0.69999998...) shows "0.699999" as hosts expect.
  int places = kWidth - n;
  if (places > 0) {
    double fraction = (v - std::floor(v)) * std::pow(10.0, places);
    for (int i = places - 1; i >= 0; --i) {
      int digit = 0;
      if (fraction > 0.0) digit = static_cast<int>(std::fmod(fraction, 10.0));
      out[n + i] = static_cast<char>('0' + digit);
      fraction = std::floor(fraction / 10.0);
    }
    n += places;
  }
  out[n] = '\0';
  vst_strncpy(text, out, maxLen);
}

void int2string(VstInt32 value, char* text, VstInt32 maxLen) {
  if (value >= 100000000) {
    vst_strncpy(text, "Huge!", maxLen);
    return;
  }
  char out[16];
  std::snprintf(out, sizeof out, "%d", static_cast<int>(value));
  vst_strncpy(text, out, maxLen);
}
