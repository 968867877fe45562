/*
 * Checks how floats, integers and strings become text in a caller's buffer of limited size. The
 * two format helpers run a converter on a buffer filled with '#', so a terminator in the wrong
 * place shows up as stray characters. The tables use a limit of 31 to see each result whole;
 * shorter limits then show the cut.
 */
#include "vst/text.h"
#include "core/value_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

using ombrexa::float2string;
using ombrexa::int2string;

std::string formatFloat(float value, VstInt32 maxLen = kVstMaxParamStrLen) {
  char text[64];
  for (char& c : text) c = '#';
  float2string(value, text, maxLen);
  return text;
}

std::string formatInt(VstInt32 value, VstInt32 maxLen = kVstMaxParamStrLen) {
  char text[64];
  for (char& c : text) c = '#';
  int2string(value, text, maxLen);
  return text;
}

TEST(Float2String, EightCharactersWithTruncatedFraction) {
  struct Case {
    float value;
    const char* text;
  };
  // The sign and the point count towards the eight characters: -1234567 fills them, and -1e7 would
  // need nine. The fraction is cut, not rounded: 0.7f is stored as about 0.69999999 and gives
  // 0.699999.
  const Case cases[] = {
      {6.0f, "6.000000"},
      {0.0005f, "0.000500"},
      {125.0f, "125.0000"},
      {10000.0f, "10000.00"},
      {-1.5f, "-1.50000"},
      {0.7f, "0.699999"},
      {0.0f, "0.000000"},
      {-0.0f, "0.000000"},
      {1.0f, "1.000000"},
      {0.5f, "0.500000"},
      {99999.5f, "99999.50"},
      {-0.25f, "-0.25000"},
      {2.5f, "2.500000"},
      {0.1f, "0.100000"},
      {1234567.0f, "1234567."},
      {-123456.0f, "-123456."},
      {50000000.0f, "50000000"},
      {-1234567.0f, "-1234567"},
      {1e9f, "Huge!"},
      {-1e7f, "Huge!"},
      {INFINITY, "Huge!"},
      {-INFINITY, "Huge!"},
      {NAN, "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatFloat(c.value, 31), c.text) << c.value;
  }
}

TEST(Float2String, CutToTheFieldAndAlwaysTerminated) {
  EXPECT_EQ(formatFloat(125.0f, 3), "125");
  EXPECT_EQ(formatFloat(-1.5f, 1), "-");
  // A limit of 0 still writes the terminator, so a buffer needs one byte more than the limit.
  EXPECT_EQ(formatFloat(6.0f, 0), "");
  EXPECT_EQ(formatFloat(1e9f, 4), "Huge");
}

TEST(Int2String, PlainDecimal) {
  struct Case {
    VstInt32 value;
    const char* text;
  };
  // Only positive numbers are held to eight digits; INT_MIN comes out in full, with eleven
  // characters.
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {64, "64"},
      {99999999, "99999999"},
      {100000000, "Huge!"},
      {INT_MAX, "Huge!"},
      {-99999999, "-99999999"},
      {INT_MIN, "-2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatInt(c.value, 31), c.text) << c.value;
  }
  EXPECT_EQ(formatInt(12345, 3), "123");
}

TEST(VstStrncpy, CopiesAtMostTheFieldAndTerminates) {
  char text[8];
  for (char& c : text) c = '#';
  vst_strncpy(text, "abcdefghij", 5);
  EXPECT_STREQ(text, "abcde");
  // Five characters and the terminator fill text[0] to text[5], so text[6] is the first byte that
  // must stay untouched.
  EXPECT_EQ(text[6], '#');  // nothing written past the terminator
  vst_strncpy(text, nullptr, 5);
  EXPECT_STREQ(text, "");
  vst_strncpy(nullptr, "abc", 5);  // harmless
}

}  // namespace
