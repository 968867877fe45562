// Text helpers hosts expect plug-ins to format values with.
#pragma once

#include "vst/vst2.h"

// Copies at most maxLen characters of source into text and always terminates it, so text must
// hold maxLen + 1 bytes. A null source writes the empty text; a null text writes nothing.
void vst_strncpy(char* text, const char* source, VstInt32 maxLen);

// Eight characters in all (sign and point included): the integer digits, a point, and
// truncated fraction digits. "Huge!" above 99,999,999 (magnitude above 9,999,999 for
// negatives), "NaN" for NaN. Cut to maxLen characters.
void float2string(float value, char* text, VstInt32 maxLen);

// Plain decimal; "Huge!" for 100,000,000 and above. Cut to maxLen characters.
void int2string(VstInt32 value, char* text, VstInt32 maxLen);
